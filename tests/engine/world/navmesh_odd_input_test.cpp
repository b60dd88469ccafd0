// The navigation mesh with odd input: positions that are not numbers or
// infinite, and polygons that have no area.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/world/navmesh_fixture.h"

using navtest::build;
using navtest::quad;
using navtest::NavMeshTest;
using nav_write::namedPart;

namespace {

// Feeds the navigation mesh positions and polygons that break ordinary arithmetic, and checks that
// lookups and path solving fail cleanly or return finite points. Each test builds a small mesh, in
// two cases alters it by hand, loads it into gNavMesh and then queries it. The mesh is shared by
// the tests and emptied by the base fixture after each one, so every test has to load its own.
const float kOddNaN = std::numeric_limits<float>::quiet_NaN();
const float kOddInf = std::numeric_limits<float>::infinity();

HostVector<CVector> oddPositions()
{
    // Each coordinate is NaN once, and infinities of both signs appear. The values of 3.0e38 are
    // finite, just under the float limit of about 3.4e38, so a test for finiteness lets them
    // through, but their squares overflow to infinity.
    return {CVector(kOddNaN, 0, 5),     CVector(5, kOddNaN, 5),    CVector(5, 0, kOddNaN),
            CVector(kOddInf, 0, 5),     CVector(-kOddInf, 0, 5),   CVector(5, kOddInf, 5),
            CVector(5, 0, -kOddInf),    CVector(3.0e38f, 0, 5),    CVector(-3.0e38f, 0, -3.0e38f)};
}

bool oddFinite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class NavOddInputTest : public NavMeshTest {};

TEST_F(NavOddInputTest, PositionsThatAreNotNumbersFindNoPolygonAndSolveNoPath)
{
    HostVector<nav_write::SOutline> strip;
    for (int i = 0; i < 3; ++i)
        strip.push_back(quad(i * 10.0f, 0, (i + 1) * 10.0f, 10));
    ASSERT_TRUE(load(build(strip, {namedPart("a")})));
    const CVector onMesh(5, 0, 5), farEnd(25, 0, 5);
    const HostVector<CVector> odd = oddPositions();
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass runs with the polygons already in the cache.
        for (size_t i = 0; i < odd.size(); ++i) {
            SFindClosestPolyInfo info;
            info.point = odd[i];
            info.terrain = 5;
            EXPECT_FALSE(gNavMesh->findClosestPoly(info)) << i;
            // Starts as null and must still be null after the failed call, so a caller can't pick
            // up a polygon from a lookup that found none.
            SNavPoly* poly = nullptr;
            EXPECT_FALSE(gNavMesh->findClosestPoly(odd[i], 2.0f, -1, &poly, nullptr, 5, true, nullptr, nullptr, 0));
            EXPECT_EQ(nullptr, poly);

            // Indexed by asStart: with 0 the odd position is the goal, with 1 it is the start. The
            // other end always lies on the strip, in the first or the last quad, so the status has
            // to name the bad end alone.
            const int wanted[2] = {eSolveStatus_NoGoalPoly, eSolveStatus_NoStartPoly};
            for (int asStart = 0; asStart < 2; ++asStart) {
                SNavMeshPathQuery q;
                q.start = asStart ? odd[i] : onMesh;
                q.goal = asStart ? farEnd : odd[i];
                gNavMesh->solve(&q);
                EXPECT_EQ(wanted[asStart], q.status) << i << " " << asStart;
                EXPECT_EQ(0, q.numPathPoints) << i << " " << asStart;
            }
        }
        // An ordinary lookup ends each pass; it must still succeed straight after the odd ones.
        SFindClosestPolyInfo warm;
        warm.point = onMesh;
        warm.terrain = 5;
        ASSERT_TRUE(gNavMesh->findClosestPoly(warm));
    }
    // The mesh still answers ordinary queries afterwards.
    SNavMeshPathQuery q;
    q.start = CVector(2, 0, 5);
    q.goal = CVector(28, 0, 5);
    gNavMesh->solve(&q);
    EXPECT_EQ(eSolveStatus_Solved, q.status);
    for (int k = 0; k < q.numPathPoints; ++k)
        EXPECT_TRUE(oddFinite(q.path[k])) << k;
}

