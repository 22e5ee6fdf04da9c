// encode_span.cpp -- the inked span of a plane line
//
// Most of a plane line is blank, so finding the span is mostly passing over
// zero bytes.  The whole bytes strictly inside a range are scanned a vector
// (AVX2 or SSE2) or a machine word at a time; the range's first and last bytes, and
// the byte where a search stops, are looked at pixel by pixel through masks.
// No byte outside the range's bytes is ever read: the caller only promises
// the line up to the byte of the range's last pixel.
#include "encode_span.h"

#include <bit>
#include <cstring>

#include "encode_paths.h"

#if defined(INKBAND_X86_PATHS)
#include <immintrin.h>
#endif

//===------------------------------------------------------------------===//
// Pixels within a byte
//===------------------------------------------------------------------===//

// Pixels from pixel pos of a byte on (pos 0 to 8 / b - 1).
static inline uint8_t PixelsFrom(int b, int32_t pos)
{
    return static_cast<uint8_t>(0xFFu >> (b * pos));
}

// Pixels in front of pixel pos of a byte (pos 1 to 8 / b).
static inline uint8_t PixelsBefore(int b, int32_t pos)
{
    return static_cast<uint8_t>(0xFFu << (8 - b * pos));
}

// Index within its byte of the first non-zero pixel of a non-zero byte.
static inline int32_t FirstPixelOf(uint8_t v, int b)
{
    return std::countl_zero(v) >> std::countr_zero(static_cast<unsigned>(b));
}

// Index within its byte of the last non-zero pixel of a non-zero byte.
static inline int32_t LastPixelOf(uint8_t v, int b)
{
    return (7 - std::countr_zero(v)) >> std::countr_zero(static_cast<unsigned>(b));
}

//===------------------------------------------------------------------===//
// Passing over zero bytes
//===------------------------------------------------------------------===//

// Eight bytes as one word, whatever their alignment.
static inline uint64_t Load64(const uint8_t *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Offset within a non-zero word of its lowest-addressed non-zero byte.
static inline int32_t FirstByteOfWord(uint64_t w)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(w) / 8;
    else
        return std::countl_zero(w) / 8;
}

// Offset within a non-zero word of its highest-addressed non-zero byte.
static inline int32_t LastByteOfWord(uint64_t w)
{
    if constexpr (std::endian::native == std::endian::little)
        return (63 - std::countl_zero(w)) / 8;
    else
        return (63 - std::countr_zero(w)) / 8;
}

// Portable: offset of the first non-zero byte of p[0 .. n), or n when all
// are 0, a machine word at a time.
static inline int32_t FirstNonZeroWords(const uint8_t *p, int32_t n)
{
    int32_t i = 0;
    for (; n - i >= 8; i += 8) {
        const uint64_t w = Load64(p + i);
        if (w != 0)
            return i + FirstByteOfWord(w);
    }
    while (i < n && p[i] == 0)
        i++;
    return i;
}

// Portable: offset of the last non-zero byte of p[0 .. n), or -1 when all
// are 0.
static inline int32_t LastNonZeroWords(const uint8_t *p, int32_t n)
{
    int32_t i = n;
    for (; i >= 8; i -= 8) {
        const uint64_t w = Load64(p + i - 8);
        if (w != 0)
            return i - 8 + LastByteOfWord(w);
    }
    while (i > 0 && p[i - 1] == 0)
        i--;
    return i - 1;
}

#if defined(INKBAND_X86_PATHS)
// The vector scans test a cache line or two of blank bytes at once, by
// folding its vectors into one, and look for the byte itself only in the
// vector that holds it.  The bytes that do not fill a vector are read as
// the vector that ends with the range (forwards) or starts it (backwards):
// the bytes it reads twice are already known to be 0.
// IN assertion for all four: n is at least one vector.

// Bit i set when byte i of the 16 at p is not 0.
static inline uint32_t NonZeroLanes(const uint8_t *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return ~zero & 0xFFFFu;
}

// Whether any of the 64 bytes at p is not 0.
static inline bool AnyInk64(const uint8_t *p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
    const __m128i v = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
}

