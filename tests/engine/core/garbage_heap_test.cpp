// CGarbageHeap: best fit over the sorted table, frees, the table limit and
// compaction with its move callback.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/garbage_heap.h"
#include "engine/core/heap.h"

namespace {

// Runs CGarbageHeap over a 1 KB buffer in the fixture and checks addresses, table entries and free
// totals after allocating, freeing and compacting. During compaction the heap calls recordMove,
// which appends each new and old address to gMoves for the test to compare. Blocks must be stamped
// before compaction, because recordMove looks for the stamp at the new address. SetUp empties
// gMoves, and a test that compacts twice clears it in between.
std::vector<std::pair<unsigned long, unsigned long>> gMoves;

// The new address comes first. A block stamped at base + 128 still holds the low byte of that
// address once it lies at base + 64, which proves the copy came before the call.
void recordMove(unsigned long newAddress, unsigned long oldAddress) {
    // The bytes have already moved when the owner hears about it.
    EXPECT_EQ(*reinterpret_cast<unsigned char*>(newAddress), static_cast<unsigned char>(oldAddress));
    gMoves.push_back({newAddress, oldAddress});
}

class GarbageHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMoves.clear();
        std::memset(memory, 0, sizeof memory);
        base = reinterpret_cast<unsigned long>(memory);
    }
    // Fills a block with its own address's low byte so moves can be checked.
    void stamp(unsigned long block, int size) {
        std::memset(reinterpret_cast<void*>(block), static_cast<unsigned char>(block), size_t(size));
    }

    alignas(16) unsigned char memory[1024];
    unsigned long base;
};

}  // namespace

TEST_F(GarbageHeapTest, CompactionMovesUsedBlocksDownInOrder) {
    CGarbageHeap heap;
    // 320 bytes are exactly five blocks of 64, so no free remainder takes a sixth table entry.
    heap.init(base, 320, 16, 16, 3);
    unsigned long a = heap.allocMemory(64);
    unsigned long x = heap.allocMemory(64);
    unsigned long b = heap.allocMemory(64);
    unsigned long y = heap.allocMemory(64);
    unsigned long c = heap.allocMemory(64);
    ASSERT_EQ(heap.count, 5);
    stamp(a, 64);
    stamp(b, 64);
    stamp(c, 64);
    heap.freeMemory(x);
    heap.freeMemory(y);
    ASSERT_EQ(heap.totalFreeBytes(), 128);

    heap.garbageCollect(recordMove);
    ASSERT_EQ(gMoves.size(), 2u);
    // The block a already lies at the bottom and is not reported. b goes from 128 to 64, then c
    // from 256 to 128.
    EXPECT_EQ(gMoves[0], std::make_pair(base + 64, b));
    EXPECT_EQ(gMoves[1], std::make_pair(base + 128, c));
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(memory[i], static_cast<unsigned char>(a));
        ASSERT_EQ(memory[64 + i], static_cast<unsigned char>(b));
        ASSERT_EQ(memory[128 + i], static_cast<unsigned char>(c));
    }
    // The two 64-byte holes have become one free block behind the three used ones.
    ASSERT_EQ(heap.count, 4);
    EXPECT_EQ(heap.blocks[3].offset, 192u);
    // The free entry holds its size with the top bit set, so the size cannot be read without
    // masking.
    EXPECT_EQ(heap.blocks[3].size, 128u | 0x80000000u);
    EXPECT_EQ(heap.totalFreeBytes(), 128);

    gMoves.clear();
    heap.garbageCollect(recordMove);  // nothing left to move
    EXPECT_TRUE(gMoves.empty());
    EXPECT_EQ(heap.allocMemory(128), base + 192);
}

TEST_F(GarbageHeapTest, CompactionWithAFullTableStillCompletes) {
    CGarbageHeap heap;
    // The table has room for three entries and all are taken, so compaction has to manage without
    // a spare one.
    heap.init(base, 192, 16, 3, 3);
    unsigned long a = heap.allocMemory(64);
    unsigned long x = heap.allocMemory(64);
    unsigned long b = heap.allocMemory(64);
    ASSERT_TRUE(a && x && b);
    stamp(b, 64);
    heap.freeMemory(x);
    ASSERT_EQ(heap.count, 3);
    heap.garbageCollect(recordMove);
    ASSERT_EQ(gMoves.size(), 1u);
    EXPECT_EQ(gMoves[0], std::make_pair(base + 64, b));
    EXPECT_EQ(heap.count, 3);
    EXPECT_EQ(heap.blocks[2].offset, 128u);
    EXPECT_EQ(heap.totalFreeBytes(), 64);
    // The blocks are already packed here, and a null callback is accepted.
    heap.garbageCollect(nullptr);
}

