// encode_packbits.cpp -- PackBits coding of plane lines
//
// The printer decodes any valid PackBits, but the module's choices between
// literal and repeat units fix the exact bytes of the stream, so the coder
// follows one rule set to the byte:
//
//   run of     literal unit open                  no literal unit open
//   1 byte     append (a unit of 128 closes)      open a unit 00 b
//   2 bytes    append when it holds <= 125,       repeat unit FF b
//              else close it and open 01 b b
//   3 or more  close it, then as on the right     81 b per 128 bytes; a remainder
//                                                 of 2-128 as one repeat unit, of 1
//                                                 as a new literal unit 00 b
//
// The input is read as maximal runs of equal bytes.  Only runs of three or
// more end a literal stretch, so while a literal unit is open the coder
// takes 16 bytes at a time: it copies them to the output as they stand and
// finds the first three equal bytes among them with vector compares.  Every
// run that starts while the unit holds 125 bytes or fewer joins it whole,
// so runs are told apart one by one only near the end of a unit, where the
// rules above decide.
//
// With no unit open, most units are short: a run, or a stretch of a few
// bytes up to the next run of three.  The coder takes masks of equal
// neighbours for the next 64 bytes into registers and reads unit after
// unit off them, shifting them along, until they run out.  Each unit's
// end is then a count of trailing zeros away from the last one's, not a
// load and a compare.  This gives the same bytes as applying the rules
// run by run.
//
// The block copies may write up to 63 bytes past the code they return, but
// never past PackBitsBound(count): the code of the bytes read so far never
// exceeds their count by more than one byte per literal unit of 126 bytes
// or more, plus one, and no copy writes further past the bytes it stands
// for than there is input left behind them.
#include "encode_packbits.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "encode_paths.h"

#if defined(INKBAND_X86_PATHS)
#include <immintrin.h>
#endif

constexpr int32_t kUnitMax = 128;        // bytes of a full literal unit, copies of a full repeat
constexpr int32_t kPairJoinLimit = 125;  // an open unit holding more does not take in a pair

//===------------------------------------------------------------------===//
// Scanning the input
//===------------------------------------------------------------------===//

