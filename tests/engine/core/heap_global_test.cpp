// The general MEM1/MEM2 heaps: placement, routing of frees, global new and
// delete, the lock under concurrent use, and the diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/heap.h"
#include "engine/file/qmstream.h"
#include "tests/engine/core/heap_walk.h"

namespace {

// Checks the two process-wide engine heaps through their allocation functions, global new and
// delete, and the diagnostic dumps. MEM1 serves ourMalloc and the standard library hooks, MEM2
// serves ourMalloc2 and global new, and ourFree accepts blocks of either. Because the tests share
// these heaps, usage is compared with figures read just before and not with fixed totals. Where
// exact block sizes matter, a private heap over a static buffer is used, and CStringSink captures
// the printed text.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Collects everything written into a string.
class CStringSink : public COutStream {
public:
    int putChar(unsigned char c) override {
        text += static_cast<char>(c);
        return 0;
    }
    int write(const void* data, int count) override {
        // The count is passed along, so the data need not end in a zero byte.
        text.append(static_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }
    std::string text;
};

// Ties the lock to a scope, so leaving early, as a failed ASSERT does, still releases it.
struct SHeapLockHold {
    SHeapLockHold() { lockOurHeap(); }
    ~SHeapLockHold() { unlockOurHeap(); }
};

}  // namespace

TEST(HeapGlobal, EngineAllocationsAndNewLieBelow4GB) {
    void* m1 = ourMalloc(100);
    void* m2 = ourMalloc2(100);
    int* object = new int(7);
    char* array = new char[5000];
    ASSERT_TRUE(m1 && m2 && object && array);
    // The casts give the list a single element type, without which it could not be deduced.
    for (const void* p : {m1, m2, static_cast<void*>(object), static_cast<void*>(array)}) {
        EXPECT_LT(addr(p), std::uintptr_t(1) << 32);
        EXPECT_EQ(addr(p) % 32, 0u);
    }
    EXPECT_TRUE(heapContains(&gOurHeap, m1));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, m2));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, object));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, array));
    // MEM2 addresses carry bit 28, MEM1 addresses do not.
    EXPECT_EQ(addr(m1) & 0x10000000u, 0u);
    EXPECT_NE(addr(m2) & 0x10000000u, 0u);
    EXPECT_GE(mem2Size, 60 << 20);
    delete[] array;
    delete object;
    ourFree(m2);
    ourFree(m1);
}

TEST(HeapGlobal, OurFreeRoutesByAddress) {
    void* m1 = ourMalloc(300);
    void* m2 = ourMalloc2(300);
    ASSERT_TRUE(m1 && m2);
    EXPECT_TRUE(isUsedBlock(m1));
    EXPECT_TRUE(isUsedBlock(m2));
    // The general ourFree is used on purpose here, not ourFree2.
    ourFree(m2);  // a MEM2 address goes back to MEM2
    EXPECT_FALSE(isUsedBlock(m2));
    ourFree(m1);
    EXPECT_FALSE(isUsedBlock(m1));
    void* again = ourMalloc2(300);
    ASSERT_NE(again, nullptr);
    ourFree2(again);
    EXPECT_FALSE(isUsedBlock(again));
    ourFree(nullptr);
    ourFree2(nullptr);
}

