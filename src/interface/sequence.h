// sequence.h -- the call-sequence state machine of a job
//
// Each entry point that belongs to a job's order has an op code.  Before its
// work it asks SequenceCheck whether the op code is allowed in the job's
// state; after its work SequenceCommit moves the job on.  A refused call
// changes nothing.
#ifndef INKBAND_SEQUENCE_H
#define INKBAND_SEQUENCE_H

#include <cstdint>

#include "context.h"

// The 4-byte record behind sequenceHandle.
struct SequenceState {
    uint16_t state;        // 1 when the job is created
    uint16_t alternate;    // 1 once the job follows the alternate table
};

enum SequenceOp : uint16_t {
    kOpInitTwo = 1,
    kOpInitPart = 3,
    kOpProduce = 4,
    kOpComplete = 5,
    kOpFlush = 6,
    kOpFormFeed = 8,
};

// Allocates the record in state 1 of the normal table; 0, or -1 when memory ran out.
int SequenceCreate(OutputContext *ctx);
// In state 1, a settings record with alternateSequenceFlag 1 moves the job to
// state 9 of the alternate table.  0, or -1 outside state 1.
int SequenceSwitchAlternate(OutputContext *ctx, const OutputSettings *settings);
// 0 when op is allowed now, else the refusal word (or -1).  Changes nothing.
int SequenceCheck(const OutputContext *ctx, uint16_t op);
// Moves the job along op's row for its state; 0, or -1 when no row matches.
int SequenceCommit(OutputContext *ctx, uint16_t op);

#endif
