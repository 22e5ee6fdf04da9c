// pixel_pack.h -- plane lines as the printer takes them
//
// A plane line holds width pixels of bits bits each (1, 2, 4 or 8), the
// first pixel in the most significant bits of the first byte; the bits
// behind the last pixel are 0, so they never read as ink.
#ifndef INKBAND_PIXEL_PACK_H
#define INKBAND_PIXEL_PACK_H

#include <cstddef>
#include <cstdint>

// Bytes of a line of width pixels at bits bits per pixel.
constexpr size_t PackedBytes(int width, int bits)
{
    return (size_t(width) * size_t(bits) + 7) / 8;
}

// Packs width levels (each below 2^bits) into PackedBytes(width, bits)
// bytes at dst.  Returns true when any level is non-zero.
bool PackPixels(uint8_t *dst, const uint8_t *levels, int width, int bits);

// The reverse: width pixels of src, one level per byte at levels.
void UnpackPixels(uint8_t *levels, const uint8_t *src, int width, int bits);

#endif
