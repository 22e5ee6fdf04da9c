// packbits.cpp -- PackBits coding of plane lines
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
// The input is read as maximal runs of equal bytes.  Stretches of single
// bytes and long runs are found many bytes at a time; the rules above are
// applied per stretch and per run, which gives the same bytes as applying
// them byte by byte.
#include "packbits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The top bit of every byte of x that is 0, and no other bit.
static inline uint64_t ZeroBytes(uint64_t x)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & low7) + low7) | x | low7);
}

// The first p in [ip, end - 1) with p[0] == p[1], or end when none: every
// byte in front of it is a run of one.
static inline const uint8_t *NextPair(const uint8_t *ip, const uint8_t *end)
{
#if defined(__SSE2__)
    for (; end - ip > 16; ip += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ip + 1));
        const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (equal != 0)
            return ip + std::countr_zero(equal);
    }
#endif
    // Whole words without a pair; the byte loop finds the pair in a word.
    for (; end - ip > 8; ip += 8) {
        if (ZeroBytes(Load64(ip) ^ Load64(ip + 1)) != 0)
            break;
    }
    for (; end - ip > 1; ip++) {
        if (ip[0] == ip[1])
            return ip;
    }
    return end;
}

// Length of the run of equal bytes that starts at ip (ip < end).
static inline int32_t RunLength(const uint8_t *ip, const uint8_t *end)
{
    const uint8_t b = *ip;
    const uint8_t *q = ip + 1;
#if defined(__SSE2__)
    const __m128i pattern16 = _mm_set1_epi8(static_cast<char>(b));
    for (; end - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const uint32_t differ =
            ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern16))) & 0xFFFFu;
        if (differ != 0)
            return static_cast<int32_t>(q - ip) + std::countr_zero(differ);
    }
#endif
    // Whole words of the run; the byte loop finds its end in a word.
    const uint64_t pattern8 = 0x0101010101010101ull * b;
    for (; end - q >= 8; q += 8) {
        if (Load64(q) != pattern8)
            break;
    }
    while (q < end && *q == b)
        q++;
    return static_cast<int32_t>(q - ip);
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

// Appends n single bytes to the open unit, opening units as they fill.
static inline uint8_t *AppendSingles(uint8_t *op, OpenLiteral *lit, const uint8_t *ip, int32_t n)
{
    while (n > 0) {
        if (lit->header == nullptr) {
            lit->header = op++;
            lit->held = 0;
        }
        const int32_t take = std::min(n, kUnitMax - lit->held);
        std::memcpy(op, ip, static_cast<size_t>(take));
        op += take;
        ip += take;
        n -= take;
        lit->held += take;
        *lit->header = static_cast<uint8_t>(lit->held - 1);
        if (lit->held == kUnitMax)
            lit->header = nullptr;
    }
    return op;
}

// Writes a run of L >= 2 bytes b under the rules of the table above.
static inline uint8_t *WriteRun(uint8_t *op, OpenLiteral *lit, uint8_t b, int32_t L)
{
    if (L == 2 && lit->header != nullptr) {
        if (lit->held > kPairJoinLimit) {
            lit->header = op++;
            lit->held = 0;
        }
        op[0] = b;
        op[1] = b;
        op += 2;
        lit->held += 2;
        *lit->header = static_cast<uint8_t>(lit->held - 1);
        return op;
    }
    lit->header = nullptr;
    for (; L > kUnitMax; L -= kUnitMax) {
        *op++ = static_cast<uint8_t>(257 - kUnitMax);
        *op++ = b;
    }
    if (L == 1) {
        lit->header = op;
        lit->held = 1;
    }
    *op++ = static_cast<uint8_t>(L == 1 ? 0 : 257 - L);
    *op++ = b;
    return op;
}

int32_t PackBitsEncode(uint8_t *dst, const uint8_t *src, int32_t count)
{
    uint8_t *op = dst;
    const uint8_t *ip = src;
    const uint8_t *const end = src + count;
    OpenLiteral lit = {nullptr, 0};

    while (ip < end) {
        const uint8_t *pair = NextPair(ip, end);
        op = AppendSingles(op, &lit, ip, static_cast<int32_t>(pair - ip));
        ip = pair;
        if (ip == end)
            break;
        const int32_t L = RunLength(ip, end);
        op = WriteRun(op, &lit, *ip, L);
        ip += L;
    }
    return static_cast<int32_t>(op - dst);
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
