// SHeap allocator primitives over private memory blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/core/heap.h"
#include "tests/engine/core/heap_walk.h"

namespace {

// 1 MB + slack, 4096-aligned so tests can place a heap at chosen offsets.
alignas(4096) unsigned char gArena[(1 << 20) + 8192];

std::uintptr_t heapAddr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Each test gets a fresh 1 MB heap, and checkHeap walks it afterwards, so a test that looks at a
// few counters still fails on a broken header or free list. The arena is not cleared between
// tests: initHeap lays its headers over old bytes.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initHeap(&heap, 1 << 20, gArena), 1); }
    void TearDown() override { expectHeapConsistent(heap); }

    SHeap heap;
};

}  // namespace

TEST(HeapInit, LaysOneFreeBlockAndEndMarker) {
    SHeap heap;
    // An odd start forces initHeap to move up: the data address must be a multiple of 128 with 8
    // header bytes before it, so the earliest place for the first header is gArena + 120.
    ASSERT_EQ(initHeap(&heap, 1 << 20, gArena + 5), 1);
    EXPECT_EQ(heap.ownsMemory, 0);
    EXPECT_EQ(heap.memory, gArena + 5);
    EXPECT_EQ((heapAddr(heap.firstBlock) + 8) % 128, 0u);
    EXPECT_GE(heapAddr(heap.firstBlock), heapAddr(gArena + 5));
    EXPECT_EQ(heap.usedBytes, 0);
    // Two headers of 8 bytes: the free block and the end marker, which counts as a block here and
    // in totalBlocks.
    EXPECT_EQ(heap.overheadBytes, 16);
    EXPECT_EQ(heap.totalBlocks, 2);
    EXPECT_EQ(heap.peakTotalBlocks, 2);
    EXPECT_EQ(heap.freeList, heap.firstBlock);
    EXPECT_EQ(heap.freeBytes % 32, 24);
    // The span and the end marker stay inside the memory given.
    long span = heap.usedBytes + heap.freeBytes + heap.overheadBytes;
    EXPECT_LE(heapAddr(heap.firstBlock) + span, heapAddr(gArena + 5) + (1 << 20));
    expectHeapConsistent(heap);
}

TEST(HeapInit, RefusesMemoryTooSmallForOneBlock) {
    SHeap heap;
    // With gArena 4096-aligned, the first data address that leaves room for a header is gArena +
    // 128, already past the 100 bytes given.
    EXPECT_EQ(initHeap(&heap, 100, gArena), 0);
    EXPECT_EQ(heapAllocAligned(&heap, 1, 8), nullptr);
}

TEST_F(HeapTest, OneByteTakesSmallestBlockAtMultipleOf32) {
    void* p = heapAllocAligned(&heap, 1, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heapAddr(p) % 32, 0u);
    EXPECT_EQ(dataSizeOf(p), 56);
    EXPECT_EQ(heap.usedBytes, 56);
    EXPECT_EQ(heap.usedBlocks, 1);
    EXPECT_EQ(heap.totalBlocks, 3);
}

TEST_F(HeapTest, NonPositiveRequestsGiveNull) {
    int before = heap.freeBytes;
    EXPECT_EQ(heapAllocAligned(&heap, 0, 8), nullptr);
    EXPECT_EQ(heapAllocAligned(&heap, -5, 8), nullptr);
    // Rounding the largest int up to a multiple of 8 would overflow, so this request must be
    // turned down rather than wrap to a negative size.
    EXPECT_EQ(heapAllocAligned(&heap, 0x7FFFFFFF, 8), nullptr);
    EXPECT_EQ(heap.freeBytes, before);
}

TEST_F(HeapTest, BlockSizesHaveTheForm32kPlus24) {
    struct Case { int request; int size; } cases[] = {
        {1, 56}, {32, 56}, {56, 56}, {57, 88}, {88, 88}, {89, 120}, {1000, 1016}, {4096, 4120},
    };
    // The blocks are kept, so the one free block at the tail serves each request and is split to
    // size. A size of this form plus the 8-byte header is a multiple of 32, which keeps the next
    // data address on 32. A request of 57 rounds up to 64, too much for 56, so it gets 88.
    for (const Case& c : cases) {
        void* p = heapAllocAligned(&heap, c.request, 8);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(dataSizeOf(p), c.size) << c.request;
    }
}