TEST_F(GarbageHeapTest, BestFitAndTableLimit) {
    CGarbageHeap heap;
    // Sizes round up to multiples of 16: 200 takes 208 and 50 takes 64. With the remainder of 720
    // bytes that makes five entries.
    heap.init(base, 1024, 16, 8, 3);
    unsigned long big = heap.allocMemory(200);
    heap.allocMemory(16);
    unsigned long small = heap.allocMemory(50);
    heap.allocMemory(16);
    heap.freeMemory(big);
    heap.freeMemory(small);
    EXPECT_EQ(heap.allocMemory(40), small);  // 64 bytes: the smallest that fits
    // The request for 40 takes 48 of the 64 bytes, and the 16 left over become the sixth entry.
    EXPECT_EQ(heap.count, 6);
    unsigned long exact = heap.allocMemory(208);
    EXPECT_EQ(exact, big);  // an exact fit needs no entry
    EXPECT_EQ(heap.count, 6);

    // Fill the table, then a split fails and an exact fit does not.
    unsigned long c = heap.allocMemory(16);  // the 16 bytes left after `small`
    // This and the next request each split the large remainder, taking the table from six entries
    // to its limit of eight and leaving 688 bytes free.
    unsigned long d = heap.allocMemory(16);
    unsigned long e = heap.allocMemory(16);
    ASSERT_TRUE(c && d && e);
    ASSERT_EQ(heap.count, 8);
    int freeBytes = heap.totalFreeBytes();
    // Taking 16 from 688 would need a ninth entry, so the request fails although there is space.
    EXPECT_EQ(heap.allocMemory(16), 0ul);
    EXPECT_EQ(heap.totalFreeBytes(), freeBytes);
    EXPECT_EQ(heap.allocMemory(freeBytes), heap.memory + heap.blocks[7].offset);
    EXPECT_EQ(heap.totalFreeBytes(), 0);
}

TEST_F(GarbageHeapTest, FreeIgnoresUnknownAddressesAndMergesNeighbours) {
    CGarbageHeap heap;
    heap.init(base, 256, 16, 8, 3);
    unsigned long a = heap.allocMemory(64);
    unsigned long b = heap.allocMemory(64);
    heap.freeMemory(0);
    heap.freeMemory(a + 16);  // inside a block
    // Lies beyond the 256 bytes the heap manages.
    heap.freeMemory(base + 1000);
    EXPECT_EQ(heap.count, 3);
    EXPECT_EQ(heap.totalFreeBytes(), 128);
    heap.freeMemory(a);
    heap.freeMemory(a);  // already free
    // 64 from a and the untouched 128 at the end; the second free of a adds nothing.
    EXPECT_EQ(heap.totalFreeBytes(), 192);
    heap.freeMemory(b);
    // b lay between two free blocks, and all three join into one entry.
    EXPECT_EQ(heap.count, 1);
    EXPECT_EQ(heap.totalFreeBytes(), 256);
    for (int size : {0, -4, 257}) EXPECT_EQ(heap.allocMemory(size), 0ul);
}

TEST_F(GarbageHeapTest, TableComesFromTheRequestedPlace) {
    // The three heaps share one buffer, which is harmless as no blocks are taken from them: only
    // the location of their tables is examined.
    CGarbageHeap m1, m2, plain;
    m1.init(base, 256, 16, 8, 1);
    m2.init(base, 256, 16, 8, 2);
    plain.init(base, 256, 16, 8, 7);
    EXPECT_TRUE(heapContains(&gOurHeap, m1.blocks));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, m2.blocks));
    EXPECT_NE(plain.blocks, nullptr);
    int used1 = gOurHeap.usedBlocks;
    m1.kill();
    // The table is a single block of the MEM1 heap, so kill lowers the count by exactly one.
    EXPECT_EQ(gOurHeap.usedBlocks, used1 - 1);
    m1.kill();  // twice is harmless
}
