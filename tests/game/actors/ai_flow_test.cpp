// The AI over many frames, the way a level uses it: a patrol walked through
// the walker's own frame steps, interrupted by a walk command and taken up
// again, or given a new route; a followed actor or a walk's destination
// actor deleted while the walker is on its way; a walk replaced or called
// off in mid-walk; the obstacle grid leading round a bystander; a flier's
// patrol; a second set-up in mid-walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/math/random.h"
#include "game/actors/flight_controller.h"
#include "tests/game/actors/ai_fixture.h"

namespace {

class AiFlow : public AiWalkerTest {
protected:
    void TearDown() override
    {
        for (CActor* a : placed)
            if (a)
                dropActor(a);
        placed.clear();
        AiWorldTest::TearDown();
    }
    // A named actor of the level; deleted by dropActor or at the end.
    CActor* place(const char* name, const CVector& at)
    {
        CActor* a = new CActor;
        std::snprintf(asActorBase(a)->name, CActorBase::kNameSize, "%s", name);
        asActorBase(a)->setPosEulerAngles(&at, nullptr);
        game->addActorToList(a);
        placed.push_back(a);
        return a;
    }
    void dropActor(CActor* a)
    {
        game->removeActorFromList(a);
        delete a;
        for (CActor*& p : placed)
            if (p == a)
                p = nullptr;
    }
    CVector pos() const { return asActorBase(walker)->pos; }
    // Runs frames until the walker is within `near` feet of `at`
    // horizontally; false when it never gets there.
    bool walkUntilNear(const CVector& at, float near, int maxFrames)
    {
        for (int i = 0; i < maxFrames; ++i) {
            runFrames(walker, 1);
            const CVector d = pos() - at;
            if (d.x * d.x + d.z * d.z <= near * near)
                return true;
        }
        return false;
    }

