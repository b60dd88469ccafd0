// The AI's local obstacle grid: the flood from the navigation mesh, actors
// on the grid, the search with its statuses, string pulling, the checks
// that ask for a new solve, and input that gives no way.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/actors/physics_object.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/render/display_list.h"
#include "engine/world/navmesh.h"
#include "game/actors/obstacle_avoid.h"
#include "tests/game/actors/ai_fixture.h"
#include "tests/support/nav_builder.h"

namespace {

// Radius 1.5 gives cells of 1 foot; the owner at the origin puts the grid
// over -32..32 in x and z, so world x lies in cell floor(x + 32).
constexpr float kOaRadius = 1.5f;
constexpr int kOaOrigin = 32;

// A bare physics object (no definition) standing with a 2 x 2 x 2 box at
// `at`: enough to be an obstacle on the grid.
class COaProp : public CPhysicsObject {
public:
    explicit COaProp(const CVector& at)
    {
        asActorBase(this)->boundingBox = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        const CEulerAngles none(0.0f, 0.0f, 0.0f);
        asActorBase(this)->setPosEulerAngles(&at, &none);
    }
};

class ObstacleGridTest : public AiWorldTest {
protected:
    void TearDown() override
    {
        grid.reset();
        for (COaProp* p : props)
            delete p;
        props.clear();
        gShowOAPath = false;
        AiWorldTest::TearDown();
    }

    // Loads the outlines as the navigation mesh, then makes the owner and
    // its grid (which registers with the mesh).
    void start(const HostVector<nav_write::SOutline>& outlines, const CVector& ownerAt = CVector(0, 0, 0))
    {
        loadNav(outlines);
        owner = makeCharacter(ownerAt);
        ASSERT_NE(owner, nullptr);
        grid.reset(new CObstacleAvoid);
    }
    void startOpen() { start({aiNavQuad(-40, -40, 40, 40)}); }

    COaProp* addProp(const CVector& at)
    {
        COaProp* p = new COaProp(at);
        props.push_back(p);
        asActorBase(p)->insertIntoBsp();
        return p;
    }

    // Solves from the owner's position towards `goal` (a two-point path).
    CObstacleAvoid::SObstacleAvoidOutput solveTo(const CVector& goal, float tolerance = 0.0f)
    {
        query.setDefaults();
        query.numPathPoints = 2;
        query.path[0] = asActorBase(owner)->pos;
        query.path[1] = goal;
        CObstacleAvoid::SObstacleAvoidInput input;
        input.pathQuery = &query;
        input.owner = owner;
        input.radius = kOaRadius;
        input.tolerance = tolerance;
        CObstacleAvoid::SObstacleAvoidOutput output;
        grid->solve(input, output);
        return output;
    }
    static int cellFor(float world) { return int(std::floor(world)) + kOaOrigin; }

    SNavMeshPathQuery query;
    CFixtureCharacter* owner = nullptr;
    std::unique_ptr<CObstacleAvoid> grid;
    std::vector<COaProp*> props;
};

TEST_F(ObstacleGridTest, OpenFloorGivesAFreeStraightWayToTheGoal)
{
    startOpen();
    const CVector goal(12.0f, 0.0f, 3.0f);
    const CObstacleAvoid::SObstacleAvoidOutput out = solveTo(goal);
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Free);
    EXPECT_EQ(out.actor, nullptr);
    // Nothing is in the way, so the goal itself is the next point.
    EXPECT_FLOAT_EQ(out.point.x, goal.x);
    EXPECT_FLOAT_EQ(out.point.z, goal.z);
    for (int z = CObstacleAvoid::kInnerMin; z <= CObstacleAvoid::kInnerMax; ++z)
        for (int x = CObstacleAvoid::kInnerMin; x <= CObstacleAvoid::kInnerMax; ++x)
            ASSERT_EQ(grid->cellCode(x, z), CObstacleAvoid::kCellWalkable) << x << "," << z;
}

