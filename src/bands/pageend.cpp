// pageend.cpp -- ending a page, and giving output blocks back
#include "band.h"
#include "chain.h"
#include "mem.h"
#include "sequence.h"

namespace {

// Emits what is left of the page: the band still holding lines, after the
// blank lines up to the last line handed over.  Blank bands at the foot of
// the page are only counted; the next page start forgets them.
int16_t FinishPage(OutputContext *ctx)
{
    int32_t gap = static_cast<int32_t>(static_cast<uint32_t>(ctx->currentLine)
                                       - static_cast<uint32_t>(ctx->lastPrintedLine));
    ResetOutputChain(ctx);
    // The list stays empty unless the page end succeeds: a caller handed
    // -108 never finds entries naming released blocks.
    ctx->replyAddr->listAddr->segmentCount = 0;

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

// OutputFlush and OutputFormFeed: the same page end under their own op code,
// handing back the list or the reply holder.
int16_t EndPage(void **jobHandleVar, void **outVar, uint16_t op)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || outVar == nullptr || SequenceCheck(ctx, op) < 0)
        return OUTPUT_REFUSED;

    OutputReply *reply = LockCallRecords(ctx);

    LockBandStores(ctx);
    int16_t result = FinishPage(ctx);
    UnlockBandStores(ctx);

    // The page has ended even when its output ran out of memory: the caller
    // gives the blocks back with OutputComplete as after success.
    *outVar = op == kOpFlush ? static_cast<void *>(reply->listHandle) : ctx->replyHandle;
    if (SequenceCommit(ctx, op) != 0)
        result = OUTPUT_REFUSED;

    UnlockCallRecords(ctx);
    return result;
}

}  // namespace

extern "C" {

INKBAND_API int16_t OutputFlush(void **jobHandleVar, void **listHandleVar)
{
    return EndPage(jobHandleVar, listHandleVar, kOpFlush);
}

INKBAND_API int16_t OutputFormFeed(void **jobHandleVar, void **replyHandleVar)
{
    return EndPage(jobHandleVar, replyHandleVar, kOpFormFeed);
}

INKBAND_API int16_t OutputComplete(void **jobHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr || SequenceCheck(ctx, kOpComplete) < 0)
        return OUTPUT_REFUSED;
    ReleaseOutputChain(ctx);
    return SequenceCommit(ctx, kOpComplete) == 0 ? OUTPUT_OK : OUTPUT_REFUSED;
}

}  // extern "C"
