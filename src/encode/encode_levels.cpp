// encode_levels.cpp -- five- and six-level packing, three bytes of pixels into two
//
// A group is three line bytes, six 4-bit pixels p0-p5, and packs into two
// bytes, each from three pixels:
//
//   five-level:  bits 7-3 the pair code of (p0, p1), bits 2-0 p2;
//                then the same for (p3, p4) and p5.
//   six-level:   every pixel v splits into a high digit h = (v >= 3) and a
//                low digit l = v - 3h; bits 7-5 h0 h1 h2, bits 4-0
//                9 l0 + 3 l1 + l2; then the same for p3, p4, p5.
//
// A pixel above the plane's top level is outside the format; it is coded as
// a blank pixel, so any nibble is a valid table index and the output is
// never more than the rules give.
#include "encode_levels.h"

#include <array>

#include "encode_paths.h"

#if defined(INKBAND_X86_PATHS)
#include <immintrin.h>
#endif

//===------------------------------------------------------------------===//
// Five-level tables
//===------------------------------------------------------------------===//

constexpr int kFiveLevels = 5;
constexpr int kSixLevels = 6;

// Pair code of two five-level pixels: 4a + b while both are 3 or less;
// a pixel at 4 takes the codes 16-20 and 24-27.
static constexpr uint8_t kPairCode[kFiveLevels][kFiveLevels] = {
    //  b=0  b=1  b=2  b=3  b=4
    {    0,   1,   2,   3,  24 },   // a = 0
    {    4,   5,   6,   7,  25 },   // a = 1
    {    8,   9,  10,  11,  26 },   // a = 2
    {   12,  13,  14,  15,  27 },   // a = 3
    {   16,  17,  18,  19,  20 },   // a = 4
};

// A pixel as the packers see it: its value, or 0 above the top level.
static constexpr unsigned InFormat(unsigned v, int levels)
{
    return v < static_cast<unsigned>(levels) ? v : 0;
}

// Generated from kPairCode: the pair code of the two pixels of a line byte
// (a in the high nibble, b in the low), shifted into bits 7-3.
static constexpr std::array<uint8_t, 256> kPairByte = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; v++)
        t[v] = static_cast<uint8_t>(kPairCode[InFormat(v >> 4, kFiveLevels)]
                                             [InFormat(v & 15, kFiveLevels)] << 3);
    return t;
}();

// Generated: a lone five-level pixel in bits 2-0, indexed by its nibble.
static constexpr std::array<uint8_t, 16> kLoneLevel = [] {
    std::array<uint8_t, 16> t{};
    for (unsigned v = 0; v < 16; v++)
        t[v] = static_cast<uint8_t>(InFormat(v, kFiveLevels));
    return t;
}();

//===------------------------------------------------------------------===//
// Six-level tables
//===------------------------------------------------------------------===//

// Generated: the digits of a six-level pixel as h * 4 + l, indexed by its
// nibble (0, 1, 2, 4, 5, 6 for the values 0-5).
static constexpr std::array<uint8_t, 16> kDigits = [] {
    std::array<uint8_t, 16> t{};
    for (unsigned v = 0; v < 16; v++) {
        const unsigned level = InFormat(v, kSixLevels);
        const unsigned h = level >= 3 ? 1 : 0;
        t[v] = static_cast<uint8_t>(h * 4 + (level - 3 * h));
    }
    return t;
}();

// Generated: three low digits la * 16 + lb * 4 + lc as 9 la + 3 lb + lc
// (0-26); an index with a digit of 3 names no pixel and holds 0xFF.
static constexpr std::array<uint8_t, 48> kLowDigits = [] {
    std::array<uint8_t, 48> t{};
    for (unsigned i = 0; i < 48; i++) {
        const unsigned la = i >> 4, lb = (i >> 2) & 3, lc = i & 3;
        t[i] = static_cast<uint8_t>(lb == 3 || lc == 3 ? 0xFF : 9 * la + 3 * lb + lc);
    }
    return t;
}();

