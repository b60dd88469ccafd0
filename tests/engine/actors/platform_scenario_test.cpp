// Moving platforms over many frames: a trip with a stop part-way and a
// turn back, with the sounds it posts; a platform set up again in the
// middle of a move; a one-shot platform asked to move again after its
// trip.
#include "engine/actors/platform.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "tests/engine/actors/mover_fixture.h"
#include "tests/engine/actors/posted_sounds.h"

namespace {

using namespace mover_test;

class PlatformScenarioTest : public MoverTest {
protected:
    // A bodiless, modelless platform on a three-key path along x (0, 10, 20),
    // with the arrival events and the conditions bound.
    CPlatform* makePlatform()
    {
        path = makePath({CVector(0, 0, 0), CVector(10, 0, 0), CVector(20, 0, 0)}, 1.0f);
        CPlatform* p = make<CPlatform>("Lift");
        p->modelType = ePlatformModel_None;
        p->hPathActor = CEntityHandle<CActor>(path);
        p->arriveAtEndEvent.setData(moverNativeText(0, "CPlatform").c_str());
        p->arriveAtStartEvent.setData(moverNativeText(1, "CPlatform").c_str());
        p->toEndCondition.setData(moverNativeText(3, "CPlatform").c_str());
        p->toStartCondition.setData(moverNativeText(4, "CPlatform").c_str());
        p->stopCondition.setData(moverNativeText(5, "CPlatform").c_str());
        return p;
    }
    // A platform with a slab model and a body (the physics worlds must run).
    CPlatform* makeBodyPlatform()
    {
        CPlatform* p = makePlatform();
        p->modelType = ePlatformModel_Drawn;
        p->modelInstance.setModelName("slab");
        p->geomType = 1;
        return p;
    }
    // Frames of the platform and, when running, of the physics.
    void frames(CPlatform* p, int count, bool physics = false)
    {
        for (int i = 0; i < count; ++i) {
            p->process(kFrame);
            if (physics)
                gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        }
    }

    CCameraPathActor* path = nullptr;
};

TEST_F(PlatformScenarioTest, ATripWithAStopAndATurnBackPostsItsSoundsAndEndsAtTheStart)
{
    CPostedSounds posted;
    posted.start(0x5A1, "LiftSounds", {"Go", "Halt", "Whirr"});
    if (HasFatalFailure())
        return;
    CPlatform* p = makePlatform();
    p->startSound = "Go";
    p->stopSound = "Halt";
    p->activeSound = "Whirr";
    ASSERT_TRUE(setUp(p)) << lastError();
    posted.since();
    const float total = p->getPathTotalTime();
    const float key1 = path->getKey(1)->startTime;
    ASSERT_GT(total, key1);

    // To the middle key: start sound, running sound, stop sound on arrival.
    p->moveToNextKey(1.0f);
    frames(p, 60);
    EXPECT_EQ(p->state, ePlatformState_Stopped);
    EXPECT_FLOAT_EQ(p->param, key1);
    EXPECT_NEAR(p->pos.x, 10.0f, 1e-3f);
    EXPECT_FALSE(p->activeSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 3);
    EXPECT_TRUE(moverLog().empty());

    // Waiting part-way, a condition sends it on to the end.
    moverConditionAnswers()["toEnd"] = true;
    p->process(kFrame);
    moverConditionAnswers()["toEnd"] = false;
    EXPECT_EQ(p->state, ePlatformState_MovingToEnd);
    frames(p, 90);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_FLOAT_EQ(p->param, total);
    EXPECT_EQ(logged("arriveEnd:Lift"), 1);
    EXPECT_EQ(posted.since(), 3);

    // Back towards the start; the stop condition halts it on the way.
    p->moveToStart();
    frames(p, 10);
    moverConditionAnswers()["stop"] = true;
    p->process(kFrame);
    moverConditionAnswers()["stop"] = false;
    EXPECT_EQ(p->state, ePlatformState_Stopped);
    const float haltedAt = p->param;
    EXPECT_GT(haltedAt, 0.0f);
    EXPECT_LT(haltedAt, total);
    frames(p, 30);
    EXPECT_FLOAT_EQ(p->param, haltedAt);
    EXPECT_FALSE(p->activeSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 3);

    // Then on to the start, where it waits.
    moverConditionAnswers()["toStart"] = true;
    frames(p, 120);
    EXPECT_EQ(p->state, ePlatformState_AtStart);
    EXPECT_EQ(p->param, 0.0f);
    EXPECT_NEAR(p->pos.x, 0.0f, 1e-3f);
    EXPECT_EQ(logged("arriveStart:Lift"), 1);
    EXPECT_FALSE(p->activeSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 3);

    remove(p);
    posted.stop();
}

TEST_F(PlatformScenarioTest, SetUpAgainMidMoveKeepsOneBodyAndTheMoveGoesOn)
{
    ASSERT_EQ(gPhysics->mainWorld, nullptr);
    startPhysics();
    dxWorld* world = gPhysics->mainWorld;
    const int bodiesBefore = world->bodyCount;
    const int jointsBefore = world->jointCount;
    CPlatform* p = makeBodyPlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_EQ(world->bodyCount, bodiesBefore + 1);
    EXPECT_EQ(world->jointCount, jointsBefore + 2);
    p->startProcessing();
    p->moveToEnd();
    frames(p, 20, true);
    ASSERT_EQ(p->state, ePlatformState_MovingToEnd);
    const float paramThen = p->param;

    // A second set-up (the level prepared again) replaces the body and its
    // motors; the move carries on from where it was.
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_EQ(world->bodyCount, bodiesBefore + 1);
    EXPECT_EQ(world->jointCount, jointsBefore + 2);
    EXPECT_FLOAT_EQ(p->param, paramThen);
    EXPECT_NEAR(p->pos.x, path->getWPosForTime(paramThen).x, 0.5f);
    frames(p, 150, true);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_NEAR(p->pos.x, 20.0f, 0.5f);

    remove(p);
    EXPECT_EQ(world->bodyCount, bodiesBefore);
    EXPECT_EQ(world->jointCount, jointsBefore);
    stopPhysics();
}

TEST_F(PlatformScenarioTest, AOneShotPlatformWithABodyStaysAtItsEndWhenAskedToMoveAgain)
{
    ASSERT_EQ(gPhysics->mainWorld, nullptr);
    startPhysics();
    CPlatform* p = makeBodyPlatform();
    p->oneShot = 1;
    ASSERT_TRUE(setUp(p)) << lastError();
    p->startProcessing();
    p->moveToEnd();
    frames(p, 150, true);
    ASSERT_EQ(p->state, ePlatformState_AtEnd);
    ASSERT_EQ(p->oneShot, 2);
    const CVector end = p->pos;

    // Its one trip is over: script calls and conditions move it no more.
    p->moveToStart();
    moverConditionAnswers()["toStart"] = true;
    frames(p, 60, true);
    p->startMoving(1.0f, 2.0f);
    frames(p, 60, true);
    EXPECT_NEAR(p->pos.x, end.x, 0.05f);
    EXPECT_NEAR(p->pos.y, end.y, 0.05f);
    EXPECT_NEAR(p->pos.z, end.z, 0.05f);
    EXPECT_EQ(logged("arriveEnd:Lift"), 1);
    EXPECT_EQ(logged("arriveStart:Lift"), 0);

    remove(p);
    stopPhysics();
}

}  // namespace