static int32_t FirstNonZeroSse2(const uint8_t *p, int32_t n)
{
    int32_t i = 0;
    while (n - i >= 64 && !AnyInk64(p + i))
        i += 64;
    if (n - i < 64 && n >= 64 && !AnyInk64(p + n - 64))
        return n;
    for (; n - i >= 16; i += 16) {
        const uint32_t lanes = NonZeroLanes(p + i);
        if (lanes != 0)
            return i + std::countr_zero(lanes);
    }
    const uint32_t lanes = i < n ? NonZeroLanes(p + n - 16) : 0;
    return lanes != 0 ? n - 16 + std::countr_zero(lanes) : n;
}

static int32_t LastNonZeroSse2(const uint8_t *p, int32_t n)
{
    int32_t i = n;
    while (i >= 64 && !AnyInk64(p + i - 64))
        i -= 64;
    for (; i >= 16; i -= 16) {
        const uint32_t lanes = NonZeroLanes(p + i - 16);
        if (lanes != 0)
            return i - 16 + (31 - std::countl_zero(lanes));
    }
    const uint32_t lanes = i > 0 ? NonZeroLanes(p) : 0;
    return lanes != 0 ? 31 - std::countl_zero(lanes) : -1;
}

// Bit i set when byte i of the 32 at p is not 0.
__attribute__((target("avx2"))) static inline uint32_t NonZeroLanes32(const uint8_t *p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// Whether any of the 128 bytes at p is not 0.
__attribute__((target("avx2"))) static inline bool AnyInk128(const uint8_t *p)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 96));
    const __m256i v = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return !_mm256_testz_si256(v, v);
}

__attribute__((target("avx2"))) static int32_t FirstNonZeroAvx2(const uint8_t *p, int32_t n)
{
    int32_t i = 0;
    while (n - i >= 128 && !AnyInk128(p + i))
        i += 128;
    // Most lines are blank to their end: the last 128 bytes, read again in
    // part, say so at once.
    if (n - i < 128 && n >= 128 && !AnyInk128(p + n - 128))
        return n;
    for (; n - i >= 32; i += 32) {
        const uint32_t lanes = NonZeroLanes32(p + i);
        if (lanes != 0)
            return i + std::countr_zero(lanes);
    }
    const uint32_t lanes = i < n ? NonZeroLanes32(p + n - 32) : 0;
    return lanes != 0 ? n - 32 + std::countr_zero(lanes) : n;
}

__attribute__((target("avx2"))) static int32_t LastNonZeroAvx2(const uint8_t *p, int32_t n)
{
    int32_t i = n;
    while (i >= 128 && !AnyInk128(p + i - 128))
        i -= 128;
    for (; i >= 32; i -= 32) {
        const uint32_t lanes = NonZeroLanes32(p + i - 32);
        if (lanes != 0)
            return i - 32 + (31 - std::countl_zero(lanes));
    }
    const uint32_t lanes = i > 0 ? NonZeroLanes32(p) : 0;
    return lanes != 0 ? 31 - std::countl_zero(lanes) : -1;
}
#endif

// Offset of the first non-zero byte of p[0 .. n), or n when all are 0.
static inline int32_t FirstNonZeroByte(VectorPath path, const uint8_t *p, int32_t n)
{
#if defined(INKBAND_X86_PATHS)
    if (path == VectorPath::kAvx2 && n >= 32)
        return FirstNonZeroAvx2(p, n);
    if (path != VectorPath::kPortable && n >= 16)
        return FirstNonZeroSse2(p, n);
#else
    (void)path;
#endif
    return FirstNonZeroWords(p, n);
}

// Offset of the last non-zero byte of p[0 .. n), or -1 when all are 0.
static inline int32_t LastNonZeroByte(VectorPath path, const uint8_t *p, int32_t n)
{
#if defined(INKBAND_X86_PATHS)
    if (path == VectorPath::kAvx2 && n >= 32)
        return LastNonZeroAvx2(p, n);
    if (path != VectorPath::kPortable && n >= 16)
        return LastNonZeroSse2(p, n);
#else
    (void)path;
#endif
    return LastNonZeroWords(p, n);
}

