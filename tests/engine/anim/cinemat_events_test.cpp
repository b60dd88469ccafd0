// The engine's level cinematic events: the screen fade, the camera path, the
// depth of field, the effect and the sound, each against the hooks through
// which it reaches the game and the effects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/anim/cinemat_events.h"
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/xform.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/anim/character_classes.h"
#include "tests/engine/anim/instance_fixture.h"

namespace cinemat_events_test {

// What the hooks were asked.
struct SHookLog {
    // The event writes its colours and remaining time straight into this struct through
    // getScreenFade, so a test reads them back here.
    SScreenFade fade;
    int fadeSteps = 0;
    int fadeResets = 0;
    CCameraPathActor* path = nullptr;
    // A start of -1 tells "never called" apart from a real transition time, which the tests keep
    // at 0 or above.
    float pathTransition = -1;
    int cameraReturns = 0;
    float returnTransition = -1;
    // cached gets a 1 for each call, so only its size means something; the other three hold the
    // effect handles in the order the hooks saw them.
    std::vector<int> cached, started, released, killed;
    int placed = 0;
    CVector placedAt = CVector(0, 0, 0);
};
// The hook lambdas capture nothing, so they reach the log through this global. SetUp replaces it,
// which keeps one test's counts out of the next.
SHookLog gLog;

// An actor class named as the camera path actor, which the camera path
// event recognises by its class name.
class CTestCameraPath : public CActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
// The class entry below takes this by address. It is initialised with a constant, so its value is
// in place before the entry's constructor runs.
int32_t testPathVersion = 1;
// The registered name differs from the C++ name on purpose: the event goes by this string. The
// parent entry is CActor's, so the class is still registered as an actor.
CEntityClassType CTestCameraPath::registryEntry("CCameraPathActor", nullptr, &testPathVersion, 1,
                                                &CActor::registryEntry, int32_t(sizeof(CTestCameraPath)), nullptr);

class CinematEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterBaseClasses();
        initCinematBaseClasses();
        gLog = SHookLog();
        // Both hook tables are global and are overwritten through the references below, so the
        // copies have to be taken first.
        savedCinematic = gGameCinematicHooks;
        savedEffects = gAnimationEffectHooks;
        SGameCinematicHooks& h = gGameCinematicHooks;
        // Assigning a default table drops every hook that was set before; the tests then see only
        // the hooks installed here or in their own bodies.
        h = SGameCinematicHooks();
        h.getScreenFade = [] { return &gLog.fade; };
        h.processScreenFade = [] { ++gLog.fadeSteps; };
        h.resetScreenFade = [] { ++gLog.fadeResets; };
        h.setCinematCamPathActor = [](CCameraPathActor* path, float transition, float, float, bool) {
            gLog.path = path;
            gLog.pathTransition = transition;
        };
        // The transition is the second argument here as well; the first float is ignored.
        h.setCinematCamNone = [](float, float transition) {
            ++gLog.cameraReturns;
            gLog.returnTransition = transition;
        };
        SAnimationEffectHooks& e = gAnimationEffectHooks;
        e = SAnimationEffectHooks();
        e.cacheEffect = [](const char*, String&, CStrList&) {
            gLog.cached.push_back(1);
            return true;
        };
        // The fixed handle 7 can be recognised when it turns up in released or killed. It must not
        // be 0, because 0 is what the event holds when it has no live effect.
        e.startEffect = [](const char*, int, bool) {
            gLog.started.push_back(7);
            return 7;
        };
        // Only the translation is logged, so a wrong rotation would go unnoticed by these tests.
        e.placeEffect = [](int, const CXForm& xform) {
            ++gLog.placed;
            gLog.placedAt = xform.extractTrans();
            return true;
        };
        e.releaseEffect = [](int handle) {
            gLog.released.push_back(handle);
            return true;
        };
        e.killEffect = [](int handle) {
            gLog.killed.push_back(handle);
            return true;
        };
    }
    void TearDown() override
    {
        // The tables are put back whole, which also undoes hooks that a single test replaced in
        // its own body.
        gGameCinematicHooks = savedCinematic;
        gAnimationEffectHooks = savedEffects;
        VeskoVirtualMachine::kill();
    }

    SGameCinematicHooks savedCinematic;
    SAnimationEffectHooks savedEffects;
};