TEST_F(ObstacleGridTest, HoleIsBlockedWithACostlyRingAndTheWayGoesRoundIt)
{
    // A 4 x 20 hole in the floor between the owner and its goal.
    start({aiNavQuad(-40, -40, 40, -10), aiNavQuad(-40, 10, 40, 40), aiNavQuad(-40, -10, 6, 10), aiNavQuad(10, -10, 40, 10)});
    const CVector goal(16.0f, 0.0f, 0.0f);
    const CObstacleAvoid::SObstacleAvoidOutput out = solveTo(goal);
    // The hole, one cell more all round, is blocked; the ring beside it is
    // costly with no actor.
    EXPECT_EQ(grid->cellCode(cellFor(8.0f), cellFor(0.0f)), CObstacleAvoid::kCellBlocked);
    EXPECT_EQ(grid->cellCode(cellFor(5.0f), cellFor(0.0f)), CObstacleAvoid::kCellBlocked);
    EXPECT_EQ(grid->cellCode(cellFor(4.0f), cellFor(0.0f)), CObstacleAvoid::kCellCostly);
    EXPECT_FLOAT_EQ(grid->cellCostAt(cellFor(4.0f), cellFor(0.0f)), CObstacleAvoid::kWallCost);
    EXPECT_EQ(grid->cellActorAt(cellFor(4.0f), cellFor(0.0f)), nullptr);
    EXPECT_EQ(grid->cellCode(cellFor(3.0f), cellFor(0.0f)), CObstacleAvoid::kCellWalkable);
    // Round the hole the way is plain: free, with a point short of the
    // goal, off the straight line, that the owner walks to over plain cells.
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Free);
    EXPECT_GT(std::fabs(out.point.z), 10.0f);
    EXPECT_LT(out.point.x, goal.x);
    int x = cellFor(0.0f), z = cellFor(0.0f);
    CVector from = asActorBase(owner)->pos, next;
    int steps = 0;
    while (grid->nextVoxelOnLineSeg(x, z, from, out.point, &x, &z, &next) && steps++ < 200) {
        EXPECT_EQ(grid->cellCode(x, z), CObstacleAvoid::kCellWalkable) << x << "," << z;
        from = next;
    }
}

TEST_F(ObstacleGridTest, BlockedGoalCellOpensAndAToleranceReachesTheGoalRegion)
{
    // The goal lies in a hole: its cell is blocked by the flood.
    start({aiNavQuad(-40, -40, 40, -4), aiNavQuad(-40, 4, 40, 40), aiNavQuad(-40, -4, 8, 4), aiNavQuad(12, -4, 40, 4)});
    const CVector goal(10.0f, 0.0f, 0.0f);
    CObstacleAvoid::SObstacleAvoidOutput out = solveTo(goal);
    // The goal cell was opened (0x88 -> 0xEE), but every cell round it is
    // blocked: no way.
    EXPECT_EQ(grid->cellCode(cellFor(10.0f), cellFor(0.0f)), CObstacleAvoid::kCellWalkable);
    EXPECT_EQ(grid->cellCode(cellFor(9.0f), cellFor(0.0f)), CObstacleAvoid::kCellBlocked);
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_NoWay);
    EXPECT_TRUE(grid->hasSentinelBest());

    // Within 5 feet counts as there: the way ends at the reachable cell
    // nearest the goal, on the costly ring beside the hole (a wall: no actor).
    out = solveTo(goal, 5.0f);
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Obstacle);
    EXPECT_EQ(out.actor, nullptr);
    const CObstacleAvoid::SSearchNode* best = grid->getBestNode();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->goalFlag, 1);
    EXPECT_EQ(best->cell % CObstacleAvoid::kGridSize, cellFor(6.0f));
}

