// job_memory.cpp -- global memory: the one place that knows the platform
#include "job_memory.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cstdlib>
#endif

#ifdef INKBAND_TEST_SEAM
static thread_local long failAt;       // allocation number that fails, 0 for none
static thread_local long allocations;  // allocations attempted since MemTestFailAt
static thread_local long liveBlocks;   // blocks allocated and not yet released

void MemTestFailAt(long k) { failAt = k; allocations = 0; }
long MemTestAllocations() { return allocations; }
long MemTestLiveBlocks() { return liveBlocks; }
#endif

void *MemAlloc(int32_t size)
{
    if (size <= 0)
        return nullptr;
#ifdef INKBAND_TEST_SEAM
    if (++allocations == failAt)
        return nullptr;
#endif
#if defined(_WIN32)
    void *block = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(size));
#else
    void *block = std::calloc(1, static_cast<size_t>(size));
#endif
#ifdef INKBAND_TEST_SEAM
    if (block != nullptr)
        liveBlocks++;
#endif
    return block;
}

void MemFree(void **handleVar)
{
    if (handleVar == nullptr || *handleVar == nullptr)
        return;
#if defined(_WIN32)
    GlobalFree(*handleVar);
#else
    std::free(*handleVar);
#endif
#ifdef INKBAND_TEST_SEAM
    liveBlocks--;
#endif
    *handleVar = nullptr;
}
