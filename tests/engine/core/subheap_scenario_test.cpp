// Sub-heaps and scratch memory used over many frames: a streaming heap that
// loads and drops rooms and compacts when a load does not fit, a remote heap
// whose record table runs dry mid-run, and scratch pushes across frames and
// a second start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/core/garbage_heap.h"
#include "engine/core/remote_heap.h"
#include "engine/core/scratch.h"

namespace subheap_scenario {

// A room's geometry in the streaming heap: its owner keeps the address,
// which the compaction callback updates.
struct SRoom {
    unsigned long address = 0;
    int size = 0;
    unsigned char stamp = 0;
};

std::vector<SRoom> gRooms;
int gMoves = 0;

void moveRoom(unsigned long newAddress, unsigned long oldAddress)
{
    ++gMoves;
    for (SRoom& room : gRooms)
        if (room.address == oldAddress) {
            room.address = newAddress;
            return;
        }
    ADD_FAILURE() << "moved a block no room owns";
}

bool roomIntact(const SRoom& room)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(room.address);
    for (int i = 0; i < room.size; ++i)
        if (bytes[i] != (unsigned char)(room.stamp + i))
            return false;
    return true;
}

}  // namespace subheap_scenario

using namespace subheap_scenario;

// Rooms stream in and out for many frames; a load that does not fit
// compacts the heap and tries once more, like the level streamer. Every
// live room keeps its bytes and its owner's address, and the heap's free
// bytes always match what the rooms leave.
TEST(SubHeapScenario, StreamingHeapCompactsWithoutLosingRooms)
{
    const int heapSize = 64 * 1024;
    std::vector<unsigned char> memory(heapSize + 32);
    const unsigned long base = (reinterpret_cast<unsigned long>(memory.data()) + 31) & ~31ul;
    CGarbageHeap heap;
    heap.init(base, heapSize, 32, 40, 0);
    gRooms.clear();
    gMoves = 0;
    std::mt19937 rng(7);
    int compactions = 0, refused = 0;

    for (int frame = 0; frame < 4000; ++frame) {
        if (gRooms.empty() || rng() % 100 < 55) {
            SRoom room;
            room.size = 100 + int(rng() % 6000);
            room.stamp = (unsigned char)rng();
            room.address = heap.allocMemory(room.size);
            if (!room.address) {
                heap.garbageCollect(moveRoom);
                ++compactions;
                room.address = heap.allocMemory(room.size);
            }
            if (!room.address) {
                ++refused;
                const int rounded = (room.size + 31) & ~31;
                // After compaction the free space is one block at the end
                // (or the table was full).
                ASSERT_TRUE(heap.totalFreeBytes() < rounded || heap.count == heap.maxBlocks) << frame;
                continue;
            }
            ASSERT_EQ(0u, room.address % 32);
            unsigned char* bytes = reinterpret_cast<unsigned char*>(room.address);
            for (int i = 0; i < room.size; ++i)
                bytes[i] = (unsigned char)(room.stamp + i);
            gRooms.push_back(room);
        } else {
            const size_t which = rng() % gRooms.size();
            ASSERT_TRUE(roomIntact(gRooms[which])) << frame;
            heap.freeMemory(gRooms[which].address);
            gRooms.erase(gRooms.begin() + long(which));
        }
        int used = 0;
        for (const SRoom& room : gRooms)
            used += (room.size + 31) & ~31;
        ASSERT_EQ(heapSize - used, heap.totalFreeBytes()) << frame;
        if (frame % 97 == 0) {
            for (const SRoom& room : gRooms) {
                ASSERT_TRUE(roomIntact(room)) << frame;
            }
        }
    }
    EXPECT_GT(compactions, 10);
    EXPECT_GT(gMoves, 0);
    EXPECT_GT(refused, 0);

    // Dropping every room leaves one free block covering the heap.
    for (const SRoom& room : gRooms) {
        ASSERT_TRUE(roomIntact(room));
        heap.freeMemory(room.address);
    }
    gRooms.clear();
    EXPECT_EQ(1, heap.count);
    EXPECT_EQ(heapSize, heap.totalFreeBytes());
    EXPECT_EQ(base + heapSize, heap.allocMemory(heapSize) + heapSize);
    heap.kill();
}