TEST_F(NavOddInputTest, APolygonWithoutAreaIsHarmless)
{
    // A quad, then a triangle whose corners lie on one line along the quad's
    // far side, then one whose corners are all the same point.
    nav_write::SMesh mesh = build({quad(0, 0, 10, 10)}, {namedPart("a")});
    // The index of the first vertex added below: base to base + 2 are the three points on a line,
    // and base + 3 is the single point that the second triangle uses three times.
    const int base = (int)mesh.verts.size();
    mesh.verts.push_back(CVector(20, 0, 0));
    mesh.verts.push_back(CVector(25, 0, 0));
    mesh.verts.push_back(CVector(30, 0, 0));
    mesh.verts.push_back(CVector(40, 0, 40));
    for (int shape = 0; shape < 2; ++shape) {
        nav_write::SPoly poly;
        // The quad is component 0, so the two triangles become 1 and 2, and the total is raised to
        // 3 below to match. With -1 for all neighbours, nothing joins them to the quad.
        poly.component = 1 + shape;
        poly.verts = shape == 0 ? HostVector<int32_t>{base, base + 1, base + 2}
                                : HostVector<int32_t>{base + 3, base + 3, base + 3};
        poly.neighbours = {-1, -1, -1};
        poly.edges = {-1, -1, -1};
        poly.center = shape == 0 ? CVector(25, 0, 0) : CVector(40, 0, 40);
        mesh.polys.push_back(poly);
    }
    mesh.components = 3;
    ASSERT_TRUE(load(mesh));
    // For each flat triangle, one point on it and one a unit away, then a point inside the
    // ordinary quad.
    const CVector points[] = {CVector(25, 0, 0), CVector(25, 0, 1), CVector(40, 0, 40), CVector(40, 0, 41),
                              CVector(5, 0, 5)};
    for (const CVector& p : points) {
        SFindClosestPolyInfo info;
        info.point = p;
        info.terrain = 5;
        // Finding a polygon or not are both accepted here; what counts is that a reported point is
        // finite, since a zero area or a zero-length side can turn a division into NaN.
        if (gNavMesh->findClosestPoly(info)) {
            EXPECT_TRUE(oddFinite(info.closestPoint));
        }
        SNavMeshPathQuery q;
        q.start = p;
        q.goal = CVector(5, 0, 5);
        gNavMesh->solve(&q);
        for (int k = 0; k < q.numPathPoints; ++k)
            EXPECT_TRUE(oddFinite(q.path[k]));
        // Polygon 0 is the quad, so polygon 1 is the triangle whose corners lie on one line; it is
        // passed directly, whatever the lookup above found.
        EXPECT_TRUE(oddFinite(gNavMesh->embedPointInPoly(p, &gNavMesh->polys[1], 1.0f, false)));
    }
}

TEST_F(NavOddInputTest, VerticesThatAreNotNumbersLoadWithoutHarm)
{
    nav_write::SMesh mesh = build({quad(0, 0, 10, 10), quad(10, 0, 20, 10)}, {namedPart("a")});
    mesh.verts[0] = CVector(kOddNaN, kOddInf, kOddNaN);
    // The result is ignored on purpose: the mesh may be accepted or refused, and the queries below
    // must return in either case.
    load(mesh);
    SFindClosestPolyInfo info;
    info.point = CVector(15, 0, 5);
    info.terrain = 5;
    gNavMesh->findClosestPoly(info);
    SNavMeshPathQuery q;
    q.start = CVector(2, 0, 5);
    q.goal = CVector(18, 0, 5);
    gNavMesh->solve(&q);
    // No status or route is expected from such a mesh, just that the point count stays within the
    // limit for a path.
    EXPECT_LE(q.numPathPoints, kNavMaxPathPoints);
}

}  // namespace
