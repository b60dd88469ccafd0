// Obstacle avoidance: the voxel grid's cells, stamps, walls, actor hulls and
// grid A*, and the module's early answers and per-agent cache.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collide/collision_tri.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor.h"
#include "engine/world/obsavoid.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/room.h"
#include "tests/support/bsp_writer.h"

namespace {

class CGridTestActor : public CActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool isAIObstacle(CActor*) override { return true; }
    CVector getInertialVelocity() override { return velocity; }
    CVector velocity = CVector(0, 0, 0);
};
CEntityClassType CGridTestActor::registryEntry("CGridTestActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                               sizeof(CGridTestActor), nullptr);

int16_t cellAt(int x, int z) { return (int16_t)((z << 5) | x); }

class VoxelGridTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gScratchMemory)
            initScratchMemory();
        grid.reset();
        grid.place(CVector(0, 0, 0), 0, 0, 0);
        ++grid.setupStamp;
    }
    void block(int x, int z, float cost)
    {
        grid.cells[cellAt(x, z)].zCost = cost;
        grid.cells[cellAt(x, z)].occupancyStamp = grid.setupStamp;
    }
    CVoxelGrid grid;
};

TEST_F(VoxelGridTest, PointsMapToCellsInsideHalfOpenBounds)
{
    struct SCase {
        float x, z;
        int cell;
    } cases[] = {
        {16.0f, 0.0f, -1},           {15.99f, 0.0f, cellAt(31, 16)}, {-16.0f, 0.0f, cellAt(0, 16)},
        {-16.01f, 0.0f, -1},         {0.0f, 16.0f, -1},              {0.0f, 15.99f, cellAt(16, 31)},
        {-0.5f, -15.5f, cellAt(15, 0)}, {NAN, 0.0f, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.cell, grid.getVoxelForPoint(CVector(c.x, 7.0f, c.z))) << c.x << "," << c.z;
    // Goals outside are projected to within 15.95 of the center.
    const CVector projected = grid.projectPointOnGrid(CVector(40, 0, -3));
    EXPECT_FLOAT_EQ(15.95f, projected.x);
    EXPECT_EQ(cellAt(31, 13), grid.getVoxelForPoint(projected));
    EXPECT_EQ(CVector(-15.5f, 0, -15.5f), grid.getVoxelPosInGridFrame(cellAt(0, 0)));
}

TEST_F(VoxelGridTest, TheFrameFollowsYawAndPitch)
{
    grid.place(CVector(10, 2, 10), 0.0f, 1.5707964f, 0.0f);  // facing +x
    const CVector forward = grid.b2w(CVector(0, 0, 5));
    EXPECT_NEAR(15.0f, forward.x, 1e-4f);
    EXPECT_NEAR(10.0f, forward.z, 1e-4f);
    const CVector back = grid.w2b(forward);
    EXPECT_NEAR(5.0f, back.z, 1e-4f);
    EXPECT_NEAR(0.0f, back.x, 1e-4f);
    // Pitch is limited to a quarter turn.
    grid.place(CVector(0, 0, 0), 1.2f, 0.0f, 0.0f);
    EXPECT_NEAR(0.78539816f, grid.orient.pitch, 1e-6f);
}

TEST_F(VoxelGridTest, BlockingDataGoesStaleWithTheNextPlacement)
{
    block(3, 3, 1.0f);
    EXPECT_EQ(1.0f, grid.getZCostOfVoxel(cellAt(3, 3)));
    grid.setup(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(0.0f, grid.getZCostOfVoxel(cellAt(3, 3)));
    EXPECT_EQ(0.0f, grid.getZCostOfVoxel(-1));
}

TEST_F(VoxelGridTest, ACellOfCostPointNineFiveCanBeEnteredAboveItCannot)
{
    for (float cost : {0.95f, 0.96f}) {
        for (int x = 0; x < 32; ++x)
            block(x, 10, cost);
        const bool found = grid.solve(cellAt(5, 5), cellAt(5, 20));
        EXPECT_EQ(cost <= 0.95f, found) << cost;
    }
}

TEST_F(VoxelGridTest, PathsAreCutToTheirFirstThirtyTwoCells)
{
    // A wall across z 16 with a gap at x 31 forces a detour.
    for (int x = 0; x < 31; ++x)
        block(x, 16, 1.0f);
    ASSERT_TRUE(grid.solve(cellAt(0, 0), cellAt(0, 31)));
    EXPECT_EQ(32, CVoxelGrid::numVoxelsInPath);
    EXPECT_EQ(cellAt(0, 0), CVoxelGrid::collPathVoxels[0]);
    for (int i = 1; i < CVoxelGrid::numVoxelsInPath; ++i)
        EXPECT_GE(CVoxelGrid::getNeighbouringRelation(CVoxelGrid::collPathVoxels[i - 1], CVoxelGrid::collPathVoxels[i]),
                  0)
            << i;
    // A straight path and a closed wall.
    ASSERT_TRUE(grid.solve(cellAt(4, 4), cellAt(4, 9)));
    EXPECT_EQ(6, CVoxelGrid::numVoxelsInPath);
    block(31, 16, 1.0f);
    EXPECT_FALSE(grid.solve(cellAt(0, 0), cellAt(0, 31)));
    // The open heap holds every cell the search opens: an open field
    // searched to an enclosed goal visits them all.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dz)
                block(20 + dx, 5 + dz, 1.0f);
    EXPECT_FALSE(grid.solve(cellAt(0, 31), cellAt(20, 5)));
}

TEST_F(VoxelGridTest, NeighbourRelationsFollowTheCompass)
{
    EXPECT_EQ(0, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(5, 6)));
    EXPECT_EQ(1, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(6, 6)));
    EXPECT_EQ(2, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(6, 5)));
    EXPECT_EQ(5, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(4, 4)));
    EXPECT_EQ(7, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(4, 6)));
    EXPECT_EQ(-1, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(7, 5)));
    EXPECT_EQ(-1, CVoxelGrid::getNeighbouringRelation(cellAt(5, 5), cellAt(5, 5)));
    // Row ends do not wrap.
    EXPECT_EQ(-1, CVoxelGrid::getNeighbouringRelation(cellAt(31, 5), cellAt(0, 6)));
}

