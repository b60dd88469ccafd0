// Moving platforms: goals clamped to the path, rates by direction, arrival
// at either end with its events, looping, one-shot moves, setParameter,
// moves to keys, camera queries, the script methods and a body driven
// along the path by its motors.
#include "engine/actors/platform.h"
#include "engine/actors/waypoint.h"
#include "engine/physics/body.h"
#include "engine/render/display_list.h"
#include "engine/physics/physics.h"
#include "tests/engine/actors/mover_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace mover_test;

// Fixture for tests that step a platform by hand. Tests tend to compare the platform's position
// with what the path itself gives for the same time, because speed along the path need not be
// constant.
class PlatformTest : public MoverTest {
protected:
    // A bodiless, modelless platform on a two-key path of 2 s from the
    // origin to (10, 0, 0), with the given events and conditions bound.
    CPlatform* makePlatform(std::initializer_list<int> bound = {})
    {
        // The last argument is the time between neighbouring keys, so two keys give a 2 s path,
        // while four keys with 1.0 give start times 0, 1, 2 and 3.
        path = makePath({CVector(0, 0, 0), CVector(10, 0, 0)}, 2.0f);
        CPlatform* p = make<CPlatform>("Lift");
        p->modelType = ePlatformModel_None;
        p->hPathActor = CEntityHandle<CActor>(path);
        // A number in bound picks both the member here and the script text from moverNativeText,
        // so this order must match the numbering there: 0 arrive at end, 1 arrive at start, 2
        // moving, 3 to end, 4 to start, 5 stop.
        CEventBase* events[kMoverNativeCount] = {&p->arriveAtEndEvent, &p->arriveAtStartEvent, &p->movingEvent,
                                                 &p->toEndCondition,   &p->toStartCondition,   &p->stopCondition};
        // Members left out of the list get no script, so a test sees log entries and conditions
        // only for the numbers it asked for.
        for (int n : bound)
            events[n]->setData(moverNativeText(n, "CPlatform").c_str());
        return p;
    }
    // Steps the platform alone. A platform with a body also needs the physics stepped after each
    // frame, which the body test does in its own loop.
    void frames(CPlatform* p, int count)
    {
        for (int i = 0; i < count; ++i)
            p->process(kFrame);
    }

    // Set by makePlatform, or by a test that builds its own path, so that expected positions can
    // be read from it.
    CCameraPathActor* path = nullptr;
};

TEST_F(PlatformTest, SetUpPlacesAModellessPlatformOnItsPathWithoutABody)
{
    CPlatform* p = makePlatform();
    // The time is set before set-up, which must place the platform from it: 1 s of the 2 s path is
    // half-way, hence x = 5 below.
    p->param = 1.0f;
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_EQ(p->getPath(), path);
    EXPECT_EQ(p->pathActor, ptrToWord(path));
    EXPECT_EQ(p->geomType, 0);
    EXPECT_EQ(p->body, nullptr);
    EXPECT_NEAR(p->pos.x, 5.0f, 1e-3f);
    EXPECT_EQ(p->lastPathPos, p->pos);
    EXPECT_FLOAT_EQ(p->getPathTotalTime(), 2.0f);
    EXPECT_EQ(p->processPriority, CPlatform::kProcessPriority);
    EXPECT_FLOAT_EQ(p->processRadius, CPlatform::kProcessRadius);
    // The mask joins both flags, so this fails if either one is set: with no model and no body
    // there is nothing to draw or to collide with.
    EXPECT_FALSE(p->actorFlags & (kActorFlagRenderable | kActorFlagCollidable));
    // With no model to measure, the platform still has a small fixed box.
    EXPECT_EQ(p->getBoundingBox().max, CVector(0.25f, 0.5f, 0.25f));
}

