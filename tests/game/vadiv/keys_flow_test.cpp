// Player 1's keys over a song's frames: Plus held through the first
// seconds pauses only once the keys are handed over, the pause menu's
// resume lets the song go on and a second Plus pauses it again, and the
// next level takes the keys and the HOME menu away once more.
#include <gtest/gtest.h>

#include "engine/entity/actor.h"
#include "engine/game/heroes.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_globals.h"

namespace {

// The song's hero, played by whichever player the loop's start gives it.
class CPlayedHero : public CActor {
public:
    int getLocalPlayerIndex() const override { return player; }
    void setLocalPlayerIndex(int index) override { player = index; }
    int player = -1;
};

class KeysFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        gHeroList[0] = &hero;
        gHeroCount = 1;
        gLevelToLoad[0] = 0;
        gMenuController->setupMenus();
        gGame.setFrameLimit(-1);
    }
    void TearDown() override
    {
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        gGame.setKeysEnabled(true);
        gMenuController->exitMenuSystem();
        gMenuController->setupMenus();
        gController[0].pressed[eButton_Plus] = 0;
        wiiEnableHomeMenu();
        VeskoVirtualMachine::kill();
    }
    // A level's start as loadStateAndRun leaves it: keys taken, the HOME
    // menu allowed just before the loop.
    void startLevel()
    {
        gGame.setKeysEnabled(false);
        wiiEnableHomeMenu();
        gGame.gameLoopBegin();
    }
    // One frame with player 1 holding Plus (the latch set anew).
    bool frameWithPlus()
    {
        gController[0].pressed[eButton_Plus] = 1;
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        return gGame.gameLoopProcess(&result);
    }
    CPlayedHero hero;
};

TEST_F(KeysFlowTest, PauseResumeAndPauseAgainThenTheNextLevelHoldsTheKeysOff)
{
    startLevel();
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(frameWithPlus());
        EXPECT_FALSE(gGame.isLoopPaused()) << frame;
        EXPECT_FALSE(wiiGetHomeMenuEnabled()) << frame;
        EXPECT_TRUE(gGame.isHomeMenuHeldOff()) << frame;
        EXPECT_FALSE(gMenuController->isMenuActive()) << frame;
    }
    // The song clock hands the keys over: the next frame pauses on the
    // held Plus and gives the HOME menu back.
    gGame.setKeysEnabled(true);
    ASSERT_TRUE(frameWithPlus());
    EXPECT_TRUE(gGame.isLoopPaused());
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_TRUE(wiiGetHomeMenuEnabled());
    EXPECT_FALSE(gGame.isHomeMenuHeldOff());
    EXPECT_EQ(0, gController[0].pressed[eButton_Plus]);

    // Under the pause menu Plus neither pauses twice nor ends anything.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(frameWithPlus());
        EXPECT_TRUE(gGame.isLoopPaused());
        EXPECT_TRUE(gMenuController->isMenuActive());
    }
    // Resume: the press that is pending is eaten, the song runs on.
    gMenuController->setMenuResult(6);
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    ASSERT_TRUE(gGame.gameLoopProcess(&result));
    EXPECT_FALSE(gGame.isLoopPaused());
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ(0, gController[0].pressed[eButton_Plus]);
    ASSERT_TRUE(gGame.gameLoopProcess(&result));
    EXPECT_FALSE(gGame.isLoopPaused());

    // A second Plus pauses again.
    ASSERT_TRUE(frameWithPlus());
    EXPECT_TRUE(gGame.isLoopPaused());
    EXPECT_TRUE(gMenuController->isMenuActive());
    gMenuController->setMenuResult(17);  // leave the level
    EXPECT_FALSE(gGame.gameLoopProcess(&result));
    EXPECT_EQ(CGameBase::eGameLoopQuitLevel, result);
    gGame.gameLoopEnd();
    gMenuController->exitMenuSystem();

    // The next level: nothing pauses and the HOME menu is held off again.
    startLevel();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(frameWithPlus());
        EXPECT_FALSE(gGame.isLoopPaused()) << frame;
        EXPECT_FALSE(wiiGetHomeMenuEnabled()) << frame;
    }
    gGame.setKeysEnabled(true);
    ASSERT_TRUE(frameWithPlus());
    EXPECT_TRUE(gGame.isLoopPaused());
    EXPECT_TRUE(wiiGetHomeMenuEnabled());
    gGame.gameLoopEnd();
}

}  // namespace
