// interface_sequence.cpp -- the call-sequence tables and their check and commit
//
// Each sequence is written as its rows: in state `from`, op moves the job to
// state `to`.  An op allowed in no listed state is refused with its refusal
// word.  At build time the rows become one dense table of every state and
// op, so that the check and the commit are one lookup each.
#include "interface_sequence.h"

#include "job_memory.h"

namespace {

struct SequenceRow {
    SequenceOp op;
    SequenceStateCode from;
    SequenceStateCode to;
};

// The refusal word of an op that no state of a table allows at all.
constexpr int16_t kNeverAllowed = -1;

// Normal sequence: OutputInitTwo, then per page OutputInitPart, per line
// OutputProduceTwo and OutputComplete, and OutputFlush and OutputComplete.
// OutputFormFeed is never allowed.
constexpr SequenceRow kNormalRows[] = {
    {kOpSpare0,    kNormalSpare0,    kNormalOpen},
    {kOpInitTwo,   kNormalOpen,      kNormalReady},
    {kOpInitPart,  kNormalReady,     kNormalInPage},
    {kOpProduce,   kNormalInPage,    kNormalLineOut},
    {kOpComplete,  kNormalLineOut,   kNormalInPage},
    {kOpComplete,  kNormalSpare5,    kNormalSpare6},
    {kOpComplete,  kNormalPageEnded, kNormalReady},
    {kOpFlush,     kNormalInPage,    kNormalPageEnded},
    {kOpFlush,     kNormalSpare6,    kNormalPageEnded},
    {kOpSpare7,    kNormalInPage,    kNormalSpare5},
    {kOpSpare7,    kNormalSpare6,    kNormalSpare5},
    {kOpSpare10,   kNormalReady,     kNormalSpare0},
};
constexpr int16_t kNormalRefusal[kSequenceOps] = {
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,   // ops 0-2
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,   // ops 3-5
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,                            // ops 6-7
    kNeverAllowed, kNeverAllowed,                                               // ops 8-9
    OUTPUT_SEQUENCE_REFUSED,                                                    // op 10
};

// Alternate sequence: OutputInitTwo, per page OutputInitPart, per line
// OutputProduceTwo and OutputComplete, and OutputFormFeed and OutputComplete;
// OutputFlush and OutputComplete end the job.
constexpr SequenceRow kAlternateRows[] = {
    {kOpSpare0,    kAltSpare8,    kAltOpen},
    {kOpInitTwo,   kAltOpen,      kAltReady},
    {kOpInitPart,  kAltReady,     kAltInPage},
    {kOpProduce,   kAltInPage,    kAltLineOut},
    {kOpComplete,  kAltLineOut,   kAltInPage},
    {kOpComplete,  kAltSpare13,   kAltSpare14},
    {kOpComplete,  kAltPageEnded, kAltReady},
    {kOpComplete,  kAltSpare17,   kAltSpare18},
    {kOpComplete,  kAltJobEnding, kAltJobEnded},
    {kOpFlush,     kAltReady,     kAltJobEnding},
    {kOpFlush,     kAltSpare18,   kAltJobEnding},
    {kOpSpare7,    kAltReady,     kAltSpare17},
    {kOpSpare7,    kAltSpare18,   kAltSpare17},
    {kOpFormFeed,  kAltInPage,    kAltPageEnded},
    {kOpFormFeed,  kAltSpare14,   kAltPageEnded},
    {kOpSpare9,    kAltInPage,    kAltSpare13},
    {kOpSpare9,    kAltSpare14,   kAltSpare13},
    {kOpSpare10,   kAltOpen,      kAltSpare8},
    {kOpSpare10,   kAltJobEnded,  kAltSpare8},
};
constexpr int16_t kAlternateRefusal[kSequenceOps] = {
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,   // ops 0-2
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,   // ops 3-5
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,   // ops 6-8
    OUTPUT_SEQUENCE_REFUSED, OUTPUT_SEQUENCE_REFUSED,                            // ops 9-10
};

struct SequenceLookup {
    SequenceTable table;
    bool wellFormed;    // no (state, op) twice in a table
};

template <int N>
constexpr void Fill(SequenceLookup &t, int table, const SequenceRow (&rows)[N],
                    const int16_t (&refusal)[kSequenceOps])
{
    for (int s = 0; s < kSequenceStates; s++)
        for (int op = 0; op < kSequenceOps; op++)
            t.table.step[table][s][op] = {refusal[op], kNoMove};
    for (const SequenceRow &r : rows) {
        SequenceStep &step = t.table.step[table][r.from][r.op];
        t.wellFormed = t.wellFormed && step.to == kNoMove;
        step = {0, r.to};
    }
}

constexpr SequenceLookup Compile()
{
    SequenceLookup t{};
    t.wellFormed = true;
    Fill(t, 0, kNormalRows, kNormalRefusal);
    Fill(t, 1, kAlternateRows, kAlternateRefusal);
    return t;
}

constexpr SequenceLookup kSequence = Compile();
static_assert(kSequence.wellFormed, "a state has one row per op at most");

}  // namespace

const SequenceTable kSequenceTable = kSequence.table;

int SequenceCreate(OutputContext *ctx)
{
    void *h = MemAlloc(sizeof(SequenceState));
    if (h == nullptr)
        return -1;
    SequenceState *seq = MemLock<SequenceState>(h);
    seq->state = kNormalOpen;
    seq->alternate = 0;
    MemUnlock(h);
    ctx->sequenceHandle = h;
    return 0;
}

int SequenceSwitchAlternate(OutputContext *ctx, const OutputSettings *settings)
{
    if (ctx->sequenceHandle == nullptr)
        return -1;
    SequenceState *seq = MemLock<SequenceState>(ctx->sequenceHandle);
    int result = -1;
    if (seq->state == kNormalOpen) {
        if (settings->alternateSequenceFlag == 1) {
            seq->alternate = 1;
            seq->state = kAltOpen;
        }
        result = 0;
    }
    MemUnlock(ctx->sequenceHandle);
    return result;
}

int SequenceCheck(const OutputContext *ctx, uint16_t op)
{
    return SequenceLookUp(ctx, op).result;
}

int SequenceCommit(OutputContext *ctx, uint16_t op)
{
    const SequenceStep step = SequenceLookUp(ctx, op);
    if (step.to == kNoMove)
        return -1;
    SequenceTake(ctx, step);
    return 0;
}