TEST_F(PlatformTest, StartMovingClampsTheGoalAndTakesTheRateByDirection)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    // The two rates differ from each other and from the rate the cases start with, so the result
    // shows which one was taken.
    p->forwardMovementRate = 2.0f;
    p->backwardMovementRate = 3.0f;
    // A positive rate is used as given, zero keeps the current rate (0.5 here), and a negative one
    // takes the forward or backward rate according to which side of the current time the goal
    // lies. A goal that is not a number becomes the current time, so it starts no move, yet its
    // rate of 4 is still stored.
    const struct {
        float goal, rate;
        float wantGoal;
        int wantState;
        float wantRate;
    } cases[] = {
        {-5.0f, 4.0f, 0.0f, ePlatformState_MovingToStart, 4.0f},
        {12.0f, 4.0f, 2.0f, ePlatformState_MovingToEnd, 4.0f},
        {1.5f, 0.0f, 1.5f, ePlatformState_MovingToEnd, 0.5f},
        {1.5f, -1.0f, 1.5f, ePlatformState_MovingToEnd, 2.0f},
        {0.5f, -1.0f, 0.5f, ePlatformState_MovingToStart, 3.0f},
        // A goal at the current time leaves the state alone.
        {1.0f, 4.0f, 1.0f, ePlatformState_Stopped, 4.0f},
        {std::nanf(""), 4.0f, 1.0f, ePlatformState_Stopped, 4.0f},
    };
    for (const auto& c : cases) {
        // startMoving changes the goal, state and rate, so they are put back for each case.
        // Standing at 1.0 leaves room for goals on both sides: -5 clamps to 0 and 12 clamps to 2.
        p->param = 1.0f;
        p->state = ePlatformState_Stopped;
        p->movementRate = 0.5f;
        p->startMoving(c.goal, c.rate);
        EXPECT_FLOAT_EQ(p->goalParam, c.wantGoal) << c.goal;
        EXPECT_EQ(p->state, c.wantState) << c.goal;
        EXPECT_FLOAT_EQ(p->movementRate, c.wantRate) << c.goal << " " << c.rate;
    }
}

TEST_F(PlatformTest, GoalsOutsideThePathEndAtItsEnds)
{
    CPlatform* p = makePlatform({0, 1});
    p->param = 1.0f;
    // The platform begins between the ends, so it is marked as stopped there rather than waiting
    // at one of them.
    p->state = ePlatformState_Stopped;
    ASSERT_TRUE(setUp(p)) << lastError();
    p->startMoving(-5.0f, 2.0f);
    // At rate 2 a frame covers 2/30 s of path, so the 1 s back to the start takes about 15 frames.
    // The spare frames show that the arrival event does not run again while the platform waits.
    frames(p, 20);
    // The comparison is exact because arrival must put the time on the end itself, not leave the
    // remainder of the last step.
    EXPECT_EQ(p->param, 0.0f);
    EXPECT_EQ(p->state, ePlatformState_AtStart);
    EXPECT_NEAR(p->pos.x, 0.0f, 1e-4f);
    EXPECT_EQ(logged("arriveStart:Lift"), 1);

    // The whole path at rate 2 takes about 30 frames, so 40 are enough to arrive and then wait.
    p->startMoving(p->getPathTotalTime() + 10.0f, 2.0f);
    frames(p, 40);
    EXPECT_EQ(p->param, 2.0f);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_NEAR(p->pos.x, 10.0f, 1e-3f);
    EXPECT_EQ(logged("arriveEnd:Lift"), 1);
}

TEST_F(PlatformTest, AConditionStartsTheMoveAndTheMovingEventRunsEachFrameUntilArrival)
{
    // The arrival event, the moving event and the condition for going to the end are bound. While
    // that condition answers false, waiting frames must log nothing.
    CPlatform* p = makePlatform({0, 2, 3});
    ASSERT_TRUE(setUp(p)) << lastError();
    frames(p, 5);
    EXPECT_EQ(p->state, ePlatformState_AtStart);
    EXPECT_TRUE(moverLog().empty());

    // Quarter-second frames keep the times exact: the move starts in the
    // first frame, stands on the end time (not past it) in the ninth and
    // arrives in the tenth.
    moverConditionAnswers()["toEnd"] = true;
    const float kQuarter = 0.25f;
    p->process(kQuarter);
    EXPECT_EQ(p->state, ePlatformState_MovingToEnd);
    EXPECT_EQ(p->param, 0.0f);
    for (int i = 0; i < 4; ++i)
        p->process(kQuarter);
    // The frame that started the move did not advance the time, so these four frames of 0.25 s at
    // rate 1 make exactly 1 s.
    EXPECT_NEAR(p->pos.x, path->getWPosForTime(1.0f).x, 1e-4f);
    for (int i = 0; i < 4; ++i)
        p->process(kQuarter);
    EXPECT_EQ(p->state, ePlatformState_MovingToEnd);
    EXPECT_EQ(p->param, 2.0f);
    p->process(kQuarter);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_EQ(p->param, 2.0f);
    EXPECT_EQ(logged("arriveEnd:Lift"), 1);
    // Ten frames have run since the condition became true, and the moving event is missing from
    // just one of them. The log's last entry shows that it does not follow the arrival.
    EXPECT_EQ(logged("moving:Lift"), 9);
    EXPECT_EQ(moverLog().back(), "arriveEnd:Lift");
    EXPECT_NEAR(p->pos.x, 10.0f, 1e-3f);
}