// A remote heap with a small record table: allocations that need a split
// fail once the spare records are gone, without disturbing the heap; frees
// give records back and the heap carries on. A re-init on the live heap
// starts afresh.
TEST(SubHeapScenario, RemoteHeapRunsOutOfRecordsAndRecovers)
{
    const unsigned long base = 0x10000000ul;  // never touched
    const int size = 1 << 16;
    CRemoteHeap heap;
    heap.init(base, size, 16, 12);
    std::mt19937 rng(11);
    std::map<unsigned long, int> live;
    int splitFailures = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 100 < 60) {
            const int request = 1 + int(rng() % 3000);
            const int usedBefore = heap.usedBytes, spareBefore = heap.spareRecordCount;
            const int freeBlocksBefore = heap.freeBlocks;
            const unsigned long p = heap.allocMemory(request);
            if (!p) {
                if (heap.spareRecordCount == 0 && request <= heap.freeBytes)
                    ++splitFailures;
                ASSERT_EQ(usedBefore, heap.usedBytes);
                ASSERT_EQ(spareBefore, heap.spareRecordCount);
                ASSERT_EQ(freeBlocksBefore, heap.freeBlocks);
                continue;
            }
            const int rounded = (request + 15) & ~15;
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + unsigned(rounded), next->first);
            }
            if (next != live.begin()) {
                ASSERT_LE(std::prev(next)->first + unsigned(std::prev(next)->second), p);
            }
            live[p] = rounded;
        } else {
            auto it = live.begin();
            std::advance(it, long(rng() % live.size()));
            heap.freeMemory(it->first);
            live.erase(it);
        }
        ASSERT_EQ(int(live.size()), heap.usedBlocks);
        ASSERT_EQ(size, heap.usedBytes + heap.freeBytes);
        ASSERT_EQ(heap.recordCount - 1, heap.usedBlocks + heap.freeBlocks + heap.spareRecordCount) << step;
        if (step % 53 == 0) {
            ASSERT_TRUE(heap.validate()) << step;
        }
    }
    EXPECT_GT(splitFailures, 0);

    heap.init(base, size, 16, 12);
    EXPECT_EQ(0, heap.usedBlocks);
    EXPECT_EQ(1, heap.freeBlocks);
    EXPECT_EQ(11, heap.spareRecordCount);
    EXPECT_EQ(base, heap.allocMemory(size));
    EXPECT_TRUE(heap.validate());
    heap.kill();
}

namespace subheap_scenario {

struct SQuery {
    int hits = 0;
    char results[200];
    void setDefaults() { hits = 0; }
};

// A collision query as game code makes one: pushed, guarded, with an early
// return on some paths.
int runQuery(int depth, int earlyOut)
{
    SQuery* query = static_cast<SQuery*>(pushScratchMemory(sizeof(SQuery)));
    CScratchLocalCleanupHelper<SQuery> guard(query, __FILE__, __LINE__);
    std::memset(query->results, depth, sizeof query->results);
    query->hits = depth;
    if (depth == earlyOut)
        return query->hits;
    void* work = pushScratchMemory(1000 + depth);
    std::memset(work, 0xAB, size_t(1000 + depth));
    int inner = depth > 0 ? runQuery(depth - 1, earlyOut) : 0;
    popScratchMemory(1000 + depth);
    return inner + query->hits;
}

}  // namespace subheap_scenario

// Frames of nested queries with early returns leave the stack empty between
// frames, and the stack works again after a shut-down and a new start-up.
TEST(SubHeapScenario, ScratchIsEmptyBetweenFramesAndAfterRestart)
{
    for (int run = 0; run < 2; ++run) {
        initScratchMemory();
        ASSERT_NE(nullptr, gScratchMemory);
        for (int frame = 0; frame < 200; ++frame) {
            const int depth = frame % 30;
            const int earlyOut = frame % 7 == 0 ? depth / 2 : -1;
            int expected = 0;
            for (int d = depth; d >= 0 && d != earlyOut; --d)
                expected += d;
            if (earlyOut >= 0)
                expected += earlyOut;
            EXPECT_EQ(expected, runQuery(depth, earlyOut)) << frame;
            ASSERT_EQ(gScratchMemory, gScratchMemoryStackPtr) << frame;
        }
        // The deepest frame fits the 64 KB stack.
        EXPECT_EQ(0u, reinterpret_cast<unsigned long>(pushScratchMemory(kScratchMemorySize - 16)) % 16);
        popScratchMemory(kScratchMemorySize - 16);
        killScratchMemory();
        EXPECT_EQ(nullptr, gScratchMemory);
        EXPECT_EQ(nullptr, gScratchMemoryStackPtr);
    }
}