TEST_F(ObstacleGridTest, ACostlyWayReportsTheNearestActorAndTheDistanceToIt)
{
    startOpen();
    // Another character stands on the goal: the way must end in its cells.
    CFixtureCharacter* blocker = makeCharacter(CVector(10.0f, 0.0f, 0.0f));
    ASSERT_NE(blocker, nullptr);
    const CObstacleAvoid::SObstacleAvoidOutput out = solveTo(CVector(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Obstacle);
    EXPECT_EQ(out.actor, static_cast<CActor*>(blocker));
    // The blocker's box, widened by radius + c (2 feet), covers 7..13 in x
    // and -3..3 in z; the way enters it from the side. The distance runs
    // along the way: straight to the point, then on over plain cells to the
    // first costly one, never inside the 6-foot box.
    const float straight = std::sqrt(out.point.x * out.point.x + out.point.z * out.point.z);
    EXPECT_GT(out.distance, straight);
    EXPECT_LT(out.distance, straight + 6.0f);
    EXPECT_LT(out.point.x, 7.0f + 1.0f);
    EXPECT_EQ(grid->getObstacleCount(), 1);
    // The costly cells cost most at the blocker and at least 1000.
    const float centreCost = grid->cellCostAt(cellFor(10.0f), cellFor(0.0f));
    const float edgeCost = grid->cellCostAt(cellFor(7.0f), cellFor(0.0f));
    EXPECT_GT(centreCost, edgeCost);
    EXPECT_LE(centreCost, CObstacleAvoid::kActorMaxCost);
    EXPECT_GE(edgeCost, CObstacleAvoid::kWallCost);
    EXPECT_EQ(grid->cellActorAt(cellFor(10.0f), cellFor(0.0f)), static_cast<CActor*>(blocker));
    // The owner itself is never an obstacle.
    EXPECT_EQ(grid->cellCode(cellFor(0.0f), cellFor(0.0f)), CObstacleAvoid::kCellWalkable);
}

TEST_F(ObstacleGridTest, AFreedObstacleIsNeverReadAgain)
{
    startOpen();
    CFixtureCharacter* blocker = makeCharacter(CVector(10.0f, 0.0f, 0.0f));
    ASSERT_NE(blocker, nullptr);
    CObstacleAvoid::SObstacleAvoidOutput out = solveTo(CVector(10.0f, 0.0f, 0.0f));
    ASSERT_EQ(out.status, CObstacleAvoid::eStatus_Obstacle);
    destroyCharacter(blocker);
    // The cell and the obstacle record held it by handle: both read as gone,
    // and the next-destination check skips it instead of touching freed
    // memory (the sanitizer build would stop here otherwise).
    EXPECT_EQ(grid->cellActorAt(cellFor(10.0f), cellFor(0.0f)), nullptr);
    out.reset();
    EXPECT_TRUE(grid->getNextDestination(out));
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Obstacle);
    EXPECT_EQ(out.actor, nullptr);
}

struct SOaMoveCase {
    const char* name;
    bool character;
    CVector move;
    float headingDegrees;
    bool stillValid;
};

TEST_F(ObstacleGridTest, AMovedOrTurnedObstacleAsksForANewSolve)
{
    const SOaMoveCase cases[] = {
        {"prop still", false, CVector(0, 0, 0), 0.0f, true},
        {"prop turned 4 degrees", false, CVector(0, 0, 0), 4.0f, true},
        {"prop turned 6 degrees", false, CVector(0, 0, 0), 6.0f, false},
        {"prop turned -6 degrees", false, CVector(0, 0, 0), -6.0f, false},
        {"prop moved 0.9 feet", false, CVector(0.9f, 0, 0), 0.0f, true},
        {"prop moved 1.5 feet", false, CVector(0, 0, 1.5f), 0.0f, false},
        {"character turned 30 degrees", true, CVector(0, 0, 0), 30.0f, true},
        {"character moved 1.5 feet", true, CVector(1.5f, 0, 0), 0.0f, false},
    };
    startOpen();
    for (const SOaMoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CVector at(6.0f, 0.0f, 4.0f);
        CActor* obstacle;
        if (c.character)
            obstacle = makeCharacter(at);
        else
            obstacle = addProp(at);
        ASSERT_NE(obstacle, nullptr);
        CObstacleAvoid::SObstacleAvoidOutput out = solveTo(CVector(14.0f, 0.0f, 4.0f));
        ASSERT_NE(out.status, CObstacleAvoid::eStatus_NoWay);
        const CVector moved = asActorBase(obstacle)->pos + c.move;
        const CEulerAngles turned(0.0f, c.headingDegrees * 0.01745329f, 0.0f);
        asActorBase(obstacle)->setPosEulerAngles(&moved, &turned);
        EXPECT_EQ(grid->getNextDestination(out), c.stillValid);
        if (c.character)
            destroyCharacter(static_cast<CFixtureCharacter*>(obstacle));
        else {
            props.pop_back();
            delete static_cast<COaProp*>(obstacle);
        }
    }
}