// Makes a free block of `size` data bytes between two used blocks and
// returns its data address.
static void* makeFreeHole(SHeap* heap, int size) {
    // The block after the hole stays used, so that freeing the hole cannot merge it with the tail.
    // The size asked for must itself be of the form 32k + 24, or the dataSizeOf check fails.
    void* before = heapAllocAligned(heap, 8, 8);
    void* hole = heapAllocAligned(heap, size, 8);
    void* after = heapAllocAligned(heap, 8, 8);
    EXPECT_TRUE(before && hole && after);
    EXPECT_EQ(dataSizeOf(hole), size);
    heapFree(heap, hole);
    return hole;
}

TEST_F(HeapTest, RequestTakesWholeBlockOrSplitsIt) {
    struct Case { int hole; int usedSize; bool split; } cases[] = {
        {88, 88, false},   // remainder would hold 24 bytes: the block goes whole
        {120, 56, true},   // 56 used + header + 56 free
        {152, 56, true},
    };
    for (const Case& c : cases) {
        // Earlier rounds leave their blocks behind. In the third round the first small request of
        // makeFreeHole takes the 56 free bytes left by the second, so the new hole is again the
        // best fit.
        void* hole = makeFreeHole(&heap, c.hole);
        int blocks = heap.totalBlocks;
        int used = heap.usedBytes;
        void* p = heapAllocAligned(&heap, 32, 8);
        EXPECT_EQ(p, hole) << c.hole;
        EXPECT_EQ(dataSizeOf(p), c.usedSize) << c.hole;
        EXPECT_EQ(heap.usedBytes - used, c.usedSize) << c.hole;
        EXPECT_EQ(heap.totalBlocks - blocks, c.split ? 1 : 0) << c.hole;
        if (c.split) {
            // The rest has its own 8-byte header after the used part; in the hole of 152 it holds
            // 152 - 56 - 8 = 88 bytes.
            void* rest = static_cast<unsigned char*>(p) + c.usedSize + 8;
            EXPECT_EQ(dataSizeOf(rest), c.hole - c.usedSize - 8);
            EXPECT_FALSE(isUsedBlock(rest));
        }
        expectHeapConsistent(heap);
    }
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    void* a = heapAllocAligned(&heap, 100, 8);
    void* b = heapAllocAligned(&heap, 100, 8);
    void* c = heapAllocAligned(&heap, 100, 8);
    // The guard stays used; without it, freeing c would merge it with the tail and a would end up
    // far larger than three blocks.
    void* guard = heapAllocAligned(&heap, 100, 8);
    ASSERT_TRUE(a && b && c && guard);
    heapFree(&heap, a);
    heapFree(&heap, c);
    int blocks = heap.totalBlocks;
    int overhead = heap.overheadBytes;
    // b has a free block on each side, so two headers go and their 16 bytes become data: a grows
    // to 120 + 8 + 120 + 8 + 120 = 376, again of the form 32k + 24.
    heapFree(&heap, b);
    EXPECT_EQ(heap.totalBlocks, blocks - 2);
    EXPECT_EQ(heap.overheadBytes, overhead - 16);
    EXPECT_FALSE(isUsedBlock(a));
    EXPECT_EQ(dataSizeOf(a), 3 * dataSizeOf(guard) + 16);
}

TEST_F(HeapTest, FreeingLastBlockMergesWithTheTail) {
    void* a = heapAllocAligned(&heap, 100, 8);
    ASSERT_NE(a, nullptr);
    heapFree(&heap, a);
    EXPECT_EQ(heap.totalBlocks, 2);
    EXPECT_EQ(heap.usedBytes, 0);
    EXPECT_EQ(heap.peakUsedBlocks, 1);
    EXPECT_EQ(heap.peakTotalBlocks, 3);
}

TEST_F(HeapTest, SmallAlignmentsBehaveAs32) {
    for (int alignment : {0, 1, 4, 8, 16, 32}) {
        void* p = heapAllocAligned(&heap, 24, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heapAddr(p) % 32, 0u);
        EXPECT_EQ(dataSizeOf(p), 56);
    }
}