// Eight bytes as one word, whatever their alignment.
static inline uint64_t Load64(const uint8_t *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first p in [ip, end - 2) that starts three equal bytes, or end when
// none does: every byte in front of it belongs to a run of one or two.
// For the last few bytes of an input, behind the last whole block.
static inline const uint8_t *NextTriple(const uint8_t *ip, const uint8_t *end)
{
    for (; end - ip >= 3; ip++) {
        if (ip[0] == ip[1] && ip[1] == ip[2])
            return ip;
    }
    return end;
}

// Length of the run of equal bytes that starts at ip (ip < end): it goes
// on while each byte equals the next, which neighbouring loads compare 16
// at a time.
template <VectorPath path>
static inline int32_t RunLength(const uint8_t *ip, const uint8_t *end)
{
    const uint8_t *q = ip;
#if defined(INKBAND_X86_PATHS)
    for (; path != VectorPath::kPortable && end - q >= 17; q += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
        const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
        if (differ != 0)
            return static_cast<int32_t>(q - ip) + std::countr_zero(differ) + 1;
    }
#endif
    // Whole words of the run; the byte loop finds its end in a word.
    const uint64_t pattern8 = 0x0101010101010101ull * *ip;
    for (; end - q >= 9; q += 8) {
        if (Load64(q + 1) != pattern8)
            break;
    }
    while (end - q >= 2 && q[0] == q[1])
        q++;
    return static_cast<int32_t>(q - ip) + 1;
}

//===------------------------------------------------------------------===//
// Writing units
//===------------------------------------------------------------------===//

// The literal unit still taking bytes: where its header stands and how many
// bytes it holds; no header when none is open.
struct OpenLiteral {
    uint8_t *header;
    int32_t held;
};

// Copies n bytes of a literal unit.  Most stretches in dithered and text
// lines are a few bytes long, so short ones are copied without a call, by
// two moves that overlap where n is not their size.
static inline void CopyLiteral(uint8_t *op, const uint8_t *ip, int32_t n)
{
    if (n >= 8 && n <= 16) {
        const uint64_t head = Load64(ip), tail = Load64(ip + n - 8);
        std::memcpy(op, &head, 8);
        std::memcpy(op + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, ip, 4);
        std::memcpy(&tail, ip + n - 4, 4);
        std::memcpy(op, &head, 4);
        std::memcpy(op + n - 4, &tail, 4);
    } else if (n < 4) {
        for (int32_t i = 0; i < n; i++)
            op[i] = ip[i];
    } else {
        std::memcpy(op, ip, static_cast<size_t>(n));
    }
}

// Codes a stretch [ip, end) of runs of one and two bytes that ends on a run
// boundary.  It begins on one too, or with the second byte of a pair that
// the open unit took in while it held 125 bytes or fewer: taken like a
// single, that byte gives the same code.
// The unit is worked on in a copy: every byte written through op could
// otherwise be the caller's record, which would be read again each time.
static uint8_t *WriteStretch(uint8_t *op, OpenLiteral *open, const uint8_t *ip, const uint8_t *end)
{
    OpenLiteral unit = *open;
    OpenLiteral *lit = &unit;
    while (ip < end) {
        const bool pair = end - ip >= 2 && ip[0] == ip[1];
        if (lit->header == nullptr) {
            // No unit open: a pair is a repeat unit, a single byte opens one.
            if (pair) {
                op[0] = static_cast<uint8_t>(257 - 2);
                op[1] = ip[0];
                op += 2;
                ip += 2;
                continue;
            }
            lit->header = op++;
            lit->held = 0;
        }
        int32_t take = kPairJoinLimit + 1 - lit->held;
        if (take > 0) {
            // Every run that starts while the unit holds 125 bytes or fewer
            // joins it whole.  A pair cut by the copy joined before the cut,
            // so its second byte goes along.
            take = static_cast<int32_t>(std::min<std::ptrdiff_t>(take, end - ip));
            if (ip + take < end && ip[take - 1] == ip[take])
                take++;
            CopyLiteral(op, ip, take);
            op += take;
            ip += take;
            lit->held += take;
        } else if (pair) {
            // A pair no longer fits a unit of 126 or 127: it opens the next.
            *lit->header = static_cast<uint8_t>(lit->held - 1);
            lit->header = op;
            op[1] = ip[0];
            op[2] = ip[0];
            op += 3;
            ip += 2;
            lit->held = 2;
        } else {
            *op++ = *ip++;
            if (++lit->held == kUnitMax) {
                *lit->header = static_cast<uint8_t>(kUnitMax - 1);
                lit->header = nullptr;
                continue;
            }
        }
        *lit->header = static_cast<uint8_t>(lit->held - 1);
    }
    *open = unit;
    return op;
}

// WriteStretch, called through a copy of the open unit: the coder's own
// then never has its address taken and stays in registers.
static inline uint8_t *WriteStretchOf(uint8_t *op, OpenLiteral *lit, const uint8_t *ip,
                                      const uint8_t *end)
{
    OpenLiteral copy = *lit;
    op = WriteStretch(op, &copy, ip, end);
    *lit = copy;
    return op;
}

// Writes a run of 2 to 128 bytes b as one repeat unit.  Runs that end
// within a block take this alone: WriteRun's cases cost them more than the
// two bytes.
static inline uint8_t *WriteRepeat(uint8_t *op, uint8_t b, int32_t L)
{
    op[0] = static_cast<uint8_t>(257 - L);
    op[1] = b;
    return op + 2;
}

// Writes a run of L >= 2 bytes b with no literal unit open (a run of three
// or more has closed it).
static inline uint8_t *WriteRun(uint8_t *op, OpenLiteral *lit, uint8_t b, int32_t L)
{
    for (; L > kUnitMax; L -= kUnitMax) {
        *op++ = static_cast<uint8_t>(257 - kUnitMax);
        *op++ = b;
    }
    // A remainder of one byte opens a literal unit for the bytes behind it.
    if (L == 1) {
        lit->header = op;
        lit->held = 1;
    }
    *op++ = static_cast<uint8_t>(L == 1 ? 0 : 257 - L);
    *op++ = b;
    return op;
}

#if defined(INKBAND_X86_PATHS)
// What the 16 bytes at ip, whose vector is a, say about their runs (reads
// ip[0 .. 17]): bit i of `equal` set when byte i equals byte i + 1, of
// `triples` when the three bytes from byte i on are equal.
struct BlockMasks {
    uint32_t equal;
    uint32_t triples;
};

static inline BlockMasks MasksOf(__m128i a, const uint8_t *ip)
{
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip + 2));
    const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    const uint32_t next = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, c)));
    return {equal, equal & next};
}

