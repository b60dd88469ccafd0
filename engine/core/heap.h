// General-purpose heaps and the engine's allocation entry points.
//
// SHeap is a boundary-tag, best-fit allocator laid over one block of memory.
// Every block is an 8-byte header (data size with the used bit 31, and the
// size of the block before it) followed by its data. Data addresses are
// multiples of 32 (the first one of 128) and data sizes have the form
// 32k + 24 with k >= 1, so the smallest block holds 56 bytes. Blocks tile the
// heap up to an end marker whose size word is 0. Free blocks keep a doubly
// linked, unordered free list (and their size-class links) at the start of
// their data, and no two free blocks are ever adjacent. usedBytes + freeBytes + overheadBytes stays
// constant for the life of a heap.
//
// Best fit picks the smallest free block that can hold the request (with its
// alignment), and among blocks of that size the one nearest the head of the
// free list. A free block's place on the list is fixed when it is pushed, so
// the heap also files every free block by size class in that order, which
// finds the same block without walking the list: an allocation takes the
// newest block of the first non-empty class (or the first large block that
// fits), and allocation and free cost O(1) plus one amortised O(log n)
// heap or treap update. Requests aligned beyond 32 bytes may also look at
// the blocks of the few classes where a block fits only without a gap.
//
// Two general heaps exist: gOurHeap over the MEM1 arena (ourMalloc family)
// and gOurMem2Heap over the MEM2 arena (ourMalloc2 family and every global
// operator new). Both sit below 4 GB. One mutex, the heap lock, guards both;
// each locked entry point holds it for exactly one heap operation (and skips
// it while the process has a single thread, when nobody can contend). The
// heap primitives (initHeap, heapAllocAligned, heapFree, heapRealloc) take no
// lock. Allocation never reports: a request that cannot be met returns null.
// A free of an address outside the heap, or of a block already free, is
// ignored. In AddressSanitizer builds headers, free blocks and the padding
// after each request are poisoned, so touching them is reported.
#pragma once

#include <cstddef>

class COutStream;

// Size classes of the free-block index: one per data size 32k + 24 up to
// kHeapExactClasses - 1, and one more for every larger block.
const int kHeapExactClasses = 2048;
const int kHeapClasses = kHeapExactClasses + 1;
const int kHeapClassMapWords = (kHeapClasses + 63) / 64;
static_assert(kHeapClassMapWords <= 64, "one summary word covers the class map");

struct SHeap {
    int usedBytes;        // data sizes of all used blocks
    int freeBytes;        // data sizes of all free blocks
    int overheadBytes;    // 8 per block header, end marker included
    int usedBlocks;
    int totalBlocks;      // block headers, end marker included
    int peakUsedBytes;
    int peakUsedBlocks;
    int peakTotalBlocks;
    void* memory;         // start of the memory the heap manages
    void* firstBlock;     // header of the first block
    void* freeList;       // header of the first free-list block, or null
    int ownsMemory;       // 1 when initHeap took the memory itself

    // Free-block index: per exact size class a pairing heap ordered by push
// stamp, newest at the root; the large class in one treap in best-fit order.
    unsigned long long pushCount;                       // stamps pushes onto the free list
    unsigned long long classMap[kHeapClassMapWords];    // bit set: class has free blocks
    unsigned long long classMapWords;                   // bit set: classMap word is not 0
    void* classHead[kHeapClasses];                      // exact class: its heap's root (the newest block)
    void* largeTree;                                    // root of the large class's treap, or null
};

extern SHeap gOurHeap;
extern SHeap gOurMem2Heap;
extern bool ourHeapInitted;
extern int mem2Size;

// Allocator primitives (no locking).
int initHeap(SHeap* heap, int size, void* memory);
void* heapAllocAligned(SHeap* heap, int size, int alignment);
void heapFree(SHeap* heap, void* data);
void* heapRealloc(SHeap* heap, void* data, int size);
// True when data lies inside the span the heap manages.
bool heapContains(const SHeap* heap, const void* data);
// True when data is a block's data address and the block is in use (a
// data address is aligned, so an address inside a block's data is refused
// unless its bytes were written to look like a header).
bool heapIsUsedBlock(const SHeap* heap, const void* data);
// Read a 32-bit header word or a pointer-sized free-block link. Sanitizer
// builds poison headers, free blocks and the padding after each request;
// code that walks the blocks reads them through these.
unsigned heapPeekWord(const void* p);
void* heapPeekLink(const void* p);

// Creates both general heaps from the OS arenas; later calls do nothing.
void initPlatformHeap();

// MEM1 heap. ourFree frees into whichever general heap holds the address.
void* ourMalloc(int size);
void* ourMemAlign(int alignment, int size);
void* ourRealloc(void* data, int size);
void ourFree(void* data);

// MEM2 heap.
void* ourMalloc2(int size);
void* ourMemAlign2(int alignment, int size);
void* ourRealloc2(void* data, int size);
void ourFree2(void* data);

// The standard library allocator's pool hooks; they take and return MEM1
// blocks under the heap lock.
extern "C" void* __sys_alloc(std::size_t size);
extern "C" void __sys_free(void* data);

// Heap lock, for callers that must hold it across a walk.
void lockOurHeap();
void unlockOurHeap();

// Diagnostics.
int getLargestAvailableMemoryBlock(int minimum);
int getLargestAvailableMemoryBlockOnMem2(int minimum);
// flags: 2 lists used blocks, 4 lists free blocks ("%p: USED%9d bytes\n").
void dumpHeapStats(SHeap* heap, int flags, COutStream* out);
void dumpMemoryFragmentationReport(COutStream& out, int minimum);
