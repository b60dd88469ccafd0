// Memory reports taken while the MEM1 heap is nearly full: the report, the
// level report file and the automation's report command all work, tell the
// free blocks as they are and leave the heap as they found it.
#include "tests/engine/game/autorun_fixture.h"

#include "engine/core/heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/autorun.h"
#include "engine/platform/rezuv.h"

#include <cstdio>
#include <string>
#include <vector>

namespace memreport_flow {

constexpr int kK = 1024;

class MemReportFlowTest : public DevFolderTest {
protected:
    void TearDown() override
    {
        for (void* block : blocks)
            ourFree(block);
        blocks.clear();
        DevFolderTest::TearDown();
    }
    void* take(int size)
    {
        void* block = ourMalloc(size);
        if (block)
            blocks.push_back(block);
        return block;
    }
    void giveBack(void* block)
    {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i] == block) {
                ourFree(block);
                blocks.erase(blocks.begin() + long(i));
                return;
            }
    }
    // Takes every byte of MEM1 that can still be allocated.
    void fillMem1()
    {
        for (int size = getLargestAvailableMemoryBlock(kK); size >= kK; size = getLargestAvailableMemoryBlock(kK))
            ASSERT_NE(take(size), nullptr);
        for (int size : {512, 256, 56})
            for (int i = 0; i < 1000000 && take(size); ++i) {
            }
    }
    struct SHeapState {
        int used, free, blocks;
        bool operator==(const SHeapState& o) const { return used == o.used && free == o.free && blocks == o.blocks; }
    };
    static SHeapState heapState() { return {gOurHeap.usedBytes, gOurHeap.freeBytes, gOurHeap.totalBlocks}; }
    std::string report(bool detailed)
    {
        COutStreamMemory out;
        game->getMemoryUsageReport(out, detailed);
        return std::string(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
    }
    // The sizes in K of the fragmentation report's lines, in order.
    static std::vector<int> listedBlocks(const std::string& text)
    {
        std::vector<int> sizes;
        size_t at = text.find("-- Size --   Address\n");
        if (at == std::string::npos)
            return sizes;
        at += 21;
        int size = 0;
        while (std::sscanf(text.c_str() + at, "%dK", &size) == 1) {
            sizes.push_back(size);
            at = text.find('\n', at) + 1;
        }
        return sizes;
    }

    std::vector<void*> blocks;
};

TEST_F(MemReportFlowTest, ReportsOfANearlyFullHeapListItsHolesAndLeaveItAsItWas)
{
    game->setLevelName("full");
    // Three holes of 200K, 100K and 40K between used blocks, nothing else
    // free.
    void* holes[3];
    const int holeSizes[3] = {200 * kK, 100 * kK, 40 * kK};
    for (int i = 0; i < 3; ++i) {
        holes[i] = take(holeSizes[i]);
        ASSERT_NE(holes[i], nullptr);
        ASSERT_NE(take(kK), nullptr);
    }
    fillMem1();
    EXPECT_EQ(getLargestAvailableMemoryBlock(kK), 0);
    for (void* hole : holes)
        giveBack(hole);
    const SHeapState before = heapState();

    const std::string detailed = report(true);
    EXPECT_EQ(heapState(), before);
    const std::vector<int> listed = listedBlocks(detailed);
    ASSERT_EQ(listed.size(), 3u) << detailed;
    EXPECT_NEAR(listed[0], 200, 1);
    EXPECT_NEAR(listed[1], 100, 1);
    EXPECT_NEAR(listed[2], 40, 1);
    const std::string summary = report(false);
    EXPECT_EQ(heapState(), before);
    float largest = 0.0f;
    const size_t at = summary.find("Largest available block: ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(summary.c_str() + at, "Largest available block: %fK", &largest), 1);
    EXPECT_NEAR(largest, 200.0f, 1.0f);

    // The level report file and the automation's report, with the heap as
    // full as this.
    ASSERT_TRUE(game->dumpMemoryReports("full"));
    EXPECT_EQ(heapState(), before);
    writeLines(kAutorunFilename, {"dumpMemoryReport(filename=auto_mem.txt)", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_ExitGame);
    const std::string file = readText("auto_mem.txt");
    EXPECT_EQ(listedBlocks(file.substr(file.find("-- Memory 1 Stats"))).size(), 3u);

    // Without a hole of 32K the report says so and lists nothing.
    for (int size : {100 * kK, 40 * kK, 200 * kK})
        ASSERT_NE(take(size), nullptr);
    fillMem1();
    const SHeapState full = heapState();
    const std::string empty = report(true);
    EXPECT_TRUE(listedBlocks(empty).empty()) << empty;
    EXPECT_NE(empty.find("Actual available memory (24MB budget): 0.0K\n"), std::string::npos) << empty;
    EXPECT_NE(report(false).find("Largest available block: 0.0K\n"), std::string::npos);
    EXPECT_TRUE(game->dumpMemoryReports(nullptr));
    EXPECT_EQ(heapState(), full);
    const std::string code = getPlatformCode(ePlatform_Wii);
    EXPECT_NE(readText(("level_mem_" + code + "_full.txt").c_str()).find("-- Misc ---"), std::string::npos);
}

}  // namespace memreport_flow
