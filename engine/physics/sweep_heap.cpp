// The sweep heap.
#include "engine/physics/sweep_heap.h"

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

// Hands out blocks of one preallocated buffer to batches of sweep work: init takes the buffer,
// then a batch locks, allocates, frees its blocks and unlocks, and allocating or unlocking without
// the lock is fatal.
CSweepHeap sweepHeap;

// Most blocks alive at once: three lists, or one list and a sort list.
static const int kSweepHeapBlocks = 4;

CSweepHeap::~CSweepHeap()
{
    if (buffer)
        ourFree(buffer);
}

void CSweepHeap::init()
{
    // A repeated init keeps the buffer but sets the heap up afresh and clears the lock.
    if (!buffer) {
        buffer = (char*)ourMalloc2(kSweepHeapSize);
        if (!buffer)
            GTFO("Out of memory");
    }
    heap.init((unsigned long)buffer, kSweepHeapSize, (int)sizeof(void*), kSweepHeapBlocks);
    locked = false;
}

void CSweepHeap::lock()
{
    if (locked)
        GTFO("Already locked");
    locked = true;
}

void CSweepHeap::unlock()
{
    if (!locked)
        GTFO("Not already locked");
    locked = false;
}

void* CSweepHeap::allocMemory(int size)
{
    if (!buffer)
        GTFO("Heap not initialized");
    if (!locked)
        GTFO("Heap not locked");
    unsigned long p = heap.allocMemory(size);
    if (!p)
        GTFO("Out of heap memory");
    return (void*)p;
}

void CSweepHeap::freeMemory(void* p) { heap.freeMemory((unsigned long)p); }
