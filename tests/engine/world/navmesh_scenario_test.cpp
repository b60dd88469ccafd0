// Path solving over several steps: a part switched off and on again between
// solves, one query record reused for requests of each kind in turn.
#include <gtest/gtest.h>

#include "tests/engine/world/navmesh_fixture.h"

using navtest::build;
using navtest::quad;
using navtest::NavMeshTest;
using nav_write::namedPart;

namespace {

// Two rows of three 12-unit quads; the middle quad of the first row is part
// "gate" (1), the rest part "floor" (0). With the gate off the only way from
// the first row's left quad to its right one runs through the second row.
nav_write::SMesh detourMesh()
{
    return build({quad(0, 0, 12, 12, 0), quad(12, 0, 24, 12, 1), quad(24, 0, 36, 12, 0), quad(0, 12, 12, 24, 0),
                  quad(12, 12, 24, 24, 0), quad(24, 12, 36, 24, 0)},
                 {namedPart("floor"), namedPart("gate")});
}

SNavMeshPathQuery detourQuery()
{
    SNavMeshPathQuery q;
    q.start = CVector(4, 0, 4);
    q.goal = CVector(32, 0, 4);
    q.desiredRadius = 2.0f;
    q.minimumRadius = 1.0f;
    return q;
}

class NavScenarioTest : public NavMeshTest {};

TEST_F(NavScenarioTest, AGateSwitchedOffAndOnAgainGivesTheDetourThenTheFirstRouteBack)
{
    ASSERT_TRUE(load(detourMesh()));
    SNavMeshPathQuery first = detourQuery();
    gNavMesh->solve(&first);
    ASSERT_EQ(eSolveStatus_Solved, first.status);
    ASSERT_EQ(3, first.numCorridorPolys);
    EXPECT_EQ(&gNavMesh->polys[1], first.corridor[1]);
    for (int i = 0; i < first.numPathPoints; ++i)
        EXPECT_LE(first.path[i].z, 12.0f) << i;

    // The gate closes: the route goes round through the second row, and no
    // point of the path lies on the gate.
    gNavMesh->enablePartByName("GATE", false);
    SNavMeshPathQuery round = detourQuery();
    gNavMesh->solve(&round);
    ASSERT_EQ(eSolveStatus_Solved, round.status);
    EXPECT_EQ(5, round.numCorridorPolys);
    for (int i = 0; i < round.numCorridorPolys; ++i)
        EXPECT_NE(&gNavMesh->polys[1], round.corridor[i]) << i;
    ASSERT_GE(round.numPathPoints, 3);
    EXPECT_EQ(CVector(4, 0, 4), round.path[0]);
    EXPECT_EQ(CVector(32, 0, 4), round.path[round.numPathPoints - 1]);
    bool reachesSecondRow = false;
    for (int i = 0; i < round.numPathPoints; ++i) {
        const CVector& p = round.path[i];
        EXPECT_FALSE(p.x > 12.5f && p.x < 23.5f && p.z < 11.5f) << i << ": " << p.x << ", " << p.z;
        reachesSecondRow = reachesSecondRow || p.z > 12.0f;
    }
    EXPECT_TRUE(reachesSecondRow);
    EXPECT_GT(round.computePathLength(), first.computePathLength() + 10.0f);

    // Reopened, the same query record gives the first route again.
    gNavMesh->enablePartByName("gate", true);
    gNavMesh->solve(&round);
    ASSERT_EQ(eSolveStatus_Solved, round.status);
    ASSERT_EQ(first.numCorridorPolys, round.numCorridorPolys);
    for (int i = 0; i < first.numCorridorPolys; ++i)
        EXPECT_EQ(first.corridor[i], round.corridor[i]) << i;
    ASSERT_EQ(first.numPathPoints, round.numPathPoints);
    for (int i = 0; i < first.numPathPoints; ++i)
        EXPECT_EQ(first.path[i], round.path[i]) << i;
    EXPECT_FLOAT_EQ(first.computePathLength(), round.computePathLength());
}

TEST_F(NavScenarioTest, OneRecordServesAPathThenAReachabilityTestThenAFailure)
{
    ASSERT_TRUE(load(detourMesh()));
    SNavMeshPathQuery q = detourQuery();
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    ASSERT_GE(q.numPathPoints, 2);

    // Reachability on the same record: no path is left from the last solve.
    q.polysOnly = 1;
    q.goal = CVector(32, 0, 20);
    gNavMesh->solve(&q);
    EXPECT_EQ(eSolveStatus_Solved, q.status);
    EXPECT_EQ(0, q.numPathPoints);
    EXPECT_EQ(0.0f, q.computePathLength());

    // A goal off the mesh: a failure that leaves no path behind either.
    q.polysOnly = 0;
    q.goal = CVector(200, 0, 200);
    gNavMesh->solve(&q);
    EXPECT_EQ(eSolveStatus_NoGoalPoly, q.status);
    EXPECT_EQ(0, q.numPathPoints);

    // And back to an ordinary path request.
    q.goal = CVector(32, 0, 20);
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    EXPECT_EQ(CVector(32, 0, 20), q.path[q.numPathPoints - 1]);
}

}  // namespace
