// interface_calls.h -- what every entry point does around its work
#ifndef INKBAND_INTERFACE_CALLS_H
#define INKBAND_INTERFACE_CALLS_H

#include "job_context.h"

// The context behind the caller's job-handle variable, or null.
inline OutputContext *ContextOf(void **jobHandleVar)
{
    return jobHandleVar == nullptr ? nullptr : static_cast<OutputContext *>(*jobHandleVar);
}

// Locks what a producing call writes through: the line work area, the
// reply holder and, through it, the list and the single-segment record.
OutputReply *LockCallRecords(OutputContext *ctx);
void UnlockCallRecords(OutputContext *ctx);

#endif
