// Convex hull against one triangle, the segment distance and the
// edge-against-edge contact.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/collide/hull_contacts.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

// A right triangle in the plane y = 0 facing up: edge 0 on x = 0, edge 2 on z = 0.
SCollisionTri sizedFloorTri(unsigned int flags, float size = 4.0f)
{
    // The corners run origin, +z, +x, and (0, 0, 4) x (4, 0, 0) = (0, 16, 0), so this order gives
    // the upward normal. Swapping the last two would turn the triangle over and exchange edges 0
    // and 2.
    return makeTri(CVector(0, 0, 0), CVector(0, 0, size), CVector(size, 0, 0), flags);
}

std::vector<CVector> points(const SContactQuery& q)
{
    std::vector<CVector> p;
    for (int i = 0; i < q.count(); i++)
        p.push_back(q[i].point);
    return p;
}

// The search ignores order, so the tests don't depend on the sequence in which contacts are
// reported. The limit is on the squared length: 1e-8 means a distance of 1e-4.
bool hasPoint(const std::vector<CVector>& ps, const CVector& p)
{
    for (const CVector& x : ps)
        if ((x - p).lengthSq() < 1e-8f)
            return true;
    return false;
}

TEST(HullTriTest, CubeRestingOnATriangleGivesTheFourCorners)
{
    SHullFixture cube;
    // The bottom face is at 0.4 - 0.5 = -0.1, and its corners reach at most x + z = 3, inside the
    // hypotenuse x + z = 4. Nothing is clipped and each corner is 0.1 deep.
    cube.box(CVector(1, 0.4f, 1), CVector(0.5f, 0.5f, 0.5f));
    const SCollisionTri t = sizedFloorTri(kTriAllExposed);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateTriangle(cube.hull, t), 1);
    ASSERT_EQ(q.count(), 4);
    const std::vector<CVector> ps = points(q);
    for (float x : {0.5f, 1.5f})
        for (float z : {0.5f, 1.5f})
            EXPECT_TRUE(hasPoint(ps, CVector(x, -0.1f, z))) << x << " " << z;
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);
        EXPECT_EQ(q[i].hitTriangle, &t);
        EXPECT_EQ(q[i].triangleCopy.surfaceFlags, kTriAllExposed);
    }
}

struct SClipCase {
    const char* name;
    CVector centre;
    unsigned int flags;
    std::vector<CVector> expected;
};

TEST(HullTriTest, PointsCutByInnerEdgesAreDroppedUnlessAtAnExposedVertex)
{
    const unsigned int allVerts = kTriVertex0Exposed | kTriVertex1Exposed | kTriVertex2Exposed;
    // The first two cubes cover x from -0.4 to 0.6, so edge 0 cuts two corners back to x = 0. The
    // last two cover -0.4 to 0.6 in both x and z: edges 0 and 2 are inner there, so the cuts at
    // (0, 0.6) and (0.6, 0) go, and the flag of vertex 0 alone decides whether the origin stays.
    const SClipCase cases[] = {
        {"exposed edge keeps the cut points", CVector(0.1f, 0.4f, 2), kTriAllExposed,
         {CVector(0, -0.1f, 1.5f), CVector(0, -0.1f, 2.5f), CVector(0.6f, -0.1f, 1.5f), CVector(0.6f, -0.1f, 2.5f)}},
        {"inner edge drops them", CVector(0.1f, 0.4f, 2), kTriAllExposed & ~kTriEdge0Exposed,
         {CVector(0.6f, -0.1f, 1.5f), CVector(0.6f, -0.1f, 2.5f)}},
        {"corner point at an exposed vertex stays", CVector(0.1f, 0.4f, 0.1f), kTriEdge1Exposed | allVerts,
         {CVector(0, -0.1f, 0), CVector(0.6f, -0.1f, 0.6f)}},
        {"corner point at an inner vertex goes", CVector(0.1f, 0.4f, 0.1f),
         kTriEdge1Exposed | kTriVertex1Exposed | kTriVertex2Exposed, {CVector(0.6f, -0.1f, 0.6f)}},
    };
    for (const SClipCase& c : cases) {
        SHullFixture cube;
        cube.box(c.centre, CVector(0.5f, 0.5f, 0.5f));
        const SCollisionTri t = sizedFloorTri(c.flags);
        SContactQuery q;
        ASSERT_EQ(q.q.convexHullPenetrateTriangle(cube.hull, t), 1) << c.name;
        const std::vector<CVector> ps = points(q);
        EXPECT_EQ(ps.size(), c.expected.size()) << c.name;
        for (const CVector& e : c.expected)
            EXPECT_TRUE(hasPoint(ps, e)) << c.name << ": " << e.x << " " << e.z;
    }
}

