// The closest point on an ellipse and the triangle-cylinder axis search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collide/ellipse.h"
#include "engine/collide/separating_axis.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// Checks the closest-point routine for an ellipse against hand-worked points and a brute-force
// scan of its outline, then checks the axis search between a triangle and a cylinder. The axis
// tests build an edge triangle and a cylinder, run the search, and compare the kind, depth and
// normal it fills in when it returns 1. Two of them also push the cylinder along the found normal
// by the found depth and search again, expecting 0.
SEllipse makeEllipse(float a, float b)
{
    // Only the axes and half-lengths are set here; the expected points below need the ellipse
    // centred on the origin.
    SEllipse e{};
    e.axisU[0] = 1.0f;
    e.axisV[1] = 1.0f;
    e.semiU = a;
    e.semiV = b;
    return e;
}

TEST(Ellipse, ClosestPointsOnAxes)
{
    const SEllipse e = makeEllipse(2.0f, 1.0f);
    struct Case {
        float x, y, cx, cy, dist;
    } cases[] = {{3, 0, 2, 0, 1}, {0, 3, 0, 1, 2}, {0, -2, 0, -1, 1}};
    for (const Case& c : cases) {
        const float p[2] = {c.x, c.y};
        float closest[2], normal[2];
        EXPECT_NEAR(distPtEll(p, e, closest, normal, 0), c.dist, 1e-4f);
        EXPECT_NEAR(closest[0], c.cx, 1e-4f);
        EXPECT_NEAR(closest[1], c.cy, 1e-4f);
        EXPECT_NEAR(std::hypot(normal[0], normal[1]), 1.0f, 1e-5f);
    }
}

TEST(Ellipse, MatchesDenseSamplingOutside)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f);
    const SEllipse e = makeEllipse(1.5f, 0.6f);
    for (int i = 0; i < 200; i++) {
        const float p[2] = {coord(rng), coord(rng)};
        // 2.25 and 0.36 are the squared half-lengths, so the sum is 1 on the outline. Stopping at
        // 1.2 drops inside points and those so near the outline that the offset tested below would
        // be tiny.
        if (p[0] * p[0] / 2.25f + p[1] * p[1] / 0.36f <= 1.2f)
            continue;
        double best = 1e30;
        // Neighbouring samples lie at most about 1.5 * 2 pi / 20000 = 0.0005 apart, well under the
        // 2e-3 tolerance.
        for (int k = 0; k < 20000; k++) {
            const double th = 6.283185307 * k / 20000.0;
            best = std::min(best, std::hypot(1.5 * std::cos(th) - p[0], 0.6 * std::sin(th) - p[1]));
        }
        float closest[2], normal[2];
        const float d = distPtEll(p, e, closest, normal, 0);
        ASSERT_NEAR(d, best, 2e-3) << p[0] << "," << p[1];
        // The normal at the closest point points back along the offset.
        const float ox = p[0] - closest[0], oy = p[1] - closest[1];
        EXPECT_GT(ox * normal[0] + oy * normal[1], 0.0f);
    }
}

// The corner order matters: (p1 - p0) x (p2 - p0) points along +y, the normal the tests expect.
const CVector kFloor[3] = {CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10)};

SCollisionCylinder makeCylinder(const CVector& a, const CVector& b, float r)
{
    SCollisionCylinder c;
    c.setup(a, b, r);
    return c;
}

TEST(TriCylinderAxis, StandingOnTheFloorUsesTheFloorNormal)
{
    SEdgeTri floor;
    buildEdgeTri(floor, makeTri(kFloor[0], kFloor[1], kFloor[2]), true);
    // The cylinder's axis is parallel to the floor normal, so both directions give depth 0.1; the
    // test expects the tie to go to the triangle normal.
    const SCollisionCylinder cyl = makeCylinder(CVector(0, -0.1f, 0), CVector(0, 1.9f, 0), 0.5f);
    SAxisResult r;
    ASSERT_EQ(findAxisTriCyl(r, floor, cyl), 1);
    EXPECT_EQ(r.kind, eAxisKind_TriNormal);
    EXPECT_NEAR(r.depth, 0.1f, 1e-5f);
    EXPECT_VEC_NEAR(loadVec(r.normal), 0, 1, 0, 1e-6f);
}

TEST(TriCylinderAxis, LyingFlatKeepsTheFloorNormal)
{
    SEdgeTri floor;
    buildEdgeTri(floor, makeTri(kFloor[0], kFloor[1], kFloor[2]), true);
    // The side reaches down to 0.45 - 0.5 = -0.05, hence the depth of 0.05.
    const SCollisionCylinder cyl = makeCylinder(CVector(-1, 0.45f, 0), CVector(1, 0.45f, 0), 0.5f);
    SAxisResult r;
    ASSERT_EQ(findAxisTriCyl(r, floor, cyl), 1);
    EXPECT_EQ(r.kind, eAxisKind_TriNormal);
    EXPECT_NEAR(r.depth, 0.05f, 1e-5f);
}

