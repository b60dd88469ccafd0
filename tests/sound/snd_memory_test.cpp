// SND::MemoryMgr and its TLSF allocator.
#include "sound/snd_memory.h"
#include "sound/sound_engine.h"
#include "sound/tlsf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// Exercises the sound memory manager through its pool IDs and the TLSF allocator through its own
// calls. The fixture brings up the heap and then the manager for each test, and takes them down in
// reverse order. Its tests cover pool creation limits, usage counts in a variable-size pool and
// the queue order of a fixed-block pool. The TLSF tests need no fixture, since they hand the
// allocator a buffer of their own.
class SndMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndInitHeap();
        // Ten is the pool limit: the tests below get IDs 0 to 9 and are refused an eleventh.
        SndMemSettings settings = {10};
        ASSERT_EQ(SND::MemoryMgr::Init(&settings), SND_Success);
    }
    void TearDown() override
    {
        SND::MemoryMgr::Term();
        sndKillHeap();
    }
};

TEST_F(SndMemoryTest, PoolsThatCannotBeMadeAnswerMinusOne)
{
    using namespace SND::MemoryMgr;
    EXPECT_EQ(CreatePool(nullptr, 4096, 64, SndMemAttr_Caller, 0), -1);  // no memory given
    EXPECT_EQ(CreatePool(nullptr, 4096, 64, 3, 0), -1);                  // invalid kind
    // 90 usable bytes: less than TLSF's own 3,180.
    EXPECT_EQ(CreatePool(nullptr, 100, 30, 1, 0), -1);
    EXPECT_EQ(GetNumPools(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(CreatePool(nullptr, 8192, 64, 1, 0), i);
    EXPECT_EQ(CreatePool(nullptr, 8192, 64, 1, 0), -1);  // the eleventh
    // With ten records the valid IDs end at 9, so 10 is the first one out of range.
    EXPECT_EQ(DestroyPool(10), SND_InvalidPoolId);
    EXPECT_EQ(DestroyPool(-1), SND_InvalidPoolId);
    EXPECT_EQ(DestroyPool(4), SND_Success);
    EXPECT_EQ(DestroyPool(4), SND_InvalidPoolId);
    EXPECT_EQ(CreatePool(nullptr, 8192, 64, 1, 0), 4);  // the freed record again
    EXPECT_EQ(SND::MemoryMgr::Init(nullptr), SND_Fail);
}

TEST_F(SndMemoryTest, VariablePoolCountsWhatIsInUse)
{
    using namespace SND::MemoryMgr;
    SndMemPoolId pool = CreatePool(nullptr, 0x10000, 64, 1, 32);
    ASSERT_GE(pool, 0);
    PoolMemInfo before;
    GetPoolMemoryUsed(pool, before);
    // The allocator's own structure comes out of the pool's memory: 65,536 - 3,180 leaves 62,356
    // bytes.
    EXPECT_EQ(before.uReserved, 0x10000u - tlsf_overhead());
    EXPECT_EQ(before.uUsed, 0u);
    EXPECT_EQ(Malloc(pool, 0), nullptr);
    EXPECT_EQ(Free(pool, nullptr), SND_Success);
    void* block = Malloc(pool, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(uintptr_t(block) % 32, 0u);  // the pool's alignment
    void* wide = Malign(pool, 10, 256);
    EXPECT_EQ(uintptr_t(wide) % 256, 0u);
    PoolMemInfo during;
    GetPoolMemoryUsed(pool, during);
    // Block sizes are read back because they may exceed the 100 and 10 bytes asked for; the count
    // also includes 16 bytes beyond the two blocks.
    EXPECT_EQ(during.uUsed, uint32_t(tlsf_block_size(block) + tlsf_block_size(wide) + 16));
    Free(pool, block);
    Falign(pool, wide);
    PoolMemInfo after;
    GetPoolMemoryUsed(pool, after);
    EXPECT_EQ(after.uUsed, before.uUsed);
    EXPECT_EQ(Malloc(pool, 0x20000), nullptr);  // larger than the pool
    EXPECT_EQ(GetPoolAttributes(pool), 1u);
}

TEST_F(SndMemoryTest, FixedPoolHandsOutEqualBlocksInOrder)
{
    using namespace SND::MemoryMgr;
    // 4,196 bytes hold four blocks of 1,024; the 100 left over cannot make a fifth.
    SndMemPoolId pool = CreatePool(nullptr, 4 * 1024 + 100, 1024, SndMemAttr_MEM2 | SndMemAttr_FixedSizeBlocks, 32);
    ASSERT_GE(pool, 0);
    std::vector<void*> blocks;
    while (void* b = GetBlock(pool))
        blocks.push_back(b);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(uintptr_t(blocks[0]) % 32, 0u);
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 1024);
    PoolMemInfo info;
    GetPoolMemoryUsed(pool, info);
    EXPECT_EQ(info.uUsed, 4096u);
    // Block 2 goes back before block 0, so address order or last-in-first-out reuse would both
    // return block 0 first and fail below.
    ReleaseBlock(pool, blocks[2]);
    ReleaseBlock(pool, blocks[0]);
    EXPECT_EQ(GetBlock(pool), blocks[2]);  // released blocks queue at the end
    EXPECT_EQ(GetBlock(pool), blocks[0]);
    EXPECT_EQ(GetBlock(pool), nullptr);
}

// Random allocations, aligned allocations and frees against a model of what
// is live: no two live blocks overlap, each keeps its contents, alignment
// holds, the allocator's own structure stays consistent, and after freeing
// everything the whole pool can be had again.
TEST(Tlsf, StressAgainstAReferenceModel)
{
    const size_t kBytes = 1 << 20;
    std::vector<uint8_t> memory(kBytes + 64);
    tlsf_t t = tlsf_create(memory.data(), kBytes);
    ASSERT_NE(t, nullptr);
    // 786,432 bytes, so large that fragmented free memory could not supply it at the end.
    const size_t kBig = kBytes * 3 / 4;
    void* whole = tlsf_malloc(t, kBig);
    ASSERT_NE(whole, nullptr);
    tlsf_free(t, whole);
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(1234);
    struct SLive {
        size_t size;
        uint8_t fill;
    };
    // Ordered by address, so a new block need only be compared with its two neighbours to rule out
    // overlap.
    std::map<uint8_t*, SLive> live;
    size_t failures = 0;
    for (int step = 0; step < 60000; ++step) {
        // 55 allocations to 45 frees gain about 10 blocks per 100 steps. At roughly 2,600 bytes on
        // average, about 400 blocks fill the pool, well within the 60,000 steps.
        if (live.empty() || rng() % 100 < 55) {
            size_t size = rng() % 4 == 0 ? rng() % 20000 + 1 : rng() % 300 + 1;
            // Alignments run from 8 to 512 (8 << 6); 0 selects the plain allocation.
            size_t align = rng() % 3 == 0 ? size_t(8) << (rng() % 7) : 0;
            uint8_t* p = static_cast<uint8_t*>(align ? tlsf_memalign(t, align, size) : tlsf_malloc(t, size));
            if (!p) {
                ++failures;
                continue;
            }
            ASSERT_GE(tlsf_block_size(p), size);
            ASSERT_EQ(uintptr_t(p) % (align ? align : 8), 0u);
            ASSERT_GE(p, memory.data() + tlsf_overhead());
            ASSERT_LE(p + size, memory.data() + kBytes);
            // First live block at or after p. If p were already live, this would be that same
            // block and the next check would fail, as size is at least 1.
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + size, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, p);
            }
            uint8_t fill = uint8_t(rng());
            memset(p, fill, size);
            live[p] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            // Checked just before the free, so a write into this block at any time since its
            // allocation shows up here.
            for (size_t i = 0; i < it->second.size; ++i)
                ASSERT_EQ(it->first[i], it->second.fill);
            tlsf_free(t, it->first);
            live.erase(it);
        }
        if (step % 997 == 0) {
            ASSERT_TRUE(tlsf_check(t)) << step;
        }
    }
    EXPECT_GT(failures, 0u);  // the pool did fill up at times
    for (auto& entry : live)
        tlsf_free(t, entry.first);
    ASSERT_TRUE(tlsf_check(t));
    // Getting the same address as at the start shows the free space is joined again from the front
    // of the pool.
    EXPECT_EQ(tlsf_malloc(t, kBig), whole);  // merged back into one block
}

TEST(Tlsf, RefusesMemoryTooSmallOrTooLarge)
{
    // Only 16 bytes remain beyond the 3,180 of overhead, too few for a pool.
    uint8_t small[3180 + 16];
    EXPECT_EQ(tlsf_create(small, sizeof small), nullptr);
    EXPECT_EQ(tlsf_create(nullptr, 1 << 20), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(tlsf_overhead(), 3180u);
}

}  // namespace