TEST(HullTriTest, HullCentreOnOrBehindThePlaneIsIgnored)
{
    const SCollisionTri t = sizedFloorTri(kTriAllExposed);
    // At -0.3 the cube still reaches up to 0.2 and crosses the plane, so the rejection comes from
    // its centre, not from a gap.
    for (float y : {0.0f, -0.3f}) {
        SHullFixture cube;
        cube.box(CVector(1, y, 1), CVector(0.5f, 0.5f, 0.5f));
        SContactQuery q;
        EXPECT_EQ(q.q.convexHullPenetrateTriangle(cube.hull, t), 0);
        EXPECT_EQ(q.count(), 0);
    }
    SHullFixture above;
    above.box(CVector(1, 0.6f, 1), CVector(0.5f, 0.5f, 0.5f));
    SContactQuery q;
    EXPECT_EQ(q.q.convexHullPenetrateTriangle(above.hull, t), 0);
    // Beside the triangle, across its hypotenuse.
    SHullFixture beside;
    // The nearest corner has x + z = 6 against 4 on the hypotenuse. The bottom is below the plane
    // and the centre above it, so only a sideways axis can separate the two.
    beside.box(CVector(3.5f, 0.4f, 3.5f), CVector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(q.q.convexHullPenetrateTriangle(beside.hull, t), 0);
    EXPECT_EQ(q.count(), 0);
}

TEST(HullTriTest, DeepOverlapGivesOneContact)
{
    SHullFixture cube;
    // The bottom is at 8 - 20 = -12 and the triangle covers the cube's whole footprint. All four
    // bottom corners are inside it, yet this depth yields one contact, not the four of a shallow
    // overlap.
    cube.box(CVector(0, 8, 0), CVector(20, 20, 20));
    const SCollisionTri t = makeTri(CVector(-200, 0, 200), CVector(200, 0, 200), CVector(0, 0, -200), kTriAllExposed);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateTriangle(cube.hull, t), 1);
    ASSERT_EQ(q.count(), 1);
    EXPECT_NEAR(q[0].depth, 12.0f, 1e-4f);
    EXPECT_VEC_NEAR(q[0].normal, 0, 1, 0, 1e-6f);
    // On the hull's bottom face (the horizontal edge axes tie with the face).
    EXPECT_NEAR(q[0].point.y, -12.0f, 1e-4f);
}

TEST(HullTriTest, TriangleCornerInAHullFaceGivesAContactOnTheFace)
{
    // A steep triangle whose top corner pokes up into the bottom of a cube.
    SHullFixture cube;
    cube.box(CVector(0, 1, 0), CVector(0.5f, 0.5f, 0.5f));
    const SCollisionTri t =
        makeTri(CVector(-1.5f, -2, 0.3f), CVector(1.5f, -2, 0.3f), CVector(0.1f, 0.55f, -0.2f), kTriAllExposed);
    // The hull centre must lie in front of the triangle's plane, or the call would ignore the
    // hull. With the unscaled normal (0, 1.5, 7.65) the centre gives 1.5 against -0.705 for the
    // plane.
    ASSERT_GT(t.normal() * cube.hull.centre, t.normal() * t.vertex(0));
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateTriangle(cube.hull, t), 1);
    ASSERT_GE(q.count(), 1);
    // The corner at 0.55 is only 0.05 past the cube's bottom at 0.5, so that face supplies the
    // normal, turned towards the hull, and not the steep triangle.
    EXPECT_VEC_NEAR(q[0].normal, 0, 1, 0, 1e-5f);
    EXPECT_NEAR(q[0].depth, 0.05f, 1e-4f);
    EXPECT_NEAR(q[0].point.y, 0.5f, 1e-4f);
}

// Both ends of each segment are sampled, so minima at an end are hit exactly. Elsewhere the
// nearest sample is at most half a step of 1/400 off, which the caller's tolerance of 2e-3 covers.
float bruteSegmentDistSq(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1)
{
    float best = 1e30f;
    const int n = 400;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            best = std::min(best, ((p0 + d0 * (float(i) / n)) - (p1 + d1 * (float(j) / n))).lengthSq());
    return best;
}

