// The AI controller's navigation: arrival before any path, path failures
// and their recovery, walking a path round a corner, the path's start, the
// movement from the steering point, validity queries, separation, the
// simple probe, the obstacle grid with its blocking actor and re-solves,
// stuck detection with shoving, and fliers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/actors/physics_object.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/render/display_list.h"
#include "engine/world/obsavoid.h"
#include "game/actors/flight_controller.h"
#include "game/actors/obstacle_avoid.h"
#include "tests/game/actors/ai_fixture.h"

namespace {

// A 2 x 2 x 2 physics object that answers queries with its box, and may
// have a body of one unit of mass.
class CAiCrate : public CPhysicsObject {
public:
    explicit CAiCrate(const CVector& at)
    {
        asActorBase(this)->boundingBox = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        const CEulerAngles none(0.0f, 0.0f, 0.0f);
        asActorBase(this)->setPosEulerAngles(&at, &none);
        asActorBase(this)->actorFlags |= kActorFlagCollidable;
    }
    ~CAiCrate() override
    {
        if (body) {
            BodyDestroy(body);
            body = nullptr;
        }
    }
    // A sphere swept through the box hits it where it first comes within
    // its radius (sampled along the motion); other queries test the box.
    bool collideWithMe(CCollisionInfo& query) override
    {
        if (query.type != eCollisionPrimitive_MovingSphere)
            return collideWithMyBoundingBox(query);
        CBoundingBox3D box = boundingBox;
        box.min += pos;
        box.max += pos;
        const CVector start = query.prim.sphere.centre;
        for (int i = 0; i <= 32; ++i) {
            const float t = float(i) / 32.0f;
            const CVector c = start + query.motion * t;
            CVector q = c;
            q.x = q.x < box.min.x ? box.min.x : (q.x > box.max.x ? box.max.x : q.x);
            q.y = q.y < box.min.y ? box.min.y : (q.y > box.max.y ? box.max.y : q.y);
            q.z = q.z < box.min.z ? box.min.z : (q.z > box.max.z ? box.max.z : q.z);
            if ((q - c).lengthSq() > query.prim.sphere.radiusSq || t >= query.earliestT)
                continue;
            SCollisionResult* r = query.recordHit(t, t);
            if (!r)
                return false;
            r->point = q;
            return true;
        }
        return false;
    }
    void giveBody()
    {
        body = BodyCreate(gPhysics->mainWorld);
        BodySetPosition(body, pos.x, pos.y + 1.0f, pos.z);
        BodyDisable(body);
    }
};

class AiNavigation : public AiWorldTest {
protected:
    void TearDown() override
    {
        for (CAiCrate* c : crates) {
            asActorBase(c)->removeFromBsp();
            delete c;
        }
        crates.clear();
        AiWorldTest::TearDown();
    }
    CAiCrate* addCrate(const CVector& at)
    {
        CAiCrate* c = new CAiCrate(at);
        crates.push_back(c);
        asActorBase(c)->insertIntoBsp();
        return c;
    }
    // A wall of crates along z at x, two feet apart from firstZ to -firstZ
    // (wider than the obstacle grid), with bodies when asked.
    void addCrateWall(float x, float firstZ, bool bodies = false)
    {
        for (float z = firstZ; z <= -firstZ; z += 2.0f) {
            CAiCrate* c = addCrate(CVector(x, 0, z));
            if (bodies)
                c->giveBody();
        }
    }
    // A walker at the origin of the open floor, with the avoidance mode.
    CAiWalker* openFloorWalker(int avoidanceMode)
    {
        loadOpenNav();
        CAiWalker* w = makeWalker(CVector(0, 0, 0));
        if (w)
            w->ai()->avoidanceMode = avoidanceMode;
        return w;
    }
    // A game command to walk to the point (lock 1).
    static void gameGoTo(CAiControllerBase* ai, const CVector& where, float tolerance = 1.0f)
    {
        CAiControllerBase::SCommand command;
        command.type = eGoalType_GoToPoint;
        command.destination = where;
        command.atDestTol = tolerance;
        ai->setCommand(command);
    }
    std::vector<CAiCrate*> crates;
};

TEST_F(AiNavigation, ADestinationWithinToleranceIsReachedBeforeAnyPathNotifyingOnce)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    gameGoTo(ai, CVector(0.6f, 0, 0.6f), 1.0f);
    ai->processNavigation(kAiFrame);
    ai->processNavigation(kAiFrame);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_Complete, ai->navState);
    EXPECT_EQ(1, counts(eGoalType_GoToPoint).arrivals);
    EXPECT_EQ(ai->destination, ai->intermediatePoint);
    // No path was searched for the character.
    EXPECT_EQ(0, ai->getPathQuery().numPathPoints);
    EXPECT_TRUE(ai->atDest());

    // Just beyond the tolerance a path is built instead.
    gameGoTo(ai, CVector(0, 0, 0), 1.0f);
    ai->slamToIdleGoal("test");
    gameGoTo(ai, CVector(0, 0, 3.0f), 1.0f);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_InRoute, ai->navState);
    EXPECT_EQ(1, counts(eGoalType_GoToPoint).arrivals);
    EXPECT_GE(ai->getPathQuery().numPathPoints, 2);
    EXPECT_FALSE(ai->atDest());
}

