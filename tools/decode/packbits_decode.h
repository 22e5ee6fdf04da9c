// packbits_decode.h -- the printer's side of PackBits: decoding and unpacking
//
// Used by the stream decoder and the tests; not part of the module.
#ifndef INKBAND_PACKBITS_DECODE_H
#define INKBAND_PACKBITS_DECODE_H

#include <cstdint>

// Decodes the whole of src[0 .. srcLen) into dst (room for dstCap bytes).
// Returns the bytes written, or -1 with *error naming the fault: a 0x80
// header, a unit cut short by the end of the input, or output beyond dstCap.
// *errorOffset (when given) receives the offset in src where the fault lies.
int32_t PackBitsDecode(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                       const char **error, int32_t *errorOffset = nullptr);

// Decodes units from src until a 0x80 header, the end mark of a line slot.
// Returns the bytes written, with *consumed the bytes read including the
// 0x80; or -1 with *error when the input ends before the end mark, a unit
// is cut short, or the output would pass dstCap.
int32_t PackBitsDecodeSlot(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                           int32_t *consumed, const char **error,
                           int32_t *errorOffset = nullptr);

// Unpacks packed groups (two bytes each; an odd last byte is a group whose
// second byte is 0) back into three bytes of 4-bit pixels per group.
// Returns the bytes written (3 per group), or -1 with *error when a group
// holds a code that the packer never writes, or dstCap is too small.
int32_t UnpackFiveLevel(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                        const char **error);
int32_t UnpackSixLevel(uint8_t *dst, int32_t dstCap, const uint8_t *src, int32_t srcLen,
                       const char **error);

#endif
