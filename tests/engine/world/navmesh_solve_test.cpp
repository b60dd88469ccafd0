// Path solving on the navigation mesh: the statuses, the short cuts without a
// search, edge clearances and forbidden part transitions in the A*, the
// string-pulled path through narrow portals, the 64-polygon corridor limit
// and the terminal edges.
#include <gtest/gtest.h>

#include "tests/engine/world/navmesh_fixture.h"

using navtest::build;
using navtest::quad;
using navtest::NavMeshTest;
using nav_write::namedPart;

namespace {

// n square quads along x (quad i covers x i*w..(i+1)*w, z 0..w).
HostVector<nav_write::SOutline> navStrip(int n, float w = 10.0f, int part = 0)
{
    HostVector<nav_write::SOutline> outlines;
    for (int i = 0; i < n; ++i)
        outlines.push_back(quad(i * w, 0, (i + 1) * w, w, part));
    return outlines;
}

SNavMeshPathQuery navQuery(const CVector& start, const CVector& goal)
{
    SNavMeshPathQuery q;
    q.start = start;
    q.goal = goal;
    return q;
}

class NavSolveTest : public NavMeshTest {};

TEST_F(NavSolveTest, StatusesComeFromTheirCases)
{
    // Two separate quads: two components.
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10), quad(20, 0, 30, 10)}, {namedPart("a")})));
    struct SCase {
        const char* name;
        CVector start, goal;
        int status;
    } cases[] = {
        {"no start", CVector(-50, 0, 5), CVector(5, 0, 5), eSolveStatus_NoStartPoly},
        {"no goal", CVector(5, 0, 5), CVector(5, 0, 50), eSolveStatus_NoGoalPoly},
        {"neither", CVector(-50, 0, 5), CVector(5, 0, 50), eSolveStatus_NoStartOrGoalPoly},
        {"two components", CVector(5, 0, 5), CVector(25, 0, 5), eSolveStatus_DifferentComponents},
        {"one component", CVector(2, 0, 5), CVector(8, 0, 5), eSolveStatus_Solved},
    };
    for (const SCase& c : cases) {
        SNavMeshPathQuery q = navQuery(c.start, c.goal);
        gNavMesh->solve(&q);
        EXPECT_EQ(c.status, q.status) << c.name;
    }
    SNavMeshPathQuery unknown = navQuery(CVector(2, 0, 5), CVector(8, 0, 5));
    unknown.mode = 7;
    gNavMesh->solve(&unknown);
    EXPECT_EQ(eSolveStatus_NoPath, unknown.status);
    // Nothing fills the precomputed destinations.
    SNavMeshPathQuery following = navQuery(CVector(2, 0, 5), CVector(8, 0, 5));
    following.mode = 1;
    following.destSlot = 0;
    gNavMesh->solve(&following);
    EXPECT_EQ(eSolveStatus_NoDestination, following.status);
}

TEST_F(NavSolveTest, ShortCasesNeedNoSearch)
{
    ASSERT_TRUE(load(build(navStrip(2), {namedPart("a")})));
    // Radius 0 in one polygon: start, the snaps of ends off the mesh, goal.
    SNavMeshPathQuery inside = navQuery(CVector(2, 0, 2), CVector(8, 0, 8));
    inside.desiredRadius = 0.0f;
    gNavMesh->solve(&inside);
    ASSERT_EQ(eSolveStatus_Solved, inside.status);
    ASSERT_EQ(2, inside.numPathPoints);
    EXPECT_EQ(CVector(8, 0, 8), inside.path[1]);

    SNavMeshPathQuery off = navQuery(CVector(-1, 0, 2), CVector(8, 0, 8));
    off.desiredRadius = 0.0f;
    gNavMesh->solve(&off);
    ASSERT_EQ(3, off.numPathPoints);
    EXPECT_EQ(CVector(-1, 0, 2), off.path[0]);
    EXPECT_EQ(CVector(0, 0, 2), off.path[1]);

    // Both ends off the mesh and near each other: straight there.
    SNavMeshPathQuery near = navQuery(CVector(-1, 0, 2), CVector(-1, 0, 3));
    gNavMesh->solve(&near);
    ASSERT_EQ(eSolveStatus_Solved, near.status);
    ASSERT_EQ(2, near.numPathPoints);
    EXPECT_EQ(CVector(-1, 0, 3), near.path[1]);

    // Only the polygons.
    SNavMeshPathQuery polys = navQuery(CVector(2, 0, 2), CVector(18, 0, 8));
    polys.polysOnly = 1;
    gNavMesh->solve(&polys);
    EXPECT_EQ(eSolveStatus_Solved, polys.status);
    EXPECT_EQ(0, polys.numPathPoints);
    EXPECT_EQ(1, polys.numCorridorPolys);
}