// Copies a stretch of k bytes (k < 64, or all that is left of the input)
// in blocks of 16.  A block may write past the stretch, and is copied whole
// only while 16 bytes of input remain from its start.  Far from the end,
// all 64 bytes are copied without a look at k.
static inline void CopyStretch(uint8_t *op, const uint8_t *ip, int32_t k, const uint8_t *end)
{
    if (end - ip >= 64) {
        for (int q = 0; q < 4; q++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(op + 16 * q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip + 16 * q)));
        return;
    }
    int32_t j = 0;
    for (; j < k && end - (ip + j) >= 16; j += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(op + j),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip + j)));
    if (j < k)
        CopyLiteral(op + j, ip + j, k - j);
}

// Where the coder stands: the next code byte and the next input byte.
struct Cursor {
    uint8_t *op;
    const uint8_t *ip;
};

// What the bytes from ip on say about their runs, as far as the next 64
// bytes show: bit j of `equal` is set when byte j equals byte j + 1, of
// `triples` when bytes j to j + 2 are equal.  The input's end is unlike any
// byte, so no bit stands for a byte past it.  `known` counts the bytes
// from ip on that the bits stand for: 64 when the masks are taken, less as
// units are read off them.
struct RunMasks {
    uint64_t equal;
    uint64_t triples;
    int32_t known;
};

// The `equal` mask of the 64 bytes at p; reads p[0 .. 64].
static inline uint64_t EqualBits64(const uint8_t *p)
{
    uint64_t equal = 0;
    for (int q = 0; q < 4; q++) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * q + 1));
        equal |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
                 << (16 * q);
    }
    return equal;
}

// The masks of the last `left` bytes of an input shorter than 65 bytes,
// looked at in a copy; the bits that would compare bytes past the end are
// cleared.  Kept out of line: its buffer would otherwise take stack in the
// coder's loop.
[[gnu::noinline]] static RunMasks ShortRunMasks(const uint8_t *ip, std::ptrdiff_t left)
{
    uint8_t copy[80] = {};
    std::memcpy(copy, ip, static_cast<size_t>(left));
    const uint64_t equal = EqualBits64(copy) & (left >= 2 ? ~0ull >> (65 - left) : 0);
    return {equal, equal & (equal >> 1), 64};
}

// The masks at ip of the input [src, end).
static inline RunMasks LoadRunMasks(const uint8_t *ip, const uint8_t *src, const uint8_t *end)
{
    if (end - ip >= 66) {
        const uint64_t equal = EqualBits64(ip);
        const uint64_t beyond = ip[64] == ip[65] ? 1 : 0;   // byte 64 equals byte 65
        return {equal, equal & ((equal >> 1) | (beyond << 63)), 64};
    }
    if (end - src < 65)
        return ShortRunMasks(ip, end - ip);
    // Near the end, the masks of the input's last 65 bytes, moved down to
    // ip: the bits that would compare bytes past the end come in clear.
    const int32_t d = static_cast<int32_t>(ip - (end - 65));
    const uint64_t equal = d < 64 ? EqualBits64(end - 65) >> d : 0;
    return {equal, equal & (equal >> 1), 64};
}

