// The Flash kit stand-in's memory: the static allocator over the caller's
// blocks (first fit, counted, freed and merged, grown in place, refusing
// when full) and the kit objects that live in it while the kit runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_loader.h"

namespace {

TEST(GfxAllocTest, BlocksAreHandedOutCountedAndMergedWhenFreed)
{
    alignas(64) static unsigned char block1[4096];
    alignas(64) static unsigned char block2[1024];
    GSysAllocStatic alloc;
    alloc.AddMemSegment(block1, sizeof block1);
    alloc.AddMemSegment(nullptr, 100);  // ignored
    alloc.AddMemSegment(block2, 0);     // ignored
    alloc.AddMemSegment(block2, sizeof block2);
    EXPECT_EQ(2, alloc.GetSegmentCount());
    EXPECT_EQ(5120u, alloc.GetTotalSpace());
    EXPECT_EQ(0u, alloc.GetUsedSpace());

    void* a = alloc.Alloc(100, 16);
    void* b = alloc.Alloc(1, 64);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(alloc.Owns(a));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(b) % 64);
    EXPECT_EQ(112u + 16u, alloc.GetUsedSpace());  // rounded to 16 bytes
    // The first block is too full for 4000 bytes: the allocation fails
    // rather than spilling over two blocks.
    EXPECT_EQ(nullptr, alloc.Alloc(4000, 16));
    void* c = alloc.Alloc(1000, 16);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(alloc.Free(a, 100, 16));
    EXPECT_TRUE(alloc.Free(b, 1, 64));
    EXPECT_FALSE(alloc.Free(b, 1, 64));  // not twice
    int outside = 0;
    EXPECT_FALSE(alloc.Free(&outside, 4, 16));
    EXPECT_TRUE(alloc.Free(c, 1000, 16));
    EXPECT_EQ(0u, alloc.GetUsedSpace());
    // Freed neighbours merge: the whole first block is one piece again.
    void* whole = alloc.Alloc(4096, 16);
    EXPECT_EQ(static_cast<void*>(block1), whole);
    EXPECT_TRUE(alloc.Free(whole, 4096, 16));
    // Bad requests.
    EXPECT_EQ(nullptr, alloc.Alloc(0, 16));
    EXPECT_EQ(nullptr, alloc.Alloc(16, 24));
    EXPECT_EQ(nullptr, alloc.Alloc(16, 128));
    EXPECT_EQ(nullptr, alloc.Alloc(SIZE_MAX, 16));
}

TEST(GfxAllocTest, ReallocInPlaceGrowsIntoFreeSpaceAndShrinks)
{
    alignas(16) static unsigned char block[1024];
    GSysAllocStatic alloc;
    alloc.AddMemSegment(block, sizeof block);
    void* a = alloc.Alloc(64, 16);
    void* b = alloc.Alloc(64, 16);
    EXPECT_FALSE(alloc.ReallocInPlace(a, 64, 128, 16));  // b is in the way
    EXPECT_TRUE(alloc.ReallocInPlace(b, 64, 512, 16));
    EXPECT_EQ(576u, alloc.GetUsedSpace());
    EXPECT_FALSE(alloc.ReallocInPlace(b, 512, 2048, 16));
    EXPECT_TRUE(alloc.ReallocInPlace(b, 512, 32, 16));
    EXPECT_EQ(96u, alloc.GetUsedSpace());
    // The shrunk tail is free again.
    EXPECT_NE(nullptr, alloc.Alloc(900, 16));
}

TEST(GfxAllocTest, TheAllocatorRefusesWhenItsBlocksAreFull)
{
    alignas(16) static unsigned char block[256];
    GSysAllocStatic alloc;
    alloc.AddMemSegment(block, sizeof block);
    std::vector<void*> taken;
    while (void* p = alloc.Alloc(32, 16))
        taken.push_back(p);
    EXPECT_EQ(8u, taken.size());
    EXPECT_EQ(256u, alloc.GetUsedSpace());
    EXPECT_EQ(nullptr, alloc.Alloc(1, 16));
}

TEST(GfxAllocTest, KitObjectsLiveInTheBlocksWhileTheKitRuns)
{
    alignas(16) static unsigned char block[8192];
    GSysAllocStatic alloc;
    alloc.AddMemSegment(block, sizeof block);
    GMemoryHeap* before = GMemory::GetGlobalHeap();
    EXPECT_EQ(nullptr, before);
    GFxFontMap* hostMap = new GFxFontMap;  // before the kit: host memory
    EXPECT_FALSE(alloc.Owns(hostMap));

    GSystem::Init(GMemoryHeapDesc{}, &alloc);
    ASSERT_NE(nullptr, GMemory::GetGlobalHeap());
    GFxFontMap* kitMap = new GFxFontMap;
    EXPECT_TRUE(alloc.Owns(kitMap));
    EXPECT_GT(alloc.GetUsedSpace(), sizeof(GFxFontMap));
    EXPECT_EQ(1, GMemory::GetGlobalHeap()->DumpMemoryLeaks());
    hostMap->Release();  // host memory goes back to the host
    kitMap->Release();
    EXPECT_EQ(0u, alloc.GetUsedSpace());
    EXPECT_EQ(0, GMemory::GetGlobalHeap()->DumpMemoryLeaks());
    // Full blocks: GMemory hands back null (the game's wrapper makes it fatal).
    EXPECT_EQ(nullptr, GMemory::Alloc(100000));
    GMemory::GetGlobalHeap()->ReleaseCachedMem();
    EXPECT_EQ(1, GMemory::GetGlobalHeap()->GetReleaseCount());
    GSystem::Destroy();
    EXPECT_EQ(nullptr, GMemory::GetGlobalHeap());
}

}  // namespace
