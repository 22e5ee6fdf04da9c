// encode_levels.h -- five- and six-level packing, three bytes of pixels into two
//
// Six 4-bit pixels of levels 0-4 or 0-5 (three line bytes, a group) fit into
// 16 bits.  Groups are fixed by the start of the line: group g is line bytes
// 3g to 3g + 2 and packs into bytes 2g and 2g + 1 of the packed line.
#ifndef INKBAND_ENCODE_LEVELS_H
#define INKBAND_ENCODE_LEVELS_H

#include <cstdint>

#include "encode_span.h"

// Packs the span of n bytes that starts at line byte s (span points at line
// byte s; its first byte stands as edges->first and, when edges->last is not
// 0, its last byte as edges->last) and returns the bytes written at dst:
// the packed line from the span's first group on, the last group shortened
// to the bytes that hold pixels of the span, at least two bytes.
// dst is where packed group s / 3 goes.
// IN assertion: n >= 1, s >= 0; dst has room for 2 * ceil((s % 3 + n) / 3) bytes.
// Reads only span[0 .. n - 1] and *edges; writes only the bytes it counts.
// A pixel above the plane's top level (4 or 5) is outside the format and
// packs as a blank pixel.
int32_t PackFiveLevel(uint8_t *dst, const uint8_t *span, int32_t n, const EdgeBytes *edges,
                      int32_t s);
int32_t PackSixLevel(uint8_t *dst, const uint8_t *span, int32_t n, const EdgeBytes *edges,
                     int32_t s);

// PackSixLevel on the given path, for the tests that hold every path to the
// same bytes.
int32_t PackSixLevelOn(VectorPath path, uint8_t *dst, const uint8_t *span, int32_t n,
                       const EdgeBytes *edges, int32_t s);

#endif
