// sequence.cpp -- the call-sequence tables and their check and commit
#include "sequence.h"

#include "mem.h"

namespace {

// One transition: in state from, the op moves the job to state to.  The list
// of each op ends with an end row (from 0xFFFF) whose result is the op's
// refusal word.
struct SequenceRow {
    uint16_t from;
    uint16_t to;
    uint16_t result;
};

constexpr uint16_t kEnd = 0xFFFF;
constexpr uint16_t kRefused = 0xFF00;   // -256
constexpr uint16_t kNever = 0xFFFF;     // -1: an op that no state allows
constexpr int kOps = 11;

struct SequenceTable {
    uint16_t first[kOps];   // row of each op's first transition
    SequenceRow rows[30];
};

// Normal sequence: per page InitPart (2->3), lines Produce (3->4) and
// Complete (4->3), then Flush (3->7) and Complete (7->2).  FormFeed is
// never allowed.
constexpr SequenceTable kNormal = {
    {0, 2, 4, 5, 7, 9, 13, 16, 19, 19, 20},
    {
        /*  0 op 0  */ {0, 1, 0},   {kEnd, kEnd, kRefused},
        /*  2 op 1  */ {1, 2, 0},   {kEnd, kEnd, kRefused},
        /*  4 op 2  */ {kEnd, kEnd, kRefused},
        /*  5 op 3  */ {2, 3, 0},   {kEnd, kEnd, kRefused},
        /*  7 op 4  */ {3, 4, 0},   {kEnd, kEnd, kRefused},
        /*  9 op 5  */ {4, 3, 0},   {5, 6, 0},  {7, 2, 0},  {kEnd, kEnd, kRefused},
        /* 13 op 6  */ {3, 7, 0},   {6, 7, 0},  {kEnd, kEnd, kRefused},
        /* 16 op 7  */ {3, 5, 0},   {6, 5, 0},  {kEnd, kEnd, kRefused},
        /* 19 op 8, op 9 */ {kEnd, kEnd, kNever},
        /* 20 op 10 */ {2, 0, 0},   {kEnd, kEnd, kRefused},
    },
};

// Alternate sequence: InitTwo (9->10), per page InitPart (10->11), lines
// Produce (11->12) and Complete (12->11), then FormFeed (11->15) and
// Complete (15->10); the job ends with Flush (10->16) and Complete (16->19).
constexpr SequenceTable kAlternate = {
    {0, 2, 4, 5, 7, 9, 15, 18, 21, 24, 27},
    {
        /*  0 op 0  */ {8, 9, 0},   {kEnd, kEnd, kRefused},
        /*  2 op 1  */ {9, 10, 0},  {kEnd, kEnd, kRefused},
        /*  4 op 2  */ {kEnd, kEnd, kRefused},
        /*  5 op 3  */ {10, 11, 0}, {kEnd, kEnd, kRefused},
        /*  7 op 4  */ {11, 12, 0}, {kEnd, kEnd, kRefused},
        /*  9 op 5  */ {12, 11, 0}, {13, 14, 0}, {15, 10, 0}, {17, 18, 0}, {16, 19, 0},
                       {kEnd, kEnd, kRefused},
        /* 15 op 6  */ {10, 16, 0}, {18, 16, 0}, {kEnd, kEnd, kRefused},
        /* 18 op 7  */ {10, 17, 0}, {18, 17, 0}, {kEnd, kEnd, kRefused},
        /* 21 op 8  */ {11, 15, 0}, {14, 15, 0}, {kEnd, kEnd, kRefused},
        /* 24 op 9  */ {11, 13, 0}, {14, 13, 0}, {kEnd, kEnd, kRefused},
        /* 27 op 10 */ {9, 8, 0},   {19, 8, 0},  {kEnd, kEnd, kRefused},
    },
};

// Every op's list ends within the table.
constexpr bool ListsEnd(const SequenceTable &t, int rows)
{
    for (int op = 0; op < kOps; op++) {
        int r = t.first[op];
        while (r < rows && t.rows[r].from != kEnd)
            r++;
        if (r >= rows)
            return false;
    }
    return true;
}
static_assert(ListsEnd(kNormal, 22) && ListsEnd(kAlternate, 30), "every op's list has an end row");

// The row of op that matches the job's state, or the op's end row.
const SequenceRow *FindRow(const SequenceState *seq, uint16_t op)
{
    const SequenceTable &t = seq->alternate != 0 ? kAlternate : kNormal;
    const SequenceRow *row = &t.rows[t.first[op]];
    while (row->from != kEnd && row->from != seq->state)
        row++;
    return row;
}

}  // namespace

int SequenceCreate(OutputContext *ctx)
{
    void *h = MemAlloc(sizeof(SequenceState));
    if (h == nullptr)
        return -1;
    SequenceState *seq = MemLock<SequenceState>(h);
    seq->state = 1;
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
    if (seq->state == 1) {
        if (settings->alternateSequenceFlag == 1) {
            seq->alternate = 1;
            seq->state = 9;
        }
        result = 0;
    }
    MemUnlock(ctx->sequenceHandle);
    return result;
}

int SequenceCheck(const OutputContext *ctx, uint16_t op)
{
    if (op >= kOps || ctx->sequenceHandle == nullptr)
        return -1;
    const SequenceState *seq = MemLock<SequenceState>(ctx->sequenceHandle);
    int result = static_cast<int16_t>(FindRow(seq, op)->result);
    MemUnlock(ctx->sequenceHandle);
    return result;
}

int SequenceCommit(OutputContext *ctx, uint16_t op)
{
    if (op >= kOps || ctx->sequenceHandle == nullptr)
        return -1;
    SequenceState *seq = MemLock<SequenceState>(ctx->sequenceHandle);
    const SequenceRow *row = FindRow(seq, op);
    int result = -1;
    if (row->from != kEnd) {
        seq->state = row->to;
        result = 0;
    }
    MemUnlock(ctx->sequenceHandle);
    return result;
}
