// A run that the player ends from the menus ("quit the program"), shut
// down, and a second start-up in the same process: the quit belonged to the
// first run. The second start-up loads, prepares and plays the song level
// as the first did, and its level loop runs until its own exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/game/heroes.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/quitflag.h"
#include "game/vadiv/game.h"
#include "tests/game/demo_startup.h"

namespace {

class QuitThenStartAgain : public DemoDiscStartup {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat((std::string(VADIV_DEMO_DISC) + "/WIISET.POD").c_str(), &st) != 0)
            GTEST_SKIP() << "the demo disc is not built";
    }
    void TearDown() override
    {
        stopGame();
        gQuitFlag = 0;
    }
};

TEST_F(QuitThenStartAgain, TheSecondStartUpPlaysASongAfterTheFirstRunQuit)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start-up" : "second start-up");
        startGame("sets/demo.bst");
        ASSERT_TRUE(started);
        EXPECT_EQ(0, gQuitFlag);

        // The song level loads, gets ready, and its loop runs its 9 frames.
        loadAndPrepareSongLevel();
        {
            SStandInHero hero;
            gGame.setFrameLimit(9);
            gGame.restartFrameCount();
            gGame.playLoop();
            gGame.setFrameLimit(-1);
            EXPECT_EQ(9, gGame.getFramesRun());
            EXPECT_EQ(CGameBase::eGameLoopQuitLevel, gGame.getLastLoopResult());
        }
        gGame.unloadLevel();

        // Back in the front end the player quits the program.
        gMenuController->prepTitleMenu();
        gMenuController->activateMenuSystem();
        gMenuController->setMenuResult(10);
        EXPECT_EQ(10, gMenuController->processInput(1.0f / 60.0f));
        EXPECT_EQ(1, gQuitFlag);
        stopGame();
    }
}

}  // namespace
