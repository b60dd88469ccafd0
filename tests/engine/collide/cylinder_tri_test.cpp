// Cylinders against triangles: resting contacts (side lying on the face,
// cap standing on it, triangle edges cutting in), the exposed-edge rules,
// the triangle-list entry, the sweep over exposed edges and vertices, and
// seeded property checks of depths and hit times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/collide/clip.h"
#include "tests/engine/collide/tri_contact_ref.h"

namespace {

// A large triangle in the plane y = 0 with normal +y.
SCollisionTri floorTri(unsigned flags = 0x3F)
{
    return makeTri(CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10), flags);
}

const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

class CylinderPenetrate : public ::testing::Test
{
protected:
    SContactQuery q;

    bool run(const CVector& a, const CVector& b, float r, const SCollisionTri& tri)
    {
        q.q.setResultList(q.list, 0, 12);
        q.q.setupCylinder(a, b, r);
        return q.q.cylinderPenetrateTriangle(q.q.prim.cylinder, tri);
    }
    // Upright (axis +y) about a centre, through the physics set-up.
    bool runUpright(const CVector& centre, float length, float r, const SCollisionTri& tri)
    {
        q.q.setResultList(q.list, 0, 12);
        const float pos[3] = {centre.x, centre.y, centre.z};
        q.q.setupCylinderODE(pos, kIdentity, length, r);
        return q.q.cylinderPenetrateTriangle(q.q.prim.cylinder, tri);
    }
    bool hasPoint(const CVector& p) const
    {
        for (int i = 0; i < q.count(); i++)
            if ((q[i].point - p).length() < 1e-4f)
                return true;
        return false;
    }
};

TEST_F(CylinderPenetrate, BehindOrFlatInThePlaneGivesNothing)
{
    EXPECT_FALSE(run(CVector(-1, -1, 0), CVector(1, -0.2f, 0), 0.5f, floorTri()));
    EXPECT_FALSE(run(CVector(-1, 0, 0), CVector(1, 0, 0), 0.5f, floorTri()));
    EXPECT_FALSE(run(CVector(-1, 0.6f, 0), CVector(1, 0.6f, 0), 0.5f, floorTri()));  // above, apart
    EXPECT_EQ(q.count(), 0);
}

TEST_F(CylinderPenetrate, LyingCylinderTouchesAtTheEndsOfItsLowestSideLine)
{
    ASSERT_TRUE(run(CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 0.5f, floorTri()));
    ASSERT_EQ(q.count(), 2);
    EXPECT_TRUE(hasPoint(CVector(-1, 0, 0)));
    EXPECT_TRUE(hasPoint(CVector(1, 0, 0)));
    for (int i = 0; i < 2; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);
    }
}

TEST_F(CylinderPenetrate, StandingCylinderTouchesAtFourRimPoints)
{
    ASSERT_TRUE(runUpright(CVector(0, 0.9f, 0), 2.0f, 0.5f, floorTri()));
    ASSERT_EQ(q.count(), 4);
    const CVector rim[4] = {CVector(0.5f, -0.1f, 0), CVector(-0.5f, -0.1f, 0), CVector(0, -0.1f, 0.5f),
                            CVector(0, -0.1f, -0.5f)};
    for (const CVector& p : rim)
        EXPECT_TRUE(hasPoint(p)) << p.x << " " << p.z;
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);
    }
}

TEST_F(CylinderPenetrate, TiltedCapTouchesAtItsDeepestRimPointFirst)
{
    // Axis tilted 20 degrees about z: the cap's lowest rim point is deepest.
    const float a = 0.34906584f;
    const CVector u(-std::sin(a), std::cos(a), 0);
    const float r = 0.5f, H = 1.0f;
    const float extent = H * std::cos(a) + r * std::sin(a);
    const CVector mid(0, extent - 0.05f, 0);
    ASSERT_TRUE(run(mid - u * H, mid + u * H, r, floorTri()));
    ASSERT_GE(q.count(), 1);
    float deepest = 0.0f;
    for (int i = 0; i < q.count(); i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-6f);
        deepest = std::max(deepest, q[i].depth);
    }
    EXPECT_NEAR(deepest, 0.05f, 1e-4f);
    EXPECT_NEAR(q[0].depth, 0.05f, 1e-4f);
    EXPECT_NEAR(q[0].point.y, -0.05f, 1e-4f);
}

