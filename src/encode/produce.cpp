// produce.cpp -- OutputProduceTwo: one raster line into the bands
//
// For every plane the line's inked span is found, packed where the plane is
// five- or six-level, coded with PackBits and stored in the plane's slot of
// the current band.  Blank lines are never stored: the gap between line
// numbers moves the band position, and every band that fills up or that a
// gap crosses is emitted.
#include <cstring>

#include "band.h"
#include "chain.h"
#include "commands.h"
#include "context.h"
#include "levels.h"
#include "mem.h"
#include "packbits.h"
#include "sequence.h"
#include "span.h"

namespace {

// The span of one plane in this line, found once per call.
struct PlaneSpan {
    bool hasData;
    int16_t start;     // start byte s
    int16_t middle;    // middle count m
    EdgeBytes edges;
    int32_t bound;     // the longest slot code the span can give
};

// Finds the span of plane i; false for a blank plane (no data, an empty or
// refused range, no non-zero pixel).
bool FindPlaneSpan(const OutputContext *ctx, const PlaneLine *pl, PlaneSpan *span)
{
    span->hasData = false;
    if (pl->data == nullptr || pl->width == pl->leftSkip)
        return false;
    int16_t first = pl->leftSkip;
    int16_t count = static_cast<int16_t>(pl->width - pl->rightSkip - pl->leftSkip);
    if (FindSpanBytes(pl->data, ctx->bitsPerPixel, &first, &count, &span->edges) != 0
        || span->edges.first == 0)
        return false;
    span->start = first;
    span->middle = count;
    span->hasData = true;
    return true;
}

// Bytes of the span handed to a packer: the start byte, the middle bytes and
// the last edge byte when there is one.
int32_t SpanBytes(const PlaneSpan &span)
{
    return span.middle + 1 + (span.edges.last != 0 ? 1 : 0);
}

// Packed bytes in front of the span: two for every whole group of three zero
// bytes before the start byte's group.
int32_t PackedZeros(const PlaneSpan &span) { return (span.start / 3) * 2; }

// The longest slot code the span can give; most spans are far below the
// slot limit, and this spares them a trial coding.
int32_t SlotCodeBound(const OutputContext *ctx, int plane, const PlaneSpan &span)
{
    if (ctx->packingMethod[plane] == 0) {
        return (span.start > 0 ? PackZeroRunBound(span.start) : 0) + 2
               + (span.middle > 0 ? PackBitsBound(span.middle) : 0)
               + (span.edges.last != 0 ? 2 : 0);
    }
    int32_t z = PackedZeros(span);
    int32_t groups = (span.start % 3 + SpanBytes(span) + 2) / 3;
    return (z > 0 ? PackZeroRunBound(z) : 0) + PackBitsBound(2 * groups);
}

// The PackBits code of an edge byte coded on its own: a literal unit of one.
inline uint8_t *PutLoneByte(uint8_t *p, uint8_t b)
{
    p[0] = 0x00;
    p[1] = b;
    return p + 2;
}

// Composes plane i's slot code at dst and returns its length.
// IN assertion: dst has room for SlotCodeBound bytes; PackBits may write
// past the code within that room.
int32_t ComposeSlotCode(OutputContext *ctx, int plane, const PlaneLine *pl, const PlaneSpan &span,
                        uint8_t *dst)
{
    uint8_t *p = dst;
    const uint8_t *line = pl->data;
    if (ctx->packingMethod[plane] == 0) {
        if (span.start > 0)
            p += PackZeroRun(p, span.start);
        p = PutLoneByte(p, span.edges.first);
        if (span.middle > 0)
            p += PackBitsEncode(p, line + span.start + 1, span.middle);
        if (span.edges.last != 0)
            p = PutLoneByte(p, span.edges.last);
        return static_cast<int32_t>(p - dst);
    }

    int32_t z = PackedZeros(span);
    uint8_t *scratch = MemLock(ctx->packScratchHandle);
    int32_t packed = ctx->packingMethod[plane] == 1
        ? PackFiveLevel(scratch + z, line + span.start, SpanBytes(span), &span.edges, span.start)
        : PackSixLevel(scratch + z, line + span.start, SpanBytes(span), &span.edges, span.start);
    if (z > 0)
        p += PackZeroRun(p, z);
    p += PackBitsEncode(p, scratch + z, packed);
    MemUnlock(ctx->packScratchHandle);
    return static_cast<int32_t>(p - dst);
}

// Finds every plane's span and checks that each slot code fits its slot.
// Returns false, before any effect of the call, for a line that does not.
bool PrepareLine(OutputContext *ctx, const RasterLine *line, PlaneSpan spans[kMaxPlanes])
{
    for (int i = 0; i < ctx->planeCount; i++) {
        const PlaneLine *pl = &line->planeLines[i];
        if (!FindPlaneSpan(ctx, pl, &spans[i]))
            continue;
        spans[i].bound = SlotCodeBound(ctx, i, spans[i]);
        if (spans[i].bound > kSlotCodeLimit
            && ComposeSlotCode(ctx, i, pl, spans[i], ctx->lineBufferBase) > kSlotCodeLimit)
            return false;
    }
    return true;
}

// Line numbers are signed 32-bit and may wrap: their difference is taken
// modulo 2^32, as the driver core counts.
int32_t LineGap(int32_t to, int32_t from)
{
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Settles the blank lines between the last line with data and this one;
// null when a band it had to emit ran out of memory.
OutputBlock *AccountLineGap(OutputContext *ctx, int32_t lineNumber, OutputBlock *node)
{
    int32_t gap = LineGap(lineNumber, ctx->lastPrintedLine);
    // The first line with data of a page lands at its own number: line L
    // has L lines above it.
    if (ctx->firstLinePending == 1) {
        gap = static_cast<int32_t>(static_cast<uint32_t>(gap) + 1);
        ctx->firstLinePending = 0;
    }
    if (gap == 0)
        return node;
    if (gap >= 2 && (node = AdvanceBandPosition(ctx, int64_t{gap} - 1, node)) == nullptr)
        return nullptr;
    ctx->lastPrintedLine = lineNumber;
    return node;
}

// A band left full by a call that ran out of memory goes out before
// anything else lands in it.
OutputBlock *EmitFullBand(OutputContext *ctx, OutputBlock *node)
{
    return ctx->bandLine >= ctx->bandHeight ? FlushBand(ctx, node) : node;
}

// The line work of OutputProduceTwo; OUTPUT_OK or OUTPUT_NO_MEMORY.
int16_t ProduceLine(OutputContext *ctx, const RasterLine *line, const PlaneSpan spans[kMaxPlanes])
{
    ResetOutputChain(ctx);
    OutputBlock *node = &ctx->firstBlock;
    if (ctx->preamblePending == 1) {
        node->writePos += WritePagePreamble(ctx, node->writePos);
        ctx->preamblePending = 0;
    }
    if ((node = EmitFullBand(ctx, node)) == nullptr)
        return OUTPUT_NO_MEMORY;
    ctx->currentLine = line->lineNumber;

    bool lineHasData = false;
    for (int i = 0; i < ctx->planeCount; i++) {
        if (!spans[i].hasData)
            continue;
        if ((node = AccountLineGap(ctx, line->lineNumber, node)) == nullptr)
            return OUTPUT_NO_MEMORY;
        PlaneBand *band = &ctx->planes[i];
        uint8_t *slot = band->lineAddr[ctx->bandLine];
        const PlaneLine *pl = &line->planeLines[i];
        int32_t n;
        if (spans[i].bound <= kSlotBytes) {
            // The slot holds all that the coders may write for this span, so
            // the code is composed in place: the line's bytes are copied
            // once, from the slot to the output.
            n = ComposeSlotCode(ctx, i, pl, spans[i], slot);
        } else {
            // PrepareLine has held the code to the slot limit, but the
            // coders may write past the code within their bound.
            n = ComposeSlotCode(ctx, i, pl, spans[i], ctx->lineWritePos);
            std::memcpy(slot, ctx->lineWritePos, static_cast<size_t>(n));
        }
        band->lineLength[ctx->bandLine] = static_cast<int16_t>(n);
        ctx->planeHasData[i] = 1;
        lineHasData = true;
    }
    if (lineHasData && ++ctx->bandLine == ctx->bandHeight
        && (node = FlushBand(ctx, node)) == nullptr)
        return OUTPUT_NO_MEMORY;

    BuildOutputList(ctx);
    return OUTPUT_OK;
}

}  // namespace

extern "C" {

INKBAND_API int16_t OutputProduceTwo(void **jobHandleVar, const RasterLine *rasterLine,
                                     void **listHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || rasterLine == nullptr || listHandleVar == nullptr
        || SequenceCheck(ctx, kOpProduce) < 0)
        return OUTPUT_REFUSED;

    OutputReply *reply = LockCallRecords(ctx);

    // A line whose code would not fit a slot is refused whole, before
    // anything of the job changes.
    PlaneSpan spans[kMaxPlanes];
    int16_t result = OUTPUT_REFUSED;
    if (PrepareLine(ctx, rasterLine, spans)) {
        LockBandStores(ctx);
        result = ProduceLine(ctx, rasterLine, spans);
        UnlockBandStores(ctx);
    }
    if (result == OUTPUT_OK) {
        *listHandleVar = reply->listHandle;
        if (SequenceCommit(ctx, kOpProduce) != 0)
            result = OUTPUT_REFUSED;
    }
    UnlockCallRecords(ctx);
    return result;
}

INKBAND_API int16_t OutputProduce(void **jobHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr)
        return OUTPUT_REFUSED;
    int check = SequenceCheck(ctx, kOpProduce);
    if (check < 0)
        return static_cast<int16_t>(check);
    SequenceCommit(ctx, kOpProduce);
    return OUTPUT_OK;
}

}  // extern "C"