TEST_F(CinematEvents, AFadeRunsFromOrToItsColourOverItsDuration)
{
    struct SCase {
        int type;
        // Type 0 goes from opaque (255) to clear (0), type 1 from clear to opaque. Type 7 expects
        // the same alphas as 1, so it covers a value beyond those two.
        uint8_t fromAlpha, toAlpha;
    } cases[] = {{0, 255, 0}, {1, 0, 255}, {7, 0, 255}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case expects exactly one step and one reset, so the counts must start again from 0.
        gLog = SHookLog();
        CCinematEventFade fade;
        fade.fadeType = c.type;
        // The colour unpacks from the high byte down: 0x10, 0x20, 0x30. Its own alpha is not used;
        // the fourth byte comes from the fade type.
        fade.fadeColor = 0x102030;
        fade.duration = 2.0f;
        EXPECT_EQ(eCinematEvent_Running, fade.execute());
        const uint8_t current[4] = {0x10, 0x20, 0x30, c.fromAlpha};
        const uint8_t target[4] = {0x10, 0x20, 0x30, c.toAlpha};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(current[i], gLog.fade.current[i]) << i;
            EXPECT_EQ(target[i], gLog.fade.target[i]) << i;
        }
        // execute calls the step hook once, but the hook here only counts, so the remaining time
        // is still the full 2 seconds.
        EXPECT_EQ(2.0f, gLog.fade.remaining);
        EXPECT_EQ(1, gLog.fadeSteps);
        EXPECT_EQ(eCinematEvent_Running, fade.process(1.0f));
        EXPECT_EQ(1, gLog.fadeSteps) << "the game's frame steps the fade, not the event";
        EXPECT_EQ(eCinematEvent_Finished, fade.process(2.0f));
        EXPECT_EQ(1, gLog.fadeSteps);
        // The fade has already finished, yet a skip still resets it. The camera path event
        // differs: once finished, its skip does nothing.
        fade.onSkip();
        EXPECT_EQ(1, gLog.fadeResets);
    }
    // Without the game's fade nothing is written and nothing fails.
    gGameCinematicHooks = SGameCinematicHooks();
    CCinematEventFade fade;
    EXPECT_EQ(eCinematEvent_Running, fade.execute());
    fade.onSkip();
}

TEST_F(CinematEvents, ACameraPathEventTakesOnlyACameraPathActor)
{
    // Both actors are reached through handles and freed by deleteActor at the end, after the last
    // event call that could use them.
    CActor* plain = new CActor;
    CTestCameraPath* path = new CTestCameraPath;
    CCinematEventCameraPath wrong;
    wrong.actor = CEntityHandle<CActor>(plain);
    // An actor of the wrong class is no setup error: setup succeeds and leaves path null, and
    // execute then finishes at once without touching the camera.
    ASSERT_TRUE(wrong.setup(nullptr, 0));
    EXPECT_EQ(nullptr, wrong.path);
    EXPECT_EQ(eCinematEvent_Finished, wrong.execute());
    EXPECT_EQ(eCinematEvent_Finished, wrong.executePreview());
    EXPECT_EQ(nullptr, gLog.path);

    CCinematEventCameraPath event;
    event.actor = CEntityHandle<CActor>(path);
    event.transitionIn = 0.5f;
    event.transitionOut = 1.5f;
    event.duration = 3.0f;
    ASSERT_TRUE(event.setup(nullptr, 0));
    EXPECT_EQ(path, event.path);
    EXPECT_EQ(eCinematEvent_Running, event.execute());
    // The test class derives from CActor and not from CCameraPathActor, so the cast serves only to
    // compare addresses; the pointer must not be used as that type.
    EXPECT_EQ(reinterpret_cast<CCameraPathActor*>(path), gLog.path);
    EXPECT_EQ(0.5f, gLog.pathTransition);
    // 2.9 is just short of the duration of 3, so the camera is still held; the value 3.0 itself
    // already ends the event and returns the camera with transitionOut.
    EXPECT_EQ(eCinematEvent_Running, event.process(2.9f));
    EXPECT_EQ(0, gLog.cameraReturns);
    EXPECT_EQ(eCinematEvent_Finished, event.process(3.0f));
    EXPECT_EQ(1, gLog.cameraReturns);
    EXPECT_EQ(1.5f, gLog.returnTransition);
    // Finished, it holds nothing a skip would give back.
    event.onSkip();
    EXPECT_EQ(1, gLog.cameraReturns);

    // A path that keeps the camera does not give it back at its end, and a
    // skip while it runs does.
    event.cinematKeepsCamera = true;
    event.execute();
    EXPECT_EQ(eCinematEvent_Finished, event.process(3.0f));
    EXPECT_EQ(1, gLog.cameraReturns);
    event.execute();
    event.onSkip();
    // One return comes from the first run's end and one from this skip; the run that kept the
    // camera added none.
    EXPECT_EQ(2, gLog.cameraReturns);

    deleteActor(plain);
    deleteActor(path);
}

