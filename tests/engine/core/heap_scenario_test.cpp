// The general heaps through a run: a level fills MEM2 to the last byte with
// objects, aligned buffers and a growing array, half of it is unloaded, a
// second level fills the holes, and everything is given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "tests/engine/core/heap_walk.h"

namespace heap_scenario {

// Pointer storage outside the heaps: a full MEM2 cannot grow a vector.
const int kMaxLive = 40000;
struct SLive {
    void* p;
    int size;
    unsigned char fill;
    bool viaNew;
};
SLive gLive[kMaxLive];
int gLiveCount = 0;

std::uint32_t gSeed = 12345;
int nextRandom(int range) {
    gSeed = gSeed * 1103515245u + 12345u;
    return int((gSeed >> 8) % unsigned(range));
}

void track(void* p, int size, bool viaNew) {
    ASSERT_LT(gLiveCount, kMaxLive);
    unsigned char fill = static_cast<unsigned char>(gLiveCount * 7 + 1);
    std::memset(p, fill, size_t(size));
    gLive[gLiveCount++] = {p, size, fill, viaNew};
}

void release(SLive& b) {
    if (b.viaNew)
        ::operator delete[](b.p);
    else
        ourFree(b.p);
    b.p = nullptr;
}

bool intact(const SLive& b) {
    const unsigned char* c = static_cast<const unsigned char*>(b.p);
    for (int i = 0; i < b.size; ++i)
        if (c[i] != b.fill) return false;
    return true;
}

// Takes MEM2 until even the smallest request fails: objects through new,
// 128- and 4096-byte aligned buffers, and one array grown by a third each
// time through ourRealloc2. Returns the array (its content checked).
void* fillMem2(int& arraySize) {
    void* array = nullptr;
    arraySize = 0;
    bool arrayGrows = true;
    int chunk = 96 * 1024;
    while (chunk >= 1) {
        void* p = nullptr;
        int size = chunk / 2 + nextRandom(chunk / 2 + 1);
        switch (nextRandom(4)) {
            case 0: {
                p = ::operator new[](size_t(size));
                if (p) track(p, size, true);
                break;
            }
            case 1: {
                p = ourMemAlign2(nextRandom(2) ? 128 : 4096, size);
                if (p) {
                    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 128, 0u);
                    track(p, size, false);
                }
                break;
            }
            default: {
                if (!arrayGrows) {
                    p = ::operator new[](size_t(size));
                    if (p) track(p, size, true);
                    break;
                }
                int grown = arraySize + arraySize / 3 + 256;
                void* q = ourRealloc2(array, grown);
                if (q) {
                    // The copy keeps what the array held.
                    const unsigned char* c = static_cast<const unsigned char*>(q);
                    for (int i = 0; i < arraySize; i += 97) EXPECT_EQ(c[i], static_cast<unsigned char>(i));
                    for (int i = arraySize; i < grown; ++i) static_cast<unsigned char*>(q)[i] = static_cast<unsigned char>(i);
                    array = q;
                    arraySize = grown;
                } else {
                    arrayGrows = false;  // the array stays as it is
                }
                p = q;
                break;
            }
        }
        if (!p) {
            // Aligned and grown requests fail before plain ones do.
            p = ::operator new[](size_t(size));
            if (p)
                track(p, size, true);
            else
                chunk /= 2;
        }
    }
    return array;
}

// A level fills MEM2 (new answers null, nothing fatal), half its blocks are
// unloaded, a second level fills the holes, and once everything is freed
// the heap is consistent, holds the blocks it held before, and offers its
// largest block again; no block was ever handed out twice.
TEST(HeapScenario, TwoLevelsFillMem2AndGiveEverythingBack) {
    const int blocksBefore = gOurMem2Heap.usedBlocks;
    const int largestBefore = getLargestAvailableMemoryBlockOnMem2(0);
    ASSERT_GT(largestBefore, 1 << 20);
    void* mem1 = ourMalloc(4096);  // MEM1 is untouched by MEM2 running out
    ASSERT_NE(mem1, nullptr);

    int arraySize = 0;
    void* array = fillMem2(arraySize);
    EXPECT_EQ(::operator new(1), nullptr);
    EXPECT_EQ(getLargestAvailableMemoryBlockOnMem2(0), 0);
    EXPECT_TRUE(checkHeap(gOurMem2Heap));
    const int firstLevel = gLiveCount;
    ASSERT_GT(firstLevel, 20);

    // Unload every other block of the first level.
    for (int i = 0; i < firstLevel; i += 2) {
        ASSERT_TRUE(intact(gLive[i])) << i;
        release(gLive[i]);
    }
    ourFree2(array);
    EXPECT_TRUE(checkHeap(gOurMem2Heap));
    EXPECT_GT(getLargestAvailableMemoryBlockOnMem2(0), 0);

    int secondArraySize = 0;
    void* secondArray = fillMem2(secondArraySize);
    EXPECT_EQ(::operator new(1), nullptr);
    EXPECT_TRUE(checkHeap(gOurMem2Heap));
    // What the first level kept was not overwritten by the second.
    for (int i = 1; i < firstLevel; i += 2) EXPECT_TRUE(intact(gLive[i])) << i;
    for (int i = firstLevel; i < gLiveCount; ++i) EXPECT_TRUE(intact(gLive[i])) << i;

    for (int i = 0; i < gLiveCount; ++i)
        if (gLive[i].p) release(gLive[i]);
    gLiveCount = 0;
    ourFree2(secondArray);
    ourFree(mem1);

    EXPECT_TRUE(checkHeap(gOurMem2Heap));
    EXPECT_EQ(gOurMem2Heap.usedBlocks, blocksBefore);
    // Alignment gaps stay with the blocks that were live before: at most a
    // kilobyte of the search's resolution may go.
    EXPECT_GE(getLargestAvailableMemoryBlockOnMem2(0), largestBefore - 1024);
}

}  // namespace heap_scenario
