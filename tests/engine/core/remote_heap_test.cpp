// CRemoteHeap: best fit through the size tree, splits and merges, the fixed
// record table, and a seeded soak against a simple model. The managed
// memory is a made-up address range: the heap never touches it.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/core/remote_heap.h"

namespace {

// Exercises CRemoteHeap through exact addresses and its public counters, with validate as a check
// on the trees. init takes a start address, a size, an alignment and a number of records; a block,
// used or free, takes one record, so a split uses up a spare and a merge gives one back. A fresh
// heap hands out blocks from its start upwards, which lets tests predict addresses such as kBase +
// 100. A result of 0 means refusal. No headers sit in the managed range, so used and free bytes
// add up to its full size.
const unsigned long kBase = 0x40000000ul;  // never dereferenced

}  // namespace

TEST(RemoteHeap, FirstAllocationTakesTheStartAndSplits) {
    CRemoteHeap heap;
    heap.init(kBase, 1000, 4, 16);
    EXPECT_EQ(heap.allocMemory(1), kBase);
    EXPECT_EQ(heap.usedBytes, 4);
    EXPECT_EQ(heap.freeBytes, 996);
    EXPECT_EQ(heap.freeBlocks, 1);
    // An exact fit needs no split, so the last free block disappears and no empty one is left.
    EXPECT_EQ(heap.allocMemory(996), kBase + 4);
    EXPECT_EQ(heap.freeBlocks, 0);
    EXPECT_EQ(heap.freeBytes, 0);
    EXPECT_EQ(heap.allocMemory(4), 0ul);
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, RefusesImpossibleRequests) {
    CRemoteHeap heap;
    EXPECT_EQ(heap.allocMemory(4), 0ul);  // not initialised
    heap.init(kBase, 1000, 16, 16);
    for (int size : {0, -1, 1001}) EXPECT_EQ(heap.allocMemory(size), 0ul) << size;
    EXPECT_EQ(heap.allocMemory(995), 0ul);  // rounds up to 1008
    // 992 is 62 * 16 and leaves 8 bytes, too few for even the smallest request.
    EXPECT_EQ(heap.allocMemory(992), kBase);
    EXPECT_EQ(heap.allocMemory(8), 0ul);  // 8 bytes free, but 16 needed
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, FreeingMiddleThenNeighboursLeavesOneBlockAndReturnsRecords) {
    CRemoteHeap heap;
    heap.init(kBase, 300, 4, 8);
    unsigned long a = heap.allocMemory(100);
    unsigned long b = heap.allocMemory(100);
    unsigned long c = heap.allocMemory(100);
    ASSERT_TRUE(a && b && c);
    // Five by now: one of the 8 holds the first block and two went into splits, as c was an exact
    // fit. Freeing b merges nothing; freeing a and then c returns one record each.
    int spare = heap.spareRecordCount;
    heap.freeMemory(b);
    EXPECT_EQ(heap.freeBlocks, 1);
    heap.freeMemory(a);
    heap.freeMemory(c);
    EXPECT_EQ(heap.freeBlocks, 1);
    EXPECT_EQ(heap.usedBlocks, 0);
    EXPECT_EQ(heap.freeBytes, 300);
    EXPECT_EQ(heap.spareRecordCount, spare + 2);
    EXPECT_TRUE(heap.validate());
    EXPECT_EQ(heap.allocMemory(300), kBase);
}

TEST(RemoteHeap, SplitWithoutSpareRecordFailsAndLeavesHeapUntouched) {
    CRemoteHeap heap;
    heap.init(kBase, 400, 4, 2);
    EXPECT_EQ(heap.spareRecordCount, 1);
    unsigned long a = heap.allocMemory(100);  // uses the last spare record
    ASSERT_EQ(a, kBase);
    EXPECT_EQ(heap.spareRecordCount, 0);
    // The tree roots are compared as well as the counters, since a refused split must leave both
    // trees as they were.
    int used = heap.usedBytes, freeB = heap.freeBytes, freeTree = heap.freeTree, usedTree = heap.usedTree;
    EXPECT_EQ(heap.allocMemory(100), 0ul);  // would need a split
    EXPECT_EQ(heap.usedBytes, used);
    EXPECT_EQ(heap.freeBytes, freeB);
    EXPECT_EQ(heap.freeTree, freeTree);
    EXPECT_EQ(heap.usedTree, usedTree);
    EXPECT_TRUE(heap.validate());
    EXPECT_EQ(heap.allocMemory(300), kBase + 100);  // exact fit still works
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, BestFitTakesTheSmallestFreeBlock) {
    CRemoteHeap heap;
    heap.init(kBase, 10000, 4, 32);
    unsigned long big = heap.allocMemory(400);
    // The 4-byte blocks keep the freed ones apart, so each stays its own entry in the size tree.
    heap.allocMemory(4);
    unsigned long small = heap.allocMemory(120);
    heap.allocMemory(4);
    unsigned long medium = heap.allocMemory(200);
    heap.allocMemory(4);
    heap.freeMemory(big);
    heap.freeMemory(small);
    heap.freeMemory(medium);
    EXPECT_EQ(heap.allocMemory(100), small);
    EXPECT_EQ(heap.allocMemory(150), medium);
    EXPECT_EQ(heap.allocMemory(201), big);
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, SizesRoundUpToTheAlignment) {
    CRemoteHeap heap;
    heap.init(kBase, 4096, 16, 8);
    unsigned long a = heap.allocMemory(5);
    unsigned long b = heap.allocMemory(17);
    EXPECT_EQ(b - a, 16ul);
    EXPECT_EQ(heap.usedBytes, 48);
}