TEST_F(ObstacleGridTest, OwnerInTheTargetCellAnswersFalseWithTheTargetPoint)
{
    startOpen();
    const CVector goal(8.0f, 0.0f, 0.0f);
    CObstacleAvoid::SObstacleAvoidOutput out = solveTo(goal);
    ASSERT_EQ(out.status, CObstacleAvoid::eStatus_Free);
    const CVector there(8.2f, 0.0f, 0.3f);
    asActorBase(owner)->setPos(&there, nullptr);
    out.reset();
    out.status = CObstacleAvoid::eStatus_NoWay;
    EXPECT_FALSE(grid->getNextDestination(out));
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Free);
    EXPECT_FLOAT_EQ(out.point.x, goal.x);
}

TEST_F(ObstacleGridTest, TheWalkableLayoutIsKeptUntilTheGridMoves)
{
    startOpen();
    solveTo(CVector(10.0f, 0.0f, 0.0f));
    const int firstFlood = grid->getPolySearchCount();
    EXPECT_GT(firstFlood, 1000);
    // Same place: no flood, no lookups.
    solveTo(CVector(-10.0f, 0.0f, 5.0f));
    EXPECT_EQ(grid->getPolySearchCount(), firstFlood);
    // Eight cells on: a new flood, but the cells it shares with the old
    // grid come from the lookup cache.
    const CVector moved(8.0f, 0.0f, 0.0f);
    asActorBase(owner)->setPos(&moved, nullptr);
    solveTo(CVector(18.0f, 0.0f, 0.0f));
    const int afterMove = grid->getPolySearchCount();
    EXPECT_GT(afterMove, firstFlood);
    EXPECT_LT(afterMove - firstFlood, firstFlood / 2);
    // After the mesh says it changed every lookup is made again.
    CObstacleAvoid::navMeshChangedCallback(grid.get());
    const CVector back(0.0f, 0.0f, 0.0f);
    asActorBase(owner)->setPos(&back, nullptr);
    solveTo(CVector(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(grid->getPolySearchCount() - afterMove, firstFlood);
}

TEST_F(ObstacleGridTest, BadInputGivesNoWay)
{
    startOpen();
    CObstacleAvoid::SObstacleAvoidInput input;
    CObstacleAvoid::SObstacleAvoidOutput out;
    SNavMeshPathQuery q;
    q.numPathPoints = 2;
    q.path[0] = CVector(0, 0, 0);
    q.path[1] = CVector(5, 0, 0);
    struct SBad {
        const char* name;
        bool withQuery, withOwner;
        float radius;
        int points;
        float badCoordinate;
    } cases[] = {
        {"no query", false, true, 1.5f, 2, 0.0f},
        {"no owner", true, false, 1.5f, 2, 0.0f},
        {"zero radius", true, true, 0.0f, 2, 0.0f},
        {"negative radius", true, true, -2.0f, 2, 0.0f},
        {"no path points", true, true, 1.5f, 0, 0.0f},
        {"too many path points", true, true, 1.5f, 1000, 0.0f},
        {"nan goal", true, true, 1.5f, 2, NAN},
        {"goal off the grid", true, true, 1.5f, 2, 1e9f},
    };
    for (const SBad& c : cases) {
        SCOPED_TRACE(c.name);
        q.path[1] = CVector(5, 0, 0);
        if (c.badCoordinate != 0.0f)
            q.path[1].x = c.badCoordinate;
        q.numPathPoints = c.points;
        input.reset();
        input.pathQuery = c.withQuery ? &q : nullptr;
        input.owner = c.withOwner ? owner : nullptr;
        input.radius = c.radius;
        out.reset();
        grid->solve(input, out);
        if (c.points == 1000 || c.badCoordinate == 1e9f)
            // Clamped to the 64 points a path holds; a goal off the grid
            // leaves the start as the grid's goal: free, towards point 1.
            EXPECT_EQ(out.status, CObstacleAvoid::eStatus_Free);
        else
            EXPECT_EQ(out.status, CObstacleAvoid::eStatus_NoWay);
    }
    // Before any search there is no way to follow.
    CObstacleAvoid fresh;
    EXPECT_FALSE(fresh.getNextDestination(out));
    EXPECT_EQ(out.status, CObstacleAvoid::eStatus_NoWay);
}

TEST_F(ObstacleGridTest, AStartBeyondTheCellNumbersGivesNoWay)
{
    // Starts whose cell number does not fit an int: far out, or cells made
    // tiny by a tiny radius.
    startOpen();
    const struct {
        float x, radius;
    } cases[] = {{1e12f, kOaRadius}, {-1e12f, kOaRadius}, {1000.0f, 1e-7f}, {3e38f, kOaRadius}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " radius " << c.radius);
        query.setDefaults();
        query.numPathPoints = 2;
        query.path[0] = CVector(c.x, 0, 0);
        query.path[1] = CVector(c.x + 5.0f, 0, 0);
        CObstacleAvoid::SObstacleAvoidInput input;
        input.pathQuery = &query;
        input.owner = owner;
        input.radius = c.radius;
        CObstacleAvoid::SObstacleAvoidOutput out;
        grid->solve(input, out);
        EXPECT_EQ(out.status, CObstacleAvoid::eStatus_NoWay);
        EXPECT_FALSE(grid->getNextDestination(out));
    }
    // The grid still works afterwards.
    EXPECT_EQ(solveTo(CVector(6, 0, 0)).status, CObstacleAvoid::eStatus_Free);
}

struct SOaLineCase {
    CVector from, to;
    int x, z;  // the cell after one step
    bool stepped;
};

TEST_F(ObstacleGridTest, LineStepsCrossTheNearerSideFirstAndZOnATie)
{
    startOpen();
    solveTo(CVector(5.0f, 0.0f, 0.0f));
    const SOaLineCase cases[] = {
        {CVector(0.5f, 0, 0.5f), CVector(0.7f, 0, 0.2f), 32, 32, false},  // ends in the cell
        {CVector(0.5f, 0, 0.5f), CVector(3.5f, 0, 0.9f), 33, 32, true},   // +x first
        {CVector(0.5f, 0, 0.5f), CVector(0.6f, 0, -3.0f), 32, 31, true},  // -z first
        {CVector(0.5f, 0, 0.5f), CVector(2.5f, 0, 2.5f), 32, 33, true},   // corner: z on the tie
        {CVector(0.5f, 0, 0.5f), CVector(-2.5f, 0, 0.5f), 31, 32, true},  // straight -x
    };
    for (const SOaLineCase& c : cases) {
        int x = -1, z = -1;
        CVector point;
        EXPECT_EQ(grid->nextVoxelOnLineSeg(32, 32, c.from, c.to, &x, &z, &point), c.stepped);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
        if (!c.stepped) {
            EXPECT_FLOAT_EQ(point.x, c.to.x);
        }
    }
}

TEST_F(ObstacleGridTest, ShowingThePathQueuesASphereOnEveryCellOfTheWay)
{
    startOpen();
    gEd->clearQueuedRenderCalls();
    gShowOAPath = true;
    const CObstacleAvoid::SObstacleAvoidOutput out = solveTo(CVector(6.0f, 0.0f, 0.0f));
    ASSERT_EQ(out.status, CObstacleAvoid::eStatus_Free);
    // Six steps from the owner's cell to the goal cell: seven cells.
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 7);
    gEd->clearQueuedRenderCalls();
}

}  // namespace

