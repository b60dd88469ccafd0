// Spheres against triangles, spheres, capsules and tubes: edge planes and
// the shared-edge rule, resting contacts with their exposed-edge normals,
// sweeps through face, edge and vertex stages, and seeded checks against
// exact distances.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/collide/sphere_tri.h"
#include "engine/collide/tri_box_reject.h"
#include "tests/engine/collide/tri_contact_ref.h"

namespace {


TEST(SphereTriEdges, EdgePlanesPointIntoTheTriangle)
{
    const SCollisionTri tri = tri_ref::groundTri();
    float a, b, c;
    EXPECT_FLOAT_EQ(calcEdgePlane0(&a, &b, &c, tri), 4.0f);
    EXPECT_VEC_NEAR(CVector(a, b, c), 0, 1, 0, 1e-6f);
    EXPECT_NEAR(calcEdgePlane1(&a, &b, &c, tri), 4.0f * std::sqrt(2.0f), 1e-5f);
    EXPECT_VEC_NEAR(CVector(a, b, c), -0.70710678f, -0.70710678f, 0, 1e-6f);
    EXPECT_FLOAT_EQ(calcEdgePlane2(&a, &b, &c, tri), 4.0f);
    EXPECT_VEC_NEAR(CVector(a, b, c), 1, 0, 0, 1e-6f);

    // A zero-length edge: length 0 and a zero normal, never a NaN.
    const SCollisionTri sliver = makeTri(CVector(1, 1, 1), CVector(1, 1, 1), CVector(2, 1, 1));
    EXPECT_EQ(calcEdgePlane0(&a, &b, &c, sliver), 0.0f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.0f);
}

TEST(SphereTriEdges, SharedInnerEdgeBelongsToExactlyOneTriangle)
{
    struct Case {
        unsigned flags;
        float s, t;
        bool ignored;
    };
    const Case cases[] = {
        {0x00, 0.5f, 0.0f, false},  // edge 0: P1 does not precede P0
        {0x00, 0.0f, 0.5f, true},   // edge 2: P0 precedes P2
        {0x00, 0.5f, 0.5f, true},   // edge 1: P2 precedes P1
        {0x00, 0.3f, 0.3f, false},  // inside
        {0x04, 0.0f, 0.5f, false},  // edge 2 exposed
        {0x02, 0.5f, 0.5f, false},  // edge 1 exposed
        {0x00, 0.0f, 1.0f, true},   // P2 on inner edge 2
        {0x20, 0.0f, 1.0f, false},  // P2 exposed keeps its contact
        {0x10, 1.0f, 0.0f, false},  // P1 exposed
        {0x08, 0.0f, 0.0f, false},  // P0 exposed
    };
    for (const Case& c : cases) {
        const SCollisionTri tri = tri_ref::groundTri(c.flags);
        EXPECT_EQ(isTriEdgeIgnored(tri, c.s, c.t), c.ignored) << "flags " << c.flags << " s " << c.s << " t " << c.t;
    }
    // The neighbour across edge 1 runs the edge the other way: it keeps it.
    const SCollisionTri a = tri_ref::groundTri(0x3D);
    const SCollisionTri b = makeTri(CVector(0, 4, 0), CVector(4, 0, 0), CVector(4, 4, 0), 0x3E);
    EXPECT_TRUE(isTriEdgeIgnored(a, 0.5f, 0.5f));
    EXPECT_FALSE(isTriEdgeIgnored(b, 0.5f, 0.0f));
}

// A resting sphere against one triangle, through the physics entry.
class SpherePenetrate : public ::testing::Test
{
protected:
    SContactQuery q;

    bool run(const CVector& centre, float r, const SCollisionTri& tri)
    {
        const float c[3] = {centre.x, centre.y, centre.z};
        q.q.setupSphereODE(c, r);
        return q.q.spherePenetrateTriangle(q.q.prim.sphere, tri);
    }
};

TEST_F(SpherePenetrate, FaceContactProjectsTheCentre)
{
    const SCollisionTri tri = tri_ref::groundTri();
    ASSERT_TRUE(run(CVector(1, 1, 0.3f), 0.5f, tri));
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].point, 1, 1, 0, 1e-6f);
    EXPECT_VEC_NEAR(q[0].normal, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(q[0].depth, 0.2f, 1e-5f);
    EXPECT_EQ(q[0].time, 0.0f);
    EXPECT_EQ(q[0].timeEnd, 1.0f);
    EXPECT_EQ(q[0].hitTriangle, &tri);
}