TEST_F(CylinderPenetrate, RimPointCutByAnInnerEdgeGivesNoResult)
{
    // Edge 0 runs along z = 0 with the triangle on the +z side; the rim
    // point at -z is cut back onto that edge.
    const auto tri = [](unsigned flags) {
        return makeTri(CVector(10, 0, 0), CVector(-10, 0, 0), CVector(0, 0, 10), flags);
    };
    ASSERT_TRUE(runUpright(CVector(0, 0.9f, 0.2f), 2.0f, 0.5f, tri(0x3F & ~0x01)));
    EXPECT_EQ(q.count(), 3);
    EXPECT_FALSE(hasPoint(CVector(0, -0.1f, 0)));
    EXPECT_FALSE(hasPoint(CVector(0, -0.1f, -0.3f)));

    ASSERT_TRUE(runUpright(CVector(0, 0.9f, 0.2f), 2.0f, 0.5f, tri(0x3F)));
    EXPECT_EQ(q.count(), 4);
    EXPECT_TRUE(hasPoint(CVector(0, -0.1f, 0)));
}

TEST_F(CylinderPenetrate, EdgesInsideTheCylinderGiveResultsAtExposedVerticesOnly)
{
    // A small triangle wholly inside a lying cylinder's lower part.
    const CVector v0(-0.5f, 0, -0.1f), v1(0, 0, 0.1f), v2(0.5f, 0, -0.1f);
    q.q.setResultList(q.list, 0, 12);
    q.q.setupCylinder(CVector(-2, 0.4f, 0), CVector(2, 0.4f, 0), 0.5f);
    SAxisResult axis{};
    axis.normal[1] = 1.0f;
    axis.depth = 1.0f;
    SSpaceTri T;
    buildEdgeTri(T, makeTri(v0, v1, v2, 0x3F), true);
    ASSERT_EQ(q.q.resultClipTriToCyl(axis, q.q.prim.cylinder, T), 1);
    EXPECT_EQ(q.count(), 3);
    for (int i = 0; i < q.count(); i++) {
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);
        EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 0);
    }

    // Clear P1's bit: its point is dropped, the other two stay.
    q.q.setResultList(q.list, 0, 12);
    buildEdgeTri(T, makeTri(v0, v1, v2, 0x3F & ~0x10), true);
    ASSERT_EQ(q.q.resultClipTriToCyl(axis, q.q.prim.cylinder, T), 1);
    EXPECT_EQ(q.count(), 2);
    EXPECT_FALSE(hasPoint(v1));

    // The depth is held to the axis result's.
    q.q.setResultList(q.list, 0, 12);
    axis.depth = 0.04f;
    q.q.resultClipTriToCyl(axis, q.q.prim.cylinder, T);
    for (int i = 0; i < q.count(); i++)
        EXPECT_NEAR(q[i].depth, 0.04f, 1e-6f);
}

TEST_F(CylinderPenetrate, TriangleCornerPokingIntoTheSideClipsItsEdges)
{
    // A vertical triangle whose top corner pokes up into a lying cylinder.
    const SCollisionTri tri = makeTri(CVector(-1, -2, 0), CVector(1, -2, 0), CVector(0, 0.1f, 0));
    ASSERT_TRUE(run(CVector(-2, 0.5f, 0), CVector(2, 0.5f, 0), 0.5f, tri) ||
                run(CVector(-2, 0.5f, 0.01f), CVector(2, 0.5f, 0.01f), 0.5f, tri));
    ASSERT_GE(q.count(), 1);
    for (int i = 0; i < q.count(); i++) {
        EXPECT_GE(q[i].depth, 0.0f);
        EXPECT_LE(q[i].depth, 0.1f + 1e-4f);
        EXPECT_GT(q[i].normal.y, 0.9f);
    }
}