TEST_F(AiNavigation, AFailedSearchStaysInStateFourAndDoesNotMove)
{
    // Two separate floors: no way from one to the other.
    loadNav({aiNavQuad(-40, -40, -5, 40), aiNavQuad(5, -40, 40, 40)});
    CAiWalker* w = makeWalker(CVector(-10, 0, 0));
    CAiTestController* ai = w->ai();
    gameGoTo(ai, CVector(20, 0, 0));
    const CVector before = asActorBase(w)->pos;
    runFrames(w, 10);
    EXPECT_EQ(eAiNav_Failure, ai->navState);
    EXPECT_EQ(before, asActorBase(w)->pos);
    EXPECT_EQ(CVector(0, 0, 0), ai->intermediatePoint);
    EXPECT_FALSE(ai->atDest());
    // The goal heard of it each frame it searched.
    EXPECT_EQ(eSolveStatus_DifferentComponents, counts(eGoalType_GoToPoint).lastFailure);
    EXPECT_GE(counts(eGoalType_GoToPoint).failures, 10);
    // A new destination tries again.
    ai->passNearPoint(CVector(-20, 0, 0), 1.0f, false, "test");
    EXPECT_EQ(eAiNav_NotTried, ai->navState);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_InRoute, ai->navState);
}

TEST_F(AiNavigation, AGoalOffTheMeshIsReplacedByTheNearestPointOfTheCharactersPart)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(30, 0, 0));
    CAiTestController* ai = w->ai();
    gameGoTo(ai, CVector(52, 0, 0), 1.0f);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eSolveStatus_NoGoalPoly, counts(eGoalType_GoToPoint).lastFailure);
    EXPECT_EQ(eAiNav_InRoute, ai->navState);
    EXPECT_NEAR(40.0f, ai->destination.x, 1e-3f);
    EXPECT_EQ(ai->destination, ai->intermediatePoint);
    // Then it walks to the mesh's edge and stops there.
    runFrames(w, 90);
    EXPECT_NEAR(40.0f, asActorBase(w)->pos.x, 1.05f);
    EXPECT_TRUE(ai->atDest());
}

TEST_F(AiNavigation, APathRoundACornerIsWalkedToTheEnd)
{
    // An L: south to north along x in -5..5, then east along z in 25..35.
    loadNav({aiNavQuad(-5, -5, 5, 25), aiNavQuad(-5, 25, 5, 35), aiNavQuad(5, 25, 40, 35)});
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    goTo(ai, CVector(30, 0, 30), 1.0f);
    ai->processNavigation(kAiFrame);
    ASSERT_EQ(eAiNav_InRoute, ai->navState);
    // The path keeps to the L: up the first leg, then along the second.
    const SNavMeshPathQuery& path = ai->getPathQuery();
    ASSERT_GT(path.numPathPoints, 2);
    for (int i = 0; i < path.numPathPoints; ++i) {
        const CVector& p = path.path[i];
        EXPECT_TRUE((p.x >= -5.0f && p.x <= 5.0f) || (p.z >= 25.0f && p.z <= 35.0f)) << i;
    }
    EXPECT_LT(ai->intermediatePoint.x, 5.0f);
    runFrames(w, 450);
    EXPECT_NEAR(30.0f, asActorBase(w)->pos.x, 1.05f);
    EXPECT_NEAR(30.0f, asActorBase(w)->pos.z, 1.05f);
    ASSERT_EQ(1u, aiWalkEnds().size());
    EXPECT_EQ("bogus", aiWalkEnds()[0].destination);
}