// To reach a larger alignment the allocator moves the new header up and gives the skipped bytes to
// the block before, where they count as used. The gap is a multiple of 32, so the predecessor's
// size keeps the form 32k + 24.
TEST_F(HeapTest, LargeAlignmentsAreHonouredAndGapGoesToPredecessor) {
    for (int alignment : {64, 128, 256, 4096, 65536}) {
        void* before = heapAllocAligned(&heap, 40, 8);
        ASSERT_NE(before, nullptr);
        int usedBefore = heap.usedBytes;
        void* p = heapAllocAligned(&heap, 100, alignment);
        ASSERT_NE(p, nullptr) << alignment;
        EXPECT_EQ(heapAddr(p) % static_cast<unsigned>(alignment), 0u) << alignment;
        // The predecessor absorbed the gap: it now reaches up to the new block.
        int gap = dataSizeOf(before) - 56;
        EXPECT_EQ(heapAddr(before) + dataSizeOf(before) + 8, heapAddr(p)) << alignment;
        EXPECT_EQ(heap.usedBytes - usedBefore, 120 + gap) << alignment;
        expectHeapConsistent(heap);
    }
}

TEST_F(HeapTest, NonPowerOfTwoAlignmentIsRefused) {
    EXPECT_EQ(heapAllocAligned(&heap, 10, 48), nullptr);
    EXPECT_EQ(heapAllocAligned(&heap, 10, 100), nullptr);
}

TEST(HeapAlign, FirstBlockNeedingAGapIsNotACandidate) {
    // Place the heap so its first data address is a multiple of 128 but not of 4096.
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, 1 << 19, gArena + 128 - 8), 1);
    ASSERT_NE(heapAddr(static_cast<unsigned char*>(heap.firstBlock) + 8) % 4096, 0u);
    // The free block is large enough, but its data starts at gArena + 128, so the next 4096
    // boundary is 3968 bytes on and no earlier block can take them.
    EXPECT_EQ(heapAllocAligned(&heap, 64, 4096), nullptr);
    // Once the free block has a predecessor it can give the gap away.
    ASSERT_NE(heapAllocAligned(&heap, 1, 8), nullptr);
    // The small block's 56 bytes end at gArena + 184, so the free data starts at gArena + 192 and
    // the gap is 3904. The small block grows to 3960 bytes and p lands on gArena + 4096.
    void* p = heapAllocAligned(&heap, 64, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heapAddr(p) % 4096, 0u);
    expectHeapConsistent(heap);
}

TEST_F(HeapTest, BestFitPrefersSmallestThenNearestListHead) {
    void* big = heapAllocAligned(&heap, 248, 8);
    heapAllocAligned(&heap, 8, 8);
    void* first = heapAllocAligned(&heap, 120, 8);
    heapAllocAligned(&heap, 8, 8);
    void* second = heapAllocAligned(&heap, 120, 8);
    heapAllocAligned(&heap, 8, 8);
    heapFree(&heap, big);
    heapFree(&heap, first);
    heapFree(&heap, second);  // pushed last: head of the list
    // Both 120-byte holes fit a request of 100 equally well, so the one freed last wins. Once they
    // are gone, the 248 hole is still smaller than the tail.
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), second);
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), first);
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), big);
}

TEST_F(HeapTest, ExhaustionGivesNullAndChangesNothing) {
    std::vector<void*> blocks;
    while (void* p = heapAllocAligned(&heap, 60000, 8)) blocks.push_back(p);
    EXPECT_GT(blocks.size(), 10u);
    // Copies the whole struct, peaks and list head included, so a refused request may not change
    // even a statistic.
    SHeap copy = heap;
    EXPECT_EQ(heapAllocAligned(&heap, 60000, 8), nullptr);
    EXPECT_EQ(std::memcmp(&copy, &heap, sizeof heap), 0);
    for (void* p : blocks) heapFree(&heap, p);
    EXPECT_EQ(heap.totalBlocks, 2);
}