// Codes the input from ip on while no literal unit is open: each run, and
// each stretch that ends within the 64 bytes looked at, is one unit read off
// the masks.  The masks are kept in registers and shifted along as units
// are coded, so that finding where a unit ends waits only for the unit
// before it, not for a load.  Returns with a unit left open, for a longer
// stretch or a run that leaves one byte over, or at the end of the input.
// Out of line: inlined, it takes registers from the open-unit block loop,
// which noisy lines spend their time in, and slows it by a tenth.
template <VectorPath path>
[[gnu::noinline]] static Cursor WriteUnits(uint8_t *op, OpenLiteral *lit, const uint8_t *ip,
                                           const uint8_t *src, const uint8_t *end)
{
    RunMasks m = LoadRunMasks(ip, src, end);
    while (ip < end) {
        int32_t used;
        if ((m.equal & 1u) != 0) {
            // A run ends at the first byte unlike the next.
            const int32_t z = std::countr_zero(~m.equal);
            if (z >= m.known) {
                if (m.known < 64) {
                    m = LoadRunMasks(ip, src, end);
                    continue;
                }
                // Longer than the 64 bytes looked at: repeat units of 128,
                // and a remainder of one byte opens a literal unit.
                const int32_t L = 64 + RunLength<path>(ip + 64, end);
                op = WriteRun(op, lit, *ip, L);
                ip += L;
                if (lit->header != nullptr)
                    break;
                m = LoadRunMasks(ip, src, end);
                continue;
            }
            op = WriteRepeat(op, *ip, z + 1);
            used = z + 1;
        } else {
            // A stretch of singles and pairs runs to the next run of three or
            // more.  Within 64 bytes it is one literal unit: every pair in
            // it starts while the unit holds 125 bytes or fewer.
            int32_t k;
            if (m.triples != 0) {
                k = std::countr_zero(m.triples);
            } else if (end - ip <= m.known) {
                k = static_cast<int32_t>(end - ip);
            } else if (m.known < 64) {
                m = LoadRunMasks(ip, src, end);
                continue;
            } else {
                lit->header = op++;
                lit->held = 0;
                break;
            }
            op[0] = static_cast<uint8_t>(k - 1);
            CopyStretch(op + 1, ip, k, end);
            op += k + 1;
            used = k;
        }
        ip += used;
        m.equal = (m.equal >> (used - 1)) >> 1;
        m.triples = (m.triples >> (used - 1)) >> 1;
        m.known -= used;
    }
    return {op, ip};
}
#endif

// The coder on one path, fixed when it is compiled.  Blocks of 32 bytes
// (AVX2) were tried for literal stretches, also only behind a block of 16
// that showed a long stretch: they take more instructions than they save
// on every page but random bytes, since most stretches end within a block,
// so the AVX2 path codes as the SSE2 one.
template <VectorPath path>
static int32_t Encode(uint8_t *dst, const uint8_t *src, int32_t count)
{
    uint8_t *op = dst;
    const uint8_t *ip = src;
    const uint8_t *const end = src + count;
    OpenLiteral lit = {nullptr, 0};

    // ip starts a run, or is the second byte of a pair cut by a block,
    // which the open unit takes like a single.
    while (ip < end) {
        if (lit.header == nullptr) {
#if defined(INKBAND_X86_PATHS)
            if (path != VectorPath::kPortable) {
                if (end - ip >= 18) {
                    // A stretch of 16 bytes or more, as in noisy lines, is
                    // coded block by block with its unit open; the masks
                    // would only be thrown away.
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip));
                    const BlockMasks block = MasksOf(a, ip);
                    if ((block.equal & 1u) == 0 && block.triples == 0) {
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(op + 1), a);
                        op[0] = 15;
                        lit.header = op;
                        lit.held = 16;
                        op += 17;
                        ip += 16;
                        continue;
                    }
                }
                OpenLiteral unit = lit;   // a copy, so that lit stays in registers
                const Cursor at = WriteUnits<path>(op, &unit, ip, src, end);
                lit = unit;
                op = at.op;
                ip = at.ip;
            }
            // The outer loop takes up a unit left open, or ends the input.
            if (lit.header != nullptr || ip == end)
                continue;
