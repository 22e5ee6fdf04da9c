// job_memory.h -- the module's only source and sink of memory
//
// Every block is zero-filled, fixed global memory whose handle is also its
// address.  Blocks are released through the address of their handle
// variable, which is then null, so a second release is harmless.
#ifndef INKBAND_JOB_MEMORY_H
#define INKBAND_JOB_MEMORY_H

#include <cstdint>

// A zero-filled block of size bytes; null when size <= 0 or memory ran out.
void *MemAlloc(int32_t size);

// Releases *handleVar and sets it to null; nothing when either is null.
void MemFree(void **handleVar);

// The address of a block's contents: fixed memory is its own address.
template <typename T = uint8_t>
inline T *MemLock(void *handle) { return static_cast<T *>(handle); }

// Ends a use of a block's contents; nothing to do for fixed memory.
inline void MemUnlock(void *) {}

// Releases a block through a typed handle variable.
template <typename T>
inline void MemFreeAs(T **handleVar)
{
    void *h = *handleVar;
    MemFree(&h);
    *handleVar = nullptr;
}

#ifdef INKBAND_TEST_SEAM
// Test builds only: make the k-th allocation from now fail (0: none fail),
// and count allocations and live blocks.  Counters are per thread, since a
// job's calls all run on one thread.
void MemTestFailAt(long k);
long MemTestAllocations();
long MemTestLiveBlocks();
#endif

#endif