TEST_F(AiNavigation, ThePathStartDropsCornersWithinAFootOfTheStart)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    const struct {
        const char* what;
        std::vector<CVector> in;
        std::vector<CVector> out;
    } rows[] = {
        {"two near corners go", {{0, 0, 0}, {0.5f, 0, 0}, {0.8f, 0, 0}, {5, 0, 0}, {9, 0, 0}},
         {{0, 0, 0}, {5, 0, 0}, {9, 0, 0}}},
        {"a far second point stays", {{0, 0, 0}, {3, 0, 0}, {9, 0, 0}}, {{0, 0, 0}, {3, 0, 0}, {9, 0, 0}}},
        {"the end is never dropped", {{0, 0, 0}, {0.5f, 0, 0}, {0.6f, 0, 0}}, {{0, 0, 0}, {0.5f, 0, 0}, {0.6f, 0, 0}}},
        {"exactly a foot is near", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SNavMeshPathQuery q;
        q.numPathPoints = int(r.in.size());
        for (size_t i = 0; i < r.in.size(); ++i)
            q.path[i] = r.in[i];
        ai->smoothPathStart(q);
        ASSERT_EQ(int(r.out.size()), q.numPathPoints);
        for (size_t i = 0; i < r.out.size(); ++i)
            EXPECT_EQ(r.out[i], q.path[i]) << i;
    }
}

TEST_F(AiNavigation, TheSteeringPointBecomesTurnSpeedAndDisplacement)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    const float q = 0.7853982f;
    const struct {
        const char* what;
        CVector point;
        bool strafe;
        float budget;
        float heading, requestX, speed;
    } rows[] = {
        {"ahead", CVector(0, 0, 10), false, 0.5f, 0.0f, 0.0f, 1.0f},
        {"no budget: no turn, no walk", CVector(10, 0, 10), false, 0.0f, 0.0f, 0.0f, 0.0f},
        {"a small budget turns by it and walks", CVector(10, 0, 0), false, 0.5f, 0.5f, 1.0f, 1.0f},
        {"60 degrees within the budget slows", CVector(std::sin(4 * q / 3) * 10, 0, std::cos(4 * q / 3) * 10), false,
         2.0f, 4 * q / 3, 4 * q / 3 / 2.0f, 2.0f / 3.0f},
        {"behind: stands and turns", CVector(0, 0, -10), false, 4.0f, 3.1415927f, 3.1415927f / 4.0f, 0.0f},
        {"strafing walks sideways", CVector(10, 0, 0), true, 0.5f, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        w->deltaHeading = 0.0f;
        w->movementRequest = CVector(0, 0, 0);
        w->animDisplacement = CVector(0, 0, 0);
        w->turnBudget = r.budget;
        ai->intermediatePoint = r.point;
        w->getModelInstance()->movement = CVector(0, 0, 0);
        // The filter of the walk gives 0.2 feet forward at a full request.
        ai->computeMovementFromPathFind(kAiFrame, r.strafe);
        // Strafing leaves the turn budget alone.
        EXPECT_EQ(r.strafe ? r.budget : 0.0f, w->turnBudget);
        EXPECT_NEAR(r.heading, std::fabs(w->deltaHeading), 1e-5f);
        EXPECT_NEAR(r.requestX, std::fabs(w->movementRequest.x), 1e-5f);
        if (!r.strafe) {
            EXPECT_NEAR(r.speed, w->movementRequest.z, 1e-5f);
            // The walk's root motion (6 ft/s at the request) times the speed.
            EXPECT_NEAR(kAiWalkSpeed * kAiFrame * r.speed * r.speed, w->animDisplacement.length(), 1e-5f);
        }
        // The root motion was taken.
        EXPECT_EQ(CVector(0, 0, 0), w->getModelInstance()->getMovement());
    }
}

