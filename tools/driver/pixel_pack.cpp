// pixel_pack.cpp -- pixels into bytes and back, first pixel high
#include "pixel_pack.h"

#include <cstring>

namespace {

// Whole bytes of perByte pixels at a time, in a form the compiler turns
// into vector code; the last, partial byte by the general loop.
template <int kBits>
unsigned PackWhole(uint8_t *dst, const uint8_t *levels, int bytes)
{
    constexpr int kPerByte = 8 / kBits;
    constexpr unsigned kMask = (1u << kBits) - 1;
    unsigned any = 0;
    for (int i = 0; i < bytes; i++) {
        unsigned byte = 0;
        for (int k = 0; k < kPerByte; k++)
            byte |= (levels[i * kPerByte + k] & kMask) << (8 - kBits * (k + 1));
        dst[i] = uint8_t(byte);
        any |= byte;
    }
    return any;
}

} // namespace

bool PackPixels(uint8_t *dst, const uint8_t *levels, int width, int bits)
{
    if (bits == 1 || bits == 2 || bits == 4) {
        const int perByte = 8 / bits;
        const int whole = width / perByte;
        unsigned any = bits == 4 ? PackWhole<4>(dst, levels, whole)
                     : bits == 2 ? PackWhole<2>(dst, levels, whole)
                                 : PackWhole<1>(dst, levels, whole);
        if (whole * perByte < width) {
            const unsigned mask = (1u << bits) - 1;
            unsigned byte = 0;
            for (int x = whole * perByte; x < width; x++)
                byte |= (levels[x] & mask) << (8 - bits * (x % perByte + 1));
            dst[whole] = uint8_t(byte);
            any |= byte;
        }
        return any != 0;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    unsigned any = 0;
    std::memset(dst, 0, PackedBytes(width, bits));
    for (int x = 0; x < width; x++) {
        unsigned v = levels[x] & mask;
        any |= v;
        dst[x / perByte] |= uint8_t(v << (8 - bits * (x % perByte + 1)));
    }
    return any != 0;
}

void UnpackPixels(uint8_t *levels, const uint8_t *src, int width, int bits)
{
    // The two widths every job uses go a byte at a time.
    if (bits == 4) {
        for (int x = 0; x + 1 < width; x += 2) {
            levels[x] = src[x / 2] >> 4;
            levels[x + 1] = src[x / 2] & 0x0F;
        }
        if (width % 2)
            levels[width - 1] = src[width / 2] >> 4;
        return;
    }
    if (bits == 1) {
        for (int x = 0; x < width; x++)
            levels[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; x++)
        levels[x] = uint8_t((src[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask);
}