TEST(RemoteHeap, UnknownAddressesAreIgnored) {
    CRemoteHeap heap;
    heap.init(kBase, 1000, 4, 8);
    unsigned long a = heap.allocMemory(100);
    heap.freeMemory(a + 4);      // inside a block
    heap.freeMemory(a + 100);    // the free block's start
    heap.freeMemory(kBase - 4);  // before the memory
    heap.freeMemory(kBase + 5000);
    EXPECT_EQ(heap.usedBlocks, 1);
    heap.freeMemory(a);
    heap.freeMemory(a);  // twice
    EXPECT_EQ(heap.usedBlocks, 0);
    // The first free merged a with the rest, so the second finds no used block at that address.
    EXPECT_EQ(heap.freeBlocks, 1);
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, ResetAndKill) {
    CRemoteHeap heap;
    heap.init(kBase, 1000, 4, 8);
    heap.allocMemory(100);
    heap.allocMemory(100);
    heap.reset();
    EXPECT_EQ(heap.usedBlocks, 0);
    EXPECT_EQ(heap.freeBytes, 1000);
    // Eight records less the one that holds the single free block.
    EXPECT_EQ(heap.spareRecordCount, 7);
    EXPECT_TRUE(heap.validate());
    heap.kill();
    EXPECT_EQ(heap.records, nullptr);
    EXPECT_EQ(heap.allocMemory(4), 0ul);
    // After kill a free must be ignored, as there are no records left to search.
    heap.freeMemory(kBase);
}

TEST(RemoteHeap, SeededSoakMatchesAModelAndKeepsTreesValid) {
    CRemoteHeap heap;
    const int size = 1 << 20;
    heap.init(kBase, size, 4, 600);
    std::mt19937 rng(2024);
    std::map<unsigned long, int> live;  // address -> rounded size
    for (int step = 0; step < 30000; ++step) {
        if (live.empty() || rng() % 100 < 52) {
            int request = int(rng() % (rng() % 8 == 0 ? 40000 : 500)) + 1;
            unsigned long p = heap.allocMemory(request);
            // A refusal is normal here: the 600 records can run out before the bytes do.
            if (!p) continue;
            // Repeats the heap's rounding to its alignment of 4, so 5 becomes 8.
            int rounded = (request + 3) & ~3;
            ASSERT_GE(p, kBase);
            ASSERT_LE(p + unsigned(rounded), kBase + size);
            // No overlap with live blocks.
            auto next = live.lower_bound(p);
            // The map is ordered by address, so next is the first live block at or above p and the
            // one before it starts below p. Checking these two neighbours covers all live blocks,
            // as those do not overlap each other.
            if (next != live.end()) {
                ASSERT_LE(p + unsigned(rounded), next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + unsigned(prev->second), p);
            }
            live[p] = rounded;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            heap.freeMemory(it->first);
            live.erase(it);
        }
        ASSERT_EQ(heap.usedBlocks, int(live.size()));
        ASSERT_EQ(heap.usedBytes + heap.freeBytes, size);
        if (step % 101 == 0) {
            ASSERT_TRUE(heap.validate()) << step;
        }
    }
    for (auto& entry : live) heap.freeMemory(entry.first);
    EXPECT_EQ(heap.freeBlocks, 1);
    EXPECT_EQ(heap.spareRecordCount, 599);
    EXPECT_TRUE(heap.validate());
}

TEST(RemoteHeap, OnlyTheStartOfAUsedBlockIsAUsedBlock) {
    CRemoteHeap heap;
    EXPECT_FALSE(heap.isUsedBlock(kBase));  // not initialised
    heap.init(kBase, 1000, 4, 16);
    const unsigned long a = heap.allocMemory(40);
    const unsigned long b = heap.allocMemory(40);
    EXPECT_TRUE(heap.isUsedBlock(a));
    EXPECT_TRUE(heap.isUsedBlock(b));
    heap.freeMemory(a);
    // Besides the freed a, these lie inside b, in the free space before it, in the free tail, at
    // the end of the memory, below its start, and at zero.
    for (unsigned long address : {a, b + 4, b - 4, kBase + 996, kBase + 1000, kBase - 4, 0ul})
        EXPECT_FALSE(heap.isUsedBlock(address)) << address - kBase;
}