TEST_F(HeapTest, ReallocCopiesTheSmallerSizeAndKeepsOldBlockOnFailure) {
    unsigned char* p = static_cast<unsigned char*>(heapAllocAligned(&heap, 200, 8));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 200; ++i) p[i] = static_cast<unsigned char>(i);

    // Growing takes a new block, copies the contents and frees the old one; usedBlocks reaching 0
    // further down shows that no old block was left behind.
    unsigned char* q = static_cast<unsigned char*>(heapRealloc(&heap, p, 300));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);  // never resized in place
    for (int i = 0; i < 200; ++i) ASSERT_EQ(q[i], i);

    unsigned char* r = static_cast<unsigned char*>(heapRealloc(&heap, q, 10));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dataSizeOf(r), 56);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r[i], i);

    int used = heap.usedBytes;
    // 2 MB cannot fit in a 1 MB heap. On this null the caller still owns r and its bytes, and must
    // free it later.
    EXPECT_EQ(heapRealloc(&heap, r, 1 << 21), nullptr);
    EXPECT_EQ(heap.usedBytes, used);
    EXPECT_TRUE(isUsedBlock(r));
    EXPECT_EQ(r[9], 9);

    // Size 0 frees the block and gives null, so null alone does not tell a caller that the old
    // block survived.
    EXPECT_EQ(heapRealloc(&heap, r, 0), nullptr);
    EXPECT_EQ(heap.usedBlocks, 0);
    EXPECT_EQ(heapRealloc(&heap, nullptr, 0), nullptr);
    void* fresh = heapRealloc(&heap, nullptr, 20);
    ASSERT_NE(fresh, nullptr);
    heapFree(&heap, fresh);
}

TEST_F(HeapTest, FreeIgnoresNullForeignAndAlreadyFreeBlocks) {
    void* a = heapAllocAligned(&heap, 100, 8);
    void* b = heapAllocAligned(&heap, 100, 8);
    ASSERT_TRUE(a && b);
    SHeap before = heap;
    static unsigned char elsewhere[64];
    heapFree(&heap, nullptr);
    heapFree(&heap, elsewhere + 32);
    heapFree(&heap, static_cast<unsigned char*>(a) + 8);
    EXPECT_EQ(std::memcmp(&before, &heap, sizeof heap), 0);
    // b keeps a apart from the tail, so a's header stays in place with its used bit clear, which
    // is what the second free meets.
    heapFree(&heap, a);
    SHeap afterFree = heap;
    heapFree(&heap, a);  // a double free changes nothing
    EXPECT_EQ(std::memcmp(&afterFree, &heap, sizeof heap), 0);
    (void)elsewhere;
}

TEST_F(HeapTest, PeaksTrackTheHighestValues) {
    void* a = heapAllocAligned(&heap, 1000, 8);
    void* b = heapAllocAligned(&heap, 1000, 8);
    heapFree(&heap, a);
    heapFree(&heap, b);
    EXPECT_EQ(heap.peakUsedBytes, 2 * 1016);
    EXPECT_EQ(heap.peakUsedBlocks, 2);
    EXPECT_EQ(heap.peakTotalBlocks, 4);
    EXPECT_EQ(heap.usedBytes, 0);
}

// A seeded allocate/free mix checked against the slow best-fit walk at
// every allocation and against every invariant as it goes.
struct SSoakCase {
    unsigned seed;
    int steps;
    int allocPercent;
    bool fewSizes;  // a handful of sizes, so many free blocks share a size
    int largeMax;   // largest size of the occasional large request
    int heapBytes;
};

// Room for the soak cases whose requests reach past the exact size classes.
alignas(4096) unsigned char gSoakArena[16 << 20];

class HeapSoak : public ::testing::TestWithParam<SSoakCase> {};

