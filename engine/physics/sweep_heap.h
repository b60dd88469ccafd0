// CSweepHeap (sweepHeap): the broad phase's scratch heap for the temporary
// geom and endpoint lists of one batch of sweep work.
//
// A CRemoteHeap over one buffer from the MEM2 heap, sized for three geom
// lists at once (a collide) or one geom list and one endpoint sort list
// (adding geoms). The lock is a usage check, not a thread lock: every batch
// of sweep work takes it first, and allocation outside a batch is fatal.
#pragma once

#include "engine/core/remote_heap.h"

// Geoms one scratch list holds.
const int kSweepListEntries = 1024;
// Room for one geom list and a sort list of 2 * 1024 + 1 endpoint pointers.
const int kSweepHeapSize = (kSweepListEntries + 2 * kSweepListEntries + 1) * (int)sizeof(void*);

class CSweepHeap {
public:
    CRemoteHeap heap;
    char* buffer;
    bool locked;

    CSweepHeap() : buffer(nullptr), locked(false) {}
    ~CSweepHeap();

    // Takes the buffer; fatal when the MEM2 heap cannot give it.
    void init();
    void lock();
    void unlock();
    void* allocMemory(int size);
    void freeMemory(void* p);
};

extern CSweepHeap sweepHeap;