TEST_F(PlatformTest, TheStopConditionHaltsAMoveWhereItIs)
{
    CPlatform* p = makePlatform({5});
    ASSERT_TRUE(setUp(p)) << lastError();
    p->startMoving(2.0f, 1.0f);
    frames(p, 15);
    // Fifteen frames at rate 1 reach about 0.5 s, well short of the goal, so it is the condition
    // that ends the move and not an arrival.
    const float reached = p->param;
    moverConditionAnswers()["stop"] = true;
    frames(p, 10);
    EXPECT_EQ(p->state, ePlatformState_Stopped);
    // The time must not advance even in the frame that finds the condition true, since the stop is
    // decided before the step is taken.
    EXPECT_FLOAT_EQ(p->param, reached);
    EXPECT_NEAR(p->pos.x, path->getWPosForTime(reached).x, 1e-3f);
}

TEST_F(PlatformTest, ALoopingPlatformRunsItsArrivalEventOnEveryLap)
{
    CPlatform* p = makePlatform({0, 3});
    p->loop = 1;
    ASSERT_TRUE(setUp(p)) << lastError();
    moverConditionAnswers()["toEnd"] = true;
    // Three laps of 2 s and a bit.
    frames(p, 185);
    // The first frame only starts the move. The other 184 carry it 184/30, about 6.13 s, which
    // passes the end at 2, 4 and 6 s and leaves it about 0.13 s into the fourth lap.
    EXPECT_EQ(logged("arriveEnd:Lift"), 3);
    EXPECT_EQ(p->state, ePlatformState_MovingToEnd);
    EXPECT_GE(p->param, 0.0f);
    EXPECT_LT(p->param, 2.0f);
}

TEST_F(PlatformTest, ALoopingPlatformFasterThanALapPerFrameStaysOnThePath)
{
    // Rates whose frame step (rate / 30 path seconds) passes the 2 s path
    // once, several times, or lands exactly on its end.
    for (float rate : {90.0f, 100.0f, 600.0f, 6000.0f}) {
        // The log is shared by all the rates and each platform has the same name, so old entries
        // would spoil the count.
        moverLog().clear();
        CPlatform* p = makePlatform({0, 3});
        p->loop = 1;
        // A move started by the condition uses the platform's own forward rate, so the rate under
        // test is set here and not through startMoving.
        p->forwardMovementRate = rate;
        ASSERT_TRUE(setUp(p)) << lastError();
        moverConditionAnswers()["toEnd"] = true;
        for (int i = 0; i < 10; ++i) {
            p->process(kFrame);
            EXPECT_GE(p->param, 0.0f) << rate << " frame " << i;
            EXPECT_LT(p->param, 2.0f) << rate << " frame " << i;
        }
        EXPECT_EQ(p->state, ePlatformState_MovingToEnd) << rate;
        // Each frame after the first, which only starts the move, ends a lap.
        EXPECT_EQ(logged("arriveEnd:Lift"), 9) << rate;
    }
}