#endif
            // A byte unlike the next is a single, which opens a literal unit.
            if (end - ip >= 2 && ip[0] == ip[1]) {
                const int32_t L = RunLength<path>(ip, end);
                op = WriteRun(op, &lit, *ip, L);
                ip += L;
                continue;
            }
            lit.header = op++;
            lit.held = 0;
        }
#if defined(INKBAND_X86_PATHS)
        if (path != VectorPath::kPortable && end - ip >= 18) {
            // The next 16 bytes go out as literal bytes; k of them lie in
            // front of the next run of three or more (16: none starts here).
            // Blocks without such a run that the unit takes whole follow
            // one another without a decision.
            int32_t k;
            BlockMasks m;
            for (;;) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip));
                m = MasksOf(a, ip);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(op), a);
                k = m.triples != 0 ? std::countr_zero(m.triples) : 16;
                if (k < 16 || lit.held > kPairJoinLimit + 1 - 16 || end - ip < 16 + 18)
                    break;
                op += 16;
                ip += 16;
                lit.held += 16;
            }
            if (k <= kPairJoinLimit + 1 - lit.held) {
                // A pair cut by the block needs no care here: the unit holds
                // 126 bytes at most, so its second byte joins as a single.
                op += k;
                ip += k;
                lit.held += k;
                *lit.header = static_cast<uint8_t>(lit.held - 1);
                if (k == 16)
                    continue;
                // A run of three or more follows; one that ends within the
                // block is measured there.
                lit.header = nullptr;
                const uint32_t ends = (~m.equal >> k) & (0xFFFFu >> k);
                if (ends != 0) {
                    const int32_t L = std::countr_zero(ends) + 1;
                    op = WriteRepeat(op, *ip, L);
                    ip += L;
                }
                continue;
            }
            // The unit fills up within these bytes.  Mostly no pair starts
            // at its 127th or 128th byte, nor runs from the one onto the
            // other: then every byte up to the 128th joins it (a pair cut
            // at its 126th joined whole), it closes full, and the next
            // byte starts a run.  The bytes behind are coded afresh.
            // (A unit left at 127 by a stretch has no 127th byte here.)
            const int32_t last = kUnitMax - 1 - lit.held;   // block byte that fills the unit
            if (last >= 1 && last < k && ((m.equal >> (last - 1)) & 3u) == 0) {
                op += last + 1;
                ip += last + 1;
                *lit.header = static_cast<uint8_t>(kUnitMax - 1);
                lit.header = nullptr;
                continue;
            }
            // Otherwise run by run to the triple, or to the end of a pair
            // cut by the block.
            const int32_t stretch = k == 16 && ip[15] == ip[16] ? 17 : k;
            op = WriteStretchOf(op, &lit, ip, ip + stretch);
            ip += stretch;
            if (k < 16)
                lit.header = nullptr;
            continue;
        }
#endif
        const uint8_t *run = NextTriple(ip, end);
        op = WriteStretchOf(op, &lit, ip, run);
        ip = run;
        lit.header = nullptr;
    }
    return static_cast<int32_t>(op - dst);
}

int32_t PackBitsEncode(uint8_t *dst, const uint8_t *src, int32_t count)
{
#if defined(INKBAND_X86_PATHS)
    return Encode<VectorPath::kSse2>(dst, src, count);
#else
    return Encode<VectorPath::kPortable>(dst, src, count);
#endif
}

int32_t PackBitsEncodeOn(VectorPath path, uint8_t *dst, const uint8_t *src, int32_t count)
{
    return path == VectorPath::kPortable ? Encode<VectorPath::kPortable>(dst, src, count)
                                         : PackBitsEncode(dst, src, count);
}

int32_t PackZeroRun(uint8_t *dst, int32_t count)
{
    uint8_t *op = dst;
    for (; count > kUnitMax; count -= kUnitMax) {
        *op++ = static_cast<uint8_t>(257 - kUnitMax);
        *op++ = 0x00;
    }
    // A single zero byte is the literal unit 00 00; two to 128 a repeat unit.
    *op++ = static_cast<uint8_t>((1 - count) & 0xFF);
    *op++ = 0x00;
    return static_cast<int32_t>(op - dst);
}