TEST_F(AiNavigation, ValidityDependsOnThePathfindingModeAndTheMesh)
{
    loadNav({aiNavQuad(-40, -40, -5, 40), aiNavQuad(5, -40, 40, 40)});
    CAiWalker* w = makeWalker(CVector(-10, 0, 0));
    CAiTestController* ai = w->ai();
    const struct {
        int mode;
        CVector point;
        bool valid;
    } rows[] = {
        {eAiPathfind_NavMesh, CVector(-30, 0, 10), true},
        {eAiPathfind_NavMesh, CVector(20, 0, 0), false},
        {eAiPathfind_NavMesh, CVector(-30, 0, 40000), false},
        {eAiPathfind_AlwaysReachable, CVector(20, 0, 0), true},
        {eAiPathfind_AlwaysReachable, CVector(-40000, 0, 0), false},
        {eAiPathfind_NeverReachable, CVector(-30, 0, 10), false},
        {eAiPathfind_NavMesh, CVector(NAN, 0, 0), false},
    };
    for (const auto& r : rows) {
        ai->pathfindingMode = r.mode;
        EXPECT_EQ(r.valid, ai->determinePathFindValidity(r.point, false))
            << r.mode << " " << r.point.x << "," << r.point.z;
    }
    // Without a search the controller neither arrives nor fails.
    ai->pathfindingMode = eAiPathfind_AlwaysReachable;
    ai->navMode = eAiNavMode_NavMesh;
    ai->passNearPoint(CVector(-20, 0, 0), 1.0f, false, "test");
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_NotTried, ai->navState);
    // The straight mode aims at the destination itself.
    ai->navMode = eAiNavMode_Straight;
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_InRoute, ai->navState);
    EXPECT_EQ(ai->destination, ai->intermediatePoint);
    asActorBase(w)->pos = CVector(-19.5f, 0, 0);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(eAiNav_Complete, ai->navState);
}

TEST_F(AiNavigation, SeparationPushesAwayFromLivingCharactersWithinThreeFeet)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CFixtureCharacter* near = makeCharacter(CVector(2, 0, 0));
    CFixtureCharacter* behind = makeCharacter(CVector(0, 0, -2.5f));
    makeCharacter(CVector(3.1f, 0, 0));  // too far
    CFixtureCharacter* dead = makeCharacter(CVector(-1, 0, 0));
    dead->setDeadState(kCharacterDead);
    const CVector push = w->ai()->processSeparation();
    EXPECT_NEAR(-10.0f, push.x, 1e-4f);
    EXPECT_NEAR(10.0f, push.z, 1e-4f);
    EXPECT_NEAR(0.0f, push.y, 1e-4f);
    // Standing on one another: no direction, no push.
    asActorBase(near)->pos = CVector(0, 0, 0);
    asActorBase(behind)->pos = CVector(0, 0, -10);
    EXPECT_EQ(CVector(0, 0, 0), w->ai()->processSeparation());
}

TEST_F(AiNavigation, TheSimpleProbeTurnsRoundAWallOntoTheMesh)
{
    HostVector<world_test::SRoomGeometry> rooms;
    rooms.push_back(character_world::floorAndWall(3.0f));
    loadLevel(rooms);
    CAiWalker* w = openFloorWalker(eAiAvoid_SimpleProbe);
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    // Along the wall: nothing in the way, the point stays.
    goTo(ai, CVector(0, 0, 20));
    ai->processNavigation(kAiFrame);
    const CVector free = ai->intermediatePoint;
    EXPECT_NEAR(0.0f, free.x, 1e-3f);
    // Into the wall: the point turns 75 degrees away.
    CVector into(10, 0, 0);
    ai->processNavigation(kAiFrame);  // fills the path query's start
    EXPECT_TRUE(ai->processSimpleNavMeshObstacleAvoidance(into));
    EXPECT_LT(into.x, 2.0f);
    EXPECT_GT(std::fabs(into.z), 0.5f);
}