TEST(HeapGlobal, AlignedEntriesTakeAlignmentFirst) {
    void* a = ourMemAlign(4096, 100);
    void* b = ourMemAlign2(256, 5000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(addr(a) % 4096, 0u);
    EXPECT_EQ(addr(b) % 256, 0u);
    EXPECT_TRUE(heapContains(&gOurHeap, a));
    EXPECT_TRUE(heapContains(&gOurMem2Heap, b));
    ourFree(a);
    ourFree(b);
}

TEST(HeapGlobal, ReallocEntriesStayInTheirHeaps) {
    char* p = static_cast<char*>(ourRealloc2(nullptr, 10));
    ASSERT_NE(p, nullptr);
    // Nine letters and the terminator fill the 10 bytes exactly.
    std::strcpy(p, "abcdefghi");
    p = static_cast<char*>(ourRealloc2(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcdefghi");
    EXPECT_TRUE(heapContains(&gOurMem2Heap, p));
    // A size of 0 answers null, and p must not be used after it.
    EXPECT_EQ(ourRealloc2(p, 0), nullptr);

    char* q = static_cast<char*>(ourRealloc(nullptr, 10));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(heapContains(&gOurHeap, q));
    ourFree(q);
}

TEST(HeapGlobal, NewGivesNullWhenMem2IsExhausted) {
    int before = gOurMem2Heap.usedBytes;
    // Plain new answers null here and does not throw, so callers have to test its result.
    EXPECT_EQ(::operator new(std::size_t(mem2Size) + 1), nullptr);
    // The low 32 bits of this size are all zero: cut to 32 bits it would look like a request for 0
    // bytes, which new does satisfy.
    EXPECT_EQ(::operator new[](std::size_t(1) << 40), nullptr);
    EXPECT_EQ(::operator new(std::size_t(mem2Size) + 1, std::nothrow), nullptr);
    EXPECT_EQ(gOurMem2Heap.usedBytes, before);
    ::operator delete(nullptr);
}

TEST(HeapGlobal, NewOfZeroBytesGivesDistinctBlocks) {
    void* a = ::operator new(0);
    void* b = ::operator new[](0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // New therefore cannot hand a size of 0 straight on to ourMalloc2.
    EXPECT_EQ(ourMalloc2(0), nullptr);  // the engine entry itself refuses 0
    ::operator delete(a);
    ::operator delete[](b);
}

TEST(HeapGlobal, HeapTakingItsOwnMemoryFailsWhenTheOsHeapIsSpent) {
    // The current OS heap gave all it had to the MEM1 heap.
    ourMalloc(1);
    SHeap heap;
    // With null as its memory the heap has to obtain its own 4096 bytes, and initHeap reports the
    // failure as 0.
    EXPECT_EQ(initHeap(&heap, 4096, nullptr), 0);
    // Even after the failed init the heap must be in a state where a request simply answers null.
    EXPECT_EQ(heapAllocAligned(&heap, 1, 8), nullptr);
}

TEST(HeapGlobal, OverAlignedNewIsHonoured) {
    struct alignas(256) SWide {
        char bytes[300];
    };
    // An alignment of 256 is above what ordinary new promises, so since C++17 this expression and
    // the delete below use the overloads that take an alignment.
    SWide* w = new SWide;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(addr(w) % 256, 0u);
    EXPECT_TRUE(heapContains(&gOurMem2Heap, w));
    delete w;
}

TEST(HeapGlobal, StandardLibraryHooksUseMem1) {
    void* p = __sys_alloc(20000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(heapContains(&gOurHeap, p));
    __sys_free(p);
    EXPECT_FALSE(isUsedBlock(p));
}

TEST(HeapGlobal, ConcurrentUseUnderTheLockKeepsBothHeapsConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> mine;
            // A seed per thread gives each its own repeatable sequence of sizes and choices.
            unsigned seed = 77u + unsigned(t);
            for (int i = 0; i < 4000; ++i) {
                seed = seed * 1103515245u + 12345u;
                // About two steps in three allocate while fewer than 50 blocks are held; at 50 the
                // thread frees its newest block instead.
                if (mine.size() < 50 && (seed >> 16) % 3 != 0) {
                    int size = int((seed >> 8) % 2000) + 1;
                    // The lowest bit picks the heap, and sizes run from 1 to 2000. The vector does
                    // not record which heap was used, as ourFree finds out from the address.
                    void* p = (seed & 1) ? ourMalloc2(size) : ourMalloc(size);
                    if (p) mine.push_back(p);
                } else if (!mine.empty()) {
                    ourFree(mine.back());
                    mine.pop_back();
                }
            }
            for (void* p : mine) ourFree(p);
        });
    }
    for (std::thread& t : threads) t.join();
    // checkHeap walks the heaps' blocks, so the lock is held until both walks are done.
    SHeapLockHold hold;
    EXPECT_TRUE(checkHeap(gOurHeap));
    EXPECT_TRUE(checkHeap(gOurMem2Heap));
}

TEST(HeapGlobal, LargestBlockSearchIsWithinOneKilobyte) {
    struct Case {
        int (*largest)(int);
        void* (*alloc)(int);
        void (*release)(void*);
    } cases[] = {
        {getLargestAvailableMemoryBlock, ourMalloc, ourFree},
        {getLargestAvailableMemoryBlockOnMem2, ourMalloc2, ourFree2},
    };
    for (const Case& c : cases) {
        int size = c.largest(0);
        ASSERT_GT(size, 1 << 20);
        EXPECT_EQ(size % 1024, 0);
        // Brackets the answer: a block of the reported size can be had, while one 1024 bytes
        // larger cannot.
        void* p = c.alloc(size);
        ASSERT_NE(p, nullptr);
        c.release(p);
        EXPECT_EQ(c.alloc(size + 1024), nullptr);
    }
    // Starting from 0x30000000 bytes (768 MB), more than the heap can supply, the search answers
    // 0.
    EXPECT_EQ(getLargestAvailableMemoryBlock(0x30000000), 0);
}

TEST(HeapDump, FlagsChooseUsedAndFreeBlocksInAddressOrder) {
    alignas(128) static unsigned char memory[16384];
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, sizeof memory, memory), 1);
    void* a = heapAllocAligned(&heap, 100, 8);
    void* b = heapAllocAligned(&heap, 200, 8);
    void* c = heapAllocAligned(&heap, 50, 8);
    heapFree(&heap, b);
    char expected[256];

    CStringSink none;
    // Flag 1 selects neither kind of block, so nothing is written.
    dumpHeapStats(&heap, 1, &none);
    EXPECT_EQ(none.text, "");

    CStringSink all;
    // 6 combines 2 for used blocks with 4 for free ones.
    dumpHeapStats(&heap, 6, &all);
    std::string want;
    // The dump shows the usable size of a block, not the request. With 8 bytes of header and
    // rounding to 32, 100 becomes 128 and shows 120, 200 becomes 224 and shows 216, and 50 becomes
    // 64 and shows 56.
    std::snprintf(expected, sizeof expected, "%p: USED%9d bytes\n", a, 120);
    want += expected;
    std::snprintf(expected, sizeof expected, "%p: FREE%9d bytes\n", b, 216);
    want += expected;
    std::snprintf(expected, sizeof expected, "%p: USED%9d bytes\n", c, 56);
    want += expected;
    // c takes 64 bytes with a header, so the last free block's address is c + 64. Its size is all
    // free bytes less the 216 of the hole left by b.
    std::snprintf(expected, sizeof expected, "%p: FREE%9d bytes\n",
                  static_cast<unsigned char*>(c) + 64, heap.freeBytes - 216);
    want += expected;
    EXPECT_EQ(all.text, want);

    CStringSink used;
    dumpHeapStats(&heap, 2, &used);
    EXPECT_EQ(std::count(used.text.begin(), used.text.end(), '\n'), 2);
    EXPECT_EQ(used.text.find("FREE"), std::string::npos);
    dumpHeapStats(&heap, 6, nullptr);
}

