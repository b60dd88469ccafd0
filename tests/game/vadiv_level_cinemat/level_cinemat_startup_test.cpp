// The demo level's cinematic through the program's own start-up (CGame::init
// on the demo disc, nothing installed by the test): the level file creates
// it with its three events, level preparation sets it up, the level script's
// "beginCinemat" plays it, and the game's frames run each event at its
// time: the fade from black, the sparks on a bulb and the focus change.
#include <cstring>

#include "engine/anim/cinemat.h"
#include "engine/anim/cinemat_events.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/post_process.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoCinematStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/demo.lvl"); }
    static void TearDownTestSuite() { stopGame(); }

    // Runs the game's pre-physics frame step, and the frame's step of the
    // screen fade, until the cinematic's clock has passed `seconds`.
    static void runThrough(const CCinemat& cinemat, float seconds)
    {
        for (int frame = 0; frame < 1000 && cinemat.time <= seconds; ++frame) {
            gGame.simStepPrePhysics();
            gGame.processScreenFade();
        }
    }
};

TEST_F(DemoCinematStartup, TheDemoCinematicPlaysItsEventsAtTheirTimes)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_anim/cinemat")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    ASSERT_GT(gGame.getFrameTime(), 0.0f);

    FastString error;
    ASSERT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
    ASSERT_EQ(1, gGame.getCinematCount());
    CCinemat* cinemat = gGame.findCinematByName("demointro");
    ASSERT_NE(nullptr, cinemat);
    EXPECT_EQ(3.0f, cinemat->duration);
    ASSERT_EQ(3, cinemat->getEventCount());
    EXPECT_STREQ("FadeIn", cinemat->getEvent(0)->eventName);
    EXPECT_EQ(&CCinematEventQuintaraEffect::registryEntry, cinemat->getEvent(1)->getClassType());
    CCinematEventQuintaraEffect* sparks = static_cast<CCinematEventQuintaraEffect*>(cinemat->getEvent(1));
    EXPECT_EQ(gGame.findActorByName("Bulb_Gobo"), sparks->hActor.ptr());

    CStrList errors, warnings;
    gGame.setupCinemats(errors, warnings);
    EXPECT_EQ(0, errors.count);
    EXPECT_FALSE(cinemat->setupFailed);
    EXPECT_NE(nullptr, gQuintara->getEffect("demo_sparks"));

    // What the level script's "beginCinemat" does.
    CPostProcessFx::enableDOF = false;
    gGame.screenFade = SScreenFade();
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    ASSERT_EQ(1, gGame.getActiveCinematCount());

    // The first frame starts the fade from opaque black toward clear.
    gGame.simStepPrePhysics();
    EXPECT_EQ(0, gGame.screenFade.target[3]);
    EXPECT_GT(gGame.screenFade.current[3], 200);
    EXPECT_LT(gGame.screenFade.remaining, 1.0f);
    EXPECT_EQ(0, gQuintara->getInstanceCount());

    runThrough(*cinemat, 0.55f);
    ASSERT_EQ(1, gQuintara->getInstanceCount());
    const CEffectInstance* effect = gQuintara->resolve(sparks->effect);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(CVector(-2, 4, 0), effect->position);
    EXPECT_FALSE(CPostProcessFx::enableDOF);

    runThrough(*cinemat, 1.05f);
    EXPECT_EQ(0, gGame.screenFade.current[3]);

    EXPECT_EQ(1, gQuintara->getInstanceCount());
    runThrough(*cinemat, 1.55f);
    EXPECT_TRUE(CPostProcessFx::enableDOF);
    EXPECT_NEAR(42.0f, CPostProcessFx::dofPlanes.farEndDepth, 2.0f);
    // The event released its effect, which ends on the effects' next step.
    ASSERT_EQ(1, gQuintara->getInstanceCount());
    EXPECT_EQ(eEffectInstance_Released, effect->state);
    gFx->process(gGame.getFrameTime(), 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    runThrough(*cinemat, 2.55f);
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    EXPECT_FALSE(cinemat->process(0.0f));

    ASSERT_TRUE(gGame.stopCinemat("DemoIntro", error)) << (const char*)error;
    EXPECT_EQ(0, gGame.getActiveCinematCount());
    gGame.unloadLevel();
    EXPECT_EQ(0, gGame.getCinematCount());
}

TEST_F(DemoCinematStartup, AStreamedCinematicEventCuesAtStartAndPlaysFromItsOffset)
{
    FastString error;
    ASSERT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
    CCinematMaxMaya missing;
    missing.cinematName = "no_such_cinematic";
    EXPECT_FALSE(missing.setup(nullptr, 0));

    CCinematMaxMaya event;
    event.cinematName = "demo_intro";
    ASSERT_TRUE(event.setup(nullptr, 0));
    CStreamingCinemat* cinemat = findStreamingCinemat("demo_intro.cinemat");
    ASSERT_NE(nullptr, cinemat);
    event.startup();
    FastString message;
    EXPECT_EQ(1, cinemat->isReadyToPlay(message)) << (const char*)message;
    event.timeOffset = 1.0f;
    EXPECT_EQ(eCinematEvent_Finished, event.execute());
    EXPECT_TRUE(cinemat->isPlaying());
    EXPECT_EQ(1.0f, cinemat->getCursor());
    event.onSkip();
    EXPECT_FALSE(cinemat->isPlaying());
    gGame.unloadLevel();
}

TEST_F(DemoCinematStartup, UnloadingTheLevelEndsItsPlayingCinematic)
{
    FastString error;
    ASSERT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
    CStrList errors, warnings;
    gGame.setupCinemats(errors, warnings);
    ASSERT_TRUE(gGame.playCinemat("DemoIntro", error)) << (const char*)error;
    gGame.simStepPrePhysics();
    gGame.unloadLevel();
    EXPECT_EQ(0, gGame.getActiveCinematCount());
    // The next frames have no cinematic to step.
    gGame.simStepPrePhysics();
    EXPECT_FALSE(gGame.playCinemat("DemoIntro", error));
}

}  // namespace