TEST_F(NavSolveTest, AnEdgeNarrowerThanTheMinimumRadiusIsNeverCrossed)
{
    // Three quads in a row; the shared edge between the first two is the
    // only way, and its clearance is 1.5 for every terrain.
    nav_write::SMesh mesh = build(navStrip(3), {namedPart("a")});
    for (float& c : mesh.edges[0].clearance)
        c = 1.5f;
    ASSERT_TRUE(load(mesh));
    for (float radius : {2.0f, 1.5f, 1.0f}) {
        SNavMeshPathQuery q = navQuery(CVector(2, 0, 5), CVector(28, 0, 5));
        q.minimumRadius = radius;
        gNavMesh->solve(&q);
        EXPECT_EQ(radius > 1.5f ? eSolveStatus_NoPath : eSolveStatus_Solved, q.status) << radius;
    }
}

TEST_F(NavSolveTest, AForbiddenPairBlocksOneDirectionOnly)
{
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10, 0), quad(10, 0, 20, 10, 1)}, {namedPart("a"), namedPart("b")})));
    auto solveWithPair = [](const CVector& from, const CVector& to) {
        SNavMeshPathQuery q = navQuery(from, to);
        q.forbidden[0][0] = 0;  // from part a
        q.forbidden[0][1] = 1;  // into part b
        q.numForbidden = 1;
        gNavMesh->solve(&q);
        return q.status;
    };
    EXPECT_EQ(eSolveStatus_NoPath, solveWithPair(CVector(5, 0, 5), CVector(15, 0, 5)));
    EXPECT_EQ(eSolveStatus_Solved, solveWithPair(CVector(15, 0, 5), CVector(5, 0, 5)));
}

TEST_F(NavSolveTest, APortalNarrowerThanTheAgentIsPassedThroughItsMiddle)
{
    // A room and a 2-wide corridor leaving it at z 4..6.
    nav_write::SOutline room;
    room.corners = {CVector(0, 0, 0), CVector(0, 0, 10), CVector(10, 0, 10), CVector(10, 0, 6), CVector(10, 0, 4),
                    CVector(10, 0, 0)};
    ASSERT_TRUE(load(build({room, quad(10, 4, 20, 6)}, {namedPart("a")})));
    SNavMeshPathQuery q = navQuery(CVector(2, 0, 1), CVector(18, 0, 5));
    q.minimumRadius = 0.5f;
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    ASSERT_EQ(2, q.numCorridorPolys);
    EXPECT_EQ(CVector(10, 0, 6), q.portals[0][0]);
    // The string-pulled path before the relaxation.
    ASSERT_TRUE(gNavMesh->buildShortestPath(&q));
    ASSERT_EQ(3, q.numPathPoints);
    EXPECT_EQ(CVector(2, 0, 1), q.path[0]);
    EXPECT_EQ(CVector(10, 0, 5), q.path[1]);
    EXPECT_EQ(CVector(18, 0, 5), q.path[2]);
    EXPECT_FLOAT_EQ(distance(q.path[0], q.path[1]) + 8.0f, q.computePathLength());
    q.numPathPoints = 1;
    EXPECT_EQ(0.0f, q.computePathLength());
}

