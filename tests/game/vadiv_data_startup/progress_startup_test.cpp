// The session and progress as the program brings them up (CGame::init on
// the demo disc, nothing installed by the test): the session is reset, the
// progress tweakables are registered, and the game's frames time player 1's
// play and poll both players' achievements.
#include <gtest/gtest.h>

#include "engine/core/vartable.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/session_data.h"
#include "tests/game/demo_startup.h"

namespace {

class ProgressStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        // What a run before start-up left behind; init resets the session.
        gSessionData->setNumPlayers(2);
        gSessionData->vSetSongGameModeAndDifficulty(26);
        startGame("world/demo.lvl");
    }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(ProgressStartup, InitResetsTheSessionAndRegistersTheTweakables)
{
    EXPECT_EQ(1, gSessionData->getNumPlayers());
    EXPECT_EQ(eGameMode_Songs, gSessionData->eGetGameMode());
    EXPECT_EQ(0, gSessionData->eGetCurrentSong());
    ASSERT_NE(nullptr, gPersistentData[0]);
    ASSERT_NE(nullptr, gPersistentData[1]);
    EXPECT_NE(nullptr, gPersistentData[0]->m_poOptions);
    EXPECT_FALSE(gPersistentData[0]->bIsSongUnLocked(6));
    EXPECT_TRUE(gPersistentData[0]->bIsSongUnLocked(5));
    for (const char* name : {"Num Players", "Coop"})
        EXPECT_NE(nullptr, gGVars->findMember("PersistData", name)) << name;
    for (const char* name : {"Lyrics Display Enabled", "Coaching Enabled", "Photo Capture Enabled"}) {
        const CGlobalVariable* variable = gGVars->findMember("Options", name);
        ASSERT_NE(nullptr, variable) << name;
        EXPECT_TRUE(variable->isPersistent()) << name;
    }
}

TEST_F(ProgressStartup, FramesTimePlayerOneAndPollBothPlayers)
{
    // The save game's first step (its start-up check, which writes a reset
    // slot 0 on a console without a save) comes before the test's values.
    gSaveGameManager->process(0.0f);
    CPersistData& player1 = *gPersistentData[0];
    CPersistData& player2 = *gPersistentData[1];
    player1.m_fPlayTime = 0.0f;
    player2.m_fPlayTime = 0.0f;
    player1.m_anStarTotal[0] = 6;
    player2.m_anStarTotal[0] = 12;
    gGame.setFrameLimit(4);
    gGame.restartFrameCount();
    gGame.playLoop();
    gGame.setFrameLimit(-1);
    ASSERT_EQ(4, gGame.getFramesRun());
    // Four simulated frames, each at least 1/1024 s and at most 1/16 s.
    EXPECT_GE(player1.m_fPlayTime, 4.0f / 1024.0f);
    EXPECT_LE(player1.m_fPlayTime, 4.0f * 0.0625f);
    EXPECT_EQ(0.0f, player2.m_fPlayTime);
    EXPECT_TRUE(player1.bGetAchievementAwarded(eAchievement_Unlock6));
    EXPECT_FALSE(player1.bGetAchievementAwarded(eAchievement_Unlock7));
    EXPECT_TRUE(player2.bGetAchievementAwarded(eAchievement_Unlock7));
    player1.resetData();
    player2.resetData();
}

}  // namespace