TEST_F(VoxelGridTest, OnlySteepTrianglesAreDrawnAsWalls)
{
    for (float ny : {0.1f, 0.11f, -0.1f}) {
        ++grid.setupStamp;
        SCollisionTri tri = {};
        tri.setVertex(0, CVector(-2, 0, 3));
        tri.setVertex(1, CVector(2, 0, 3));
        tri.setVertex(2, CVector(-2, 3, 3));
        tri.nx = 0;
        tri.ny = ny;
        tri.nz = -std::sqrt(1 - ny * ny);
        const bool drawn = std::fabs(ny) <= 0.1f;
        EXPECT_EQ(drawn, grid.insert(tri)) << ny;
        // The longest x-z edge runs along z 3 from x -2 to 2, widened by a
        // cell on each side and at each end.
        EXPECT_EQ(drawn ? 1.0f : 0.0f, grid.getZCostOfVoxel(grid.getVoxelForPoint(CVector(0, 0, 3)))) << ny;
        EXPECT_EQ(drawn ? 1.0f : 0.0f, grid.getZCostOfVoxel(grid.getVoxelForPoint(CVector(-3.5f, 0, 2)))) << ny;
        EXPECT_EQ(0.0f, grid.getZCostOfVoxel(grid.getVoxelForPoint(CVector(0, 0, 6)))) << ny;
    }
}

TEST_F(VoxelGridTest, AnActorsHullIsItsGrownBoxOnTheGround)
{
    CGridTestActor actor;
    actor.boundingBox = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
    const CVector at(4, 0, 6);
    actor.setPos(&at, nullptr);
    CVector points[10];
    const int n = grid.computeConvexHull(&actor, points, 9);
    ASSERT_EQ(5, n);  // four corners and the first again
    EXPECT_EQ(points[0], points[4]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(2.25f, std::fabs(points[i].x - 4.0f)) << i;
        EXPECT_EQ(2.25f, std::fabs(points[i].z - 6.0f)) << i;
        EXPECT_NEAR(0.0f, points[i].y, 1e-5f) << i;
    }
    // Moving along +z stretches it forward: 0.6 x speed ahead, 0.4 behind
    // shifts the back.
    actor.velocity = CVector(0, 0, 2);
    const int moving = grid.computeConvexHull(&actor, points, 9);
    ASSERT_EQ(5, moving);
    float minZ = 1e9f, maxZ = -1e9f;
    for (int i = 0; i < 4; ++i) {
        minZ = std::fmin(minZ, points[i].z);
        maxZ = std::fmax(maxZ, points[i].z);
    }
    EXPECT_FLOAT_EQ(6.0f - 2.25f + 0.75f, minZ);
    EXPECT_FLOAT_EQ(6.0f + 2.25f + 1.0f, maxZ);
    // A limit on the points kept.
    EXPECT_EQ(3, grid.computeConvexHull(&actor, points, 2));
}

