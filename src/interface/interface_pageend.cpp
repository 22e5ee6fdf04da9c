// interface_pageend.cpp -- the entry points of a page end: OutputFlush and
// OutputFormFeed end a page (or the job), OutputComplete gives the output
// blocks back
#include "band_chain.h"
#include "band_emit.h"
#include "interface_calls.h"
#include "interface_sequence.h"

namespace {

// OutputFlush and OutputFormFeed: the same page end under their own op code,
// handing back the list or the reply holder.
int16_t EndPage(void **jobHandleVar, void **outVar, SequenceOp op)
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
    if (ctx == nullptr)
        return OUTPUT_REFUSED;
    const SequenceStep step = SequenceLookUp(ctx, kOpComplete);
    if (step.result != 0)
        return OUTPUT_REFUSED;
    GiveBackOutputChain(ctx);
    SequenceTake(ctx, step);
    return OUTPUT_OK;
}

}  // extern "C"