TEST(HeapDump, FragmentationReportListsLargestBlocksAndLeavesHeapAsItWas) {
    // Fragment MEM1 a little so there are several large free blocks.
    void* a = ourMalloc(3 << 20);
    // The small blocks stay allocated so that the 3 MB and 2 MB holes cannot merge once a and b
    // are freed.
    void* sep1 = ourMalloc(100);
    void* b = ourMalloc(2 << 20);
    void* sep2 = ourMalloc(100);
    ASSERT_TRUE(a && sep1 && b && sep2);
    ourFree(a);
    ourFree(b);
    // Read after the frees, so any difference later comes from the report alone.
    int used = gOurHeap.usedBytes;
    int blocks = gOurHeap.totalBlocks;

    CStringSink out;
    dumpMemoryFragmentationReport(out, 1 << 20);
    EXPECT_EQ(gOurHeap.usedBytes, used);
    EXPECT_EQ(gOurHeap.totalBlocks, blocks);
    const std::string head = "Largest available memory blocks:\n\n-- Size --   Address\n";
    const std::string tail = "----------   --------\n";
    ASSERT_EQ(out.text.compare(0, head.size(), head), 0);
    // Without this check the subtractions of unsigned sizes below could wrap around on short
    // output.
    ASSERT_GE(out.text.size(), head.size() + tail.size());
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail);
    // One line per block, sizes in KB from the largest down.
    std::string body = out.text.substr(head.size(), out.text.size() - head.size() - tail.size());
    std::vector<int> sizes;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        // Has to stop the test: npos + 1 wraps to 0, and the loop would start over without end.
        ASSERT_NE(end, std::string::npos);
        sizes.push_back(std::atoi(body.c_str() + pos));
        // The number fills the first nine columns; atoi skips its leading blanks and stops at the
        // K.
        EXPECT_EQ(body[pos + 9], 'K');
        pos = end + 1;
    }
    ASSERT_GE(sizes.size(), 3u);
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i - 1], sizes[i]);
    // The first line is a still larger free block of MEM1, so the two holes made above come second
    // and third.
    EXPECT_EQ(sizes[1], 3 * 1024);
    EXPECT_EQ(sizes[2], 2 * 1024);
    ourFree(sep1);
    ourFree(sep2);

    CStringSink empty;
    // No block reaches this minimum, just under 2 GB, so only the heading and the closing line
    // remain.
    dumpMemoryFragmentationReport(empty, 0x7FFFFC00);
    EXPECT_EQ(empty.text, head + tail);
}