TEST_F(CylinderPenetrate, TriangleListEntryRunsTheCylinderTest)
{
    const SCollisionTri tris[2] = {
        makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, 4), 0x3F & ~0x04),
        makeTri(CVector(-4, 0, -4), CVector(4, 0, 4), CVector(4, 0, -4), 0x3F & ~0x01)};
    q.q.setResultList(q.list, 0, 12);
    const float pos[3] = {0, 0.9f, 0};
    q.q.setupCylinderODE(pos, kIdentity, 2.0f, 0.5f);
    q.q.prim.cylinder.calcBoundingBox(q.q.bounds);
    ASSERT_TRUE(q.q.intersectTriListODE(tris, 2));
    EXPECT_EQ(q.count(), 4);
    for (int i = 0; i < q.count(); i++)
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);

    // Out of the list's reach: nothing.
    q.q.setResultList(q.list, 0, 12);
    const float far[3] = {0, 5, 0};
    q.q.setupCylinderODE(far, kIdentity, 2.0f, 0.5f);
    q.q.prim.cylinder.calcBoundingBox(q.q.bounds);
    EXPECT_FALSE(q.q.intersectTriListODE(tris, 2));
}

class CylinderSweep : public ::testing::Test
{
protected:
    CCollisionInfo query;

    bool sweep(const CVector& a, const CVector& b, float r, const CVector& motion, const SCollisionTri& tri)
    {
        query.setDefaults();
        query.setupCylinder(a, b, r, motion);
        return query.cylinderSweepTriangle(query.prim.cylinder, tri);
    }
    const SCollisionResult& hit() const { return query.results[query.resultCount - 1]; }
};

// Edge 0 runs along z at x = 0; the triangle lies on the +x side.
SCollisionTri edgeTri(unsigned flags) { return makeTri(CVector(0, 0, -5), CVector(0, 0, 5), CVector(10, 0, 0), flags); }

