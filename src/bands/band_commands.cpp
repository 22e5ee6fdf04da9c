// band_commands.cpp -- composing printer commands in the output blocks
//
// Every command is ESC ( letter, a 16-bit little-endian length and its data.
// The one exception to little-endian is the blank-band count inside ESC ( e,
// which the printer reads high byte first.
#include "band_commands.h"

#include <cstring>

#include "band_chain.h"
#include "inkband/planes.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr int32_t kCommandHeader = 5;       // ESC ( letter length
constexpr int32_t kSkipCommand = kCommandHeader + 2;
constexpr uint8_t kRasterModeData = 0x62;   // first data byte of ESC ( r
constexpr uint16_t kNoRasterMode = 10;      // selector that leaves ESC ( r out
constexpr uint8_t kSlotEnd = 0x80;          // ends every line slot of band data

void PutLE16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The blank-band count of ESC ( e is the stream's only high-byte-first field.
void PutBE16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Writes a command header; returns where its data goes.
uint8_t *PutHeader(uint8_t *p, char letter, uint32_t length)
{
    p[0] = kEsc;
    p[1] = kParen;
    p[2] = static_cast<uint8_t>(letter);
    PutLE16(p + 3, length);
    return p + kCommandHeader;
}

// ESC ( r data of a raster-mode selector (10 writes no command).
uint8_t RasterModeValue(uint16_t selector)
{
    return selector == 1 ? 0x01 : selector == 2 ? 0x03 : 0x00;
}

uint8_t *PutSkip(uint8_t *p, int32_t bands)
{
    p = PutHeader(p, 'e', 2);
    PutBE16(p, static_cast<uint32_t>(bands));
    return p + 2;
}

}  // namespace

int32_t WritePagePreamble(const OutputContext *ctx, uint8_t *dst)
{
    uint8_t *p = PutHeader(dst, 'I', 1);
    *p++ = 0x01;
    p = PutHeader(p, 'J', 1);
    *p++ = static_cast<uint8_t>(ctx->bandHeight);
    if (ctx->rasterModeSelector != kNoRasterMode) {
        p = PutHeader(p, 'r', 2);
        *p++ = kRasterModeData;
        *p++ = RasterModeValue(ctx->rasterModeSelector);
    }
    return static_cast<int32_t>(p - dst);
}

OutputBlock *WriteSkipCommands(OutputContext *ctx, int32_t count, OutputBlock *node)
{
    // A full command and the one after it go into one block together.
    while (count > kMaxSkipBands) {
        if ((node = EnsureRoom(ctx, node, 2 * kSkipCommand)) == nullptr)
            return nullptr;
        node->writePos = PutSkip(node->writePos, kMaxSkipBands);
        count -= kMaxSkipBands;
    }
    if ((node = EnsureRoom(ctx, node, kSkipCommand)) == nullptr)
        return nullptr;
    node->writePos = PutSkip(node->writePos, count);
    return node;
}

OutputBlock *WritePlaneList(OutputContext *ctx, int16_t planeCount, OutputBlock *node)
{
    if ((node = EnsureRoom(ctx, node, kCommandHeader + planeCount)) == nullptr)
        return nullptr;
    uint8_t *p = PutHeader(node->writePos, 'L', static_cast<uint32_t>(planeCount));
    std::memcpy(p, OutputPlaneLetters(planeCount), static_cast<size_t>(planeCount));
    node->writePos = p + planeCount;
    return node;
}

OutputBlock *WriteBandData(OutputContext *ctx, int16_t bandHeight, const PlaneBand *band,
                           OutputBlock *node)
{
    if ((node = EnsureRoom(ctx, node, kCommandHeader)) == nullptr)
        return nullptr;
    uint8_t *lengthField = PutHeader(node->writePos, 'F', 0) - 2;
    node->writePos = lengthField + 2;

    bool empty = true;
    for (int k = 0; k < bandHeight; k++)
        empty = empty && band->lineLength[k] == 0;
    if (empty)
        return node;

    // A slot and its end mark are one unit; the payload may continue in a
    // further block while the length stays with the header.
    uint32_t total = 0;
    for (int k = 0; k < bandHeight; k++) {
        int32_t length = band->lineLength[k];
        if ((node = EnsureRoom(ctx, node, length + 1)) == nullptr)
            return nullptr;
        std::memcpy(node->writePos, band->lineAddr[k], static_cast<size_t>(length));
        node->writePos[length] = kSlotEnd;
        node->writePos += length + 1;
        total += static_cast<uint32_t>(length + 1);
    }
    PutLE16(lengthField, total);
    return node;
}