TEST_F(AiNavigation, GlobalAvoidanceBendsThePointRoundAnActorAndStrafes)
{
    CAiWalker* w = openFloorWalker(eAiAvoid_Global);
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    gObstacleAvoidance->reset();
    // Nothing near: the point stays and the character does not strafe.
    goTo(ai, CVector(0, 0, 12));
    w->controlFlags = 0;
    CVector point(0, 0, 6);
    ai->processNavigation(kAiFrame);
    point = ai->getPathQuery().path[1];
    const CVector free = point;
    EXPECT_EQ(eAiNav_InRoute, ai->calcObstacleAvoidanceOffset(point));
    EXPECT_EQ(free, point);
    EXPECT_EQ(0, w->controlFlags & kCharacterControlStrafe);
    // A character standing in the way: steered round it, strafing.
    makeCharacter(CVector(0, 0, 2.5f));
    gObstacleAvoidance->reset();
    CVector ahead(0, 0, 6);
    ai->calcObstacleAvoidanceOffset(ahead);
    EXPECT_GT(std::fabs(ahead.x), 0.5f);
    EXPECT_LT(ahead.z, 2.5f);
    EXPECT_NE(0, w->controlFlags & kCharacterControlStrafe);
}

TEST_F(AiNavigation, ACostlyWayReportsTheNearestBlockingActor)
{
    CAiWalker* w = openFloorWalker(eAiAvoid_Grid);
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    // A wall of crates across the way and the whole grid, at x 6.
    addCrateWall(6.0f, -24.0f);
    gameGoTo(ai, CVector(20, 0, 0));
    ai->processNavigation(kAiFrame);
    ASSERT_NE(nullptr, ai->getObstacleGrid());
    CActor* blocker = ai->blockingActor.ptr();
    ASSERT_NE(nullptr, blocker);
    EXPECT_NEAR(6.0f, asActorBase(blocker)->pos.x, 1e-3f);
    EXPECT_GT(ai->blockingDist, 0.0f);
    EXPECT_EQ(asActorBase(blocker)->pos, ai->blockingActorPos);
    EXPECT_EQ(ai->avoidancePoint, ai->intermediatePoint);
    EXPECT_EQ(eAiNav_InRoute, ai->navState);

    // A free way drops the blocker.
    for (CAiCrate* c : crates) {
        asActorBase(c)->removeFromBsp();
        delete c;
    }
    crates.clear();
    ai->requestGridResolve();
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(nullptr, ai->blockingActor.ptr());
}

TEST_F(AiNavigation, APhysicsObjectTurnedOverFiveDegreesMakesTheGridSolveAgain)
{
    CAiWalker* w = openFloorWalker(eAiAvoid_Grid);
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    CAiCrate* crate = addCrate(CVector(6, 0, 3));
    gameGoTo(ai, CVector(20, 0, 0));
    // Each solve draws three random colours for its debug sphere.
    gRandomNumber = 1;
    ai->processNavigation(kAiFrame);
    const uint32_t afterSolve = gRandomNumber;
    EXPECT_NE(1u, afterSolve);
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(afterSolve, gRandomNumber) << "nothing changed: the last way stands";

    const struct {
        float degrees;
        bool again;
    } rows[] = {{4.0f, false}, {6.0f, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.degrees);
        const CEulerAngles turned(0.0f, r.degrees * 0.01745329f, 0.0f);
        asActorBase(crate)->setPosEulerAngles(nullptr, &turned);
        CObstacleAvoid::SObstacleAvoidOutput out;
        EXPECT_EQ(!r.again, ai->getObstacleGrid()->getNextDestination(out));
        const uint32_t before = gRandomNumber;
        ai->processNavigation(kAiFrame);
        EXPECT_EQ(r.again, before != gRandomNumber);
    }
}

