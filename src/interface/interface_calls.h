// interface_calls.h -- what every entry point does around its work
#ifndef INKBAND_INTERFACE_CALLS_H
#define INKBAND_INTERFACE_CALLS_H

#include "job_context.h"
#include "job_memory.h"

// The context behind the caller's job-handle variable, or null.
inline OutputContext *ContextOf(void **jobHandleVar)
{
    return jobHandleVar == nullptr ? nullptr : static_cast<OutputContext *>(*jobHandleVar);
}

// Locks what a producing call writes through: the line work area, the
// reply holder and, through it, the list and the single-segment record.
// Inline, since every raster line pays for it and fixed memory makes each
// lock a load.
inline OutputReply *LockCallRecords(OutputContext *ctx)
{
    ctx->lineBufferBase = MemLock(ctx->lineBufferHandle);
    ctx->lineWritePos = ctx->lineBufferBase;
    OutputReply *reply = ctx->replyAddr = MemLock<OutputReply>(ctx->replyHandle);
    reply->listAddr = MemLock<OutputList>(reply->listHandle);
    reply->singleSegmentAddr = MemLock<OutputSegment>(reply->singleSegmentHandle);
    return reply;
}

inline void UnlockCallRecords(OutputContext *ctx)
{
    MemUnlock(ctx->replyAddr->singleSegmentHandle);
    MemUnlock(ctx->replyAddr->listHandle);
    MemUnlock(ctx->replyHandle);
    MemUnlock(ctx->lineBufferHandle);
}

#endif