//===------------------------------------------------------------------===//
// Group codes
//===------------------------------------------------------------------===//

// One output byte of the six-level code, from three pixels.
static constexpr uint8_t SixLevelByte(unsigned a, unsigned b, unsigned c)
{
    const unsigned da = kDigits[a], db = kDigits[b], dc = kDigits[c];
    const unsigned high = (da >> 2) << 7 | (db >> 2) << 6 | (dc >> 2) << 5;
    return static_cast<uint8_t>(high | kLowDigits[(da & 3) << 4 | (db & 3) << 2 | (dc & 3)]);
}

// Each output byte codes three pixels, twelve bits of the line, so one
// lookup in a table of 4,096 bytes gives it whole.  Generated: the output
// byte of the pixels a, b, c at index a << 8 | b << 4 | c.
using ByteCodes = std::array<uint8_t, 4096>;

static constexpr ByteCodes kFiveLevelBytes = [] {
    ByteCodes t{};
    for (unsigned i = 0; i < 4096; i++)
        t[i] = static_cast<uint8_t>(kPairByte[i >> 4] | kLoneLevel[i & 15]);
    return t;
}();

static constexpr ByteCodes kSixLevelBytes = [] {
    ByteCodes t{};
    for (unsigned i = 0; i < 4096; i++)
        t[i] = SixLevelByte(i >> 8, (i >> 4) & 15, i & 15);
    return t;
}();

// Codes the group g[0 .. 2] into out[0 .. 1]: pixels p0-p2 give the first
// byte, p3-p5 the second.
static inline void CodeGroup(const ByteCodes &codes, const uint8_t *g, uint8_t *out)
{
    out[0] = codes[static_cast<unsigned>(g[0]) << 4 | g[1] >> 4];
    out[1] = codes[(g[1] & 15u) << 8 | g[2]];
}

//===------------------------------------------------------------------===//
// Six-level groups eight at a time (SSSE3), sixteen at a time (AVX2)
//===------------------------------------------------------------------===//

// Codes whole groups from in into out and returns how many it coded; the
// caller codes the rest one by one.  Reads only in[0 .. 3 * groups).
using GroupBlocks = int32_t (*)(const uint8_t *in, int32_t groups, uint8_t *out);

#if defined(INKBAND_X86_PATHS)
// A six-level output byte is the sum of one term per pixel, since the high
// digits take bits 7, 6, 5 and the low digits sum to at most 26:
// a term of pixel v at place i (0 first) is h << (7 - i) plus l times
// 9, 3 or 1.  Generated from kDigits; a pixel outside the format adds 0.
struct SixLevelTerms {
    uint8_t place[3][16];
};

static constexpr SixLevelTerms kSixLevelTerms = [] {
    SixLevelTerms t{};
    constexpr unsigned weight[3] = {9, 3, 1};
    for (unsigned i = 0; i < 3; i++)
        for (unsigned v = 0; v < 16; v++)
            t.place[i][v] = static_cast<uint8_t>((kDigits[v] >> 2) << (7 - i) | (kDigits[v] & 3) * weight[i]);
    return t;
}();