TEST_F(AiNavigation, AStuckCharacterShovesTheObjectInItsWay)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    ai->avoidanceMode = eAiAvoid_Grid;
    const struct {
        const char* what;
        float wallX;
        bool waits;  // possibly stuck first, shoving after 1.5 seconds
    } rows[] = {{"a blocker a little way off", 3.5f, true}, {"a blocker within the radius", 3.0f, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (CAiCrate* c : crates) {
            asActorBase(c)->removeFromBsp();
            delete c;
        }
        crates.clear();
        // The walker starts afresh.
        ai->slamToIdleGoal("test");
        ai->stuckState = 0;
        ai->stuckTimer = 0.0f;
        // A wall of crates with its cheapest crossing straight ahead,
        // between the two crates at z -1 and 1.
        addCrateWall(r.wallX, -23.0f, true);
        gameGoTo(ai, CVector(20, 0, 0));
        ai->processNavigation(kAiFrame);
        ASSERT_NE(nullptr, ai->blockingActor.ptr());
        ASSERT_LE(ai->blockingDist, 2.0f + w->getCollisionRadius());
        EXPECT_EQ(eAiNav_InRoute, ai->navState);
        if (r.waits) {
            // Blocked and not moving: possibly stuck, for 1.5 seconds.
            EXPECT_EQ(1, ai->stuckState);
            EXPECT_EQ(1.5f, ai->stuckTimer);
            ai->processNavigation(kAiFrame);
            EXPECT_EQ(1, ai->stuckState);
            for (CAiCrate* c : crates)
                EXPECT_FALSE(BodyIsEnabled(c->body));
            ai->updateTimers(1.5f);
            ai->processNavigation(kAiFrame);
        } else {
            // Within its radius it shoves every frame, towards the point it
            // steered to the frame before.
            ai->processNavigation(kAiFrame);
        }
        EXPECT_EQ(0, ai->stuckState);
        // A crate in front was woken and pushed away from the character,
        // with a spin about a level axis only.
        int pushed = 0;
        for (CAiCrate* c : crates) {
            if (!BodyIsEnabled(c->body))
                continue;
            ++pushed;
            EXPECT_GT(c->body->force[0] * (asActorBase(c)->pos.x - asActorBase(w)->pos.x) +
                          c->body->force[2] * (asActorBase(c)->pos.z - asActorBase(w)->pos.z),
                      0.0f);
            EXPECT_EQ(0.0f, c->body->torque[1]);
        }
        EXPECT_GT(pushed, 0);
    }
}

TEST_F(AiNavigation, OnlyACharacterThatStandsStillIsStuck)
{
    CAiWalker* w = openFloorWalker(eAiAvoid_Grid);
    ASSERT_NE(nullptr, w);
    CAiTestController* ai = w->ai();
    addCrateWall(3.5f, -23.0f);
    gameGoTo(ai, CVector(20, 0, 0));
    // It moved 0.2 feet since the last step: not stuck.
    ai->lastNavPos = asActorBase(w)->pos - CVector(0.2f, 0, 0);
    ai->lastNavPosValid = true;
    ai->processNavigation(kAiFrame);
    ASSERT_NE(nullptr, ai->blockingActor.ptr());
    EXPECT_EQ(0, ai->stuckState);
    // Standing still: possibly stuck.
    ai->processNavigation(kAiFrame);
    EXPECT_EQ(1, ai->stuckState);
    // Moving on more than a foot: no longer.
    asActorBase(w)->pos = CVector(0, 0, 1.5f);
    ai->processNavigation(kAiFrame);
    ASSERT_NE(nullptr, ai->blockingActor.ptr());
    EXPECT_EQ(0, ai->stuckState);
    EXPECT_EQ(1.5f, ai->stuckTimer);
}

TEST_F(AiNavigation, ALockedObjectIsNotShoved)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    CAiCrate* crate = addCrate(CVector(1.5f, 0, 0));
    crate->giveBody();
    crate->physicsFlags = kPhysicsFlagLockedInPlace;
    ai->intermediatePoint = CVector(5, 0, 0);
    ai->shoveObstacles();
    EXPECT_FALSE(BodyIsEnabled(crate->body));
    crate->physicsFlags = 0;
    ai->shoveObstacles();
    EXPECT_TRUE(BodyIsEnabled(crate->body));
    EXPECT_GT(crate->body->force[0], 0.0f);
}

TEST_F(AiNavigation, AFlierKeepsItsHeightAndItsFlightControllerDecidesArrival)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    ai->setFlightMode(1);
    ASSERT_NE(nullptr, ai->flightController);
    ai->passNearPoint(CVector(10, 12, 0), 1.0f, false, "test");
    // In the air, not dropped to the floor.
    EXPECT_EQ(CVector(10, 12, 0), ai->destination);
    EXPECT_EQ(CVector(10, 12, 0), ai->flightController->destination);
    EXPECT_EQ(3, ai->flightController->state);
    EXPECT_FALSE(ai->atDest());
    ai->stop("test");
    EXPECT_EQ(0, ai->flightController->state);
    EXPECT_TRUE(ai->atDest());
    // A walker's point is dropped onto the floor.
    ai->flightMode = 0;
    ai->passNearPoint(CVector(10, 4, 0), 1.0f, false, "test");
    EXPECT_NEAR(0.0f, ai->destination.y, 1e-4f);
}

}  // namespace