// Looping is not the same in both directions. Passing the end keeps the platform moving, while
// passing the start carries it over to the end, where it stops.
TEST_F(PlatformTest, ALoopingPlatformMovingToTheStartWrapsToTheEndAndWaitsThere)
{
    CPlatform* p = makePlatform({1});
    p->loop = 1;
    p->param = 0.5f;
    p->state = ePlatformState_Stopped;
    ASSERT_TRUE(setUp(p)) << lastError();
    p->startMoving(0.0f, 1.0f);
    // From 0.5 s at rate 1, sixteen frames go about 0.03 s past the start, which wraps to about
    // 1.97. The limit of 1.9 leaves room for rounding in the frame where the wrap happens.
    frames(p, 16);
    EXPECT_EQ(logged("arriveStart:Lift"), 1);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_GT(p->param, 1.9f);
    frames(p, 1);
    // The next frame, now waiting at the end, moves the wrapped time onto the end exactly.
    EXPECT_EQ(p->param, 2.0f);
    EXPECT_NEAR(p->pos.x, 10.0f, 1e-3f);
}

TEST_F(PlatformTest, AOneShotPlatformMovesOnceAndNeverAgain)
{
    // Both directions have a condition and an arrival event, so an unwanted return trip would show
    // in the log as well as in the time.
    CPlatform* p = makePlatform({0, 1, 3, 4});
    p->oneShot = 1;
    ASSERT_TRUE(setUp(p)) << lastError();
    moverConditionAnswers()["toEnd"] = true;
    moverConditionAnswers()["toStart"] = true;
    frames(p, 70);
    // The value 1 means the single trip is still to come and 2 that it has been used. Seventy
    // frames cover the starting frame and the 60 or so of the trip.
    EXPECT_EQ(p->oneShot, 2);
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    frames(p, 120);
    EXPECT_EQ(p->param, 2.0f);
    EXPECT_EQ(logged("arriveEnd:Lift"), 1);
    EXPECT_EQ(logged("arriveStart:Lift"), 0);
    // Script calls start no move either.
    p->moveToStart();
    frames(p, 90);
    EXPECT_EQ(p->param, 2.0f);
}

TEST_F(PlatformTest, AMovingPlatformWithADamageStyleRenewsItsAttackIdEveryThreeSeconds)
{
    CPlatform* p = makePlatform();
    // A platform with no model loses its damage style at set-up, as the end of this test shows, so
    // a drawn one is needed. Geometry type 0 keeps it without a body.
    p->modelType = ePlatformModel_Drawn;
    p->geomType = 0;
    p->damageStyle = 1;
    // The test runs 3.5 s of movement on a 2 s path. Without looping the platform would arrive and
    // stop moving before the timer ran out.
    p->loop = 1;
    ASSERT_TRUE(setUp(p)) << lastError();
    frames(p, 3);
    EXPECT_EQ(p->attackId, 0);
    p->startMoving(2.0f, 1.0f);
    p->process(0.5f);
    const int first = p->attackId;
    EXPECT_NE(first, 0);
    // The first moving frame hands out an id and starts the timer at its full 3 s, without taking
    // that frame's time off.
    EXPECT_FLOAT_EQ(p->damageTimer, 3.0f);
    for (int i = 0; i < 5; ++i)
        p->process(0.5f);
    // Five more half-second frames leave 0.5 s on the timer, so the id holds. The sixth brings it
    // to zero and a new id is given.
    EXPECT_EQ(p->attackId, first);
    p->process(0.5f);
    EXPECT_NE(p->attackId, first);
    // A modelless platform has no damage style.
    CPlatform* q = make<CPlatform>("Bare");
    q->modelType = ePlatformModel_None;
    q->damageStyle = 2;
    ASSERT_TRUE(setUp(q)) << lastError();
    EXPECT_EQ(q->damageStyle, 0);
}

TEST_F(PlatformTest, SetParameterStopsAWaitingPlatformAndLetsAMoveGoOn)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    p->setParameter(0.5f);
    EXPECT_EQ(p->state, ePlatformState_Stopped);
    EXPECT_NEAR(p->pos.x, path->getWPosForTime(0.5f).x, 1e-4f);
    // Guards the comparison above, which would also pass if both positions had stayed near the
    // origin.
    EXPECT_GT(p->pos.x, 0.5f);
    frames(p, 3);
    EXPECT_EQ(p->param, 0.5f);

    p->startMoving(2.0f, 1.0f);
    frames(p, 3);
    // Only the time jumps. The goal and rate stay, so three frames at rate 1 add 0.1 s and give
    // 1.6.
    p->setParameter(1.5f);
    EXPECT_EQ(p->state, ePlatformState_MovingToEnd);
    frames(p, 3);
    EXPECT_NEAR(p->param, 1.6f, 1e-4f);
}