    std::vector<CActor*> placed;
};

TEST_F(AiFlow, APatrolIsWalkedRoundThroughTheFramesAndResumedAfterAWalk)
{
    place("post1", CVector(12, 0, 0));
    place("post2", CVector(12, 0, 12));
    ASSERT_TRUE(ai->setupPatrolRoute("post*"));
    // The patrol takes over from idle by itself and walks post1, post2,
    // post1 again.
    ASSERT_TRUE(walkUntilNear(CVector(12, 0, 0), 5.5f, 150));
    EXPECT_TRUE(ai->isInGoal(eGoalType_Patrol));
    ASSERT_TRUE(walkUntilNear(CVector(12, 0, 12), 5.5f, 150));
    ASSERT_TRUE(walkUntilNear(CVector(12, 0, 0), 5.5f, 150));

    // A script walk interrupts the patrol; the walker gets there, the walk
    // ends once, and the patrol takes the walker on again.
    goTo(ai, CVector(-10, 0, -10));
    EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
    ASSERT_TRUE(walkUntilNear(CVector(-10, 0, -10), 1.05f, 200));
    runFrames(walker, 10);
    EXPECT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ(0, ai->getCommandLock());
    EXPECT_TRUE(ai->isInGoal(eGoalType_Patrol));
    const CVector left = pos();
    runFrames(walker, 30);
    EXPECT_GT(distance(left, pos()), 2.0f) << "the resumed patrol walks on";
    EXPECT_TRUE(ai->destination == CVector(12, 0, 0) || ai->destination == CVector(12, 0, 12));
}

TEST_F(AiFlow, AFollowedActorDeletedMidWayLeavesTheWalkerStandingAndFreesTheGoal)
{
    CActor* leader = place("leader", CVector(0, 0, 20));
    CAiControllerBase::SCommand command;
    command.type = eGoalType_FollowActor;
    command.actor = leader;
    command.zOffset = -3.0f;
    ai->setCommand(command);
    runFrames(walker, 40);
    ASSERT_GT(pos().z, 2.0f);
    dropActor(leader);
    // The game command pins the follow goal, which now holds no actor: the
    // walker stops where it stands.
    runFrames(walker, 5);
    const CVector stoppedAt = pos();
    runFrames(walker, 30);
    EXPECT_LT(distance(stoppedAt, pos()), 0.05f);
    EXPECT_LT(pos().z, 17.0f);
    EXPECT_EQ(0.0f, ai->findGoal(eGoalType_FollowActor)->getDesirability());
    // Once the command is cleared the walker is idle again.
    ai->clearCommand(false, "test");
    runFrames(walker, 2);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
}

TEST_F(AiFlow, AWalkToAnActorDeletedMidWayEndsWhereTheActorStoodAsBogus)
{
    CActor* door = place("door", CVector(0, 0, 10));
    goTo(ai, CVector(), 1.0f, door);
    runFrames(walker, 20);
    ASSERT_GT(pos().z, 1.0f);
    dropActor(door);
    ASSERT_TRUE(walkUntilNear(CVector(0, 0, 10), 1.05f, 120));
    runFrames(walker, 10);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ("bogus", aiWalkEnds()[0].destination);
    EXPECT_EQ(0, ai->getCommandLock());
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
}

TEST_F(AiFlow, AWalkReplacedInMidWayEndsOnceAtTheNewPoint)
{
    goTo(ai, CVector(0, 0, 15));
    runFrames(walker, 25);
    ASSERT_GT(pos().z, 1.0f);
    // A game command cannot displace the script's walk; a new script walk
    // can.
    CAiControllerBase::SCommand game;
    game.type = eGoalType_FollowActor;
    ai->setCommand(game);
    EXPECT_TRUE(ai->isInGoal(eGoalType_GoToPoint));
    goTo(ai, CVector(10, 0, 0));
    ASSERT_TRUE(walkUntilNear(CVector(10, 0, 0), 1.05f, 200));
    runFrames(walker, 30);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ("bogus", aiWalkEnds()[0].destination);
    EXPECT_NEAR(10.0f, pos().x, 1.1f);
    EXPECT_NEAR(0.0f, pos().z, 1.1f);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
}

TEST_F(AiFlow, TheObstacleGridLeadsTheWalkerRoundAStandingCharacterAllTheWay)
{
    ai->avoidanceMode = eAiAvoid_Grid;
    CFixtureCharacter* bystander = makeCharacter(CVector(8, 0, 0));
    ASSERT_NE(nullptr, bystander);
    goTo(ai, CVector(20, 0, 0));
    float closest = 1e9f, maxSide = 0.0f;
    bool arrived = false;
    for (int i = 0; i < 300 && !arrived; ++i) {
        runFrames(walker, 1);
        closest = std::min(closest, distance(pos(), asActorBase(bystander)->pos));
        maxSide = std::max(maxSide, std::fabs(pos().z));
        arrived = !aiWalkEnds().empty();
    }
    EXPECT_TRUE(arrived) << "stopped at " << pos().x << ", " << pos().z;
    EXPECT_NEAR(20.0f, pos().x, 1.1f);
    EXPECT_GT(closest, walker->getCollisionRadius() + bystander->getCollisionRadius() - 0.1f);
    EXPECT_GT(maxSide, 0.5f) << "the way bends round the bystander";
}

// A flier's patrol: the route is flown point by point through the air,
// facing each new point, and a point deleted in mid-route leaves the flier
// hovering where it is instead of diving for the floor.
TEST_F(AiFlow, AFlierPatrolsItsPointsInTheAirAndHoldsAtADeletedOne)
{
    ai->setFlightMode(1);
    ASSERT_NE(nullptr, ai->flightController);
    gRandomNumber = 77;
    CActor* a = place("perch1", CVector(10, 8, 0));
    CActor* b = place("perch2", CVector(10, 8, 14));
    ASSERT_TRUE(ai->setupPatrolRoute("perch*"));
    auto flyUntilNear = [&](const CVector& at, float near, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            runFrames(walker, 1);
            if (distance(pos(), at) <= near)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(flyUntilNear(asActorBase(a)->pos, 5.5f, 300)) << pos().x << " " << pos().y << " " << pos().z;
    EXPECT_TRUE(ai->isInGoal(eGoalType_Patrol));
    ASSERT_TRUE(flyUntilNear(asActorBase(b)->pos, 5.5f, 300)) << pos().x << " " << pos().y << " " << pos().z;
    EXPECT_EQ(b, ai->flightController->getActorToFace());
    // On the way back to perch1, perch1 goes.
    runFrames(walker, 40);
    dropActor(a);
    runFrames(walker, 60);
    EXPECT_GT(pos().y, 4.0f) << "the flier stays up";
    const CVector held = pos();
    runFrames(walker, 30);
    EXPECT_LT(distance(held, pos()), 6.0f);
}

// The level set up again while the walker is on a script walk: the walker
// starts afresh, idle and unlocked, stands still, and takes a new walk.
TEST_F(AiFlow, ASecondSetUpInMidWalkStartsTheWalkerAfreshAndIdle)
{
    goTo(ai, CVector(0, 0, 20));
    runFrames(walker, 30);
    ASSERT_GT(pos().z, 1.0f);
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(walker->setup(error, warnings)) << static_cast<const char*>(error);
    // As the fixture's first set-up: the walker moves kinematically.
    walker->setPhysicsMode(CCharacter::ePhysicsMode_Kinematic);
    EXPECT_EQ(0, ai->getCommandLock());
    EXPECT_EQ(4, ai->getGoalCount());
    runFrames(walker, 2);
    const CVector stood = pos();
    runFrames(walker, 30);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    EXPECT_LT(distance(stood, pos()), 0.05f);
    EXPECT_TRUE(aiWalkEnds().empty());
    // A new walk after the set-up goes through.
    goTo(ai, CVector(6, 0, stood.z));
    ASSERT_TRUE(walkUntilNear(CVector(6, 0, stood.z), 1.05f, 200));
    runFrames(walker, 10);
    EXPECT_EQ(1u, aiWalkEnds().size());
}

// A script walk called off in mid-walk: the walker stops where it is, the
// walk never ends with an arrival, and the controller chooses freely again.
TEST_F(AiFlow, AWalkCalledOffInMidWalkStopsTheWalkerWhereItIs)
{
    const struct {
        const char* what;
        void (*callOff)(CAiControllerBase*);
    } rows[] = {
        {"a forced clear", [](CAiControllerBase* c) { c->clearCommand(true, "test"); }},
        {"back to idle", [](CAiControllerBase* c) { c->slamToIdleGoal("test"); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        aiWalkEnds().clear();
        const CVector from = pos();
        goTo(ai, from + CVector(0, 0, 15));
        runFrames(walker, 25);
        ASSERT_GT(distance(from, pos()), 1.0f);
        r.callOff(ai);
        EXPECT_EQ(0, ai->getCommandLock());
        runFrames(walker, 2);
        const CVector stopped = pos();
        runFrames(walker, 60);
        EXPECT_LT(distance(stopped, pos()), 0.05f);
        EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
        EXPECT_TRUE(aiWalkEnds().empty());
    }
    // A flier called off in mid-air hovers where it is.
    ai->setFlightMode(1);
    aiWalkEnds().clear();
    goTo(ai, pos() + CVector(0, 10, 15));
    runFrames(walker, 30);
    ASSERT_GT(pos().y, 1.0f);
    ai->slamToIdleGoal("test");
    runFrames(walker, 2);
    const CVector hovering = pos();
    runFrames(walker, 60);
    EXPECT_LT(distance(hovering, pos()), 0.05f);
    EXPECT_TRUE(aiWalkEnds().empty());
}

// A character without a collision radius gives the obstacle grid cells of
// no size: its walk in the grid's avoidance mode must neither hang nor
// throw the walker off to a point that is not a number.
TEST_F(AiFlow, AGridWalkerWithoutARadiusStaysSane)
{
    ai->avoidanceMode = eAiAvoid_Grid;
    walker->capsuleRadius = 0.0f;
    goTo(ai, CVector(0, 0, 10));
    runFrames(walker, 90);
    EXPECT_TRUE(std::isfinite(pos().x) && std::isfinite(pos().z));
    EXPECT_LE(pos().z, 10.5f);
}

// A patrol given a new route in mid-walk heads for the new route's first
// point; a route that names no point ends the patrol and the walker stands.
TEST_F(AiFlow, APatrolRouteChangedInMidWalkIsFollowedOrEnded)
{
    place("east1", CVector(15, 0, 0));
    place("north1", CVector(0, 0, 15));
    ASSERT_TRUE(ai->setupPatrolRoute("east*"));
    runFrames(walker, 30);
    ASSERT_GT(pos().x, 1.0f);
    ASSERT_TRUE(ai->setupPatrolRoute("north*"));
    ASSERT_TRUE(walkUntilNear(CVector(0, 0, 15), 5.5f, 300)) << pos().x << " " << pos().z;
    EXPECT_TRUE(ai->isInGoal(eGoalType_Patrol));

    EXPECT_FALSE(ai->setupPatrolRoute("west*"));
    runFrames(walker, 3);
    EXPECT_TRUE(ai->isInGoal(eGoalType_Idle));
    const CVector stood = pos();
    runFrames(walker, 30);
    EXPECT_LT(distance(stood, pos()), 0.05f);
}

}  // namespace
