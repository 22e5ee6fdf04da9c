// packbits_decode.cpp -- the printer's side of PackBits: decoding and unpacking
//
// Strict readers of what the module writes: anything the module never
// produces is an error, and no input, however malformed, makes them read or
// write outside the buffers they are given.
#include "packbits_decode.h"

#include <cstring>

//===------------------------------------------------------------------===//
// PackBits units
//===------------------------------------------------------------------===//

constexpr uint8_t kEndMark = 0x80;   // never a unit header; ends every line slot

// Records a fault and gives the failure result.
static int32_t Fail(const char **error, int32_t *errorOffset, const char *what, int32_t at)
{
    if (error != nullptr)
        *error = what;
    if (errorOffset != nullptr)
        *errorOffset = at;
    return -1;
}

// Decodes units from src into dst.  A slot ends at its end mark (*consumed
// then counts it); a plain code ends with its input, where 0x80 is a fault.
static int32_t DecodeUnits(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                           bool slot, int32_t *consumed, const char **error,
                           int32_t *errorOffset)
{
    if (dstCap < 0 || srcLen < 0)
        return Fail(error, errorOffset, "negative buffer length", 0);
    if ((dst == nullptr && dstCap > 0) || (src == nullptr && srcLen > 0))
        return Fail(error, errorOffset, "null buffer", 0);

    int32_t ip = 0;
    int32_t op = 0;
    while (ip < srcLen) {
        const int32_t at = ip;
        const uint8_t header = src[ip++];
        if (header == kEndMark) {
            if (!slot)
                return Fail(error, errorOffset, "unit header 0x80", at);
            if (consumed != nullptr)
                *consumed = ip;
            return op;
        }
        if (header < kEndMark) {
            const int32_t n = header + 1;
            if (srcLen - ip < n)
                return Fail(error, errorOffset, "literal unit cut short by the end of the input", at);
            if (dstCap - op < n)
                return Fail(error, errorOffset, "literal unit overflows the output", at);
            std::memcpy(dst + op, src + ip, static_cast<size_t>(n));
            ip += n;
            op += n;
        } else {
            const int32_t n = 257 - header;
            if (ip >= srcLen)
                return Fail(error, errorOffset, "repeat unit cut short by the end of the input", at);
            if (dstCap - op < n)
                return Fail(error, errorOffset, "repeat unit overflows the output", at);
            std::memset(dst + op, src[ip], static_cast<size_t>(n));
            ip += 1;
            op += n;
        }
    }
    if (slot)
        return Fail(error, errorOffset, "line slot without end mark 0x80", srcLen);
    return op;
}

int32_t PackBitsDecode(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                       const char **error, int32_t *errorOffset)
{
    return DecodeUnits(dst, dstCap, src, srcLen, false, nullptr, error, errorOffset);
}

int32_t PackBitsDecodeSlot(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                           int32_t *consumed, const char **error, int32_t *errorOffset)
{
    return DecodeUnits(dst, dstCap, src, srcLen, true, consumed, error, errorOffset);
}

//===------------------------------------------------------------------===//
// Multi-level groups
//===------------------------------------------------------------------===//

constexpr uint8_t kNoPixels = 0xFF;

// The two pixels (a << 4 | b) of each five-level pair code, in code order;
// kNoPixels for the codes that no pair takes.
static constexpr uint8_t kPairPixels[32] = {
    0x00, 0x01, 0x02, 0x03,   // codes  0- 3: a = 0
    0x10, 0x11, 0x12, 0x13,   // codes  4- 7: a = 1
    0x20, 0x21, 0x22, 0x23,   // codes  8-11: a = 2
    0x30, 0x31, 0x32, 0x33,   // codes 12-15: a = 3
    0x40, 0x41, 0x42, 0x43,   // codes 16-19: a = 4, b below 4
    0x44, kNoPixels, kNoPixels, kNoPixels,   // code 20: both at 4
    0x04, 0x14, 0x24, 0x34,   // codes 24-27: b = 4, a below 4
    kNoPixels, kNoPixels, kNoPixels, kNoPixels,
};

// Turns one packed byte back into three pixels; false for a byte that the
// packer never writes.
using ByteUnpacker = bool (*)(uint8_t byte, uint8_t pixels[3]);

// A pair code in bits 7-3, a lone pixel of 0-4 in bits 2-0.
static bool UnpackFiveLevelByte(uint8_t byte, uint8_t pixels[3])
{
    const uint8_t pair = kPairPixels[byte >> 3];
    const uint8_t lone = byte & 7;
    if (pair == kNoPixels || lone > 4)
        return false;
    pixels[0] = pair >> 4;
    pixels[1] = pair & 15;
    pixels[2] = lone;
    return true;
}

// Three high digits in bits 7-5, three low digits 0-2 as base 3 in bits 4-0.
static bool UnpackSixLevelByte(uint8_t byte, uint8_t pixels[3])
{
    const unsigned low = byte & 31u;
    if (low > 26)
        return false;
    const unsigned digits[3] = {low / 9, low / 3 % 3, low % 3};
    for (unsigned i = 0; i < 3; i++)
        pixels[i] = static_cast<uint8_t>(3 * (byte >> (7 - i) & 1u) + digits[i]);
    return true;
}

// Unpacks two packed bytes per group into three bytes of pixels.
static int32_t UnpackGroups(ByteUnpacker unpack, uint8_t *dst, int32_t dstCap,
                            const uint8_t *src, int32_t srcLen, const char **error)
{
    if (dstCap < 0 || srcLen < 0)
        return Fail(error, nullptr, "negative buffer length", 0);
    if ((dst == nullptr && dstCap > 0) || (src == nullptr && srcLen > 0))
        return Fail(error, nullptr, "null buffer", 0);
    const int64_t groups = (static_cast<int64_t>(srcLen) + 1) / 2;
    if (3 * groups > dstCap)
        return Fail(error, nullptr, "unpacked groups overflow the output", 0);

    for (int32_t g = 0; g < groups; g++) {
        uint8_t pixels[6];
        const uint8_t second = 2 * g + 1 < srcLen ? src[2 * g + 1] : 0;
        if (!unpack(src[2 * g], pixels) || !unpack(second, pixels + 3))
            return Fail(error, nullptr, "packed byte holds a code the packer never writes", 0);
        for (int32_t k = 0; k < 3; k++)
            dst[3 * g + k] = static_cast<uint8_t>(pixels[2 * k] << 4 | pixels[2 * k + 1]);
    }
    return static_cast<int32_t>(3 * groups);
}

int32_t UnpackFiveLevel(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                        const char **error)
{
    return UnpackGroups(UnpackFiveLevelByte, dst, dstCap, src, srcLen, error);
}

int32_t UnpackSixLevel(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                       const char **error)
{
    return UnpackGroups(UnpackSixLevelByte, dst, dstCap, src, srcLen, error);
}
