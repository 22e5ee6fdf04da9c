// band_chain.cpp -- output blocks: room, reset, list, release
#include "band_chain.h"

#include "job_memory.h"

namespace {

// Grows the segment table so that the list can name `blocks` blocks.  The
// table is rebuilt from the chain at the end of every call, so the old
// entries need not move.
bool ReserveSegments(OutputContext *ctx, int32_t blocks)
{
    if (blocks <= ctx->segmentCapacity)
        return true;
    int32_t capacity = ctx->segmentCapacity * 2;
    void *table = MemAlloc(capacity * static_cast<int32_t>(sizeof(OutputSegment)));
    if (table == nullptr)
        return false;
    MemFree(&ctx->segmentTableHandle);
    ctx->segmentTableHandle = table;
    ctx->segmentCapacity = capacity;
    return true;
}

}  // namespace

OutputBlock *EnsureRoom(OutputContext *ctx, OutputBlock *node, int32_t n)
{
    if ((node->writePos - node->base) + n <= kBlockCapacity)
        return node;
    if (!ReserveSegments(ctx, ctx->chainBlocks + 1))
        return nullptr;

    node->nextHandle = MemAlloc(sizeof(OutputBlock));
    if (node->nextHandle == nullptr)
        return nullptr;
    ctx->chainBlocks++;
    OutputBlock *next = node->nextAddr = MemLock<OutputBlock>(node->nextHandle);
    // A node whose data block could not be had stays linked; the release
    // of the chain takes it like any other.
    next->dataHandle = MemAlloc(kBlockBytes);
    if (next->dataHandle == nullptr)
        return nullptr;
    next->nextAddr = nullptr;
    next->base = next->writePos = MemLock(next->dataHandle);
    return next;
}

void ResetOutputChain(OutputContext *ctx)
{
    OutputBlock *first = &ctx->firstBlock;
    if (first->nextHandle != nullptr)
        ReleaseOutputChain(ctx);
    first->base = first->writePos = MemLock(first->dataHandle);
    first->nextHandle = nullptr;
    first->nextAddr = nullptr;
    ctx->chainBlocks = 1;
}

void BuildOutputList(OutputContext *ctx)
{
    OutputBlock *first = &ctx->firstBlock;
    OutputSegment *table = ctx->segmentTableAddr = MemLock<OutputSegment>(ctx->segmentTableHandle);
    OutputList *list = ctx->replyAddr->listAddr;

    uint16_t count = 0;
    if (first->writePos != first->base) {
        // Nodes are appended only to a nearly full block, so an empty first
        // block means an empty chain.
        for (OutputBlock *node = first; node != nullptr; node = node->nextAddr) {
            table[count].blockHandle = MemLock(node->dataHandle);
            table[count].length = static_cast<uint16_t>(node->writePos - node->base);
            count++;
        }
    }
    list->segmentCount = count;
    list->segmentTable = static_cast<OutputSegment *>(ctx->segmentTableHandle);

    MemUnlock(ctx->segmentTableHandle);
    MemUnlock(first->dataHandle);
    first->base = nullptr;
    OutputBlock *node = first->nextAddr;
    first->nextAddr = nullptr;
    while (node != nullptr) {
        OutputBlock *next = node->nextAddr;
        MemUnlock(node->dataHandle);
        node->base = nullptr;
        node->nextAddr = nullptr;
        node = next;
    }
}

void ReleaseOutputChain(OutputContext *ctx)
{
    OutputBlock *first = &ctx->firstBlock;
    void *handle = first->nextHandle;
    while (handle != nullptr) {
        OutputBlock *node = MemLock<OutputBlock>(handle);
        void *next = node->nextHandle;
        MemFree(&node->dataHandle);
        node->base = nullptr;
        MemUnlock(handle);
        MemFree(&handle);
        handle = next;
    }
    first->base = nullptr;
    first->nextHandle = nullptr;
    first->nextAddr = nullptr;
    ctx->chainBlocks = 1;
}

void DiscardOutputChain(OutputContext *ctx)
{
    ReleaseOutputChain(ctx);
    OutputBlock *first = &ctx->firstBlock;
    first->writePos = nullptr;
    MemUnlock(first->dataHandle);
}