TEST_F(SpherePenetrate, OneSidedAndWithinReach)
{
    const SCollisionTri tri = tri_ref::groundTri();
    EXPECT_FALSE(run(CVector(1, 1, 0.0f), 0.5f, tri));   // centre in the plane
    EXPECT_FALSE(run(CVector(1, 1, -0.2f), 0.5f, tri));  // behind
    EXPECT_FALSE(run(CVector(1, 1, 0.6f), 0.5f, tri));   // above the reach
    EXPECT_FALSE(run(CVector(2, -0.45f, 0.3f), 0.5f, tri));  // beside, out of reach
    EXPECT_EQ(q.count(), 0);
}

TEST_F(SpherePenetrate, ExposedFeaturesKeepTheirDirectionInnerOnesTakeTheFace)
{
    const float k = 0.70710678f;
    struct Case {
        CVector centre;
        float r;
        unsigned flags;
        CVector point, normal;
        float depth;
    };
    const Case cases[] = {
        // Beside edge 0: exposed, then inner.
        {CVector(2, -0.3f, 0.3f), 0.5f, 0x3F, CVector(2, 0, 0), CVector(0, -k, k), 0.5f - 0.42426407f},
        {CVector(2, -0.3f, 0.3f), 0.5f, 0x3E, CVector(2, -0.3f, 0), CVector(0, 0, 1), 0.5f - 0.42426407f},
        // Beyond vertex P0: exposed, then inner.
        {CVector(-0.3f, -0.3f, 0.3f), 0.6f, 0x3F, CVector(0, 0, 0), CVector(-0.57735f, -0.57735f, 0.57735f),
         0.6f - 0.51961524f},
        {CVector(-0.3f, -0.3f, 0.3f), 0.6f, 0x37, CVector(-0.3f, -0.3f, 0), CVector(0, 0, 1), 0.6f - 0.51961524f},
        // Beyond edge 1.
        {CVector(2.3f, 2.3f, 0.3f), 0.6f, 0x3F, CVector(2, 2, 0), CVector(0.57735f, 0.57735f, 0.57735f),
         0.6f - 0.51961524f},
    };
    for (const Case& c : cases) {
        q.q.resultCount = 0;
        ASSERT_TRUE(run(c.centre, c.r, tri_ref::groundTri(c.flags))) << "flags " << c.flags;
        ASSERT_EQ(q.count(), 1);
        EXPECT_VEC_NEAR(q[0].point, c.point.x, c.point.y, c.point.z, 1e-5f);
        EXPECT_VEC_NEAR(q[0].normal, c.normal.x, c.normal.y, c.normal.z, 1e-5f);
        EXPECT_NEAR(q[0].depth, c.depth, 1e-5f);
    }
}

TEST_F(SpherePenetrate, SharedInnerEdgeGivesOneFaceContact)
{
    // Two coplanar triangles sharing the edge (4,0,0)-(0,4,0).
    const SCollisionTri inner[2] = {tri_ref::groundTri(0x3D),
                                    makeTri(CVector(4, 0, 0), CVector(4, 4, 0), CVector(0, 4, 0), 0x3B)};
    for (const CVector& centre : {CVector(2, 2, 0.3f), CVector(2.1f, 2.1f, 0.3f), CVector(2.3f, 2.3f, 0.3f)}) {
        q.q.resultCount = 0;
        EXPECT_TRUE(run(centre, 0.6f, inner[0]));
        EXPECT_TRUE(q.q.spherePenetrateTriangle(q.q.prim.sphere, inner[1]));
        ASSERT_EQ(q.count(), 1) << centre.x;
        EXPECT_VEC_NEAR(q[0].normal, 0, 0, 1, 1e-6f);
        EXPECT_VEC_NEAR(q[0].point, centre.x, centre.y, 0, 1e-5f);
        EXPECT_NEAR(q[0].depth, 0.3f, 1e-5f);
    }
    // The same edge marked exposed on the first triangle tilts its contact.
    q.q.resultCount = 0;
    EXPECT_TRUE(run(CVector(2.3f, 2.3f, 0.3f), 0.6f, tri_ref::groundTri(0x3F)));
    EXPECT_TRUE(q.q.spherePenetrateTriangle(q.q.prim.sphere, inner[1]));
    EXPECT_EQ(q.count(), 2);
}

