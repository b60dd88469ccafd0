// What the game's shut-down gives back, as the program brings it up
// (CGame::init on the demo disc, deterministic mode): a start-up and
// shut-down pair in a process that already had one takes nothing more
// from the general heaps.
#include <gtest/gtest.h>

#include "engine/core/heap.h"
#include "game/vadiv/game.h"
#include "tests/game/demo_startup.h"

namespace shellheapstest {

struct SHeapUse {
    int mem1Blocks, mem2Blocks, mem1Bytes, mem2Bytes;
};

SHeapUse heapUse()
{
    return {gOurHeap.usedBlocks, gOurMem2Heap.usedBlocks, gOurHeap.usedBytes, gOurMem2Heap.usedBytes};
}

class ShellStartupAgain : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("art/ui/legalscreen.tex"); }
    static void TearDownTestSuite() { stopGame(); }
};

// The first pair makes what a process keeps for its life (the string pool,
// the class records' property lists, the sweep heap, the message table);
// the next pairs reuse it. A block that a start-up takes and its shut-down
// leaves behind shows here as one more used block per pair.
TEST_F(ShellStartupAgain, EachFurtherStartupAndShutdownLeavesTheHeapsAsTheFirstDid)
{
    stopGame();
    // Measured before any check: the test framework's own messages take
    // blocks from the same heaps.
    const int kPairs = 2;
    SHeapUse use[kPairs + 1];
    bool restarted[kPairs] = {};
    use[0] = heapUse();
    for (int pair = 0; pair < kPairs; ++pair) {
        startGame("art/ui/legalscreen.tex");
        restarted[pair] = started;
        stopGame();
        use[pair + 1] = heapUse();
    }
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE(testing::Message() << "pair " << pair + 2);
        ASSERT_TRUE(restarted[pair]);
        const SHeapUse& now = use[pair + 1];
        EXPECT_EQ(use[0].mem1Blocks, now.mem1Blocks);
        EXPECT_EQ(use[0].mem2Blocks, now.mem2Blocks);
        // Best fit may hand out a block a few bytes larger than the one it
        // replaces; anything kept would be far more.
        EXPECT_NEAR(use[0].mem1Bytes, now.mem1Bytes, 256);
        EXPECT_NEAR(use[0].mem2Bytes, now.mem2Bytes, 256);
    }
}

}  // namespace shellheapstest
