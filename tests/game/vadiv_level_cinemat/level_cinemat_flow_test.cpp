// The demo level's cinematic over the game's own frames (CGame::init on the
// demo disc): its fade from black against the clock, and the level left
// while the cinematic's focus change runs, then loaded and played again.
#include "engine/anim/cinemat.h"
#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/post_process.h"
#include "tests/game/demo_startup.h"

namespace level_cinemat_flow_test {

class DemoCinematFlow : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/demo.lvl"); }
    static void TearDownTestSuite() { stopGame(); }

    // Loads the demo level, sets its cinematics up and starts the loop with
    // the stand-in hero; the level's own focus setting is off.
    static CCinemat* loadDemoLevel(SStandInHero& hero)
    {
        FastString error;
        EXPECT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
        gHeroList[0] = hero.actor;
        gHeroCount = 1;
        CStrList errors, warnings;
        gGame.setupCinemats(errors, warnings);
        EXPECT_EQ(0, errors.count);
        CPostProcessFx::enableDOF = false;
        gGame.setFrameLimit(-1);
        gGame.gameLoopBegin();
        return gGame.findCinematByName("DemoIntro");
    }
    // Whole game frames until the cinematic's clock has passed `seconds`.
    static void runFramesThrough(const CCinemat& cinemat, float seconds)
    {
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        for (int frame = 0; frame < 1000 && cinemat.time <= seconds; ++frame)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
    }
    static void runFrames(int frames)
    {
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        for (int frame = 0; frame < frames; ++frame)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
    }
};

// The fade event runs from opaque black to clear over its one second of the
// game's frames: half way through the picture is still half dark.
TEST_F(DemoCinematFlow, TheFadeFromBlackTakesItsDurationInTheGamesFrames)
{
    SStandInHero hero;
    CCinemat* cinemat = loadDemoLevel(hero);
    ASSERT_NE(nullptr, cinemat);
    FastString error;
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;

    runFramesThrough(*cinemat, 0.25f);
    EXPECT_NEAR(gGame.screenFade.current[3], 191, 20) << "a quarter of the way";
    runFramesThrough(*cinemat, 0.5f);
    EXPECT_NEAR(gGame.screenFade.current[3], 128, 20) << "half way";
    runFramesThrough(*cinemat, 1.1f);
    EXPECT_EQ(0, gGame.screenFade.current[3]);

    gGame.gameLoopEnd();
    gGame.unloadLevel();
}

// Left while the focus change runs (the player quits the level), the level
// unloads with the focus the level had and the live effect goes. Loaded
// again, the same cinematic ended mid-way by the loop and begun again (a
// restart) still gives back the level's focus at its end, and a skip in
// its first frame or after its last changes nothing.
TEST_F(DemoCinematFlow, LeavingTheLevelMidCinematicAndPlayingItAgainKeepsTheLevelsFocus)
{
    SStandInHero hero;
    FastString error;
    CCinemat* cinemat = loadDemoLevel(hero);
    ASSERT_NE(nullptr, cinemat);
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    runFramesThrough(*cinemat, 2.0f);
    ASSERT_TRUE(CPostProcessFx::enableDOF);
    gGame.gameLoopEnd();
    gGame.unloadLevel();
    EXPECT_FALSE(CPostProcessFx::enableDOF) << "the next level must not start out of focus";
    EXPECT_EQ(0, gQuintara->getInstanceCount());

    cinemat = loadDemoLevel(hero);
    ASSERT_NE(nullptr, cinemat);
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    runFramesThrough(*cinemat, 2.0f);
    ASSERT_TRUE(CPostProcessFx::enableDOF);
    // The loop stops and starts again over the same level; its set-up
    // plays the cinematic anew.
    gGame.gameLoopEnd();
    EXPECT_EQ(0, gGame.getActiveCinematCount());
    gGame.gameLoopBegin();
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    runFramesThrough(*cinemat, 3.0f);
    EXPECT_FALSE(CPostProcessFx::enableDOF) << "the focus found before the cinematic first ran comes back";

    // Skipped before its first frame, then after its last one.
    ASSERT_TRUE(gGame.stopCinemat("DemoIntro", error)) << (const char*)error;
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    ASSERT_TRUE(gGame.skipCinematic());
    EXPECT_EQ(0, gGame.getActiveCinematCount());
    runFrames(5);
    EXPECT_EQ(0.0f, cinemat->time) << "a skipped cinematic runs no more";
    EXPECT_EQ(0, gGame.screenFade.current[3]) << "a skipped cinematic fades nothing";
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    runFramesThrough(*cinemat, 3.0f);
    CPostProcessFx::enableDOF = true;  // the level's script focuses after it
    ASSERT_TRUE(gGame.skipCinematic());
    EXPECT_TRUE(CPostProcessFx::enableDOF);
    EXPECT_EQ(0, gQuintara->getInstanceCount());

    gGame.gameLoopEnd();
    gGame.unloadLevel();
    CPostProcessFx::enableDOF = false;
}

// Quit while the fade and the sparks run: the level unloads with the live
// effect gone, and the next level opens on a clear picture.
TEST_F(DemoCinematFlow, QuittingWhileTheEffectRunsLeavesNothingBehind)
{
    SStandInHero hero;
    FastString error;
    CCinemat* cinemat = loadDemoLevel(hero);
    ASSERT_NE(nullptr, cinemat);
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    runFramesThrough(*cinemat, 0.7f);
    ASSERT_EQ(1, gQuintara->getInstanceCount());
    ASSERT_GT(gGame.screenFade.current[3], 0);
    gGame.gameLoopEnd();
    gGame.unloadLevel();
    EXPECT_EQ(0, gQuintara->getInstanceCount());

    cinemat = loadDemoLevel(hero);
    ASSERT_NE(nullptr, cinemat);
    EXPECT_EQ(0, gGame.screenFade.current[3]);
    runFrames(10);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(0, gGame.screenFade.current[3]);
    gGame.gameLoopEnd();
    gGame.unloadLevel();
}

}  // namespace level_cinemat_flow_test