TEST_F(SpherePenetrate, DegenerateTrianglesGiveNoContact)
{
    const SCollisionTri line = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    EXPECT_FALSE(run(CVector(1, 0, 0.1f), 0.5f, line));
    // A collinear triangle that still carries a normal.
    SCollisionTri stale = line;
    stale.setNormal(CVector(0, 0, 1));
    EXPECT_FALSE(run(CVector(1, 0, 0.1f), 0.5f, stale));
    EXPECT_EQ(q.count(), 0);
}

TEST(SphereShapes, PenetrateSphereAndCapsuleUseTheirOwnConventions)
{
    CCollisionInfo query;
    const float c[3] = {0, 0, 0};
    query.setupSphereODE(c, 1.0f);
    ASSERT_TRUE(query.spherePenetrateSphere(query.prim.sphere, CVector(1.5f, 0, 0), 1.0f));
    EXPECT_VEC_NEAR(query.results[0].normal, -1, 0, 0, 1e-6f);  // towards the query sphere
    EXPECT_VEC_NEAR(query.results[0].point, 0.5f, 0, 0, 1e-6f);  // on the other sphere
    EXPECT_NEAR(query.results[0].depth, 0.5f, 1e-6f);
    EXPECT_FALSE(query.spherePenetrateSphere(query.prim.sphere, CVector(2.5f, 0, 0), 1.0f));

    // Coincident centres: a zero normal, never a NaN.
    ASSERT_TRUE(query.spherePenetrateSphere(query.prim.sphere, CVector(0, 0, 0), 1.0f));
    EXPECT_VEC_NEAR(query.results[0].normal, 0, 0, 0, 0.0f);
    EXPECT_NEAR(query.results[0].depth, 2.0f, 1e-6f);

    ASSERT_TRUE(query.spherePenetrateCapsule(query.prim.sphere, CVector(1.5f, -1, 0), CVector(1.5f, 1, 0), 1.0f));
    EXPECT_VEC_NEAR(query.results[0].normal, 1, 0, 0, 1e-6f);  // towards the capsule
    EXPECT_VEC_NEAR(query.results[0].point, 1, 0, 0, 1e-6f);   // on the query sphere
    EXPECT_NEAR(query.results[0].depth, 0.5f, 1e-6f);
    ASSERT_TRUE(query.spherePenetrateCapsule(query.prim.sphere, CVector(1.5f, 1, 0), CVector(1.5f, 3, 0), 1.0f));
    EXPECT_NEAR(query.results[0].depth, 2.0f - std::sqrt(3.25f), 1e-5f);
    EXPECT_FALSE(query.spherePenetrateCapsule(query.prim.sphere, CVector(2.5f, -1, 0), CVector(2.5f, 1, 0), 1.0f));
}

// A moving sphere swept against one triangle.
class SphereSweep : public ::testing::Test
{
protected:
    CCollisionInfo query;

    bool sweep(const CVector& centre, float r, const CVector& motion, const SCollisionTri& tri)
    {
        query.setDefaults();
        query.setupMovingSphere(centre, r, motion);
        return query.sphereSweepTriangle(query.prim.sphere, tri);
    }
};