TEST(HullTriTest, SegmentDistanceMatchesSampling)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1, 1);
    struct {
        CVector p0, d0, p1, d1;
    } cases[24] = {
        {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0.5f, 1, 0), CVector(1, 0, 0)},    // parallel
        {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 1, 0), CVector(-1, 0, 0)},     // antiparallel
        {CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 1, 0), CVector(1, 0, 0)},      // parallel, apart
        {CVector(0, 0, 0), CVector(0, 0, 0), CVector(1, 1, 1), CVector(0, 1, 0)},      // a point
    };
    for (int i = 4; i < 24; i++)
        cases[i] = {CVector(u(rng), u(rng), u(rng)), CVector(u(rng), u(rng), u(rng)) * 2.0f,
                    CVector(u(rng), u(rng), u(rng)), CVector(u(rng), u(rng), u(rng)) * 2.0f};
    for (const auto& c : cases) {
        // Both start outside 0 to 1, so a parameter the function leaves unwritten fails the range
        // check.
        float s = -1, t = -1;
        const float d = sqDistSegmentSegment(c.p0, c.d0, c.p1, c.d1, &s, &t);
        EXPECT_GE(d, 0.0f);
        EXPECT_NEAR(d, bruteSegmentDistSq(c.p0, c.d0, c.p1, c.d1), 2e-3f);
        EXPECT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1);
        // Parallel segments can have many closest pairs: in the first case every s from 0.5 to 1
        // has a partner at distance 1. The parameters are therefore judged by the distance they
        // give.
        EXPECT_NEAR(((c.p0 + c.d0 * s) - (c.p1 + c.d1 * t)).lengthSq(), d, 1e-5f);
    }
    EXPECT_NEAR(sqDistSegmentSegment(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0.5f, 2, 0), CVector(0, 0, 1),
                                     nullptr, nullptr),
                4.0f, 1e-6f);
}

TEST(HullTriTest, EdgeContactOnlyWhenTheDistanceAgreesWithTheDepth)
{
    // Each segment is a start and a direction. They cross at x = 1, z = 0, at heights 0 and 0.3,
    // and the contact lies midway, at y = 0.15.
    const CVector p0(0, 0, 0), d0(2, 0, 0), p1(1, 0.3f, -1), d1(0, 0, 2), n(0, -1, 0);
    SContactQuery q;
    EXPECT_TRUE(q.q.chEdgeEdge(&p0, &d0, &p1, &d1, n, 0.3f, nullptr));
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].point, 1, 0.15f, 0, 1e-6f);
    EXPECT_NEAR(q[0].depth, 0.3f, 1e-6f);
    // A distance of 0.3 against a depth of 1: no contact.
    EXPECT_FALSE(q.q.chEdgeEdge(&p0, &d0, &p1, &d1, n, 1.0f, nullptr));
    EXPECT_EQ(q.count(), 1);
}

TEST(HullTriTest, TriangleEdgeReporterClipsToTheTriangleAndKeepsInnerEdgeCutsOut)
{
    // A segment crossing edge 0 (x = 0) below the plane.
    const SCollisionTri exposed = sizedFloorTri(kTriAllExposed);
    const SCollisionTri inner = sizedFloorTri(kTriAllExposed & ~kTriEdge0Exposed);
    SContactQuery q;
    // Clipping at edge 0 leaves x from 0 to 1. The points are 0.1 below the plane, but the smaller
    // depth passed in wins.
    EXPECT_TRUE(q.q.chClipEdgeReportResults(CVector(-1, -0.1f, 1), CVector(1, -0.1f, 1), exposed, CVector(0, 1, 0),
                                            0.05f));
    ASSERT_EQ(q.count(), 2);
    EXPECT_VEC_NEAR(q[0].point, 0, -0.1f, 1, 1e-6f);
    EXPECT_NEAR(q[0].depth, 0.05f, 1e-6f);  // limited by the depth given
    SContactQuery r;
    EXPECT_TRUE(r.q.chClipEdgeReportResults(CVector(-1, -0.1f, 1), CVector(1, -0.1f, 1), inner, CVector(0, 1, 0),
                                            0.5f));
    // The cut at x = 0 now falls on an inner edge and is dropped, leaving the segment's real end
    // at x = 1. It is 0.1 below the plane, less than the 0.5 given, so 0.1 is the depth.
    ASSERT_EQ(r.count(), 1);
    EXPECT_VEC_NEAR(r[0].point, 1, -0.1f, 1, 1e-6f);
    EXPECT_NEAR(r[0].depth, 0.1f, 1e-6f);
    // Wholly outside one edge.
    EXPECT_FALSE(r.q.chClipEdgeReportResults(CVector(-1, -0.1f, 1), CVector(-2, -0.1f, 1), exposed,
                                             CVector(0, 1, 0), 0.5f));
}

} // namespace
