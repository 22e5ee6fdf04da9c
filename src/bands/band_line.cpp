// band_line.cpp -- line production: spans, slot codes, the line gap
#include "band_line.h"

#include <algorithm>
#include <cstring>

#include "band_chain.h"
#include "band_commands.h"
#include "band_emit.h"
#include "encode_levels.h"
#include "encode_packbits.h"
#include "encode_span.h"
#include "job_memory.h"

namespace {

// The span of one plane in this line, found once per call.
struct PlaneSpan {
    bool hasData;
    int16_t start;     // start byte s
    int16_t middle;    // middle count m
    EdgeBytes edges;
    int32_t bound;     // the longest slot code the span can give
};

// The pixel count of a plane's declared range, in 16-bit arithmetic as the
// caller's record holds it.
int16_t RangeCount(const PlaneLine *pl)
{
    return static_cast<int16_t>(pl->width - pl->rightSkip - pl->leftSkip);
}

// Finds the span of one plane line; false for a blank plane (no data, an empty or
// refused range, no non-zero pixel).
bool FindPlaneSpan(const OutputContext *ctx, const PlaneLine *pl, PlaneSpan *span)
{
    span->hasData = false;
    if (pl->data == nullptr || pl->width == pl->leftSkip)
        return false;
    int16_t first = pl->leftSkip;
    int16_t count = RangeCount(pl);
    if (FindSpanBytes(pl->data, ctx->bitsPerPixel, &first, &count, &span->edges) != 0
        || span->edges.first == 0)
        return false;
    span->start = first;
    span->middle = count;
    span->hasData = true;
    return true;
}

// Bytes handed to a packer for a span of `middle` bytes behind its start
// byte: the start byte, the middle bytes and the last edge byte if any.
constexpr int32_t PackerBytes(int32_t middle, bool lastEdge) { return middle + 1 + (lastEdge ? 1 : 0); }

// Packed bytes in front of a span that starts at line byte `start`: two for
// every whole group of three zero bytes before the start byte's group.
constexpr int32_t PackedZeros(int32_t start) { return (start / 3) * 2; }

// Groups a packer codes for a span: from the start byte's group to the last.
constexpr int32_t PackedGroups(int32_t start, int32_t middle, bool lastEdge)
{
    return (start % 3 + PackerBytes(middle, lastEdge) + 2) / 3;
}

// The longest slot code of a span: start byte, middle count, whether a last
// edge byte follows, and how the plane is packed.
constexpr int32_t CodeBound(PackingMethod method, int32_t start, int32_t middle, bool lastEdge)
{
    if (method == kPackNone) {
        return (start > 0 ? PackZeroRunBound(start) : 0) + 2
               + (middle > 0 ? PackBitsBound(middle) : 0) + (lastEdge ? 2 : 0);
    }
    int32_t z = PackedZeros(start);
    return (z > 0 ? PackZeroRunBound(z) : 0) + PackBitsBound(2 * PackedGroups(start, middle, lastEdge));
}

// The bytes of the widest line set-up accepts: every pixel a range may
// reach, at the deepest pixels.
constexpr int32_t kWidestLineBytes = (kSpanPixelLimit * kMaxBitsPerPixel + 7) / 8;

// The most that composing one span of the widest line may write, and the
// most that its packing puts into the pack scratch area, over every start.
constexpr int32_t WidestCompose(bool scratch)
{
    int32_t most = 0;
    for (int32_t start = 0; start < kWidestLineBytes; start++) {
        int32_t rest = kWidestLineBytes - start;          // the start byte and all behind it
        int32_t middle = rest >= 2 ? rest - 2 : 0;
        bool lastEdge = rest >= 2;
        int32_t need = scratch
            ? PackedZeros(start) + 2 * PackedGroups(start, middle, lastEdge)
            : std::max(CodeBound(kPackNone, start, middle, lastEdge),
                       CodeBound(kPackSixLevel, start, middle, lastEdge));
        most = std::max(most, need);
    }
    return most;
}
static_assert(WidestCompose(false) <= kLineBufferBytes,
              "the line work area holds any slot code of the widest line");
static_assert(WidestCompose(true) <= kPackScratchBytes,
              "the pack scratch area holds the packing of the widest line");

// The longest slot code the span can give; most spans are far below the
// slot limit, and this spares them a trial coding.
int32_t SlotCodeBound(const OutputContext *ctx, int plane, const PlaneSpan &span)
{
    return CodeBound(ctx->packingMethod[plane], span.start, span.middle, span.edges.last != 0);
}

// The PackBits code of an edge byte coded on its own: a literal unit of one.
inline uint8_t *PutLoneByte(uint8_t *p, uint8_t b)
{
    p[0] = 0x00;
    p[1] = b;
    return p + 2;
}

// Composes the slot code of plane `plane` at dst and returns its length.
// IN assertion: dst has room for SlotCodeBound bytes; PackBits may write
// past the code within that room.
int32_t ComposeSlotCode(OutputContext *ctx, int plane, const PlaneLine *pl, const PlaneSpan &span,
                        uint8_t *dst)
{
    uint8_t *p = dst;
    const uint8_t *line = pl->data;
    if (ctx->packingMethod[plane] == kPackNone) {
        if (span.start > 0)
            p += PackZeroRun(p, span.start);
        p = PutLoneByte(p, span.edges.first);
        if (span.middle > 0)
            p += PackBitsEncode(p, line + span.start + 1, span.middle);
        if (span.edges.last != 0)
            p = PutLoneByte(p, span.edges.last);
        return static_cast<int32_t>(p - dst);
    }

    int32_t z = PackedZeros(span.start);
    int32_t n = PackerBytes(span.middle, span.edges.last != 0);
    uint8_t *scratch = MemLock(ctx->packScratchHandle);
    int32_t packed = ctx->packingMethod[plane] == kPackFiveLevel
        ? PackFiveLevel(scratch + z, line + span.start, n, &span.edges, span.start)
        : PackSixLevel(scratch + z, line + span.start, n, &span.edges, span.start);
    if (z > 0)
        p += PackZeroRun(p, z);
    p += PackBitsEncode(p, scratch + z, packed);
    MemUnlock(ctx->packScratchHandle);
    return static_cast<int32_t>(p - dst);
}

// Asks for the cache line at p.  A loop of nothing but prefetch builtins
// counts as free of effects, and GCC deletes it whole; on x86-64 the
// instruction is written out so that it stays.
inline void PrefetchLine(const uint8_t *p)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__ volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

// Asks for the pixel ranges of the planes behind the first to be brought
// into the cache.  The span search touches each plane first at its two
// ends, and the coders read it from front to back, so left alone the
// planes of a line come in one miss after another; asked for together,
// they arrive while the first plane is searched and coded.  The first
// plane is read at once in any case: a job of one plane, or a blank line,
// gains nothing from asking.  A range that span detection would refuse is
// left out.
void PrefetchPlanes(const OutputContext *ctx, const RasterLine *line)
{
    for (int i = 1; i < ctx->planeCount; i++) {
        const PlaneLine *pl = &line->planeLines[i];
        const int16_t count = RangeCount(pl);
        if (count == 0 || !SpanRangeValid(pl->data, ctx->bitsPerPixel, pl->leftSkip, count))
            continue;
        const uint8_t *p = pl->data + ((pl->leftSkip * ctx->bitsPerPixel) >> 3);
        const uint8_t *const end = pl->data + (((pl->leftSkip + count) * ctx->bitsPerPixel + 7) >> 3);
        for (; p < end; p += 64)
            PrefetchLine(p);
    }
}

// Finds every plane's span and checks that each slot code fits its slot.
// Returns the planes with data, or -1, before any effect of the call, for a
// line that does not fit.
int PrepareLine(OutputContext *ctx, const RasterLine *line, PlaneSpan spans[kMaxPlanes])
{
    PrefetchPlanes(ctx, line);
    int inked = 0;
    for (int i = 0; i < ctx->planeCount; i++) {
        const PlaneLine *pl = &line->planeLines[i];
        if (!FindPlaneSpan(ctx, pl, &spans[i]))
            continue;
        spans[i].bound = SlotCodeBound(ctx, i, spans[i]);
        if (spans[i].bound > OUTPUT_SLOT_CODE_LIMIT
            && ComposeSlotCode(ctx, i, pl, spans[i], ctx->lineBufferBase) > OUTPUT_SLOT_CODE_LIMIT)
            return -1;
        inked++;
    }
    return inked;
}

// What storing a line may change in the job, kept so that a call that runs
// out of memory leaves the job as it found it.  The slots' bytes need no
// copy: a band emitted in the call keeps its bytes, and the only memory
// that can fail after the line is stored is the emission of the band that
// the line completes, in its last slot, which a band emitted earlier in the
// same call never filled.
struct LineUndo {
    int32_t lastPrintedLine;
    int32_t currentLine;
    int32_t pendingBlankBands;
    int16_t bandLine;
    int16_t preamblePending;
    int16_t planeListPending;
    int16_t firstLinePending;
    uint8_t planeHasData[kConfigPlanes];
    int16_t lineLength[kMaxPlanes][kBandSlots];
};

void SaveLineState(const OutputContext *ctx, LineUndo *u)
{
    u->lastPrintedLine = ctx->lastPrintedLine;
    u->currentLine = ctx->currentLine;
    u->pendingBlankBands = ctx->pendingBlankBands;
    u->bandLine = ctx->bandLine;
    u->preamblePending = ctx->preamblePending;
    u->planeListPending = ctx->planeListPending;
    u->firstLinePending = ctx->firstLinePending;
    std::memcpy(u->planeHasData, ctx->planeHasData, sizeof u->planeHasData);
    for (int i = 0; i < ctx->planeCount; i++)
        std::memcpy(u->lineLength[i], ctx->planes[i].lineLength, sizeof u->lineLength[i]);
}

void RestoreLineState(OutputContext *ctx, const LineUndo *u)
{
    ctx->lastPrintedLine = u->lastPrintedLine;
    ctx->currentLine = u->currentLine;
    ctx->pendingBlankBands = u->pendingBlankBands;
    ctx->bandLine = u->bandLine;
    ctx->preamblePending = u->preamblePending;
    ctx->planeListPending = u->planeListPending;
    ctx->firstLinePending = u->firstLinePending;
    std::memcpy(ctx->planeHasData, u->planeHasData, sizeof u->planeHasData);
    for (int i = 0; i < ctx->planeCount; i++)
        std::memcpy(ctx->planes[i].lineLength, u->lineLength[i], sizeof u->lineLength[i]);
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

// A band found full goes out before anything else lands in it.  Every call
// that fills a band emits it or, out of memory, leaves the band as it was, so
// this is a guard and not a path.
OutputBlock *EmitFullBand(OutputContext *ctx, OutputBlock *node)
{
    return ctx->bandLine >= ctx->bandHeight ? FlushBand(ctx, node) : node;
}

// Stores the prepared line in the band and emits what it completes;
// OUTPUT_OK or OUTPUT_NO_MEMORY.
int16_t StoreLine(OutputContext *ctx, const RasterLine *line, const PlaneSpan spans[kMaxPlanes])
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

int16_t ProduceLine(OutputContext *ctx, const RasterLine *line)
{
    // A line whose code would not fit a slot is refused whole, before
    // anything of the job changes.
    PlaneSpan spans[kMaxPlanes];
    int inked = PrepareLine(ctx, line, spans);
    if (inked < 0)
        return OUTPUT_REFUSED;

    // A blank line in a band with room, once the page's preamble is out,
    // writes nothing: the gap to the next line with data moves the band.
    // Its list is known, and the chain is the first block alone unless a
    // call that failed left nodes behind, which the full path releases.
    if (inked == 0 && ctx->bandLine < ctx->bandHeight && ctx->preamblePending == 0
        && ctx->firstBlock.nextHandle == nullptr) {
        ctx->currentLine = line->lineNumber;
        BuildEmptyOutputList(ctx);
        return OUTPUT_OK;
    }

    // Only a line with data, or a band left full, can need more memory.  A
    // call that cannot have it has no effect at all: the caller may free
    // memory and hand the same line over again, and the stream goes on as
    // if the call had never failed.
    LineUndo undo;
    bool mayFail = inked > 0 || ctx->bandLine >= ctx->bandHeight;
    if (mayFail)
        SaveLineState(ctx, &undo);
    LockBandStores(ctx);
    int16_t result = StoreLine(ctx, line, spans);
    UnlockBandStores(ctx);
    if (result == OUTPUT_NO_MEMORY) {
        RestoreLineState(ctx, &undo);
        DiscardOutputChain(ctx);
    }
    return result;
}