TEST_P(HeapSoak, PicksTheBestFitKeepsTotalsAndNeverLeavesAdjacentFreeBlocks) {
    const SSoakCase& c = GetParam();
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, c.heapBytes, c.heapBytes > (1 << 20) ? gSoakArena : gArena), 1);
    // Splitting turns 8 bytes of free data into a header and merging turns them back, so used,
    // free and header bytes add up to the same total after any step.
    const long total = long(heap.usedBytes) + heap.freeBytes + heap.overheadBytes;
    std::mt19937 rng(c.seed);
    std::map<void*, std::pair<int, unsigned char>> live;  // size, fill byte
    const int alignments[] = {8, 8, 8, 32, 64, 128, 1024, 4096};
    const int fewSizes[] = {1, 40, 60, 100, 130, 250};
    for (int step = 0; step < c.steps; ++step) {
        bool allocate = live.empty() || int(rng() % 100) < c.allocPercent;
        if (allocate) {
            int size = c.fewSizes ? fewSizes[rng() % 6]
                                  : (rng() % 4 == 0 ? int(rng() % unsigned(c.largeMax)) + 1 : int(rng() % 300) + 1);
            // With few sizes the draw stops at the first four alignments, which act as 32. No gaps
            // then stretch blocks to other sizes, so equal free blocks stay common and the tie
            // rule is tested.
            int alignment = alignments[rng() % (c.fewSizes ? 4 : 8)];
            // Worked out before the call, since the allocation changes the free list this walk
            // reads. Null is compared too: the heap must refuse exactly when the walk finds
            // nothing.
            const void* expected = expectedFit(heap, size, alignment);
            void* p = heapAllocAligned(&heap, size, alignment);
            ASSERT_EQ(p, expected) << step;
            if (p) {
                ASSERT_EQ(heapAddr(p) % unsigned(alignment < 32 ? 32 : alignment), 0u);
                ASSERT_GE(dataSizeOf(p), size);
                unsigned char fill = static_cast<unsigned char>(rng());
                // Fills just the requested bytes. They are compared again before the block is
                // freed, so a header, link or other block written over them shows up.
                std::memset(p, fill, size_t(size));
                live[p] = {size, fill};
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const unsigned char* bytes = static_cast<const unsigned char*>(it->first);
            for (int i = 0; i < it->second.first; ++i) ASSERT_EQ(bytes[i], it->second.second) << step;
            heapFree(&heap, it->first);
            live.erase(it);
        }
        ASSERT_EQ(long(heap.usedBytes) + heap.freeBytes + heap.overheadBytes, total) << step;
        if (step % 97 == 0) {
            ASSERT_TRUE(checkHeap(heap)) << step;
        }
    }
    ASSERT_TRUE(checkHeap(heap));
    for (auto& entry : live) heapFree(&heap, entry.first);
    EXPECT_EQ(heap.totalBlocks, 2);
    EXPECT_EQ(heap.usedBytes, 0);
    EXPECT_TRUE(checkHeap(heap));
}

INSTANTIATE_TEST_SUITE_P(Mixes, HeapSoak,
                         ::testing::Values(SSoakCase{12345, 20000, 55, false, 20000, 1 << 20},
                                           SSoakCase{7, 20000, 60, true, 20000, 1 << 20},
                                           SSoakCase{99, 20000, 50, true, 20000, 1 << 20},
                                           SSoakCase{2026, 10000, 70, false, 20000, 1 << 20},
                                           // Many free blocks above the largest exact class.
                                           SSoakCase{31, 20000, 52, false, 400000, 16 << 20}));

TEST_F(HeapTest, OnlyTheDataAddressOfAUsedBlockIsAUsedBlock) {
    auto* a = static_cast<unsigned char*>(heapAllocAligned(&heap, 200, 8));
    auto* b = static_cast<unsigned char*>(heapAllocAligned(&heap, 8, 8));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(heapIsUsedBlock(&heap, a));
    EXPECT_TRUE(heapIsUsedBlock(&heap, b));
    // Zeroed so that the word in front of a + 32 has no used bit, whatever bytes the arena held
    // before.
    std::memset(a, 0, 200);
    heapFree(&heap, b);
    // 32 bytes in is aligned like a data address, but no header precedes it.
    for (const void* p : {static_cast<const void*>(b), static_cast<const void*>(a + 1),
                          static_cast<const void*>(a + 32), static_cast<const void*>(gArena),
                          static_cast<const void*>(nullptr)})
        EXPECT_FALSE(heapIsUsedBlock(&heap, p)) << p;
    heapFree(&heap, a);
}