TEST_F(NavSolveTest, ThePathFollowsTheGroundHeightAtCorners)
{
    // A ramp polygon between two floors at heights 0 and 4, turning a
    // corner: the corner takes the ramp's height there.
    nav_write::SOutline low = quad(0, 0, 10, 10);
    nav_write::SOutline ramp;
    ramp.corners = {CVector(10, 0, 0), CVector(10, 0, 10), CVector(20, 4, 10), CVector(20, 4, 0)};
    nav_write::SOutline high = quad(20, 0, 30, 10, 0, 4.0f);
    ASSERT_TRUE(load(build({low, ramp, high}, {namedPart("a")})));
    SNavMeshPathQuery q = navQuery(CVector(5, 0, 5), CVector(25, 4, 5));
    q.desiredRadius = 0.0f;
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    ASSERT_GE(q.numPathPoints, 2);
    EXPECT_EQ(CVector(25, 4, 5), q.path[q.numPathPoints - 1]);
    for (int i = 1; i < q.numPathPoints; ++i)
        EXPECT_GE(q.path[i].y, q.path[i - 1].y - 1.0e-4f) << i;
}

TEST_F(NavSolveTest, ACorridorCutAtSixtyFourPolygonsEndsInItsLastPolygon)
{
    ASSERT_TRUE(load(build(navStrip(70, 1.0f), {namedPart("a")})));
    SNavMeshPathQuery q = navQuery(CVector(0.5f, 0, 0.5f), CVector(69.5f, 0, 0.5f));
    q.desiredRadius = 0.0f;
    q.minimumRadius = 0.0f;
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    EXPECT_EQ(64, q.numCorridorPolys);
    ASSERT_GE(q.numPathPoints, 2);
    EXPECT_EQ(gNavMesh->polys[63].center, q.path[q.numPathPoints - 1]);
    for (int i = 0; i < q.numPathPoints; ++i)
        EXPECT_LE(q.path[i].x, 64.0f) << i;
}

TEST_F(NavSolveTest, TheRelaxedPathStartsAtTheStartAndReachesTheGoal)
{
    ASSERT_TRUE(load(build(navStrip(3), {namedPart("a")})));
    SNavMeshPathQuery q = navQuery(CVector(2, 0, 5), CVector(28, 0, 5));
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    EXPECT_EQ(3, q.numCorridorPolys);
    ASSERT_GE(q.numPathPoints, 2);
    EXPECT_EQ(CVector(2, 0, 5), q.path[0]);
    EXPECT_EQ(CVector(28, 0, 5), q.path[q.numPathPoints - 1]);
    // Samples every 2.0 along the straight line stay on it (the blocking
    // sides lie 5.0 away, beyond the radius 4.0).
    for (int i = 0; i < q.numPathPoints; ++i)
        EXPECT_FLOAT_EQ(5.0f, q.path[i].z) << i;
}

TEST_F(NavSolveTest, TerminalEdgesAreTheSidesWithNoUsableNeighbour)
{
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10, 0), quad(10, 0, 20, 10, 1)}, {namedPart("a"), namedPart("b")})));
    STerminalEdgeQuery q;
    q.box = CBoundingBox3D(CVector(8, -1, 4), CVector(12, 1, 6));
    q.terrain = 5;
    EXPECT_FALSE(gNavMesh->findTerminalEdgesInBox(&q));  // only the shared edge is near
    gNavMesh->enablePartByName("b", false);
    EXPECT_TRUE(gNavMesh->findTerminalEdgesInBox(&q));
    ASSERT_EQ(1, q.results.n());
    EXPECT_EQ(10.0f, q.results[0].a.x);
    EXPECT_EQ(10.0f, q.results[0].b.x);

    q.position = CVector(5, 0, 3);
    q.maxDist = 10.0f;
    ASSERT_TRUE(gNavMesh->findClosestTerminalEdge(&q));
    ASSERT_EQ(1, q.results.n());
    EXPECT_FLOAT_EQ(9.0f, q.results[0].distSq);
    EXPECT_EQ(CVector(5, 0, 0), q.results[0].closestPoint);
    q.maxDist = 2.0f;
    EXPECT_FALSE(gNavMesh->findClosestTerminalEdge(&q));
}

}  // namespace