TEST_F(SphereSweep, FaceHitAtTheTouchingTime)
{
    const SCollisionTri tri = tri_ref::groundTri();
    ASSERT_TRUE(sweep(CVector(1, 1, 2), 0.5f, CVector(0, 0, -3), tri));
    EXPECT_NEAR(query.earliestT, 0.5f, 1e-6f);
    ASSERT_EQ(query.resultCount, 1);
    EXPECT_VEC_NEAR(query.results[0].point, 1, 1, 0, 1e-6f);
    EXPECT_VEC_NEAR(query.results[0].normal, 0, 0, 1, 1e-6f);
    EXPECT_EQ(query.results[0].triangleCopy.p1[0], 4.0f);
    EXPECT_EQ(query.results[0].triangleCopy.surfaceFlags, 0x3Fu);
    EXPECT_EQ(query.results[0].triangleCopyTail, 0u);
    // The swept bounds shrink to the hit.
    EXPECT_NEAR(query.bounds.min.z, 0.5f - 0.55f, 1e-5f);

    // A later triangle no earlier than the hit is not taken.
    const SCollisionTri below = makeTri(CVector(0, 0, -0.5f), CVector(4, 0, -0.5f), CVector(0, 4, -0.5f));
    EXPECT_FALSE(query.sphereSweepTriangle(query.prim.sphere, below));
}

TEST_F(SphereSweep, SphereThatAlsoReportsPenetrationFillsDepthAndTimes)
{
    const SCollisionTri tri = tri_ref::groundTri();
    query.setupMovingSphere(CVector(1, 1, 2), 0.5f, CVector(0, 0, -3));
    query.setPrimitiveType(eCollisionPrimitive_MovingSphereB);
    ASSERT_TRUE(query.sphereSweepTriangle(query.prim.sphere, tri));
    EXPECT_NEAR(query.results[0].time, 0.5f, 1e-6f);
    EXPECT_EQ(query.results[0].timeEnd, kCollideFloatMax);
    EXPECT_NEAR(query.results[0].depth, 1.5f, 1e-5f);

    // Already overlapping the plane far beyond the back-off time: no sweep
    // hit, so the penetration test answers.
    query.setDefaults();
    query.setupMovingSphere(CVector(1, 1, 0.3f), 0.5f, CVector(0, 0, -0.1f));
    query.setPrimitiveType(eCollisionPrimitive_MovingSphereB);
    ASSERT_TRUE(query.sphereSweepTriangle(query.prim.sphere, tri));
    ASSERT_EQ(query.resultCount, 1);
    EXPECT_VEC_NEAR(query.results[0].point, 1, 1, 0, 1e-6f);
    EXPECT_NEAR(query.results[0].depth, 0.2f, 1e-5f);
    // The plain moving sphere reports nothing there.
    EXPECT_FALSE(sweep(CVector(1, 1, 0.3f), 0.5f, CVector(0, 0, -0.1f), tri));
}

TEST_F(SphereSweep, RejectsMotionAwayTouchingBoundsAndSteepFloors)
{
    const SCollisionTri tri = tri_ref::groundTri();
    EXPECT_FALSE(sweep(CVector(1, 1, 2), 0.5f, CVector(0, 0, 3), tri));
    EXPECT_FALSE(sweep(CVector(1, 1, 2), 0.5f, CVector(1, 0, 0), tri));
    EXPECT_FALSE(sweep(CVector(1, 1, 2), 0.5f, CVector(0, 0, 0), tri));

    // Bounds that touch the triangle's box do not overlap it.
    CBoundingBox3D box;
    box.min = CVector(-1, -1, 0);
    box.max = CVector(1, 1, 1);
    EXPECT_FALSE(triIntersectBox(box, tri));
    box.min.z = -0.001f;
    EXPECT_TRUE(triIntersectBox(box, tri));
    query.setupMovingSphere(CVector(1, 1, 2), 0.5f, CVector(0, 0, -3));
    query.bounds.min.z = 0.0f;
    EXPECT_FALSE(query.sphereSweepTriangle(query.prim.sphere, tri));

    // Floor probes skip triangles too steep for the motion.
    query.setDefaults();
    query.purpose = eCollisionPurpose_Placement;
    query.floorSlopeLimitSq = 0.5f;
    query.setupMovingSphere(CVector(1, 1, 2), 0.5f, CVector(2, 0, -2));
    EXPECT_FALSE(query.sphereSweepTriangle(query.prim.sphere, tri));
    query.floorSlopeLimitSq = 0.51f;
    EXPECT_TRUE(query.sphereSweepTriangle(query.prim.sphere, tri));
}