namespace {

TEST_F(ObstacleGridTest, AFloodFromTheLookupCacheMatchesAFreshOne)
{
    // Holes scattered over the floor: 2-foot squares, every seventh left out.
    HostVector<nav_write::SOutline> outlines;
    for (int z = 0; z < 40; ++z)
        for (int x = 0; x < 40; ++x) {
            const float x0 = -40.0f + 2.0f * float(x), z0 = -40.0f + 2.0f * float(z);
            if ((x * 7 + z * 3) % 7 == 0 && (std::fabs(x0) > 4.0f || std::fabs(z0) > 4.0f))
                continue;
            outlines.push_back(aiNavQuad(x0, z0, x0 + 2.0f, z0 + 2.0f));
        }
    start(outlines, CVector(0.5f, 0.0f, 0.5f));
    solveTo(CVector(10.0f, 0.0f, 0.0f));
    std::vector<uint8_t> fresh;
    for (int i = 0; i < CObstacleAvoid::kCells; ++i)
        fresh.push_back(grid->cellCode(i % 64, i / 64));
    // Away (the grid moves) and back: the second flood at the first place
    // takes its lookups from the cache and must build the same cells.
    const CVector away(8.5f, 0.0f, 0.5f), back(0.5f, 0.0f, 0.5f);
    asActorBase(owner)->setPos(&away, nullptr);
    solveTo(CVector(10.0f, 0.0f, 0.0f));
    asActorBase(owner)->setPos(&back, nullptr);
    const int before = grid->getPolySearchCount();
    solveTo(CVector(10.0f, 0.0f, 0.0f));
    // Only the eight columns the other grid took over are looked up again.
    EXPECT_GT(grid->getPolySearchCount(), before);
    EXPECT_LE(grid->getPolySearchCount() - before, 8 * 64);
    int differences = 0;
    for (int i = 0; i < CObstacleAvoid::kCells; ++i)
        differences += fresh[size_t(i)] != grid->cellCode(i % 64, i / 64);
    EXPECT_EQ(differences, 0);
}

}  // namespace

