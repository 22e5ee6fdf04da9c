// pixel_pack.cpp -- pixels into bytes and back, first pixel high
#include "pixel_pack.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The two widths every job uses, sixteen bytes of levels at a time; the
// rest (fewer than 32 or 16 levels) is left to PackWhole.  Returns the
// whole bytes done, their bits or-ed together in *any.
int PackVector4(uint8_t *dst, const uint8_t *levels, int bytes, unsigned *any)
{
    // A 16-bit lane holds pixel 2k in its low byte and 2k + 1 in its high
    // one: the packed byte is (low & 15) << 4 | (high & 15), and below 256
    // so that narrowing keeps it.
    const __m128i high = _mm_set1_epi16(0x00F0), low = _mm_set1_epi16(0x000F);
    auto pair = [&](const uint8_t *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), high),
                            _mm_and_si128(_mm_srli_epi16(v, 8), low));
    };
    __m128i seen = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i packed = _mm_packus_epi16(pair(levels + 2 * i), pair(levels + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), packed);
        seen = _mm_or_si128(seen, packed);
    }
    *any = _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0xFFFF;
    return i;
}

int PackVector1(uint8_t *dst, const uint8_t *levels, int bytes, unsigned *any)
{
    // Each byte's low bit to its top (a 16-bit shift carries no bit of a
    // low byte into the top of the high one), the bytes of each group of
    // eight reversed so the first pixel lands in the high bit, and the top
    // bits gathered: two packed bytes.
    unsigned seen = 0;
    int i = 0;
    for (; i + 2 <= bytes; i += 2) {
        __m128i v = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + 8 * i)), 7);
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const unsigned bits = unsigned(_mm_movemask_epi8(v));
        dst[i] = uint8_t(bits);
        dst[i + 1] = uint8_t(bits >> 8);
        seen |= bits;
    }
    *any = seen;
    return i;
}
#endif

} // namespace

bool PackPixels(uint8_t *dst, const uint8_t *levels, int width, int bits)
{
    if (bits == 1 || bits == 2 || bits == 4) {
        const int perByte = 8 / bits;
        const int whole = width / perByte;
        unsigned any = 0;
        int done = 0;
#if defined(__SSE2__)
        if (bits == 4)
            done = PackVector4(dst, levels, whole, &any);
        else if (bits == 1)
            done = PackVector1(dst, levels, whole, &any);
#endif
        uint8_t *rest = dst + done;
        const uint8_t *restLevels = levels + size_t(done) * size_t(perByte);
        const int restBytes = whole - done;
        any |= bits == 4 ? PackWhole<4>(rest, restLevels, restBytes)
             : bits == 2 ? PackWhole<2>(rest, restLevels, restBytes)
                         : PackWhole<1>(rest, restLevels, restBytes);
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