namespace {

// The debug texts a display list received, in order.
std::vector<std::string> aiDebugTexts(const CDisplayList& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.node2DCount; ++i)
        texts.push_back(static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[i].userData)->text);
    return texts;
}

class AiDebugDrawing : public AiNavigation {
protected:
    void TearDown() override
    {
        gAiRenderNavMeshPath = false;
        gAiRenderFullObstacleAvoidance = false;
        gEd->clearQueuedRenderCalls();
        AiNavigation::TearDown();
    }
};

TEST_F(AiDebugDrawing, ThePathAFailureAndTheGoalsStateAreDrawnOnlyWhenAsked)
{
    loadOpenNav();
    CAiWalker* w = makeWalker(CVector(0, 0, 0));
    CAiTestController* ai = w->ai();
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CDisplayListPrim_Text3DPos text;
    text.setDefaults();
    gEd->clearQueuedRenderCalls();
    gameGoTo(ai, CVector(0, 0, 12));
    ai->processNavigation(kAiFrame);
    const int points = ai->getPathQuery().numPathPoints;
    ASSERT_GE(points, 2);

    // Off: nothing at all.
    ai->addDebugToDisplayList(*list);
    EXPECT_EQ(0, gEd->getQueuedRenderCallCount());
    EXPECT_EQ(0, list->node2DCount);

    // The path: a sphere per point and a line back from each, the first
    // two in blue.
    gAiRenderNavMeshPath = true;
    ai->addDebugNavigationToDisplayList(*list, text);
    ASSERT_EQ(2 * points - 1, gEd->getQueuedRenderCallCount());
    EXPECT_EQ(0xFF0000FFu, gEd->getQueuedRenderCall(0).prim.sphere.colour);
    // A failure: one line to the destination and a sphere there, in green.
    gEd->clearQueuedRenderCalls();
    ai->navState = eAiNav_Failure;
    ai->addDebugNavigationToDisplayList(*list, text);
    ASSERT_EQ(2, gEd->getQueuedRenderCallCount());
    EXPECT_EQ(0xFF008000u, gEd->getQueuedRenderCall(0).prim.line.colour);
    EXPECT_EQ(0xFF008000u, gEd->getQueuedRenderCall(1).prim.sphere.colour);
    // Arrived: nothing.
    gEd->clearQueuedRenderCalls();
    ai->navState = eAiNav_Complete;
    ai->addDebugNavigationToDisplayList(*list, text);
    EXPECT_EQ(0, gEd->getQueuedRenderCallCount());

    // The patrol goal's name and status, each a line lower.
    CPatrolGoal* patrol = static_cast<CPatrolGoal*>(ai->findGoal(eGoalType_Patrol));
    patrol->status = CPatrolGoal::eStatus_AtPoint;
    patrol->waitTimer = 0.5f;
    const float firstLine = text.yOffset;
    patrol->addDebugToDisplayList(*list, text);
    const std::vector<std::string> lines = aiDebugTexts(*list);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Patrol", lines[0]);
    EXPECT_EQ("Status - At Point\n", lines[1]);
    EXPECT_EQ("Ambient Timer - 0.500000\n", lines[2]);
    EXPECT_GT(text.yOffset, firstLine);
    EXPECT_EQ(0x00008000u,
              static_cast<const CDisplayListPrim_Text3DPos*>(list->nodes2D[0].userData)->colour);

    // A blocker is named, with its box in random colours.
    gAiRenderNavMeshPath = false;
    gAiRenderFullObstacleAvoidance = true;
    CAiCrate* crate = addCrate(CVector(5, 0, 0));
    std::snprintf(asActorBase(crate)->name, CActorBase::kNameSize, "crate");
    ai->blockingActor = CEntityHandle<CActor>(crate);
    ai->navState = eAiNav_InRoute;
    list->reset();
    ai->addDebugNavigationToDisplayList(*list, text);
    const std::vector<std::string> blocker = aiDebugTexts(*list);
    ASSERT_EQ(1u, blocker.size());
    EXPECT_EQ("Obstacle: crate \n", blocker[0]);
}

}  // namespace
