// A level cinematic played frame by frame the way the game base plays it:
// begun, skipped part way, begun again, run to its end and skipped late,
// with a depth-of-field change, an effect and a screen fade among its
// events, against what the level had set before.
#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/anim/cinemat.h"
#include "engine/anim/cinemat_events.h"
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/core/strlist.h"
#include "engine/render/post_process.h"
#include "engine/script/vesko_vm.h"

namespace cinemat_scenario_test {

// Effects started, released and killed; fades reset.
struct SPlayLog {
    int started = 0;
    std::vector<int> released, killed;
    int fadeResets = 0;
    SScreenFade fade;
};
SPlayLog gPlayLog;

class CinematPlayThrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        initCinematBaseClasses();
        gPlayLog = SPlayLog();
        savedGame = gGameCinematicHooks;
        savedEffects = gAnimationEffectHooks;
        savedEnable = CPostProcessFx::enableDOF;
        savedPlanes = CPostProcessFx::dofPlanes;
        gGameCinematicHooks = SGameCinematicHooks();
        gGameCinematicHooks.getScreenFade = [] { return &gPlayLog.fade; };
        gGameCinematicHooks.processScreenFade = [] {};
        gGameCinematicHooks.resetScreenFade = [] { ++gPlayLog.fadeResets; };
        gAnimationEffectHooks = SAnimationEffectHooks();
        gAnimationEffectHooks.startEffect = [](const char*, int, bool) { return 100 + ++gPlayLog.started; };
        gAnimationEffectHooks.releaseEffect = [](int handle) {
            gPlayLog.released.push_back(handle);
            return true;
        };
        gAnimationEffectHooks.killEffect = [](int handle) {
            gPlayLog.killed.push_back(handle);
            return true;
        };
    }
    void TearDown() override
    {
        cinemat.freeMemory();
        gGameCinematicHooks = savedGame;
        gAnimationEffectHooks = savedEffects;
        CPostProcessFx::enableDOF = savedEnable;
        CPostProcessFx::dofPlanes = savedPlanes;
        VeskoVirtualMachine::kill();
    }

    // Frames of 0.1 s until the clock reaches `until`.
    void runUntil(float until)
    {
        while (cinemat.time < until - 0.05f)
            cinemat.process(0.1f);
    }

    CCinemat cinemat;
    SGameCinematicHooks savedGame;
    SAnimationEffectHooks savedEffects;
    bool savedEnable = false;
    SDOFPlanes savedPlanes;
};

// The level turns its own depth of field on after the cinematic was read
// (its set-up script runs after loading). Skipping the cinematic before its
// depth-of-field event has started leaves the level's setting alone; played
// through, the event gives the level's setting back at its end, and a skip
// after the end changes nothing more.
TEST_F(CinematPlayThrough, SkipsBeforeAndAfterTheEventsKeepTheLevelsSettings)
{
    CPostProcessFx::enableDOF = false;
    CPostProcessFx::dofPlanes = SDOFPlanes{0, 0, 0, 0};
    cinemat.setName("intro");
    cinemat.events.n(3);
    CCinematEventDOF* dof = new CCinematEventDOF;
    dof->startTime = 1.0f;
    dof->duration = 1.0f;
    dof->nearStartDepthBegin = dof->nearStartDepthEnd = 50;
    CCinematEventQuintaraEffect* sparks = new CCinematEventQuintaraEffect;
    sparks->effectFileName = "sparks";
    sparks->startTime = 0.5f;
    sparks->duration = 1.0f;
    CCinematEventFade* fade = new CCinematEventFade;
    fade->duration = 0.5f;
    cinemat.events[0] = dof;
    cinemat.events[1] = sparks;
    cinemat.events[2] = fade;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(cinemat.setup(error, warnings));

    const SDOFPlanes level = {5, 6, 7, 8};
    CPostProcessFx::enableDOF = true;
    CPostProcessFx::dofPlanes = level;

    // Skipped at 0.3 s: only the fade has run.
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(0.3f);
    EXPECT_EQ(gPlayLog.started, 0);
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_TRUE(CPostProcessFx::enableDOF) << "the level's depth of field stays on";
    EXPECT_EQ(CPostProcessFx::dofPlanes.nearStartDepth, 5.0f);
    EXPECT_EQ(CPostProcessFx::dofPlanes.farEndDepth, 8.0f);
    EXPECT_TRUE(gPlayLog.killed.empty());
    EXPECT_FALSE(cinemat.process(0.1f)) << "nothing runs after a skip";

    // Played again, skipped while both events run: the effect goes at once
    // and the level's depth of field comes back.
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(1.5f);
    EXPECT_EQ(gPlayLog.started, 1);
    EXPECT_EQ(CPostProcessFx::dofPlanes.nearStartDepth, 50.0f);
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_EQ(gPlayLog.killed, std::vector<int>{101});
    EXPECT_TRUE(CPostProcessFx::enableDOF);
    EXPECT_EQ(CPostProcessFx::dofPlanes.nearStartDepth, 5.0f);

    // Played a third time to its end; the level then changes its depth of
    // field again and a late skip leaves that alone.
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(3.0f);
    EXPECT_FALSE(cinemat.process(0.1f));
    EXPECT_EQ(gPlayLog.started, 2);
    EXPECT_EQ(gPlayLog.released, std::vector<int>{102});
    EXPECT_EQ(CPostProcessFx::dofPlanes.nearStartDepth, 5.0f);
    CPostProcessFx::enableDOF = false;
    CPostProcessFx::dofPlanes = SDOFPlanes{9, 9, 9, 9};
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    EXPECT_EQ(CPostProcessFx::dofPlanes.nearStartDepth, 9.0f);
    EXPECT_EQ(gPlayLog.killed, std::vector<int>{101}) << "the released effect is not killed again";
}

}  // namespace cinemat_scenario_test