// Four groups (the 12 bytes at in, of 16 loaded) as eight output bytes in
// the low bytes of eight 16-bit lanes.
__attribute__((target("ssse3"))) static inline __m128i SixLevelFour(const uint8_t *in)
{
    // Lane 2k holds g0 g1 of group k as g0 << 8 | g1, lane 2k + 1 g1 g2.
    const __m128i gather = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), gather);
    // The three pixels of each output byte as a << 8 | b << 4 | c: p0 p1 p2
    // are the top 12 bits of g0 g1, p3 p4 p5 the low 12 bits of g1 g2.
    const __m128i evenLanes = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i v = _mm_or_si128(_mm_and_si128(evenLanes, _mm_srli_epi16(w, 4)),
                                   _mm_andnot_si128(evenLanes, _mm_and_si128(w, _mm_set1_epi16(0x0FFF))));
    const __m128i nibble = _mm_set1_epi16(0x000F);
    const __m128i a = _mm_srli_epi16(v, 8);
    const __m128i b = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i c = _mm_and_si128(v, nibble);
    const __m128i ta = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[0]));
    const __m128i tb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[1]));
    const __m128i tc = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[2]));
    // The high byte of every lane is 0 and looks up term 0, which is 0.
    return _mm_add_epi8(_mm_add_epi8(_mm_shuffle_epi8(ta, a), _mm_shuffle_epi8(tb, b)),
                        _mm_shuffle_epi8(tc, c));
}

__attribute__((target("ssse3"))) static int32_t SixLevelBlocksSsse3(const uint8_t *in, int32_t groups,
                                                                      uint8_t *out)
{
    // Eight groups a step: the second load ends 4 bytes behind them, so a
    // step needs 28 bytes of the groups.
    int32_t g = 0;
    for (; 3 * (groups - g) >= 28; g += 8) {
        const __m128i lo = SixLevelFour(in + 3 * g);
        const __m128i hi = SixLevelFour(in + 3 * g + 12);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * g), _mm_packus_epi16(lo, hi));
    }
    return g;
}

// Sixteen groups a step: the same terms in both halves of the registers,
// groups 0-3 of a half in the low lane and 4-7 in the high one.
__attribute__((target("avx2"))) static inline __m256i SixLevelEight(const uint8_t *in)
{
    const __m256i gather = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12)), 1);
    const __m256i w = _mm256_shuffle_epi8(bytes, gather);
    const __m256i evenLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i v = _mm256_or_si256(_mm256_and_si256(evenLanes, _mm256_srli_epi16(w, 4)),
                                      _mm256_andnot_si256(evenLanes, _mm256_and_si256(w, _mm256_set1_epi16(0x0FFF))));
    const __m256i nibble = _mm256_set1_epi16(0x000F);
    const __m256i a = _mm256_srli_epi16(v, 8);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i c = _mm256_and_si256(v, nibble);
    const __m256i ta = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[0])));
    const __m256i tb = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[1])));
    const __m256i tc = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSixLevelTerms.place[2])));
    return _mm256_add_epi8(_mm256_add_epi8(_mm256_shuffle_epi8(ta, a), _mm256_shuffle_epi8(tb, b)),
                           _mm256_shuffle_epi8(tc, c));
}

__attribute__((target("avx2"))) static int32_t SixLevelBlocksAvx2(const uint8_t *in, int32_t groups,
                                                                    uint8_t *out)
{
    // The last load of a step ends 4 bytes behind its 48, so a step needs
    // 52 bytes of the groups; the packing interleaves the lanes, which the
    // permute puts back in order.
    int32_t g = 0;
    for (; 3 * (groups - g) >= 52; g += 16) {
        const __m256i lo = SixLevelEight(in + 3 * g);
        const __m256i hi = SixLevelEight(in + 3 * g + 24);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * g), packed);
    }
    // The upper halves of the registers cleared before any SSE code runs
    // again: the SSSE3 tail, and the caller's own code, which is built for
    // plain x86-64.  Left dirty, every SSE instruction after this waits on
    // them, on the processors that have AVX-512 three to four times as
    // long, until something clears them; GCC puts no vzeroupper here by
    // itself (a target attribute, a call at the end).
    _mm256_zeroupper();
    return g + SixLevelBlocksSsse3(in + 3 * g, groups - g, out + 2 * g);
}

// The block coder of a path: AVX2 where asked for; SSSE3 for the 16-byte
// path where the processor has it, which x86-64 does not promise.
static GroupBlocks SixLevelBlocksOn(VectorPath path)
{
    if (path == VectorPath::kAvx2)
        return SixLevelBlocksAvx2;
    if (path == VectorPath::kSse2 && __builtin_cpu_supports("ssse3"))
        return SixLevelBlocksSsse3;
    return nullptr;
}
#else
static GroupBlocks SixLevelBlocksOn(VectorPath) { return nullptr; }
#endif