TEST_F(SphereSweep, EdgeHitOverAnExposedEdge)
{
    const float k = 0.70710678f;
    const float tHit = (1.0f - 0.5f / std::sqrt(2.0f)) / 2.0f;
    for (unsigned flags : {0x3Fu, 0x3Eu}) {
        // Edge 0 runs from P0 to P1: an inner edge 0 is this triangle's to sweep.
        ASSERT_TRUE(sweep(CVector(2, -1, 1), 0.5f, CVector(0, 2, -2), tri_ref::groundTri(flags))) << flags;
        EXPECT_NEAR(query.earliestT, tHit, 1e-5f);
        ASSERT_EQ(query.resultCount, 1);
        const SCollisionResult& r = query.results[0];
        EXPECT_VEC_NEAR(r.point, 2, 0, 0, 1e-5f);
        EXPECT_VEC_NEAR(r.normal, 0, -k, k, 1e-5f);
        EXPECT_NEAR(r.time, tHit, 1e-5f);
        EXPECT_EQ(r.timeEnd, kCollideFloatMax);
        EXPECT_NEAR(r.depth, 2.0f * std::sqrt(2.0f) * (1.0f - tHit), 1e-4f);
        EXPECT_EQ(r.triangleCopy.surfaceFlags, flags);
        EXPECT_EQ(query.currentTri, nullptr);
    }
    // The neighbour across that edge (the edge reversed) leaves it alone.
    const SCollisionTri neighbour = makeTri(CVector(4, 0, 0), CVector(0, 0, 0), CVector(2, -4, 0), 0x3E);
    EXPECT_FALSE(sweep(CVector(2, 1, 1), 0.5f, CVector(0, -2, -2), neighbour));
}

TEST_F(SphereSweep, MovingAwayBeyondAnInnerEdgeIsLeftToTheNeighbour)
{
    // The sphere comes down just outside edge 0 while drifting away from
    // the triangle: an exposed edge is hit, an inner edge belongs to the
    // neighbour on that side.
    const CVector start(2, -0.3f, 1), motion(0, -0.2f, -2);
    ASSERT_TRUE(sweep(start, 0.5f, motion, tri_ref::groundTri(0x3F)));
    EXPECT_GT(query.earliestT, 0.3f);
    EXPECT_LT(query.earliestT, 0.4f);
    EXPECT_VEC_NEAR(query.results[0].point, 2, 0, 0, 1e-5f);
    EXPECT_FALSE(sweep(start, 0.5f, motion, tri_ref::groundTri(0x3E)));
}