TEST_F(CinematEvents, DepthOfFieldBlendsFromBeginToEndAndRestoresAtTheEnd)
{
    // The planes are in the order near start, near end, far start, far end. Four different values
    // show up a restore that mixes them up.
    const SDOFPlanes before = {1, 2, 3, 4};
    CPostProcessFx::enableDOF = false;
    CPostProcessFx::dofPlanes = before;
    CCinematEventDOF dof;
    dof.duration = 2.0f;
    dof.nearStartDepthBegin = 10;
    dof.nearEndDepthBegin = 20;
    dof.farStartDepthBegin = 30;
    dof.farEndDepthBegin = 40;
    dof.nearStartDepthEnd = 20;
    dof.nearEndDepthEnd = 40;
    dof.farStartDepthEnd = 60;
    dof.farEndDepthEnd = 80;
    EXPECT_EQ(eCinematEvent_Running, dof.execute());
    // execute switches the effect on and sets the begin planes at once, without waiting for the
    // first process call.
    EXPECT_TRUE(CPostProcessFx::enableDOF);
    EXPECT_EQ(10.0f, CPostProcessFx::dofPlanes.nearStartDepth);
    EXPECT_EQ(40.0f, CPostProcessFx::dofPlanes.farEndDepth);
    EXPECT_EQ(eCinematEvent_Running, dof.process(0.5f));
    // At 0.5 of 2 seconds the blend is 0.25: near start 10 + 0.25 * 10 = 12.5, near end 20 + 0.25
    // * 20 = 25, far start 30 + 0.25 * 30 = 37.5, far end 40 + 0.25 * 40 = 50.
    EXPECT_EQ(12.5f, CPostProcessFx::dofPlanes.nearStartDepth);
    EXPECT_EQ(25.0f, CPostProcessFx::dofPlanes.nearEndDepth);
    EXPECT_EQ(37.5f, CPostProcessFx::dofPlanes.farStartDepth);
    EXPECT_EQ(50.0f, CPostProcessFx::dofPlanes.farEndDepth);
    // The end planes do not stay: finishing brings back both the planes and the enable flag found
    // when the event began.
    EXPECT_EQ(eCinematEvent_Finished, dof.process(2.0f));
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    EXPECT_EQ(1.0f, CPostProcessFx::dofPlanes.nearStartDepth);
    EXPECT_EQ(4.0f, CPostProcessFx::dofPlanes.farEndDepth);

    // A skip in the middle restores too; a zero duration ends at once.
    dof.execute();
    dof.onSkip();
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    EXPECT_EQ(2.0f, CPostProcessFx::dofPlanes.nearEndDepth);
    // With no duration there is no fraction of time to blend by, so the first process call has to
    // finish and restore.
    dof.duration = 0;
    dof.execute();
    EXPECT_EQ(eCinematEvent_Finished, dof.process(0.0f));
    EXPECT_FALSE(CPostProcessFx::enableDOF);
}