TEST_F(VoxelGridTest, ASubstituteGoalIsTheFreestCellTowardTheGoal)
{
    CObsAvoidQuery q;
    q.start = CVector(0, 0, -10);
    q.goal = CVector(0, 0, 10);
    q.flags = CObsAvoidQuery::kCodeAllowSubstitute;
    CVoxelGrid::sActiveOAQuery = &q;
    for (int z = 0; z < 32; ++z)
        block(16, z, z < 20 ? 0.5f : 1.0f);
    block(16, 12, 0.2f);
    const int16_t goal = grid.getVoxelForPoint(q.goal);
    EXPECT_EQ(cellAt(16, 12), grid.findSafeVoxelAlongPath(goal, false));
    // Stopping at the first worse sample keeps the first of the equal ones.
    block(16, 7, 0.6f);
    EXPECT_EQ(cellAt(16, 6), grid.findSafeVoxelAlongPath(goal, true));
    // A free cell is its own answer; without code 0x20 there is none.
    EXPECT_EQ(cellAt(2, 2), grid.findSafeVoxelAlongPath(cellAt(2, 2), false));
    q.flags = 0;
    EXPECT_EQ(-1, grid.findSafeVoxelAlongPath(goal, false));
    CVoxelGrid::sActiveOAQuery = nullptr;
}

class ObstacleAvoidanceTest : public testing::Test {
protected:
    void SetUp() override { gObstacleAvoidance->reset(); }
    void TearDown() override { gObstacleAvoidance->reset(); }

    // A cached answer for owner, as a solve would have left it.
    static void cache(CActor* owner, const CVector& goal, const CVector& waypoint, int32_t flags, float ttl)
    {
        auto* node = gObstacleAvoidance->collCache._add();
        ASSERT_NE(nullptr, node);
        *node->item() = {owner, flags, goal, waypoint, nullptr, ttl};
    }
};

TEST_F(ObstacleAvoidanceTest, RequestsTrackTheirStartAndGoal)
{
    CObsAvoidQuery q;
    q.startRef = CVector(0, 0, 0);
    q.goalRef = CVector(10, 0, 0);
    EXPECT_FALSE(q.setStart(CVector(1, 0, 0), 4.0f, 1.5f));
    EXPECT_TRUE(q.setStart(CVector(5, 0, 0), 4.0f, 1.5f));
    EXPECT_EQ(CObsAvoidQuery::kStartMoved, q.flags);
    EXPECT_EQ(CVector(1, 0, 0), q.prevStart);
    EXPECT_EQ(0, q.getPFResult());
    EXPECT_FALSE(q.setGoal(CVector(10.4f, 0, 0), 0.5f, 0.5f));
    EXPECT_NE(0, q.flags);
    EXPECT_TRUE(q.setGoal(CVector(10.6f, 0, 0), 0.5f, 0.5f));
    EXPECT_EQ(0, q.flags);
    // Arrival: within 0.5, and behind the last move (from x 1 to x 5).
    EXPECT_TRUE(q.haveReached(CVector(5, 0, 0)));
    EXPECT_TRUE(q.haveReached(CVector(4.8f, 0, 0.1f)));
    EXPECT_FALSE(q.haveReached(CVector(5.2f, 0, 0)));
    EXPECT_FALSE(q.haveReached(CVector(5.6f, 0, 0)));
    EXPECT_FALSE(q.haveReached(CVector(5, 2, 0)));
}