TEST_F(SphereSweep, InnerVertexIsNeverSweptExposedVertexIs)
{
    const CVector start(-1, -1, 1), motion(1.5f, 1.5f, -1.5f);
    EXPECT_FALSE(sweep(start, 0.5f, motion, tri_ref::groundTri(0x00)));
    ASSERT_TRUE(sweep(start, 0.5f, motion, tri_ref::groundTri(0x08)));
    const float tHit = (std::sqrt(3.0f) - 0.5f) / (1.5f * std::sqrt(3.0f));
    EXPECT_NEAR(query.earliestT, tHit, 1e-5f);
    EXPECT_VEC_NEAR(query.results[0].point, 0, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(query.results[0].normal, -0.57735f, -0.57735f, 0.57735f, 1e-5f);
}

TEST_F(SphereSweep, SphereAgainstSphere)
{
    // Overlapping at the start: a hit at time 0.
    query.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(1, 0, 0));
    ASSERT_TRUE(query.sphereSweepSphere(query.prim.sphere, CVector(1, 0, 0), 0.5f));
    EXPECT_EQ(query.earliestT, 0.0f);
    EXPECT_VEC_NEAR(query.results[0].normal, -1, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(query.results[0].point, 0.5f, 0, 0, 1e-6f);
    EXPECT_NEAR(query.results[0].depth, 1.0f, 1e-6f);

    query.setDefaults();
    query.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(4, 0, 0));
    ASSERT_TRUE(query.sphereSweepSphere(query.prim.sphere, CVector(3, 0.6f, 0), 0.5f));
    EXPECT_NEAR(query.earliestT, 0.55f, 1e-5f);
    EXPECT_VEC_NEAR(query.results[0].normal, -0.8f, -0.6f, 0, 1e-5f);
    EXPECT_VEC_NEAR(query.results[0].point, 2.6f, 0.3f, 0, 1e-5f);
    EXPECT_NEAR(query.results[0].time, 0.55f, 1e-5f);
    EXPECT_EQ(query.results[0].timeEnd, kCollideFloatMax);
    // A sphere behind the start, or out of reach, is missed.
    EXPECT_FALSE(query.sphereSweepSphere(query.prim.sphere, CVector(-3, 0, 0), 0.5f));
    EXPECT_FALSE(query.sphereSweepSphere(query.prim.sphere, CVector(2, 1.5f, 0), 0.5f));

    // Coincident centres without motion: the fixed upward normal.
    query.setDefaults();
    query.setupMovingSphere(CVector(1, 2, 3), 0.5f, CVector(0, 0, 0));
    ASSERT_TRUE(query.sphereSweepSphere(query.prim.sphere, CVector(1, 2, 3), 0.25f));
    EXPECT_VEC_NEAR(query.results[0].normal, 0, 0, 1, 0.0f);
    EXPECT_VEC_NEAR(query.results[0].point, 1, 2, 2.75f, 1e-6f);
    EXPECT_EQ(query.results[0].depth, 0.25f);
}