TEST_F(CinematEvents, AnEffectFollowsItsActorAndEndsWithItsTime)
{
    CActor* actor = new CActor;
    actor->pos = CVector(5, 0, 0);
    CCinematEventQuintaraEffect effect;
    effect.effectFileName = "sparks";
    effect.hActor = CEntityHandle<CActor>(actor);
    effect.posOffset = CVector(0, 1, 0);
    effect.duration = 1.0f;
    ASSERT_TRUE(effect.setup(nullptr, 0));
    EXPECT_EQ(1u, gLog.cached.size());
    EXPECT_EQ(eCinematEvent_Running, effect.execute());
    EXPECT_EQ(7, effect.effect);
    EXPECT_EQ(1, gLog.placed);
    // The place is the actor's position plus posOffset: (5, 0, 0) + (0, 1, 0).
    EXPECT_EQ(CVector(5, 1, 0), gLog.placedAt);
    actor->pos = CVector(6, 0, 0);
    EXPECT_EQ(eCinematEvent_Running, effect.process(0.5f));
    // process reads the actor's position afresh, so moving the actor to x = 6 moves the effect
    // too.
    EXPECT_EQ(CVector(6, 1, 0), gLog.placedAt);
    EXPECT_EQ(eCinematEvent_Finished, effect.process(1.0f));
    // Running out of time releases the effect, while a skip kills it. Either way the handle goes
    // back to 0.
    EXPECT_EQ(std::vector<int>{7}, gLog.released);
    EXPECT_EQ(0, effect.effect);
    // 0.5 is within the duration, but with no live handle the event reports finished all the same.
    EXPECT_EQ(eCinematEvent_Finished, effect.process(0.5f));

    // A skip kills a live effect at once; without a name nothing starts.
    effect.execute();
    effect.onSkip();
    EXPECT_EQ(std::vector<int>{7}, gLog.killed);
    CCinematEventQuintaraEffect unnamed;
    EXPECT_TRUE(unnamed.setup(nullptr, 0));
    EXPECT_EQ(1u, gLog.cached.size());
    EXPECT_EQ(eCinematEvent_Running, unnamed.execute());
    // The two starts are those of the named effect above; the unnamed one adds none and finishes
    // on its first process call.
    EXPECT_EQ(2u, gLog.started.size());
    EXPECT_EQ(eCinematEvent_Finished, unnamed.process(0.1f));
    deleteActor(actor);
}

// A cinematic ended while its effect lives and played again: the new start
// lets the old effect go (as at its end) instead of losing its handle, and
// a skip kills only the effect that now lives.
TEST_F(CinematEvents, AnEffectStartedAgainLetsTheLiveOneGo)
{
    // A static local can be used by a lambda without captures. It is set again on the next line so
    // that the first handle is 41 on each run of the test.
    static int nextHandle;
    nextHandle = 40;
    gAnimationEffectHooks.startEffect = [](const char*, int, bool) {
        gLog.started.push_back(++nextHandle);
        return nextHandle;
    };
    CCinemat cinemat;
    cinemat.setName("Embers");
    CCinematEventQuintaraEffect* effect = new CCinematEventQuintaraEffect;
    effect->effectFileName = "embers";
    effect->startTime = 0.25f;
    effect->duration = 3.0f;
    cinemat.events.n(1);
    cinemat.events[0] = effect;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(cinemat.setup(error, warnings));

    ASSERT_TRUE(cinemat.begin(error));
    EXPECT_TRUE(cinemat.process(0.2f));
    EXPECT_TRUE(gLog.started.empty()) << "not before its start time";
    EXPECT_TRUE(cinemat.process(0.2f));
    // Two steps bring the time to 0.4, past the start time of 0.25, and by the end of this third
    // one the effect has started exactly once.
    EXPECT_TRUE(cinemat.process(0.2f));
    EXPECT_EQ(std::vector<int>{41}, gLog.started);
    EXPECT_EQ(41, effect->effect);
    ASSERT_TRUE(cinemat.end(error));

    ASSERT_TRUE(cinemat.begin(error));
    // The step of 0.3 goes beyond 0.25 and still starts nothing; the start shows on the next step,
    // when 0.3 seconds have already gone by.
    EXPECT_TRUE(cinemat.process(0.3f));
    EXPECT_EQ(std::vector<int>{41}, gLog.started) << "the new start waits for its start time";
    EXPECT_TRUE(cinemat.process(0.3f));
    EXPECT_EQ((std::vector<int>{41, 42}), gLog.started);
    EXPECT_EQ(std::vector<int>{41}, gLog.released) << "the first effect is let go";
    EXPECT_EQ(42, effect->effect);
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_EQ(std::vector<int>{42}, gLog.killed);
    EXPECT_EQ(0, effect->effect);
    EXPECT_FALSE(cinemat.process(0.1f)) << "nothing runs once skipped";
    // The skip killed 42 and released nothing, so each handle was given up exactly once, in one
    // way.
    EXPECT_EQ(std::vector<int>{41}, gLog.released);
}

