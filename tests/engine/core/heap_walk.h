// Test helpers that read an SHeap's block headers directly and check every
// invariant the allocator promises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

#include "engine/core/heap.h"

// Headers and free blocks are poisoned in sanitizer builds: read them as
// the heap does.
inline std::uint32_t heapWord(const void* p) { return heapPeekWord(p); }
inline const unsigned char* heapLink(const void* p) { return static_cast<const unsigned char*>(heapPeekLink(p)); }

inline int dataSizeOf(const void* data) {
    return static_cast<int>(heapWord(static_cast<const unsigned char*>(data) - 8) & 0x7FFFFFFFu);
}

inline bool isUsedBlock(const void* data) {
    return (heapWord(static_cast<const unsigned char*>(data) - 8) & 0x80000000u) != 0;
}

// Tiling, sizes, alignment, counters, no adjacent free blocks, and a free
// list that holds exactly the free blocks with consistent back links.
// The heap may be one that serves new (MEM2): the check allocates its
// working memory before it starts walking.
inline ::testing::AssertionResult checkHeap(const SHeap& heap) {
    std::vector<const void*> freeBlocks, listed;
    freeBlocks.reserve(static_cast<size_t>(heap.totalBlocks) + 1);
    listed.reserve(static_cast<size_t>(heap.totalBlocks) + 1);
    const unsigned char* h = static_cast<const unsigned char*>(heap.firstBlock);
    if ((reinterpret_cast<std::uintptr_t>(h) + 8) % 128 != 0) return ::testing::AssertionFailure() << "first block";
    long used = 0, freeB = 0;
    int usedN = 0, total = 0;
    std::uint32_t prevSize = 0;
    bool prevFree = false;
    for (;;) {
        std::uint32_t w = heapWord(h);
        std::uint32_t ps = heapWord(h + 4);
        if (++total > heap.totalBlocks) return ::testing::AssertionFailure() << "more blocks than counted";
        if (ps != prevSize) return ::testing::AssertionFailure() << "predecessor size at block " << total;
        if (w == 0) break;
        int size = static_cast<int>(w & 0x7FFFFFFFu);
        if (size % 32 != 24 || size < 56) return ::testing::AssertionFailure() << "size " << size;
        if ((reinterpret_cast<std::uintptr_t>(h) + 8) % 32 != 0) return ::testing::AssertionFailure() << "alignment";
        bool isFree = (w & 0x80000000u) == 0;
        if (isFree && prevFree) return ::testing::AssertionFailure() << "adjacent free blocks at " << total;
        if (isFree) {
            freeB += size;
            freeBlocks.push_back(h);
        } else {
            used += size;
            ++usedN;
        }
        prevFree = isFree;
        prevSize = static_cast<std::uint32_t>(size);
        h += 8 + size;
    }
    if (used != heap.usedBytes || freeB != heap.freeBytes || usedN != heap.usedBlocks || total != heap.totalBlocks ||
        heap.overheadBytes != 8 * total)
        return ::testing::AssertionFailure() << "counters";
    const unsigned char* back = nullptr;
    for (const unsigned char* f = static_cast<const unsigned char*>(heap.freeList); f;) {
        const unsigned char* linkPrev = heapLink(f + 8);
        const unsigned char* linkNext = heapLink(f + 16);
        if (linkPrev != back) return ::testing::AssertionFailure() << "free list back link";
        if (listed.size() >= freeBlocks.size()) return ::testing::AssertionFailure() << "free list too long";
        listed.push_back(f);
        back = f;
        f = linkNext;
    }
    std::sort(listed.begin(), listed.end());
    if (listed != freeBlocks) return ::testing::AssertionFailure() << "free list does not match free blocks";
    if (heap.peakUsedBytes < heap.usedBytes || heap.peakUsedBlocks < heap.usedBlocks ||
        heap.peakTotalBlocks < heap.totalBlocks)
        return ::testing::AssertionFailure() << "peaks";
    return ::testing::AssertionSuccess();
}

inline void expectHeapConsistent(const SHeap& heap) { EXPECT_TRUE(checkHeap(heap)); }

// The data address heapAllocAligned must return, found the slow way: walk
// the whole free list from its head and keep a block when it holds the
// request, is strictly smaller than the best so far, and either needs no
// alignment gap or has a predecessor that can take the gap.
inline const void* expectedFit(const SHeap& heap, int size, int alignment) {
    if (size <= 0) return nullptr;
    if (alignment < 32) alignment = 32;
    int needed = (size + 7) & ~7;
    if (needed < 32) needed = 32;
    const unsigned char* best = nullptr;
    int bestSize = 0, bestGap = 0;
    for (const unsigned char* f = static_cast<const unsigned char*>(heap.freeList); f;) {
        int bs = static_cast<int>(heapWord(f) & 0x7FFFFFFFu);
        if (bs >= needed && (!best || bs < bestSize)) {
            std::uintptr_t data = reinterpret_cast<std::uintptr_t>(f + 8);
            int gap = static_cast<int>((alignment - data % unsigned(alignment)) % unsigned(alignment));
            if (gap == 0 || (heapWord(f + 4) != 0 && bs >= needed + gap)) {
                best = f;
                bestSize = bs;
                bestGap = gap;
            }
        }
        f = heapLink(f + 16);
    }
    return best ? best + 8 + bestGap : nullptr;
}