TEST_F(PlatformTest, KeyMovesAimAtTheStartTimesOfNeighbouringKeys)
{
    path = makePath({CVector(0, 0, 0), CVector(4, 0, 0), CVector(8, 0, 0), CVector(12, 0, 0)}, 1.0f);
    CPlatform* p = make<CPlatform>("Lift");
    p->modelType = ePlatformModel_None;
    p->hPathActor = CEntityHandle<CActor>(path);
    ASSERT_TRUE(setUp(p)) << lastError();
    // The keys start at 0, 1, 2 and 3 s. A time just short of a key counts as on it, so the next
    // key from 0.99995 is at 2. Going back counts from the key already passed: 2.5 lies after the
    // key at 2, so the previous one is at 1. Past the first or last key the goal stays at that
    // end.
    const struct {
        float param;
        int op;  // 0 next, 1 previous, 2 key (index 7 or -3 by param sign)
        float want;
    } cases[] = {
        {0.0f, 0, 1.0f}, {1.0f, 0, 2.0f}, {0.99995f, 0, 2.0f}, {2.5f, 0, 3.0f}, {3.0f, 0, 3.0f},
        {2.5f, 1, 1.0f}, {1.0f, 1, 0.0f}, {0.0f, 1, 0.0f},     {1.0f, 2, 3.0f}, {-1.0f, 2, 0.0f},
    };
    for (const auto& c : cases) {
        // A negative param is only a mark that selects index -3. The platform itself then stands
        // at 1.0, and both indexes out of range clamp to the nearest end key.
        p->param = c.param < 0 ? 1.0f : c.param;
        p->state = ePlatformState_Stopped;
        if (c.op == 0)
            p->moveToNextKey(1.0f);
        else if (c.op == 1)
            p->moveToPrevKey(1.0f);
        else
            p->moveToKey(c.param < 0 ? -3 : 7, 1.0f);
        EXPECT_FLOAT_EQ(p->goalParam, c.want) << c.param << " op " << c.op;
    }
}

TEST_F(PlatformTest, WithoutAPathNothingMoves)
{
    CPlatform* p = make<CPlatform>("Lift");
    p->modelType = ePlatformModel_None;
    // A position away from the origin shows that the calls below leave the platform alone, where
    // one at the origin could not be told from a platform reset to it.
    p->warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_EQ(p->getPathTotalTime(), 0.0f);
    p->moveToEnd();
    p->moveToNextKey(1.0f);
    p->setParameter(3.0f);
    frames(p, 10);
    EXPECT_EQ(p->pos, CVector(1, 2, 3));
    EXPECT_EQ(p->getInertialVelocity(), CVector(0, 0, 0));
}

TEST_F(PlatformTest, InertialVelocityFollowsThePathWhileMoving)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_EQ(p->getInertialVelocity(), CVector(0, 0, 0));
    p->startMoving(2.0f, 2.0f);
    // Fifteen frames at rate 2 reach about 1 s, the middle of the path, where the path's speed is
    // well above zero. The check below makes sure of that, since a zero speed would match with
    // either sign.
    frames(p, 15);
    // The path's own speed at the platform's time, times the rate.
    const float pathSpeed = path->getVelocity(p->param, true).x;
    EXPECT_GT(pathSpeed, 1.0f);
    EXPECT_NEAR(p->getInertialVelocity().x, 2.0f * pathSpeed, 1e-4f);
    // No frame runs between the turn and the query, so the platform is still at the time pathSpeed
    // was taken for, and only the sign changes.
    p->startMoving(0.0f, 2.0f);
    EXPECT_NEAR(p->getInertialVelocity().x, -2.0f * pathSpeed, 1e-4f);
    p->stopMoving();
    EXPECT_EQ(p->getInertialVelocity(), CVector(0, 0, 0));
}

