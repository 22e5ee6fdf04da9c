// interface_job.cpp -- the entry points of a job's life: OutputOpen creates
// it, OutputInit is refused, OutputClose releases it
#include "band_chain.h"
#include "interface_calls.h"
#include "interface_sequence.h"
#include "interface_setup.h"
#include "job_memory.h"

extern "C" {

INKBAND_API int16_t OutputOpen(void **jobHandleVar)
{
    if (jobHandleVar == nullptr)
        return OUTPUT_JOB_NOT_CREATED;
    *jobHandleVar = nullptr;

    void *handle = MemAlloc(sizeof(OutputContext));
    if (handle == nullptr)
        return OUTPUT_JOB_NOT_CREATED;
    OutputContext *ctx = MemLock<OutputContext>(handle);

    // The blocks every job needs, in this order; on failure the ones already
    // taken go back in reverse order and no partial job survives.
    OutputReply *reply = nullptr;
    if ((ctx->lineBufferHandle = MemAlloc(kLineBufferBytes)) == nullptr)
        goto fail_context;
    if ((ctx->replyHandle = MemAlloc(sizeof(OutputReply))) == nullptr)
        goto fail_line_buffer;
    reply = ctx->replyAddr = MemLock<OutputReply>(ctx->replyHandle);
    if ((reply->listHandle = static_cast<OutputList *>(MemAlloc(sizeof(OutputList)))) == nullptr)
        goto fail_reply;
    if ((reply->singleSegmentHandle =
             static_cast<OutputSegment *>(MemAlloc(sizeof(OutputSegment)))) == nullptr)
        goto fail_list;
    if ((ctx->segmentTableHandle = MemAlloc(kSegmentTableEntries * sizeof(OutputSegment))) == nullptr)
        goto fail_single_segment;
    ctx->segmentCapacity = kSegmentTableEntries;
    if (SequenceCreate(ctx) != 0)
        goto fail_segment_table;

    ctx->interfaceLevel = 0;
    MemUnlock(ctx->replyHandle);
    MemUnlock(handle);
    *jobHandleVar = handle;
    return OUTPUT_JOB_CREATED;

fail_segment_table:
    MemFree(&ctx->segmentTableHandle);
fail_single_segment:
    MemFreeAs(&reply->singleSegmentHandle);
fail_list:
    MemFreeAs(&reply->listHandle);
fail_reply:
    MemFree(&ctx->replyHandle);
fail_line_buffer:
    MemFree(&ctx->lineBufferHandle);
fail_context:
    MemFree(&handle);
    return OUTPUT_JOB_NOT_CREATED;
}

// Jobs are set up by OutputInitTwo; this older entry point is always refused.
INKBAND_API int16_t OutputInit(void)
{
    return OUTPUT_REFUSED;
}

INKBAND_API int16_t OutputClose(void **jobHandleVar)
{
    OutputContext *ctx = ContextOf(jobHandleVar);
    if (ctx == nullptr)
        return OUTPUT_OK;

    MemFree(&ctx->sequenceHandle);
    // Blocks that a page left behind: a call that failed leaves its appended
    // output nodes linked, and a caller may close without OutputComplete.
    if (ctx->firstBlock.dataHandle != nullptr)
        ReleaseOutputChain(ctx);
    ReleaseSetupBlocks(ctx);
    MemFree(&ctx->segmentTableHandle);
    ctx->replyAddr = MemLock<OutputReply>(ctx->replyHandle);
    if (ctx->replyAddr != nullptr) {
        MemFreeAs(&ctx->replyAddr->listHandle);
        MemFreeAs(&ctx->replyAddr->singleSegmentHandle);
    }
    MemFree(&ctx->replyHandle);
    MemFree(&ctx->lineBufferHandle);
    MemFree(jobHandleVar);
    return OUTPUT_OK;
}

}  // extern "C"