TEST_F(ObstacleAvoidanceTest, TargetsAtTheStartOrWithNobodyNearComeBackUnchanged)
{
    CGridTestActor agent;
    CObsAvoidQuery q;
    q.owner = &agent;
    q.start = q.target = CVector(3, 0, 3);
    q.goal = CVector(20, 0, 3);
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
    q.target = CVector(6, 0, 3);
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
    EXPECT_EQ(nullptr, gObstacleAvoidance->collCache.head);  // nothing cached
    EXPECT_EQ(nullptr, CVoxelGrid::sActiveOAQuery);
}

TEST_F(ObstacleAvoidanceTest, GoalsWithinHalfAUnitReuseTheCachedWaypoint)
{
    CGridTestActor agent;
    const CVector goal(20, 0, 3), waypoint(8, 0, 6);
    cache(&agent, goal, waypoint, 0, 1.0f);
    CObsAvoidQuery q;
    q.owner = &agent;
    q.start = q.prevStart = CVector(3, 0, 3);
    q.target = CVector(6, 0, 3);
    q.goal = goal + CVector(0.4f, 0, 0);
    EXPECT_EQ(waypoint, gObstacleAvoidance->solve(q));
    // 0.6 apart: replanned (with nobody near, the target).
    q.goal = goal + CVector(0.6f, 0, 0);
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
    // Arrived at the cached waypoint: replanned too.
    q.goal = goal;
    q.start = waypoint;
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
}

TEST_F(ObstacleAvoidanceTest, ABlockedAnswerIsReusedWhereverTheAgentIs)
{
    CGridTestActor agent;
    const CVector goal(20, 0, 3), waypoint(3, 0, 3);
    cache(&agent, goal, waypoint, (int32_t)0xA0000000u, 0.5f);
    CObsAvoidQuery q;
    q.owner = &agent;
    q.start = CVector(3, 0, 3);
    q.target = CVector(6, 0, 3);
    q.goal = goal;
    q.flags = 0x20;
    EXPECT_EQ(waypoint, gObstacleAvoidance->solve(q));
    EXPECT_EQ((int32_t)0xA0000020u, q.flags);
    // Until it expires.
    gObstacleAvoidance->process(0.25f);
    EXPECT_NE(nullptr, gObstacleAvoidance->collCache.head);
    gObstacleAvoidance->process(0.25f);
    EXPECT_EQ(nullptr, gObstacleAvoidance->collCache.head);
}

TEST_F(ObstacleAvoidanceTest, AFrameTimeThatIsNotANumberEndsTheCachedAnswers)
{
    // A blocked answer is reused until it expires: a lifetime that a bad
    // frame time made not a number must expire rather than live forever.
    CGridTestActor agent;
    const CVector goal(20, 0, 3);
    cache(&agent, goal, CVector(3, 0, 3), (int32_t)0xA0000000u, 0.5f);
    cache(&agent, goal, CVector(3, 0, 3), 0, 1.0f);
    gObstacleAvoidance->process(NAN);
    EXPECT_EQ(nullptr, gObstacleAvoidance->collCache.head);
    CObsAvoidQuery q;
    q.owner = &agent;
    q.start = CVector(3, 0, 3);
    q.target = CVector(6, 0, 3);
    q.goal = goal;
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
    EXPECT_EQ(0, q.flags);
}

// A whole request: an agent walking +z toward an actor standing in its way,
// in a room whose BSP files the actors (no walls).
class ObstacleAvoidanceSceneTest : public ObstacleAvoidanceTest {
protected:
    void SetUp() override
    {
        ObstacleAvoidanceTest::SetUp();
        if (!gScratchMemory)
            initScratchMemory();
        savedRooms = gPortalSet->rooms;
        savedCount = gPortalSet->roomCount;
        room.bounds = CBoundingBox3D(CVector(-60, -10, -60), CVector(60, 40, 60));
        gPortalSet->rooms = &room;
        gPortalSet->roomCount = 1;
        installWorldBspServices();
        loadRoomBsp(&room, 1);
    }
    void TearDown() override
    {
        for (CGridTestActor* actor : placed)
            delete actor;
        CPortalSet::resetBsp();
        gPortalSet->rooms = savedRooms;
        gPortalSet->roomCount = savedCount;
        ObstacleAvoidanceTest::TearDown();
    }
    CGridTestActor* place(const CVector& at)
    {
        CGridTestActor* actor = new CGridTestActor;
        placed.push_back(actor);
        actor->boundingBox = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        actor->actorFlags |= kActorFlagCollidable;
        actor->setPos(&at, nullptr);
        actor->insertIntoBsp();
        return actor;
    }