//===------------------------------------------------------------------===//
// Framing a span into groups
//===------------------------------------------------------------------===//

// Byte k of the span's group image: the f bytes of the first group in front
// of the span count as zero pixels, the span's edge bytes stand in for its
// first and last byte, and nothing lies behind the image's N bytes.
static inline uint8_t ImageByte(const uint8_t *span, const EdgeBytes *edges, int32_t f,
                                int32_t N, int32_t k)
{
    if (k < f || k >= N)
        return 0;
    if (k == f)
        return edges->first;
    if (k == N - 1 && edges->last != 0)
        return edges->last;
    return span[k - f];
}

// Codes group g of the image (bytes 3g to 3g + 2) through ImageByte.
static inline void CodeImageGroup(const ByteCodes &codes, const uint8_t *span, const EdgeBytes *edges,
                                  int32_t f, int32_t N, int32_t g, uint8_t *out)
{
    const uint8_t group[3] = {ImageByte(span, edges, f, N, 3 * g),
                              ImageByte(span, edges, f, N, 3 * g + 1),
                              ImageByte(span, edges, f, N, 3 * g + 2)};
    CodeGroup(codes, group, out);
}

// Frames the span into the line's groups and codes them through codes, the
// groups in the middle through blocks where there is a block coder.
static inline int32_t PackSpan(const ByteCodes &codes, GroupBlocks blocks, uint8_t *dst,
                               const uint8_t *span, int32_t n, const EdgeBytes *edges, int32_t s)
{
    const int32_t f = s % 3;
    const int32_t N = f + n;
    uint8_t *op = dst;

    // The first group always yields both bytes, even a 0 behind the span.
    CodeImageGroup(codes, span, edges, f, N, 0, op);
    op += 2;
    if (N <= 3)
        return 2;

    // Groups that hold neither an edge byte nor a byte behind the span come
    // straight from the line, most of them a block at a time.
    const int32_t direct = (edges->last != 0 ? N - 1 : N) / 3;
    int32_t g = 1;
    if (blocks != nullptr && direct > 1) {
        const int32_t done = blocks(span + 3 - f, direct - 1, op);
        g += done;
        op += 2 * done;
    }
    for (; g < direct; g++, op += 2)
        CodeGroup(codes, span + 3 * g - f, op);

    // At most one group is left: the one with the last edge byte or the one
    // the span ends inside; a byte that codes only pixels behind the span
    // is left out.
    g = direct > 1 ? direct : 1;
    if (3 * g < N) {
        uint8_t last[2];
        CodeImageGroup(codes, span, edges, f, N, g, last);
        const int32_t held = N - 3 * g;
        *op++ = last[0];
        if (held == 3 || (held == 2 && last[1] != 0))
            *op++ = last[1];
    }
    return static_cast<int32_t>(op - dst);
}

int32_t PackFiveLevel(uint8_t *dst, const uint8_t *span, int32_t n, const EdgeBytes *edges,
                      int32_t s)
{
    return PackSpan(kFiveLevelBytes, nullptr, dst, span, n, edges, s);
}

int32_t PackSixLevel(uint8_t *dst, const uint8_t *span, int32_t n, const EdgeBytes *edges,
                     int32_t s)
{
    return PackSpan(kSixLevelBytes, SixLevelBlocksOn(BestVectorPath()), dst, span, n, edges, s);
}

int32_t PackSixLevelOn(VectorPath path, uint8_t *dst, const uint8_t *span, int32_t n,
                       const EdgeBytes *edges, int32_t s)
{
    return PackSpan(kSixLevelBytes, SixLevelBlocksOn(path), dst, span, n, edges, s);
}
