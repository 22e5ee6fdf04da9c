// encode_span.h -- the inked span of a plane line
//
// A plane line holds 8 / b pixels of b bits per byte, the first pixel in the
// most significant bits.  Span detection finds the first and last non-zero
// pixel inside a pixel range; everything in front of the span is coded as
// zero bytes and everything behind it is left out.
#ifndef INKBAND_ENCODE_SPAN_H
#define INKBAND_ENCODE_SPAN_H

#include <cstdint>

#include "encode_paths.h"

// Pixels a range may reach: the pixel indices a signed 16-bit field can
// name, so a range ends at pixel 32,766 at the latest.
constexpr int32_t kSpanPixelLimit = 32767;

// Whether span detection takes a range: it must lie within the pixels a
// 16-bit pixel index can name, at a depth that divides a byte: 1, 2, 4 or 8
// bits.
inline bool SpanRangeValid(const uint8_t *line, int b, int32_t first, int32_t count)
{
    if (line == nullptr || b <= 0 || b > 8 || (b & (b - 1)) != 0)
        return false;
    return first >= 0 && count >= 0 && first + count <= kSpanPixelLimit;
}

// The two masked edge bytes of a span.
struct EdgeBytes {
    uint8_t first;   // the start byte, pixels in front of the span cleared; never 0 for a span
    uint8_t last;    // the byte behind the span's last full byte, pixels from the span's
                     // end on cleared; 0 when the span ends on a byte boundary
};

// Finds the non-zero pixel span inside [*firstPixel, *firstPixel + *count).
// Returns 0 with the span in *firstPixel and *count (an empty span: *count 0,
// *firstPixel unchanged), or -1 without writing when the range is refused:
// null line, b not dividing 8 (b <= 0 included), a negative first pixel or
// count, or an end beyond pixel 32,766.
// IN assertion: line holds the bytes of every pixel of the range.
// Reads no byte outside the range's bytes.
int FindPixelSpan(const uint8_t *line, int b, int16_t *firstPixel, int16_t *count);

// As FindPixelSpan, then turns the span into bytes: on 0, *firstPixel holds
// the start byte s, *count the middle count m (bytes behind s copied as they
// are), and *edges the two edge bytes; an empty span gives 0, 0, {0, 0}.
// On -1 *firstPixel and *count are unchanged and *edges is {0, 0}; a null
// pointer argument is refused before anything is written.
// FindSpanBytes on the given path, for the tests that hold every path to
// the same answer.
int FindSpanBytesOn(VectorPath path, const uint8_t *line, int b, int16_t *firstPixel,
                    int16_t *count, EdgeBytes *edges);

inline int FindSpanBytes(const uint8_t *line, int b, int16_t *firstPixel, int16_t *count,
                         EdgeBytes *edges)
{
    return FindSpanBytesOn(BestVectorPath(), line, b, firstPixel, count, edges);
}

#endif