TEST_F(CinematEvents, APlaySoundEventWithoutANameCachesAndStartsNothing)
{
    CCinematEventPlaySound quiet;
    EXPECT_TRUE(quiet.setup(nullptr, 0));
    // The bool conversion tells whether setup gave the event a sound; without a file name it stays
    // empty, and execute has nothing to start.
    EXPECT_FALSE(bool(quiet.sound));
    EXPECT_EQ(eCinematEvent_Finished, quiet.execute());
    EXPECT_FALSE(quiet.instance.isActive());
    quiet.onSkip();

    CCinematEventPlaySound named;
    named.soundFileName = "Play_Door";
    EXPECT_TRUE(named.setup(nullptr, 0));
    EXPECT_TRUE(bool(named.sound));
}

int cueCalls = 0;

TEST_F(CinematEvents, AScriptEventCallsItsCommandEachTimeItStarts)
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void cinematCue()", [](void*) { ++cueCalls; });
    cueCalls = 0;
    CCinematEventScript script;
    EXPECT_EQ(eCinematEvent_Finished, script.execute());  // no command: nothing to call
    // The command holds the same declaration string under which the function was exported above,
    // and that is how the call finds it.
    script.command.setData("void cinematCue()");
    EXPECT_EQ(eCinematEvent_Finished, script.execute());
    EXPECT_EQ(1, cueCalls);
    // Skipping must not run the command a second time.
    script.onSkip();
    EXPECT_EQ(1, cueCalls);
    EXPECT_EQ(eCinematEvent_Finished, script.execute());
    EXPECT_EQ(2, cueCalls);
}

// An actor that shows a skinned model instance.
class CTestSkinnedActor : public CActor {
public:
    // Null until a test sets model. The actor only borrows the instance, so the instance has to
    // outlive it.
    CDeformableModelInstance* getDFMInstancePtr() override { return model; }
    CDeformableModelInstance* model = nullptr;
};

TEST_F(CinematEvents, AFireAndForgetEffectOnABoneStartsWhereTheBoneIsNow)
{
    // The instance points into the rig's model. Declared first, the rig is destroyed last.
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    // Halfway through the walk the hips stand 30 feet along x; the pose is
    // rebuilt but nothing has drawn it yet.
    instance.setAnimation(kWalk, 30.0f, 0.0f, 0);
    instance.poseToAnimation();
    CTestSkinnedActor* actor = new CTestSkinnedActor;
    actor->model = &instance;
    actor->pos = CVector(5, 0, 0);

    CCinematEventQuintaraEffect effect;
    effect.effectFileName = "sparks";
    effect.hActor = CEntityHandle<CActor>(actor);
    std::snprintf(effect.boneName, sizeof effect.boneName, "hips");
    // The effect is placed once at its start, so the bone's position at that moment is what
    // counts.
    effect.bFireAndForget = true;
    ASSERT_TRUE(effect.setup(nullptr, 0));
    EXPECT_EQ(eCinematEvent_Running, effect.execute());
    EXPECT_EQ(1, gLog.placed);
    const CVector hips = instance.getBoneOrgInBodySpace(kHipsBone);
    EXPECT_NEAR(hips.x, 30.0f, 1e-3f);
    // The bone is given in body space and the actor stands unturned at x = 5, so the effect
    // belongs at about 30 + 5 = 35.
    EXPECT_NEAR(gLog.placedAt.x, hips.x + 5.0f, 1e-3f);
    EXPECT_NEAR(gLog.placedAt.y, hips.y, 1e-3f);
    EXPECT_NEAR(gLog.placedAt.z, hips.z, 1e-3f);
    effect.onSkip();
    deleteActor(actor);
}

}  // namespace cinemat_events_test

