// interface_sequence.h -- the call-sequence state machine of a job
//
// Each entry point that belongs to a job's order has an op code.  Before its
// work it asks SequenceCheck whether the op code is allowed in the job's
// state; after its work SequenceCommit moves the job on.  A refused call
// changes nothing.  The transitions are the tables of interface_sequence.cpp.
#ifndef INKBAND_INTERFACE_SEQUENCE_H
#define INKBAND_INTERFACE_SEQUENCE_H

#include <cstdint>

#include "job_context.h"
#include "job_memory.h"

// The 4-byte record behind sequenceHandle.
struct SequenceState {
    uint16_t state;        // one of the states below; kNormalOpen when the job is created
    uint16_t alternate;    // 1 once the job follows the alternate table
};

// The states.  Those marked "spare" belong to the tables but no entry point
// leads to them: only the spare ops do.
enum SequenceStateCode : uint16_t {
    // Normal sequence.
    kNormalSpare0 = 0,       // spare: op 10 from kNormalReady; op 0 leads on to kNormalOpen
    kNormalOpen = 1,         // job created, or its set-up failed without the switch
    kNormalReady = 2,        // set up, no page open: the next page may start
    kNormalInPage = 3,       // page started, or the last line's output given back
    kNormalLineOut = 4,      // a line produced; its output not yet given back
    kNormalSpare5 = 5,       // spare: op 7 from kNormalInPage or kNormalSpare6
    kNormalSpare6 = 6,       // spare: OutputComplete from kNormalSpare5
    kNormalPageEnded = 7,    // OutputFlush ended the page; its output not yet given back
    // Alternate sequence.
    kAltSpare8 = 8,          // spare: op 10 from kAltOpen or kAltJobEnded
    kAltOpen = 9,            // switched to the alternate sequence by OutputInitTwo
    kAltReady = 10,          // set up, no page open: a page may start or the job end
    kAltInPage = 11,         // page started, or the last line's output given back
    kAltLineOut = 12,        // a line produced; its output not yet given back
    kAltSpare13 = 13,        // spare: op 9 from kAltInPage or kAltSpare14
    kAltSpare14 = 14,        // spare: OutputComplete from kAltSpare13
    kAltPageEnded = 15,      // OutputFormFeed ended the page; its output not yet given back
    kAltJobEnding = 16,      // OutputFlush ended the job; its output not yet given back
    kAltSpare17 = 17,        // spare: op 7 from kAltReady or kAltSpare18
    kAltSpare18 = 18,        // spare: OutputComplete from kAltSpare17
    kAltJobEnded = 19,       // the job's last output given back; only OutputClose remains
};
constexpr int kSequenceStates = 20;

// The op codes.  OutputOpen, OutputInit and OutputClose have none.
enum SequenceOp : uint16_t {
    kOpSpare0 = 0,       // no entry point
    kOpInitTwo = 1,      // OutputInitTwo
    kOpSpare2 = 2,       // no entry point; no state allows it
    kOpInitPart = 3,     // OutputInitPart
    kOpProduce = 4,      // OutputProduce, OutputProduceTwo
    kOpComplete = 5,     // OutputComplete
    kOpFlush = 6,        // OutputFlush
    kOpSpare7 = 7,       // no entry point
    kOpFormFeed = 8,     // OutputFormFeed
    kOpSpare9 = 9,       // no entry point
    kOpSpare10 = 10,     // no entry point
};
constexpr int kSequenceOps = 11;

// What an op does in a state: its result word (0 when allowed), and the
// state it moves the job to (kNoMove when refused).
struct SequenceStep {
    int16_t result;
    uint16_t to;
};
constexpr uint16_t kNoMove = 0xFFFF;

// Allocates the record in kNormalOpen; 0, or -1 when memory ran out.
int SequenceCreate(OutputContext *ctx);
// In kNormalOpen, a settings record with alternateSequenceFlag 1 moves the
// job to kAltOpen.  0, or -1 outside kNormalOpen.
int SequenceSwitchAlternate(OutputContext *ctx, const OutputSettings *settings);
// 0 when op is allowed now, else the op's refusal word (or -1).  Changes nothing.
int SequenceCheck(const OutputContext *ctx, uint16_t op);
// Moves the job along op's row for its state; 0, or -1 when no row matches.
int SequenceCommit(OutputContext *ctx, uint16_t op);

// Every state's step for every op of both sequences, [alternate][state][op],
// compiled from the rows of interface_sequence.cpp.
struct SequenceTable {
    SequenceStep step[2][kSequenceStates][kSequenceOps];
};
extern const SequenceTable kSequenceTable;

// The check and the commit of a call that runs every raster line, as one
// lookup: the step of op in the job's state now (result -1 and kNoMove for
// a job without a sequence record or an unknown op).  Changes nothing.
inline SequenceStep SequenceLookUp(const OutputContext *ctx, uint16_t op)
{
    if (op >= kSequenceOps || ctx->sequenceHandle == nullptr)
        return {-1, kNoMove};
    const SequenceState *seq = MemLock<SequenceState>(ctx->sequenceHandle);
    SequenceStep step = kSequenceTable.step[seq->alternate != 0 ? 1 : 0][seq->state][op];
    MemUnlock(ctx->sequenceHandle);
    return step;
}

// Moves the job to the state of a step SequenceLookUp allowed, when nothing
// has moved the job since.
inline void SequenceTake(OutputContext *ctx, SequenceStep step)
{
    MemLock<SequenceState>(ctx->sequenceHandle)->state = step.to;
    MemUnlock(ctx->sequenceHandle);
}

#endif