TEST_F(PlatformTest, CameraQueriesPassWhenThePlatformDoesNotPushTheCamera)
{
    CPlatform* p = makePlatform();
    p->modelType = ePlatformModel_Drawn;
    p->geomType = 0;
    p->pushCamera = false;
    ASSERT_TRUE(setUp(p)) << lastError();
    EXPECT_TRUE(p->actorFlags & kActorFlagRenderable);
    const CVector above(0, 5, 0), below(0, -5, 0);
    const int kCamera = 4, kGeneral = 0, kBox = 7;
    EXPECT_FALSE(rayHits(p, above, below, kCamera));
    EXPECT_TRUE(rayHits(p, above, below, kGeneral));
    EXPECT_TRUE(rayHits(p, above, below, kBox));
    // The flag is read when the query is made, so switching it takes effect without another
    // set-up.
    p->pushCamera = true;
    EXPECT_TRUE(rayHits(p, above, below, kCamera));
    // Drawn as level geometry that receives shadows.
    CDisplayList list;
    list.reset();
    // The volumes reach far beyond the platform so that clipping gives no reason to leave it out
    // and a node must come back.
    list.visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    list.masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    CDisplayListNode* node = p->addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->flags & kNodeShadowReceiver);
    // A platform with no model answers only bounding-box queries.
    p->modelType = ePlatformModel_None;
    EXPECT_FALSE(rayHits(p, above, below, kGeneral));
    EXPECT_TRUE(rayHits(p, above, below, kBox));
}

TEST_F(PlatformTest, BadSetUpsFailWithTheFailingStepsMessage)
{
    CPlatform* p = makePlatform();
    // A plain true is an expression for conditions, which an event refuses, and that refusal must
    // fail the platform's whole set-up.
    p->arriveAtEndEvent.setData("true");
    EXPECT_FALSE(setUp(p));
    EXPECT_NE(lastError().find("only allowed for event conditions"), std::string::npos) << lastError();

    // A body needs the physics world.
    if (!gPhysics->mainWorld) {
        CPlatform* q = make<CPlatform>("Heavy");
        q->modelInstance.setModelName("slab");
        EXPECT_FALSE(setUp(q));
        EXPECT_EQ(lastError(), "CPlatform::setup - no physics world");
    }
}

TEST_F(PlatformTest, ScriptMethodsDriveThePlatformAndRefuseANullObject)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    uint8_t frame[32] = {};
    // Slots are four bytes wide. A method that returns nothing has its object at offset 0 and its
    // arguments from offset 4.
    setVeskoFrameWord(frame, 0, ptrToWord(p));
    setVeskoFrameFloat(frame, 4, 12.0f);
    setVeskoFrameFloat(frame, 8, 3.0f);
    callMethod("CPlatform", "void startMoving(float goalParam, float movementRate)", frame);
    EXPECT_EQ(p->goalParam, 2.0f);
    // A method with a result returns it at offset 0, which moves the object to offset 4. The
    // result overwrites what was there, so the object is written again before each call.
    setVeskoFrameWord(frame, 4, ptrToWord(p));
    callMethod("CPlatform", "float getMovementRate()", frame);
    EXPECT_EQ(veskoFrameFloat(frame, 0), 3.0f);
    setVeskoFrameWord(frame, 4, ptrToWord(p));
    callMethod("CPlatform", "float getPathTotalTime()", frame);
    EXPECT_EQ(veskoFrameFloat(frame, 0), 2.0f);
    setVeskoFrameWord(frame, 0, ptrToWord(p));
    callMethod("CPlatform", "void stopMoving()", frame);
    EXPECT_EQ(p->state, ePlatformState_Stopped);
    setVeskoFrameWord(frame, 0, ptrToWord(p));
    // Key 1 is the last of the two and starts at 2.0. No frame has run, so the platform is still
    // at 0 and the rate of -1 selects the forward rate.
    setVeskoFrameInt(frame, 4, 1);
    setVeskoFrameFloat(frame, 8, -1.0f);
    callMethod("CPlatform", "void moveToKey(int keyIndex, float movementRate)", frame);
    EXPECT_EQ(p->goalParam, 2.0f);
    EXPECT_EQ(p->movementRate, p->forwardMovementRate);

    expectNullObjectMessages("CPlatform", {
                                              {"float getParameter()", "CPlatform::getParameter - called on NULL object"},
                                              {"void setParameter(float param)",
                                               "CPlatform::setParameter - called on NULL object"},
                                              {"void moveToStart()", "CPlatform::moveToStart - called on NULL object"},
                                              {"void moveToEnd()", "CPlatform::moveToEnd - called on NULL object"},
                                              {"void moveToNextKey(float movementRate)",
                                               "CPlatform::moveToNextKey - called on NULL object"},
                                              {"void moveToPrevKey(float movementRate)",
                                               "CPlatform::moveToPrevKey - called on NULL object"},
                                              {"void setMovementRate(float movementRate)",
                                               "CPlatform::setMovementRate - called on NULL object"},
                                              {"int enableParts(string namePattern, bool flag)",
                                               "CPlatform::enableParts - called on NULL object"},
                                          });
}