TEST_F(SphereSweep, SphereAgainstTube)
{
    query.setupMovingSphere(CVector(3, 0, 2), 0.5f, CVector(-4, 0, 0));
    ASSERT_TRUE(query.sphereSweepTube(query.prim.sphere, CVector(0, 0, 0), CVector(0, 0, 4), 0.5f));
    EXPECT_NEAR(query.earliestT, 0.5f, 1e-5f);
    EXPECT_VEC_NEAR(query.results[0].normal, 1, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(query.results[0].point, 0.5f, 0, 2, 1e-5f);
    EXPECT_NEAR(query.results[0].depth, 2.0f, 1e-4f);
    // Beyond the tube's end the caps belong to the vertex sweeps.
    query.setDefaults();
    query.setupMovingSphere(CVector(3, 0, 5), 0.5f, CVector(-4, 0, 0));
    EXPECT_FALSE(query.sphereSweepTube(query.prim.sphere, CVector(0, 0, 0), CVector(0, 0, 4), 0.5f));
    // A zero-length tube is refused.
    EXPECT_FALSE(query.sphereSweepTube(query.prim.sphere, CVector(0, 0, 5), CVector(0, 0, 5), 0.5f));
}

TEST_F(SphereSweep, DegenerateInputNeverGivesNaN)
{
    const SCollisionTri point = makeTri(CVector(1, 1, 0), CVector(1, 1, 0), CVector(1, 1, 0));
    EXPECT_FALSE(sweep(CVector(1, 1, 2), 0.5f, CVector(0, 0, -3), point));
    SCollisionTri stale = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    stale.setNormal(CVector(0, 0, 1));
    stale.surfaceFlags = 0x3F;
    if (sweep(CVector(1, 0, 2), 0.5f, CVector(0, 0, -3), stale)) {
        for (int i = 0; i < query.resultCount; i++) {
            EXPECT_FALSE(std::isnan(query.results[i].point.x + query.results[i].normal.x + query.results[i].depth));
        }
    }
    EXPECT_FALSE(std::isnan(query.earliestT));
}

// Seeded checks against exact distances.

TEST(SphereTriProperties, RestingContactSeparatesAlongItsNormal)
{
    tri_ref::Random rnd(20261213);
    int contacts = 0;
    for (int i = 0; i < 6000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const CVector c = tri_ref::nearTriangle(rnd, tri, 1.2f);
        const float r = rnd.uniform(0.2f, 1.5f);
        const double dist = tri_ref::pointTriDist(c, tri);
        const double h = (c - tri.vertex(0)) * tri.normal();
        if (std::fabs(dist - r) < 1e-4 || std::fabs(h) < 1e-4 || std::fabs(h - r) < 1e-4)
            continue;
        SContactQuery q;
        const float cc[3] = {c.x, c.y, c.z};
        q.q.setupSphereODE(cc, r);
        const bool hit = q.q.spherePenetrateTriangleODE(q.q.prim.sphere, tri);
        const bool expected = h > 0 && h <= r && dist <= r;
        ASSERT_EQ(hit, expected) << "case " << i;
        if (!hit)
            continue;
        contacts++;
        ASSERT_EQ(q.count(), 1);
        const SCollisionResult& res = q[0];
        EXPECT_NEAR(res.normal.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(res.depth, r - dist, 1e-4) << "case " << i;
        const CVector moved = c + res.normal * res.depth;
        const double after = tri_ref::pointTriDist(moved, tri);
        const bool faceNormal = (res.normal - tri.normal()).lengthSq() < 1e-10f;
        if (faceNormal) {
            // The face normal stands in for directions within the tolerance cone.
            EXPECT_GE(after, r - 0.05 * dist - 0.01 - 1e-4) << "case " << i;
            EXPECT_NEAR((res.point - tri.vertex(0)) * tri.normal(), 0.0f, 1e-4f);
        } else {
            EXPECT_NEAR(after, r, 2e-4) << "case " << i;
            EXPECT_LT(tri_ref::pointTriDist(res.point, tri), 1e-4);
        }
    }
    EXPECT_GT(contacts, 1000);
}

TEST(SphereTriProperties, SweepHitTimePutsTheSphereOnTheTriangle)
{
    tri_ref::Random rnd(77);
    int hits = 0, misses = 0;
    for (int i = 0; i < 8000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const CVector c = tri_ref::nearTriangle(rnd, tri, 3.0f);
        // Aim at a point near the triangle, overshooting now and then.
        const CVector m = (tri_ref::nearTriangle(rnd, tri, 0.5f) - c) * rnd.uniform(0.3f, 1.6f);
        const float r = rnd.uniform(0.2f, 1.0f);
        const CVector n = tri.normal();
        const double h = (c - tri.vertex(0)) * n;
        if (h <= 0 || m * n >= 0 || m.length() < 0.1f)
            continue;
        auto distAt = [&](double t) {
            return tri_ref::pointTriDist(tri_ref::D3(c) + tri_ref::D3(m) * t, tri_ref::D3(tri.vertex(0)),
                                         tri_ref::D3(tri.vertex(1)), tri_ref::D3(tri.vertex(2)));
        };
        if (distAt(0) < r + 1e-2)
            continue;  // starts touching: the back-off window decides
        const double tRef = tri_ref::firstTimeAtLevel(distAt, r);
        CCollisionInfo query;
        query.setupMovingSphere(c, r, m);
        const bool hit = query.sphereSweepTriangle(query.prim.sphere, tri);
        if (tRef >= 0 && tRef < 1 - 1e-3) {
            // Skip grazing passes, where the answer is a matter of rounding.
            if (tri_ref::firstTimeAtLevel(distAt, r - 1e-3) < 0)
                continue;
            ASSERT_TRUE(hit) << "case " << i;
            EXPECT_NEAR(query.earliestT, tRef, 2e-3) << "case " << i;
            EXPECT_NEAR(distAt(query.earliestT), r, 2e-3) << "case " << i;
            const SCollisionResult& res = query.results[query.resultCount - 1];
            EXPECT_NEAR(res.normal.length(), 1.0f, 1e-4f);
            EXPECT_LT(tri_ref::pointTriDist(res.point, tri), 2e-3) << "case " << i;
            hits++;
        } else if (tRef < 0 && tri_ref::firstTimeAtLevel(distAt, r + 1e-3) < 0) {
            EXPECT_FALSE(hit) << "case " << i;
            misses++;
        }
    }
    EXPECT_GE(hits + misses, 1000);
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 200);
}

} // namespace