    CRoom room;
    CRoom* savedRooms = nullptr;
    int savedCount = 0;
    std::vector<CGridTestActor*> placed;
};

TEST_F(ObstacleAvoidanceSceneTest, AnActorAheadIsSteeredRoundAndTheAnswerCached)
{
    CGridTestActor* agent = place(CVector(0, 0, 0));
    CGridTestActor* obstacle = place(CVector(0, 0, 5));
    CObsAvoidQuery q;
    q.owner = agent;
    q.avoidDistance = 2.0f;
    q.flags = CObsAvoidQuery::kCodeAllowSubstitute;
    q.start = q.prevStart = CVector(0, 0, 0);
    q.target = CVector(0, 0, 10);
    q.goal = CVector(0, 0, 20);
    const CVector waypoint = gObstacleAvoidance->solve(q);
    EXPECT_EQ(obstacle, q.blocker);
    EXPECT_EQ(0, q.flags & (int32_t)CObsAvoidQuery::kResultNotFree) << std::hex << q.flags;
    // Round the actor's grown box (2.25 each side of x 0), not through it.
    EXPECT_NE(q.target, waypoint);
    EXPECT_GT(std::fabs(waypoint.x), 2.0f) << waypoint.x << "," << waypoint.z;
    ASSERT_NE(nullptr, gObstacleAvoidance->collCache.head);
    const CObstacleAvoidance::SCachedQueryResult& cached = *gObstacleAvoidance->collCache.head->item();
    EXPECT_EQ(agent, cached.owner);
    EXPECT_EQ(waypoint, cached.waypoint);
    EXPECT_GE(cached.timeToLive, 0.1f);
    EXPECT_LE(cached.timeToLive, 1.0f);
    // The same request again: the cached waypoint, without a plan.
    EXPECT_EQ(waypoint, gObstacleAvoidance->solve(q));

    // An actor beside the agent, outside the 4.0 wide probe box, starts no
    // plan.
    gObstacleAvoidance->reset();
    const CVector aside(3.5f, 0, 5);
    obstacle->setPos(&aside, nullptr);
    q.blocker = nullptr;
    EXPECT_EQ(q.target, gObstacleAvoidance->solve(q));
    EXPECT_EQ(nullptr, q.blocker);
    EXPECT_EQ(nullptr, gObstacleAvoidance->collCache.head);
}

TEST_F(ObstacleAvoidanceSceneTest, TheProbeBoxLiesAheadWhicheverWayTheAgentWalks)
{
    // The probe box runs along the agent's heading, 2.0 to each side: an
    // actor 5 ahead blocks, one 3.5 to the side of that spot does not.
    CGridTestActor* agent = place(CVector(0, 0, 0));
    CGridTestActor* other = place(CVector(0, 0, 30));
    const CVector headings[] = {CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 0, -1),
                                CVector(0.6f, 0, 0.8f)};
    for (const CVector& dir : headings) {
        SCOPED_TRACE(testing::Message() << "heading " << dir.x << "," << dir.z);
        const CVector across(dir.z, 0, -dir.x);
        struct {
            CVector at;
            bool blocks;
        } spots[] = {{dir * 5.0f, true}, {dir * 5.0f + across * 3.5f, false}, {dir * 5.0f - across * 3.5f, false}};
        for (const auto& spot : spots) {
            gObstacleAvoidance->reset();
            other->setPos(&spot.at, nullptr);
            CObsAvoidQuery q;
            q.reset();
            q.owner = agent;
            q.avoidDistance = 2.0f;
            q.start = q.prevStart = CVector(0, 0, 0);
            q.target = dir * 10.0f;
            q.goal = dir * 20.0f;
            gObstacleAvoidance->solve(q);
            EXPECT_EQ(spot.blocks ? other : nullptr, q.blocker) << spot.at.x << "," << spot.at.z;
        }
    }
}

}  // namespace
