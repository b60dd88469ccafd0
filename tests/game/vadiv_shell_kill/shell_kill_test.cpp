// The game's shut-down after a start-up that never reached run, as the
// program brings it up (CGame::init on the demo disc, deterministic mode).
#include <gtest/gtest.h>

#include "game/vadiv/game.h"
#include "game/vadiv/startup_thread.h"
#include "tests/game/demo_startup.h"

namespace {

// A start-up that never reaches run (an automation exit ends the program
// first) must not leave the start-up thread polling into the shut-down.
class ShellStartupWithoutRun : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("art/ui/legalscreen.tex"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(ShellStartupWithoutRun, KillStopsTheStartupThreadThatRunNeverStopped)
{
    ASSERT_TRUE(loadThreadActive);
    const int passes = getStartupThreadPasses();
    stopGame();
    EXPECT_FALSE(loadThreadActive);
    EXPECT_EQ(nullptr, gWiiLoadingThread.load());
    EXPECT_EQ(passes + 1, getStartupThreadPasses());
}

}  // namespace
