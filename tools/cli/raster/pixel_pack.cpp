// pixel_pack.cpp -- pixels into bytes and back, first pixel high
#include "pixel_pack.h"

#include <cstring>

// Packs one level per byte into bits-wide fields, where bits must divide 8, and returns false for
// an all-zero row; UnpackPixels reverses it.
bool PackPixels(uint8_t *dst, const uint8_t *levels, int width, int bits)
{
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    unsigned any = 0;
    std::memset(dst, 0, PackedBytes(width, bits));
    for (int x = 0; x < width; x++) {
        unsigned v = levels[x] & mask;
        any |= v;
        // At 2 bits, pixel 1 shifts by 8 - 2 * 2 = 4, landing just below pixel 0.
        dst[x / perByte] |= uint8_t(v << (8 - bits * (x % perByte + 1)));
    }
    return any != 0;
}

void UnpackPixels(uint8_t *levels, const uint8_t *src, int width, int bits)
{
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; x++)
        levels[x] = uint8_t((src[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask);
}
