// band_chain.h -- the chain of output blocks and the list handed to the caller
//
// All bytes of one producing call go into a chain of 32 KB blocks: the job's
// first block, reused by every call, and further blocks appended when it is
// full and given back by OutputComplete.  The used part of a block never
// passes 32,767 bytes, the most an OutputSegment length can say.
#ifndef INKBAND_BAND_CHAIN_H
#define INKBAND_BAND_CHAIN_H

#include <cstdint>

#include "job_context.h"

// The node into which a unit of n bytes is to be written whole: node itself
// when the unit fits, else a newly appended node; null when memory ran out
// (the chain then ends at node, or in one node without a data block).
OutputBlock *EnsureRoom(OutputContext *ctx, OutputBlock *node, int32_t n);

// Empties the first block for a new call; nodes still linked behind it (left
// by a call that failed) are released.
void ResetOutputChain(OutputContext *ctx);

// Describes the chain in the segment table and the OutputList, then unlocks it.
// IN assertion: the reply holder and the list are locked (replyAddr->listAddr).
void BuildOutputList(OutputContext *ctx);

// Describes the output of a call that wrote no byte and appended no block:
// an empty list, for which the chain needs neither a reset nor a walk.
inline void BuildEmptyOutputList(OutputContext *ctx)
{
    OutputList *list = ctx->replyAddr->listAddr;
    list->segmentCount = 0;
    list->segmentTable = static_cast<OutputSegment *>(ctx->segmentTableHandle);
}

// Releases every node behind the first block; the first keeps its data block.
void ReleaseOutputChain(OutputContext *ctx);

// The blocks of the last call go back (OutputComplete).  Mostly the chain
// is the first block alone, which only forgets its address.
inline void GiveBackOutputChain(OutputContext *ctx)
{
    OutputBlock *first = &ctx->firstBlock;
    if (first->nextHandle != nullptr) {
        ReleaseOutputChain(ctx);
        return;
    }
    first->base = nullptr;
    first->nextAddr = nullptr;
    ctx->chainBlocks = 1;
}

// Drops the output of a call that failed: the nodes it appended are released
// and the first block, emptied, is unlocked.
void DiscardOutputChain(OutputContext *ctx);

#endif