TEST_F(CylinderSweep, SideMeetsAnExposedEdge)
{
    ASSERT_TRUE(sweep(CVector(-1, 1, 0), CVector(1, 1, 0), 0.5f, CVector(0, -2, 0), edgeTri(0x01)));
    EXPECT_NEAR(query.earliestT, 0.25f, 1e-5f);
    EXPECT_VEC_NEAR(hit().point, 0, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(hit().normal, 0, 1, 0, 1e-5f);
    EXPECT_EQ(query.currentTri, nullptr);
}

TEST_F(CylinderSweep, SideMeetsAnExposedVertexWhenNoEdgeIsHit)
{
    ASSERT_TRUE(sweep(CVector(9, 1, 0), CVector(11, 1, 0), 0.5f, CVector(0, -2, 0), edgeTri(0x20)));
    EXPECT_NEAR(query.earliestT, 0.25f, 1e-5f);
    EXPECT_VEC_NEAR(hit().point, 10, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(hit().normal, 0, 1, 0, 1e-5f);
}

TEST_F(CylinderSweep, VertexMetBeforeALaterEdgeHitIsTheHit)
{
    // The raised vertex P2 meets the falling side at t = 0.125; edge 0 lies
    // lower and is met only at t = 0.375, and edges 1 and 2 meet the side's
    // line beyond P2. The edge hit must not hide the earlier vertex hit.
    const SCollisionTri tri = makeTri(CVector(0, 0, -1), CVector(0, 0, 1), CVector(1, 1, 0), 0x3F);
    ASSERT_GT(tri.normal().y, 0.0f);
    ASSERT_TRUE(sweep(CVector(-2, 2, 0), CVector(2, 2, 0), 0.5f, CVector(0, -4, 0), tri));
    EXPECT_NEAR(query.earliestT, 0.125f, 1e-5f);
    EXPECT_VEC_NEAR(hit().point, 1, 1, 0, 1e-5f);
    EXPECT_VEC_NEAR(hit().normal, 0, 1, 0, 1e-5f);
    EXPECT_EQ(query.currentTri, nullptr);
}

TEST_F(CylinderSweep, InteriorAndInnerFeaturesAndMovingAwayRecordNothing)
{
    // Straight down onto the interior of a large triangle.
    EXPECT_FALSE(sweep(CVector(0, 1, 0), CVector(0, 3, 0), 0.5f, CVector(0, -2, 0), floorTri()));
    // Over an edge whose bit is clear.
    EXPECT_FALSE(sweep(CVector(-1, 1, 0), CVector(1, 1, 0), 0.5f, CVector(0, -2, 0), edgeTri(0x3E)));
    // Moving away from the front.
    EXPECT_FALSE(sweep(CVector(-1, 1, 0), CVector(1, 1, 0), 0.5f, CVector(0, 2, 0), edgeTri(0x3F)));
    EXPECT_EQ(query.currentTri, nullptr);
}

// ---- seeded property checks ----

// The triangle's highest and the cylinder's lowest value along a direction.
float overlapAlong(const SCollisionTri& tri, const SCollisionCylinder& cyl, const CVector& N)
{
    float axis[3];
    storeVec(axis, N);
    float tLo, tHi, cLo, cHi;
    projectTri(tri, axis, tLo, tHi);
    projectTube(cyl, axis, cLo, cHi);
    return tHi - cLo;
}

TEST(CylinderTriProperty, MovingByTheDepthAlongTheNormalSeparates)
{
    tri_ref::Random rnd(0xC411u);
    int checked = 0;
    for (int i = 0; i < 1000; i++) {
        // A large triangle in a random plane, the cylinder over its middle.
        const CVector n = rnd.unit();
        CVector e1 = n.crossProduct(std::fabs(n.x) < 0.9f ? CVector(1, 0, 0) : CVector(0, 1, 0));
        e1.normalize();
        const CVector e2 = n.crossProduct(e1);
        const CVector centre = rnd.vec(5.0f);
        CVector v[3];
        for (int k = 0; k < 3; k++) {
            const float ang = 2.0943952f * float(k);
            v[k] = centre + e1 * (20.0f * std::cos(ang)) - e2 * (20.0f * std::sin(ang));
        }
        SCollisionTri tri = makeTri(v[0], v[1], v[2], 0x3F);
        if (tri.normal() * n < 0.0f)
            tri = makeTri(v[0], v[2], v[1], 0x3F);
        const CVector u = rnd.unit();
        const float r = rnd.uniform(0.2f, 1.0f), H = rnd.uniform(0.1f, 1.0f);
        const float k = u * n;
        const float extent = H * std::fabs(k) + r * std::sqrt(std::max(0.0f, 1.0f - k * k));
        const float pen = rnd.uniform(0.01f, std::min(0.3f, extent));
        const CVector mid = centre + e1 * rnd.uniform(-3, 3) + e2 * rnd.uniform(-3, 3) + n * (extent - pen);

        SContactQuery q;
        q.q.setupCylinder(mid - u * H, mid + u * H, r);
        ASSERT_TRUE(q.q.cylinderPenetrateTriangle(q.q.prim.cylinder, tri)) << "case " << i;
        int deepest = 0;
        for (int j = 0; j < q.count(); j++)
            if (q[j].depth > q[deepest].depth)
                deepest = j;
        const CVector N = q[deepest].normal;
        EXPECT_NEAR(q[deepest].depth, pen, 2e-3f) << "case " << i;
        EXPECT_GT(N * n, 0.999f) << "case " << i;

        const CVector move = N * (q[deepest].depth + 2e-3f);
        SContactQuery moved;
        moved.q.setupCylinder(mid - u * H + move, mid + u * H + move, r);
        moved.q.cylinderPenetrateTriangle(moved.q.prim.cylinder, tri);
        EXPECT_EQ(moved.count(), 0) << "case " << i;
        checked++;
    }
    EXPECT_EQ(checked, 1000);
}

// A small triangle with random exposed features and a cylinder of random
// size and direction about a point near it, lifted along the normal.
struct SRandomCylinder {
    SCollisionTri tri;
    CVector mid, u;
    float r, H;
    CVector a() const { return mid - u * H; }
    CVector b() const { return mid + u * H; }
};

SRandomCylinder randomCylinder(tri_ref::Random& rnd, float liftLo, float liftHi)
{
    SRandomCylinder c;
    const unsigned flags = unsigned(rnd.uniform(0.0f, 64.0f)) & 0x3F;
    c.tri = rnd.triangle(2.0f, flags);
    c.mid = tri_ref::nearTriangle(rnd, c.tri, 1.0f) + c.tri.normal() * rnd.uniform(liftLo, liftHi);
    c.u = rnd.unit();
    c.r = rnd.uniform(0.1f, 1.0f);
    c.H = rnd.uniform(0.1f, 1.0f);
    return c;
}

TEST(CylinderTriProperty, NoDepthExceedsThePenetrationAlongItsNormal)
{
    tri_ref::Random rnd(0xC412u);
    int withResults = 0;
    for (int i = 0; i < 1000; i++) {
        const SRandomCylinder c = randomCylinder(rnd, 0.0f, 0.0f);
        const SCollisionTri& tri = c.tri;
        SContactQuery q;
        q.q.setupCylinder(c.a(), c.b(), c.r);
        const bool made = q.q.cylinderPenetrateTriangle(q.q.prim.cylinder, tri);
        EXPECT_EQ(made, q.count() > 0) << "case " << i;
        withResults += made ? 1 : 0;
        for (int j = 0; j < q.count(); j++) {
            ASSERT_TRUE(finiteVec(q[j].point) && finiteVec(q[j].normal) && std::isfinite(q[j].depth));
            EXPECT_GE(q[j].depth, 0.0f) << "case " << i;
            EXPECT_NEAR(q[j].normal.length(), 1.0f, 1e-3f);
            EXPECT_LE(q[j].depth, overlapAlong(tri, q.q.prim.cylinder, q[j].normal) + 1e-3f) << "case " << i;
        }
    }
    EXPECT_GT(withResults, 200);
}

TEST(CylinderTriProperty, SweepHitTimeTouches)
{
    tri_ref::Random rnd(0xC413u);
    int hits = 0;
    for (int i = 0; i < 1000; i++) {
        const SRandomCylinder c = randomCylinder(rnd, 1.0f, 3.0f);
        const SCollisionTri& tri = c.tri;
        const CVector& u = c.u;
        const float r = c.r, H = c.H;
        const CVector motion = tri.normal() * -rnd.uniform(2.0f, 5.0f) + rnd.vec(1.0f);
        CCollisionInfo query;
        query.setupCylinder(c.a(), c.b(), r, motion);
        if (!query.cylinderSweepTriangle(query.prim.cylinder, tri))
            continue;
        hits++;
        const float t = query.earliestT;
        ASSERT_GE(t, query.minHitTime) << "case " << i;
        ASSERT_LE(t, 1.0f) << "case " << i;
        const SCollisionResult& res = query.results[query.resultCount - 1];
        // The contact lies on the triangle and on the moved cylinder's side.
        EXPECT_LT(tri_ref::pointTriDist(res.point, tri), 2e-3) << "case " << i;
        const CVector a = query.prim.cylinder.pointA + motion * t;
        const float h = u * (res.point - a);
        const float radial = (res.point - (a + u * h)).length();
        EXPECT_NEAR(radial, r, 2e-3f) << "case " << i;
        EXPECT_GE(h, -2e-3f) << "case " << i;
        EXPECT_LE(h, 2.0f * H + 2e-3f) << "case " << i;
    }
    EXPECT_GT(hits, 100);
}

TEST(CylinderTriProperty, SweepHitTimeIsTheFirstContactOfTheSide)
{
    // Triangles wholly between the planes of the caps and motions square to
    // the axis: the side is what meets the triangle, so the first contact is
    // where the triangle comes within the radius of the axis segment.
    tri_ref::Random rnd(0xC414u);
    tri_ref::SSweepTally tally;
    for (int i = 0; i < 5000; i++) {
        const CVector u = rnd.unit();
        const CVector a = rnd.vec(2.0f);
        const float len = rnd.uniform(4.0f, 8.0f);
        const float r = rnd.uniform(0.2f, 0.8f);
        auto across = [&](float range) {
            const CVector v = rnd.vec(range);
            return v - u * (v * u);
        };
        CVector p[3];
        for (int k = 0; k < 3; k++)
            p[k] = a + u * rnd.uniform(0.5f, len - 0.5f) + across(3.0f);
        const SCollisionTri tri = makeTri(p[0], p[1], p[2], 0x3F);
        if ((p[1] - p[0]).crossProduct(p[2] - p[0]).length() < 0.5f)
            continue;
        const CVector n = tri.normal();
        const CVector centroid = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
        CVector m = centroid - (a + u * (0.5f * len)) + across(1.0f);
        m = (m - u * (m * u)) * rnd.uniform(0.3f, 1.6f);
        if (m * n >= 0 || m.length() < 0.1f)
            continue;
        const CVector b = a + u * len;
        const tri_ref::SSweptSegment distAt{a, b, m, tri};
        if (distAt(0) < r + 1e-2)
            continue;
        CCollisionInfo query;
        query.setupCylinder(a, b, r, m);
        const bool hit = query.cylinderSweepTriangle(query.prim.cylinder, tri);
        tally.judge(distAt, r, hit, query.earliestT, i);
    }
    tally.expectManyExactHits();
}

} // namespace
