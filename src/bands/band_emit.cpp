// band_emit.cpp -- emitting finished bands, and the last one of a page
#include "band_emit.h"

#include <cstring>

#include "band_chain.h"
#include "band_commands.h"
#include "job_memory.h"

void LockBandStores(OutputContext *ctx)
{
    for (int i = 0; i < ctx->planeCount; i++) {
        PlaneBand *band = &ctx->planes[i];
        uint8_t *store = MemLock(band->storeHandle);
        // Every call locks the stores, once per raster line; the slot
        // addresses are worked out again only when the lock gives another
        // address than the one they were worked out from.
        if (store == band->storeAddr && band->lineAddr[0] == store)
            continue;
        band->storeAddr = store;
        for (int k = 0; k < kBandSlots; k++)
            band->lineAddr[k] = store + k * kSlotBytes;
    }
}

void UnlockBandStores(OutputContext *ctx)
{
    for (int i = 0; i < ctx->planeCount; i++)
        MemUnlock(ctx->planes[i].storeHandle);
}

OutputBlock *FlushBand(OutputContext *ctx, OutputBlock *node)
{
    bool hasData = false;
    for (int p = 0; p < ctx->planeCount; p++)
        hasData = hasData || ctx->planeHasData[p] != 0;

    if (!hasData) {
        ctx->pendingBlankBands++;
    } else {
        if (ctx->pendingBlankBands != 0) {
            if ((node = WriteSkipCommands(ctx, ctx->pendingBlankBands, node)) == nullptr)
                return nullptr;
            ctx->pendingBlankBands = 0;
        }
        if (ctx->planeListPending != 0) {
            if ((node = WritePlaneList(ctx, ctx->planeCount, node)) == nullptr)
                return nullptr;
            ctx->planeListPending = 0;
        }
        for (int p = 0; p < ctx->planeCount; p++)
            if ((node = WriteBandData(ctx, ctx->bandHeight, &ctx->planes[p], node)) == nullptr)
                return nullptr;
    }

    std::memset(ctx->planeHasData, 0, sizeof ctx->planeHasData);
    for (int p = 0; p < ctx->planeCount; p++)
        std::memset(ctx->planes[p].lineLength, 0,
                    static_cast<size_t>(ctx->bandHeight) * sizeof(int16_t));
    ctx->bandLine = 0;
    return node;
}

OutputBlock *AdvanceBandPosition(OutputContext *ctx, int64_t ahead, OutputBlock *node)
{
    int64_t position = ctx->bandLine + ahead;
    if (position >= ctx->bandHeight) {
        if ((node = FlushBand(ctx, node)) == nullptr)
            return nullptr;
        position -= ctx->bandHeight;
        // Every further band crossed is blank: flushing each would only
        // count it, so count them all at once.  A gap spans fewer than 2^31
        // lines and every band with data writes the count out, so it stays
        // far below 2^31.
        ctx->pendingBlankBands += static_cast<int32_t>(position / ctx->bandHeight);
        position %= ctx->bandHeight;
    }
    ctx->bandLine = static_cast<int16_t>(position);
    return node;
}

int16_t FinishPage(OutputContext *ctx)
{
    int32_t gap = LineGap(ctx->currentLine, ctx->lastPrintedLine);
    ResetOutputChain(ctx);
    // The list stays empty unless the page end succeeds: a caller handed
    // -108 never finds entries naming released blocks.
    ctx->replyAddr->listAddr->segmentCount = 0;

    // The band still holding lines goes out after the blank lines up to the
    // last line handed over.  Blank bands at the foot of the page are only
    // counted; the next page start forgets them.
    OutputBlock *node = &ctx->firstBlock;
    if (ctx->bandLine >= ctx->bandHeight && (node = FlushBand(ctx, node)) == nullptr)
        return OUTPUT_NO_MEMORY;
    if (gap > 1 && (node = AdvanceBandPosition(ctx, int64_t{gap} - 1, node)) == nullptr)
        return OUTPUT_NO_MEMORY;
    if (ctx->bandLine != 0 && (node = FlushBand(ctx, node)) == nullptr)
        return OUTPUT_NO_MEMORY;
    BuildOutputList(ctx);
    return OUTPUT_OK;
}
