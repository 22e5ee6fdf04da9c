// interface_calls.cpp -- the records a producing call writes through
#include "interface_calls.h"

#include "job_memory.h"

OutputReply *LockCallRecords(OutputContext *ctx)
{
    ctx->lineBufferBase = MemLock(ctx->lineBufferHandle);
    // Writing restarts at the front of the work area on each lock.
    ctx->lineWritePos = ctx->lineBufferBase;
    // The holder is locked first because the list and segment handles are read from it.
    OutputReply *reply = ctx->replyAddr = MemLock<OutputReply>(ctx->replyHandle);
    reply->listAddr = MemLock<OutputList>(reply->listHandle);
    reply->singleSegmentAddr = MemLock<OutputSegment>(reply->singleSegmentHandle);
    return reply;
}

void UnlockCallRecords(OutputContext *ctx)
{
    // Both inner handles are read through replyAddr, so the holder is unlocked after them.
    MemUnlock(ctx->replyAddr->singleSegmentHandle);
    MemUnlock(ctx->replyAddr->listHandle);
    MemUnlock(ctx->replyHandle);
    MemUnlock(ctx->lineBufferHandle);
}