TEST(TriCylinderAxis, EndOverTheEdgeUsesTheCylinderAxis)
{
    // The floor ends at x = 0; the lying cylinder's end pokes 0.05 over it.
    SEdgeTri floor;
    buildEdgeTri(floor, makeTri(CVector(0, 0, 5), CVector(0, 0, -5), CVector(-3, 0, 0)), true);
    ASSERT_NEAR(floor.tri.ny, 1.0f, 1e-6f);
    // Leaving along +x takes 0.05, while rising off the floor would take 0.5 - 0.2 = 0.3, so the
    // cylinder's own axis wins.
    const SCollisionCylinder cyl = makeCylinder(CVector(-0.05f, 0.2f, 0), CVector(1.95f, 0.2f, 0), 0.5f);
    SAxisResult r;
    ASSERT_EQ(findAxisTriCyl(r, floor, cyl), 1);
    EXPECT_EQ(r.kind, eAxisKind_CylAxisPlus);
    EXPECT_NEAR(r.depth, 0.05f, 1e-5f);
    EXPECT_VEC_NEAR(loadVec(r.normal), 1, 0, 0, 1e-6f);
}

TEST(TriCylinderAxis, ApartGivesZero)
{
    SEdgeTri floor;
    buildEdgeTri(floor, makeTri(kFloor[0], kFloor[1], kFloor[2]), true);
    SAxisResult r;
    // The first cylinder ends 0.6 above the plane; the next crosses the plane's height but stands
    // 10 beyond the corner at x = 10.
    EXPECT_EQ(findAxisTriCyl(r, floor, makeCylinder(CVector(0, 0.6f, 0), CVector(0, 2, 0), 0.5f)), 0);
    EXPECT_EQ(findAxisTriCyl(r, floor, makeCylinder(CVector(20, -1, 0), CVector(20, 1, 0), 0.5f)), 0);
    // Tilted, close to the floor but clear of it.
    EXPECT_EQ(findAxisTriCyl(r, floor, makeCylinder(CVector(0, 0.5f, 0), CVector(1, 1.5f, 0), 0.3f)), 0);
}

TEST(TriCylinderAxis, TiltedEndOverTheEdgeIsNoDeeperThanTheNormal)
{
    // A tilted cylinder whose lower end crosses the floor's edge at x = 0:
    // every kind reports a depth no larger than the normal's.
    SEdgeTri floor;
    buildEdgeTri(floor, makeTri(CVector(0, 0, 5), CVector(0, 0, -5), CVector(-6, 0, 0)), true);
    const CVector dir = CVector(0.6f, 0.8f, 0);
    const CVector base(-0.3f, 0.15f, 0);
    const SCollisionCylinder cyl = makeCylinder(base, base + dir * 2.0f, 0.4f);
    SAxisResult r;
    ASSERT_EQ(findAxisTriCyl(r, floor, cyl), 1);
    EXPECT_GT(r.depth, 0.0f);
    // The axis leans so that the lower rim drops 0.4 * 0.6 = 0.24 below the base centre at 0.15,
    // giving 0.09 along the floor normal.
    EXPECT_LE(r.depth, 0.4f * 0.6f - 0.15f + 1e-5f) << "never deeper than along the floor normal";
    EXPECT_NEAR(loadVec(r.normal).length(), 1.0f, 1e-4f);
    // Moving the cylinder along the normal by the depth leaves it touching at most.
    SCollisionCylinder moved = cyl;
    // Only pointA is shifted, so the check counts on the rest of the cylinder being stored
    // relative to it. The extra 0.01 keeps rounding from leaving a touch.
    moved.pointA = cyl.pointA + loadVec(r.normal) * (r.depth + 0.01f);
    SAxisResult after;
    EXPECT_EQ(findAxisTriCyl(after, floor, moved), 0);
}

} // namespace

namespace {

// Seeded cylinders about a triangle's corner: every reported axis, followed
// by its depth (and a little more), parts the two; every kind occurs.
TEST(TriCylinderAxis, MovingAlongTheFoundAxisSeparates)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    SEdgeTri tri;
    buildEdgeTri(tri, makeTri(CVector(0, 0, 0), CVector(0, 0, -2), CVector(-2, 0, 0)), true);
    int kinds[8] = {0};
    for (int i = 0; i < 20000; i++) {
        CVector dir(u(rng), u(rng), u(rng));
        dir.normalize();
        const CVector base(u(rng) * 0.5f, u(rng) * 0.6f, u(rng) * 0.5f);
        // Lengths run from 0.2 to 1.8 and radii from 0.1 to 0.5, mixing flat discs with long rods.
        const float len = 0.2f + (u(rng) + 1.0f) * 0.8f;
        const float r = 0.1f + (u(rng) + 1.0f) * 0.2f;
        const SCollisionCylinder cyl = makeCylinder(base, base + dir * len, r);
        SAxisResult found;
        if (!findAxisTriCyl(found, tri, cyl))
            continue;
        // The range is asserted before the kind is used as an index into kinds.
        ASSERT_GE(found.kind, eAxisKind_TriNormal);
        ASSERT_LE(found.kind, eAxisKind_EdgeSquare);
        kinds[found.kind]++;
        ASSERT_GE(found.depth, 0.0f);
        SCollisionCylinder moved = cyl;
        moved.pointA = cyl.pointA + loadVec(found.normal) * (found.depth + 0.01f);
        SAxisResult after;
        ASSERT_EQ(findAxisTriCyl(after, tri, moved), 0) << "case " << i << " kind " << found.kind;
    }
    // A kind that never turned up fails here, so changing the seed or the ranges above can break
    // this test without any wrong axis.
    for (int k = eAxisKind_TriNormal; k <= eAxisKind_EdgeSquare; k++)
        EXPECT_GT(kinds[k], 0) << "kind " << k;
}

} // namespace