namespace cinemat_events_test {

// What the effects report of each effect name: its length and whether it
// holds a skeletal emitter; an unknown name is not cached.
struct SDescribed {
    const char* name;
    float length;
    bool skeletal;
};
const SDescribed kDescribed[] = {{"long", 3.0f, false}, {"still", 0.0f, false}, {"aura", 2.0f, true}};
int gSkeletalAttaches = 0;
const CDeformableModelInstance* gSkeletalModel = nullptr;

TEST_F(CinematEvents, AnEffectEventTakesTheEffectsLengthAndAttachesItsSkeletalEmitters)
{
    // For an unknown name the outputs are left unwritten and false is returned, so the caller must
    // not read them then.
    gAnimationEffectHooks.describeEffect = [](const char* name, float* length, bool* skeletal) {
        for (const SDescribed& d : kDescribed)
            if (!std::strcmp(d.name, name)) {
                *length = d.length;
                *skeletal = d.skeletal;
                return true;
            }
        return false;
    };
    // The counter is a global outside gLog, so SetUp does not clear it.
    gSkeletalAttaches = 0;
    gAnimationEffectHooks.attachSkeletalEmitter = [](int, const CDeformableModelInstance* model, const CVector*,
                                                     const CMatrix*) {
        ++gSkeletalAttaches;
        gSkeletalModel = model;
        return true;
    };
    // The effect's own length wins over the event's duration; a length of 0,
    // or an effect that is not cached, keeps the event's.
    const struct {
        const char* name;
        float duration;
    } cases[] = {{"long", 3.0f}, {"still", 1.5f}, {"missing", 1.5f}};
    for (const auto& c : cases) {
        CCinematEventQuintaraEffect effect;
        effect.effectFileName = c.name;
        effect.duration = 1.5f;
        ASSERT_TRUE(effect.setup(nullptr, 0));
        // All three events begin with 1.5: "long" becomes 3.0, while "still" (length 0) and
        // "missing" (not described) keep 1.5.
        EXPECT_EQ(c.duration, effect.duration) << c.name;
        EXPECT_FALSE(effect.skeletalEmitter) << c.name;
    }

    // A skeletal emitter follows the actor's skinned model, not a bone.
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    CTestSkinnedActor* actor = new CTestSkinnedActor;
    actor->model = &instance;
    CCinematEventQuintaraEffect aura;
    aura.effectFileName = "aura";
    aura.hActor = CEntityHandle<CActor>(actor);
    // A bone is named as well, to show that the skeletal attachment takes precedence over it.
    std::snprintf(aura.boneName, sizeof aura.boneName, "hips");
    ASSERT_TRUE(aura.setup(nullptr, 0));
    EXPECT_TRUE(aura.skeletalEmitter);
    EXPECT_EQ(2.0f, aura.duration);
    EXPECT_EQ(eCinematEvent_Running, aura.execute());
    EXPECT_EQ(1, gSkeletalAttaches);
    EXPECT_EQ(&instance, gSkeletalModel);
    // The emitter is attached to the model instead of being placed, so the place hook is not
    // called at all.
    EXPECT_EQ(0, gLog.placed);
    aura.onSkip();
    deleteActor(actor);
}

}  // namespace cinemat_events_test
