// The codec heap: every codec object and codec buffer lives here.
//
// One 1 MB block of MEM2 is taken at the first codec allocation and carved
// by a CRemoteHeap, so that decompression never fragments the general heaps.
// codecAlloc returns null when the heap is full; callers decide whether that
// is fatal. The heap has no lock: codecs are made and used on the main
// thread. A static killer returns the block at program exit.
#pragma once

#include "engine/core/remote_heap.h"

#include <new>
#include <utility>

// Size of the codec heap and its block table. The asynchronous loader runs
// up to four loads at once, each with its own decoder; an LZW decoder alone
// holds about 144 KB (its dictionary and the recent output it copies strings
// from), so 512 KB could not hold four of them with their pipe buffers and
// the program stopped out of memory. 1 MB holds them all.
constexpr int kCodecHeapSize = 0x100000;
constexpr int kCodecHeapMaxBlocks = 1024;
// Every codec block is aligned for the host's widest type (codec objects
// hold 64-bit pointers here, so 4-byte alignment would not do).
constexpr int kCodecHeapAlignment = 16;

extern CRemoteHeap codecHeap;
extern void* codecHeapMem;
extern bool codecHeapInitialized;

// Null when the codec heap cannot supply the block.
void* codecAlloc(int size);
// Null is ignored.
void codecFree(void* data);

// Constructs a T in codec-heap memory; null when the heap is full.
template <class T, class... Args>
T* codecNew(Args&&... args)
{
    void* mem = codecAlloc(static_cast<int>(sizeof(T)));
    return mem ? new (mem) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by codecNew and returns its memory.
template <class T>
void codecDelete(T* object)
{
    if (object) {
        object->~T();
        codecFree(object);
    }
}
