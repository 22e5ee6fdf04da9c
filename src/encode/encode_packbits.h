// encode_packbits.h -- PackBits coding of plane lines
//
// A unit is a header byte h and its data: 0x00-0x7F a literal unit of h + 1
// bytes, 0x81-0xFF one byte repeated 257 - h times.  The header 0x80 is never
// written: band data ends every line slot with it.
#ifndef INKBAND_ENCODE_PACKBITS_H
#define INKBAND_ENCODE_PACKBITS_H

#include <cstdint>

#include "encode_paths.h"

// Longest code of n input bytes: every literal unit costs one header byte,
// every other unit gives back at least what it costs.
constexpr int32_t PackBitsBound(int32_t n) { return n + 1 + n / 126; }

// Longest code of a zero run of n bytes.
constexpr int32_t PackZeroRunBound(int32_t n) { return 2 * ((n + 127) / 128); }

// Codes count bytes of src into dst and returns the bytes written.  Each
// call starts and ends with no literal unit open.
// It may write past the code it returns, never past PackBitsBound(count).
// IN assertion: 0 <= count; dst has room for PackBitsBound(count) bytes and
// does not overlap src.
int32_t PackBitsEncode(uint8_t *dst, const uint8_t *src, int32_t count);

// PackBitsEncode on the given path (AVX2 codes as SSE2), for the tests that
// hold every path to the same bytes.
int32_t PackBitsEncodeOn(VectorPath path, uint8_t *dst, const uint8_t *src, int32_t count);

// Writes the code of count zero bytes into dst; returns 2 * ceil(count / 128).
// IN assertion: 1 <= count; dst has room for PackZeroRunBound(count) bytes.
int32_t PackZeroRun(uint8_t *dst, int32_t count);

#endif