TEST_F(PlatformTest, AChainedPlatformSlidesAlongItsPathUntilItsMaleTagMeetsTheFemaleTag)
{
    // A coupler: one mesh part and two tags, "female" a foot ahead on +x
    // and "male" a foot behind.
    SSmbBuild coupler = slabModel();
    coupler.tagParts.push_back("female");
    coupler.tagParts.push_back("male");
    // The keys follow the order of the parts: the mesh first, then the tags as they were added.
    const float tagX[3] = {0.0f, 1.0f, -1.0f};
    for (float x : tagX) {
        SSmbKey key;
        key.pos[0] = x;
        coupler.keys.push_back(key);
    }
    coupler.partTree = {0, 0, 0};
    addModel("coupler", coupler);
    mountDisc();

    CCameraPathActor* headPath = makePath({CVector(0, 0, 0), CVector(10, 0, 0)}, 2.0f);
    // The tail's path is longer than the head's at both ends, so the tail can always find a place
    // on it two feet ahead of the head.
    CCameraPathActor* tailPath = makePath({CVector(-10, 0, 0), CVector(20, 0, 0)}, 6.0f);
    CPlatform* head = make<CPlatform>("Head");
    CPlatform* tail = make<CPlatform>("Tail");
    for (CPlatform* p : {head, tail}) {
        p->modelInstance.setModelName("coupler");
        // Without bodies, setParameter places the platforms directly and no physics has to run.
        p->geomType = 0;
    }
    head->hPathActor = CEntityHandle<CActor>(headPath);
    tail->hPathActor = CEntityHandle<CActor>(tailPath);
    ASSERT_TRUE(setUp(head)) << lastError();
    ASSERT_TRUE(setUp(tail)) << lastError();
    CXForm tag;
    ASSERT_TRUE(head->getTagToBodyMatrix("female", &tag));
    EXPECT_NEAR(tag.extractTrans().x, 1.0f, 1e-5f);

    head->attachActor(tail);
    // The tags meet when the tail stands two feet ahead of the head. At 1.0 s the head is at x =
    // 5, so the tail must look for the time on its own path that puts it at 7.
    for (float time : {0.5f, 1.0f, 1.5f}) {
        head->setParameter(time);
        // The tail's male tag (a foot behind it) sits on the head's female
        // tag (a foot ahead of the head).
        EXPECT_NEAR(tail->pos.x - 1.0f, head->pos.x + 1.0f, 0.01f) << time;
        EXPECT_NEAR(tail->pos.x, tailPath->getWPosForTime(tail->param).x, 1e-4f);
        EXPECT_EQ(tail->attachParent, head);
    }
    // While attached, the tail's own conditions do nothing.
    const float held = tail->param;
    // Ten frames at rate 5 would move a free platform about 1.67 s along its path, so an unchanged
    // time shows that the parent alone decides it.
    tail->startMoving(0.0f, 5.0f);
    frames(tail, 10);
    EXPECT_EQ(tail->param, held);
    tail->detachMe();

    // A parent that is no platform carries the child by the attachment.
    CPlatform* rider = make<CPlatform>("Rider");
    rider->modelType = ePlatformModel_None;
    ASSERT_TRUE(setUp(rider)) << lastError();
    CWayPoint* post = make<CWayPoint>("Post");
    ASSERT_TRUE(setUp(post)) << lastError();
    post->attachActor(rider);
    post->warpToEulerAngles(CVector(0, 3, 0), CEulerAngles(0, 0, 0));
    EXPECT_NEAR(rider->pos.y, 3.0f, 1e-5f);
    EXPECT_EQ(rider->attachParent, post);
}