namespace {

TEST_F(ObstacleGridTest, DebugDrawingColoursEachCellByItsCode)
{
    // The hole of the goal test: blocked cells, a costly ring, plain floor.
    start({aiNavQuad(-40, -40, 40, -4), aiNavQuad(-40, 4, 40, 40), aiNavQuad(-40, -4, 8, 4), aiNavQuad(12, -4, 40, 4)});
    solveTo(CVector(10.0f, 0.0f, 0.0f), 5.0f);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    // Only the cells round the hole are in view.
    const CBoundingBox3D view(CVector(3.0f, -5.0f, -1.0f), CVector(14.0f, 5.0f, 1.0f));
    list->visibleClipVolume.setToBox(view);
    list->masterClipVolume.setToBox(view);
    grid->addDebugToDisplayList(*list);
    ASSERT_GT(list->nodeCount, 0);
    int boxes = 0, goalSpheres = 0;
    for (int i = 0; i < list->nodeCount; ++i) {
        const auto* prim = static_cast<const CDisplayListPrim*>(list->nodes[i].userData);
        if (prim->type == eDisplayListPrim_Sphere) {
            const auto* sphere = static_cast<const CDisplayListPrim_Sphere*>(list->nodes[i].userData);
            EXPECT_TRUE(sphere->colour == 0x800000FFu || sphere->colour == 0x8000FFFFu);
            ++goalSpheres;
            continue;
        }
        ASSERT_EQ(prim->type, eDisplayListPrim_BoxSolid3D);
        const auto* box = static_cast<const CDisplayListPrim_BoxSolid3D*>(list->nodes[i].userData);
        const CVector centre = box->box.center() + box->position;
        int x, z;
        grid->cellOf(centre, &x, &z);
        ASSERT_TRUE(CObstacleAvoid::isInner(x, z));
        uint32_t expected = 0;
        switch (grid->cellCode(x, z)) {
        case CObstacleAvoid::kCellWalkable: expected = 0x8000FF00u; break;
        case CObstacleAvoid::kCellBlocked: expected = 0x80FF0000u; break;
        case CObstacleAvoid::kCellCostly: expected = 0x80FFFF00u; break;  // walls cost 1000: yellow
        default: expected = 0x80808080u; break;
        }
        EXPECT_EQ(box->colour, expected) << x << "," << z;
        ++boxes;
    }
    EXPECT_GT(boxes, 20);
    // The goal cell and the cells within 5 feet of it carry spheres.
    EXPECT_GT(goalSpheres, 1);
}

}  // namespace
