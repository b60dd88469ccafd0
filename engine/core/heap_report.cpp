// Heap diagnostics: per-block dump and the largest-free-block report.
// They allocate and free through the locked entry points; the dump holds
// the heap lock for its whole walk of a general heap.
#include <cstdint>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

namespace {

const int kSearchStep = 1024;
const int kSearchCeiling = 0x20000000;  // 512 MB

const std::uint32_t kUsedBit = 0x80000000u;

int largestBlock(int minimum, int high, void* (*alloc)(int), void (*release)(void*)) {
    int low = minimum > kSearchStep ? minimum : kSearchStep;
    int result = 0;
    while (static_cast<long>(low) + kSearchStep < high) {
        int mid = static_cast<int>(((static_cast<long>(low) + high) / 2 + kSearchStep / 2) & ~long(kSearchStep - 1));
        void* p = alloc(mid);
        if (p) {
            release(p);
            low = mid;
            result = mid;
        } else {
            high = mid;
        }
    }
    return result;
}

}  // namespace

int getLargestAvailableMemoryBlock(int minimum) {
    return largestBlock(minimum, kSearchCeiling, ourMalloc, ourFree);
}

int getLargestAvailableMemoryBlockOnMem2(int minimum) {
    initPlatformHeap();
    return largestBlock(minimum, mem2Size, ourMalloc2, ourFree2);
}

void dumpHeapStats(SHeap* heap, int flags, COutStream* out) {
    if ((flags & 6) == 0 || !heap || !heap->firstBlock) return;
    bool general = heap == &gOurHeap || heap == &gOurMem2Heap;
    if (general) lockOurHeap();
    const std::uint8_t* h = static_cast<const std::uint8_t*>(heap->firstBlock);
    for (;;) {
        std::uint32_t word = heapPeekWord(h);
        if (word == 0) break;
        int size = static_cast<int>(word & ~kUsedBit);
        const void* data = h + 8;
        if (out) {
            if ((word & kUsedBit) && (flags & 2)) out->printf("%p: USED%9d bytes\n", data, size);
            if (!(word & kUsedBit) && (flags & 4)) out->printf("%p: FREE%9d bytes\n", data, size);
        }
        h += 8 + size;
    }
    if (general) unlockOurHeap();
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum) {
    out.printf("Largest available memory blocks:\n\n");
    out.printf("-- Size --   Address\n");
    // The blocks taken are chained through their own first bytes (each one
    // holds at least 1 KB), so the report needs no memory of its own.
    void* taken = nullptr;
    for (;;) {
        int size = getLargestAvailableMemoryBlock(minimum);
        if (size < minimum || size == 0) break;
        void* block = ourMalloc(size);
        if (!block)
            GTFO("getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of that size");
        std::memcpy(block, &taken, sizeof taken);
        taken = block;
        out.printf("%9dK   %p\n", size / 1024, block);
    }
    while (taken) {
        void* next;
        std::memcpy(&next, taken, sizeof next);
        ourFree(taken);
        taken = next;
    }
    out.printf("----------   --------\n");
}