TEST_F(PlatformTest, RidersMoveWithThePlatformWhichKeepsToItsPathWhenItsSupportMoves)
{
    CPlatform* p = makePlatform();
    ASSERT_TRUE(setUp(p)) << lastError();
    CWayPoint* rider = make<CWayPoint>("Rider");
    ASSERT_TRUE(setUp(rider)) << lastError();
    // The rider starts directly above the platform, so after the move their x must agree and the
    // height of 1 must remain.
    rider->warpToEulerAngles(CVector(0, 1, 0), CEulerAngles(0, 0, 0));
    rider->restOnActor(p, -1);
    p->setParameter(1.0f);
    EXPECT_NEAR(rider->pos.x, p->pos.x, 1e-4f);
    EXPECT_NEAR(rider->pos.y, 1.0f, 1e-5f);

    // The platform itself rests on a support: the support's moves leave
    // the platform on its path, the support's going away ends the rest.
    CWayPoint* support = make<CWayPoint>("Support");
    ASSERT_TRUE(setUp(support)) << lastError();
    p->restOnActor(support, -1);
    const CVector before = p->pos;
    support->warpToEulerAngles(CVector(0, -4, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(p->pos, before);
    EXPECT_EQ(p->restingOn, support);
    // The platform keeps a pointer to its support, which must be cleared when the support goes, or
    // it would point at a removed actor.
    remove(support);
    EXPECT_EQ(p->restingOn, nullptr);
}

TEST_F(PlatformTest, ABodyIsDrivenAlongThePathByItsMotors)
{
    // The test starts and stops the physics itself, so no world may be running already.
    ASSERT_EQ(gPhysics->mainWorld, nullptr);
    startPhysics();
    CPlatform* p = makePlatform();
    p->modelType = ePlatformModel_Drawn;
    p->modelInstance.setModelName("slab");
    p->geomType = 1;
    ASSERT_TRUE(setUp(p)) << lastError();
    ASSERT_NE(p->body, nullptr);
    ASSERT_NE(p->linearMotor, nullptr);
    ASSERT_NE(p->angularMotor, nullptr);
    EXPECT_TRUE(p->actorFlags & kActorFlagCollidable);
    // Standing on its path, the body is locked and asleep.
    EXPECT_TRUE(BodyIsLocked(p->body));
    EXPECT_FALSE(BodyIsEnabled(p->body));
    p->startProcessing();
    p->startMoving(2.0f, 1.0f);
    // The lock is released by startMoving itself, before any frame runs. A body still locked could
    // not follow its motors.
    EXPECT_FALSE(BodyIsLocked(p->body));
    // The motors chase the path pose; the moved callback places the actor.
    float farthest = 0;
    for (int i = 0; i < 75; ++i) {
        // The platform goes first so that its motors aim at this frame's path pose before the
        // physics step moves the body. The 75 frames allow 2 s for the path and about 0.5 s for
        // the body to settle.
        p->process(kFrame);
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        farthest = std::max(farthest, p->pos.x);
    }
    EXPECT_EQ(p->state, ePlatformState_AtEnd);
    EXPECT_GT(farthest, 5.0f);
    // The body is driven towards the end and not placed there, so its position is checked loosely
    // while the state is checked exactly.
    EXPECT_NEAR(p->pos.x, 10.0f, 0.5f);
    EXPECT_NEAR(p->pos.y, 0.0f, 0.5f);
    p->stopProcessing(eStopProcessingReason_OutOfRange);
    EXPECT_FALSE(BodyIsEnabled(p->body));
    // The body and its motors belong to the physics world, so the platform is removed while that
    // world still exists.
    remove(p);
    stopPhysics();
}

}  // namespace
