// encode_span.cpp -- the inked span of a plane line
//
// Most of a plane line is blank, so finding the span is mostly passing over
// zero bytes.  The whole bytes strictly inside a range are scanned a vector
// (SSE2) or a machine word at a time; the range's first and last bytes, and
// the byte where a search stops, are looked at pixel by pixel through masks.
// No byte outside the range's bytes is ever read: the caller only promises
// the line up to the byte of the range's last pixel.
#include "encode_span.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Bit i set when byte i of the 16 at p is not 0.
static inline uint32_t NonZeroLanes(const uint8_t *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return ~zero & 0xFFFFu;
}

// Whether any of the 64 bytes at p is not 0: four vectors folded into one,
// so a blank stretch costs one test per cache line.
static inline bool AnyInk64(const uint8_t *p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
    const __m128i v = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
}
#endif

// Offset of the first non-zero byte of p[0 .. n), or n when all are 0.
static inline int32_t FirstNonZeroByte(const uint8_t *p, int32_t n)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        while (n - i >= 64 && !AnyInk64(p + i))
            i += 64;
        for (; n - i >= 16; i += 16) {
            const uint32_t lanes = NonZeroLanes(p + i);
            if (lanes != 0)
                return i + std::countr_zero(lanes);
        }
        // The last bytes as the last 16 of the range: those in front of i
        // are already known to be 0.
        const uint32_t lanes = i < n ? NonZeroLanes(p + n - 16) : 0;
        return lanes != 0 ? n - 16 + std::countr_zero(lanes) : n;
    }
#endif
    for (; n - i >= 8; i += 8) {
        const uint64_t w = Load64(p + i);
        if (w != 0)
            return i + FirstByteOfWord(w);
    }
    while (i < n && p[i] == 0)
        i++;
    return i;
}

// Offset of the last non-zero byte of p[0 .. n), or -1 when all are 0.
static inline int32_t LastNonZeroByte(const uint8_t *p, int32_t n)
{
    int32_t i = n;
#if defined(__SSE2__)
    if (n >= 16) {
        while (i >= 64 && !AnyInk64(p + i - 64))
            i -= 64;
        for (; i >= 16; i -= 16) {
            const uint32_t lanes = NonZeroLanes(p + i - 16);
            if (lanes != 0)
                return i - 16 + (31 - std::countl_zero(lanes));
        }
        // The first bytes as the first 16 of the range: those from i on
        // are already known to be 0.
        const uint32_t lanes = i > 0 ? NonZeroLanes(p) : 0;
        return lanes != 0 ? 31 - std::countl_zero(lanes) : -1;
    }
#endif
    for (; i >= 8; i -= 8) {
        const uint64_t w = Load64(p + i - 8);
        if (w != 0)
            return i - 8 + LastByteOfWord(w);
    }
    while (i > 0 && p[i - 1] == 0)
        i--;
    return i - 1;
}

//===------------------------------------------------------------------===//
// Span detection
//===------------------------------------------------------------------===//

// The range must lie within the pixels a 16-bit pixel index can name, at a
// depth that divides a byte: 1, 2, 4 or 8 bits.
static inline bool RangeValid(const uint8_t *line, int b, int32_t first, int32_t count)
{
    if (line == nullptr || b <= 0 || b > 8 || (b & (b - 1)) != 0)
        return false;
    return first >= 0 && count >= 0 && first + count <= kSpanPixelLimit;
}

// log2 of the pixels in a byte at a valid depth b: pixel and byte indices
// convert by shifts, which spares every line a handful of divisions.
static inline int PixelShift(int b)
{
    return 3 - std::countr_zero(static_cast<unsigned>(b));
}

// The first and last non-zero pixel of the valid, non-empty range
// [first, end); false when it holds none.
static inline bool FindInk(const uint8_t *line, int b, int32_t first, int32_t end, int32_t *lo,
                           int32_t *hi)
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
        i = s + 1 + FirstNonZeroByte(line + s + 1, e - s - 1);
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
            j = i + 1 + LastNonZeroByte(line + i + 1, e - i - 1);
            w = j == i ? v : line[j];
        }
    }
    *hi = (j << shift) + LastPixelOf(w, b);
    return true;
}

int FindPixelSpan(const uint8_t *line, int b, int16_t *firstPixel, int16_t *count)
{
    const int32_t first = *firstPixel;
    if (!RangeValid(line, b, first, *count))
        return -1;
    if (*count == 0)
        return 0;
    int32_t lo, hi;
    if (!FindInk(line, b, first, first + *count, &lo, &hi)) {
        *count = 0;
        return 0;
    }
    *firstPixel = static_cast<int16_t>(lo);
    *count = static_cast<int16_t>(hi - lo + 1);
    return 0;
}

int FindSpanBytes(const uint8_t *line, int b, int16_t *firstPixel, int16_t *count,
                  EdgeBytes *edges)
{
    if (line == nullptr || firstPixel == nullptr || count == nullptr || edges == nullptr)
        return -1;
    edges->first = 0;
    edges->last = 0;
    const int32_t first = *firstPixel;
    if (!RangeValid(line, b, first, *count))
        return -1;
    int32_t lo, hi;
    if (*count == 0 || !FindInk(line, b, first, first + *count, &lo, &hi)) {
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