//===------------------------------------------------------------------===//
// Span detection
//===------------------------------------------------------------------===//

// log2 of the pixels in a byte at a valid depth b: pixel and byte indices
// convert by shifts, which spares every line a handful of divisions.
static inline int PixelShift(int b)
{
    return 3 - std::countr_zero(static_cast<unsigned>(b));
}

// The first and last non-zero pixel of the valid, non-empty range
// [first, end); false when it holds none.  Always inlined: line production
// runs it for every plane line, most of them blank, where a call's cost is
// a fair part of the whole.
[[gnu::always_inline]] static inline bool FindInk(VectorPath path, const uint8_t *line, int b, int32_t first, int32_t end,
                           int32_t *lo, int32_t *hi)
{
    const int shift = PixelShift(b);
    const int32_t within = (1 << shift) - 1;   // pixel index within its byte
    const int32_t s = first >> shift;          // first byte of the range
    const int32_t e = (end - 1) >> shift;      // last byte of the range
    const uint8_t headMask = PixelsFrom(b, first & within);
    const uint8_t tailMask = PixelsBefore(b, ((end - 1) & within) + 1);

    // Forwards: the first byte, the whole bytes between, the last byte.
    int32_t i = s;
    uint8_t v = line[s] & headMask;
    if (v == 0 && s < e) {
        i = s + 1 + FirstNonZeroByte(path, line + s + 1, e - s - 1);
        v = line[i];
    }
    if (i == e)
        v &= tailMask;
    if (v == 0)
        return false;
    *lo = (i << shift) + FirstPixelOf(v, b);

    // Backwards: the last byte, then whole bytes down to the one found above.
    int32_t j = e;
    uint8_t w = v;
    if (e != i) {
        w = line[e] & tailMask;
        if (w == 0) {
            j = i + 1 + LastNonZeroByte(path, line + i + 1, e - i - 1);
            w = j == i ? v : line[j];
        }
    }
    *hi = (j << shift) + LastPixelOf(w, b);
    return true;
}

int FindPixelSpan(const uint8_t *line, int b, int16_t *firstPixel, int16_t *count)
{
    const VectorPath path = BestVectorPath();
    const int32_t first = *firstPixel;
    if (!SpanRangeValid(line, b, first, *count))
        return -1;
    if (*count == 0)
        return 0;
    int32_t lo, hi;
    if (!FindInk(path, line, b, first, first + *count, &lo, &hi)) {
        *count = 0;
        return 0;
    }
    *firstPixel = static_cast<int16_t>(lo);
    *count = static_cast<int16_t>(hi - lo + 1);
    return 0;
}

int FindSpanBytesOn(VectorPath path, const uint8_t *line, int b, int16_t *firstPixel,
                    int16_t *count, EdgeBytes *edges)
{
    if (line == nullptr || firstPixel == nullptr || count == nullptr || edges == nullptr)
        return -1;
    edges->first = 0;
    edges->last = 0;
    const int32_t first = *firstPixel;
    if (!SpanRangeValid(line, b, first, *count))
        return -1;
    int32_t lo, hi;
    if (*count == 0 || !FindInk(path, line, b, first, first + *count, &lo, &hi)) {
        *firstPixel = 0;
        *count = 0;
        return 0;
    }

    const int shift = PixelShift(b);
    const int32_t within = (1 << shift) - 1;
    const int32_t end = hi + 1;
    const int32_t startByte = lo >> shift;
    const int32_t endByte = end >> shift;
    const int32_t endPos = end & within;

    edges->first = line[startByte] & PixelsFrom(b, lo & within);
    if (endPos != 0)
        edges->last = line[endByte] & PixelsBefore(b, endPos);
    int32_t middle = endByte - startByte - 1;
    if (middle < 0) {
        // The span lies within one byte, which carries both masks.
        middle = 0;
        edges->first &= edges->last;
        edges->last = 0;
    }
    *firstPixel = static_cast<int16_t>(startByte);
    *count = static_cast<int16_t>(middle);
    return 0;
}
