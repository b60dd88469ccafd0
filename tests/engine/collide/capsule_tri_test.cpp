// Capsules against triangles: resting contacts of the tube (parallel and
// not) and of the end spheres with the inner-edge rules, the capsule sweep
// over exposed and inner edges, and seeded checks against exact distances.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/collide/tri_contact_ref.h"

namespace {

// Shares edge (4,0,0)-(0,4,0) with groundTri; that edge is its edge 2.
SCollisionTri upperTri(unsigned flags = 0x3F)
{
    return makeTri(CVector(4, 0, 0), CVector(4, 4, 0), CVector(0, 4, 0), flags);
}

class CapsulePenetrate : public ::testing::Test
{
protected:
    SContactQuery q;

    bool run(const CVector& a, const CVector& b, float r, const SCollisionTri& tri)
    {
        q.q.setupCapsule(a, b, r);
        return q.q.capsulePenetrateTriangle(q.q.prim.capsule, tri);
    }
};

TEST_F(CapsulePenetrate, FlatCapsuleGivesTwoFaceContactsAtTheAxisEnds)
{
    ASSERT_TRUE(run(CVector(0.5f, 1, 0.3f), CVector(2, 1, 0.3f), 0.5f, tri_ref::groundTri()));
    ASSERT_EQ(q.count(), 2);  // the end spheres' contacts merge with the tube's
    EXPECT_VEC_NEAR(q[0].point, 0.5f, 1, 0, 1e-5f);
    EXPECT_VEC_NEAR(q[1].point, 2, 1, 0, 1e-5f);
    for (int i = 0; i < 2; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.2f, 1e-5f);
        EXPECT_EQ(q[i].time, 0.0f);
        EXPECT_EQ(q[i].timeEnd, 0.0f);
    }
    // Partly over the triangle: the axis is clipped to its prism.
    q.q.resultCount = 0;
    ASSERT_TRUE(run(CVector(-1, 1, 0.3f), CVector(2, 1, 0.3f), 0.5f, tri_ref::groundTri()));
    EXPECT_VEC_NEAR(q[0].point, 0, 1, 0, 1e-5f);
}

TEST_F(CapsulePenetrate, MiddleBehindThePlaneOrOutOfReachGivesNothing)
{
    EXPECT_FALSE(run(CVector(1, 1, -0.3f), CVector(2, 1, -0.3f), 0.5f, tri_ref::groundTri()));
    EXPECT_FALSE(run(CVector(1, 1, 0.2f), CVector(2, 1, -0.5f), 0.5f, tri_ref::groundTri()));
    EXPECT_FALSE(run(CVector(1, 1, 0.6f), CVector(2, 1, 0.7f), 0.5f, tri_ref::groundTri()));
    EXPECT_EQ(q.count(), 0);
}

TEST_F(CapsulePenetrate, ClosestAtAnAxisEndLeavesItToTheEndSphere)
{
    ASSERT_TRUE(run(CVector(1, 1, 0.3f), CVector(1.2f, 1.2f, 2.3f), 0.5f, tri_ref::groundTri()));
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].point, 1, 1, 0, 1e-5f);
    EXPECT_VEC_NEAR(q[0].normal, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(q[0].depth, 0.2f, 1e-5f);
}

TEST_F(CapsulePenetrate, TiltedTubeOverAnExposedEdgeKeepsItsDirection)
{
    // The axis rises across edge 0 outside the triangle; its nearest point
    // to the edge lies inside the axis.
    const float k = 0.70710678f;
    const CVector a(2, -0.9f, 0), b(2, 0.3f, 1.2f);
    const float dist = 0.9f * k;
    ASSERT_TRUE(run(a, b, 0.8f, tri_ref::groundTri()));
    ASSERT_EQ(q.count(), 1);  // the end sphere in the plane beside the triangle adds nothing
    EXPECT_VEC_NEAR(q[0].point, 2, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(q[0].normal, 0, -k, k, 1e-5f);
    EXPECT_NEAR(q[0].depth, 0.8f - dist, 1e-5f);
    // As an inner edge the tube leaves it to the neighbour.
    q.q.resultCount = 0;
    EXPECT_FALSE(run(a, b, 0.8f, tri_ref::groundTri(0x3E)));
}

TEST_F(CapsulePenetrate, AxisThroughASharedInnerEdgeMakesNoTubeContact)
{
    // A steep capsule piercing the mesh exactly on the shared edge.
    const CVector a(2, 2, 1), b(2, 2, -0.4f);
    EXPECT_FALSE(run(a, b, 0.5f, tri_ref::groundTri(0x3D)));
    EXPECT_FALSE(run(a, b, 0.5f, upperTri(0x3B)));
    EXPECT_EQ(q.count(), 0);
    // With the edge exposed the tube reports it.
    ASSERT_TRUE(run(a, b, 0.5f, tri_ref::groundTri(0x3F)));
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].point, 2, 2, 0, 1e-5f);
    EXPECT_VEC_NEAR(q[0].normal, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(q[0].depth, 0.5f, 1e-5f);
}

TEST_F(CapsulePenetrate, ParallelCapsuleAlongAnInnerEdgeTouchesBothEndsOfTheOverlap)
{
    const float ny = -0.2f / std::sqrt(0.13f), nz = 0.3f / std::sqrt(0.13f);
    const float depth = 0.5f - std::sqrt(0.13f);
    // Both directions of the capsule give the same overlap.
    for (int dir = 0; dir < 2; dir++) {
        q.q.resultCount = 0;
        const CVector a(1, -0.2f, 0.3f), b(6, -0.2f, 0.3f);
        ASSERT_TRUE(dir == 0 ? run(a, b, 0.5f, tri_ref::groundTri(0x3E)) : run(b, a, 0.5f, tri_ref::groundTri(0x3E)));
        ASSERT_EQ(q.count(), 2) << dir;
        const int first = q[0].point.x < q[1].point.x ? 0 : 1;
        EXPECT_VEC_NEAR(q[first].point, 1, 0, 0, 1e-5f);
        EXPECT_VEC_NEAR(q[1 - first].point, 4, 0, 0, 1e-5f);
        for (int i = 0; i < 2; i++) {
            EXPECT_VEC_NEAR(q[i].normal, 0, ny, nz, 1e-5f);
            EXPECT_NEAR(q[i].depth, depth, 1e-5f);
        }
    }
}

TEST_F(CapsulePenetrate, DegenerateShapesGiveNoContactAndNoNaN)
{
    SCollisionTri line = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    EXPECT_FALSE(run(CVector(0.5f, 0, 0.3f), CVector(1.5f, 0.3f, 0.3f), 0.5f, line));
    line.setNormal(CVector(0, 0, 1));
    line.surfaceFlags = 0x3F;
    EXPECT_FALSE(run(CVector(0.5f, 0.1f, 0.3f), CVector(1.5f, 0.3f, 0.4f), 0.5f, line));
    EXPECT_EQ(q.count(), 0);
    // A zero-length capsule is a sphere.
    ASSERT_TRUE(run(CVector(1, 1, 0.3f), CVector(1, 1, 0.3f), 0.5f, tri_ref::groundTri()));
    EXPECT_NEAR(q[0].depth, 0.2f, 1e-5f);
    EXPECT_FALSE(std::isnan(q[0].normal.x + q[0].point.x));
}

class CapsuleSweep : public ::testing::Test
{
protected:
    CCollisionInfo query;

    bool sweep(const CVector& a, const CVector& b, float r, const CVector& motion, const SCollisionTri& tri)
    {
        query.setDefaults();
        query.setupCapsule(a, b, r, motion);
        return query.capsuleSweepTriangle(query.prim.capsule, tri);
    }
};

TEST_F(CapsuleSweep, FallingFlatHitsTheFace)
{
    ASSERT_TRUE(sweep(CVector(1, 1, 2), CVector(2, 1, 2), 0.5f, CVector(0, 0, -3), tri_ref::groundTri()));
    EXPECT_NEAR(query.earliestT, 0.5f, 1e-5f);
    const SCollisionResult& r = query.results[query.resultCount - 1];
    EXPECT_VEC_NEAR(r.normal, 0, 0, 1, 1e-5f);
    EXPECT_NEAR(r.point.z, 0.0f, 1e-5f);
    EXPECT_EQ(query.currentTri, nullptr);
}

TEST_F(CapsuleSweep, MovingAwayOrStillReportsNothing)
{
    EXPECT_FALSE(sweep(CVector(1, 1, 2), CVector(2, 1, 2), 0.5f, CVector(0, 0, 3), tri_ref::groundTri()));
    EXPECT_FALSE(sweep(CVector(1, 1, 2), CVector(2, 1, 2), 0.5f, CVector(1, 0, 0), tri_ref::groundTri()));
    EXPECT_FALSE(sweep(CVector(1, 1, 2), CVector(2, 1, 2), 0.5f, CVector(0, 0, 0), tri_ref::groundTri()));
    // Far from the triangle: the bounds reject it.
    EXPECT_FALSE(sweep(CVector(10, 10, 2), CVector(11, 10, 2), 0.5f, CVector(0, 0, -3), tri_ref::groundTri()));
}

TEST_F(CapsuleSweep, DegenerateTrianglesNeverGiveNaN)
{
    SCollisionTri line = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    EXPECT_FALSE(sweep(CVector(0.5f, 0, 2), CVector(1.5f, 0.3f, 2), 0.5f, CVector(0, 0, -3), line));
    // A collinear triangle that still carries a normal: its edges can be hit.
    line.setNormal(CVector(0, 0, 1));
    line.surfaceFlags = 0x3F;
    sweep(CVector(0.5f, 0, 2), CVector(1.5f, 0.3f, 2), 0.5f, CVector(0, 0, -3), line);
    for (int i = 0; i < query.resultCount; i++)
        EXPECT_FALSE(std::isnan(query.results[i].point.x + query.results[i].normal.x + query.results[i].depth));
    EXPECT_FALSE(std::isnan(query.earliestT));
    EXPECT_EQ(query.currentTri, nullptr);
}

TEST_F(CapsuleSweep, TubeCrossingAnExposedEdgeHitsItFirst)
{
    // The tube passes over edge 2 (x = 0) with its ends well clear of it.
    const CVector a(-1, 2, 1), b(1, 2, 2), motion(0, 0, -3);
    const float tEdge = (3.0f - 0.5f * std::sqrt(5.0f)) / 6.0f;
    ASSERT_TRUE(sweep(a, b, 0.5f, motion, tri_ref::groundTri(0x3F)));
    EXPECT_NEAR(query.earliestT, tEdge, 1e-5f);
    ASSERT_EQ(query.resultCount, 1);
    const SCollisionResult& r = query.results[0];
    EXPECT_VEC_NEAR(r.normal, -1.0f / std::sqrt(5.0f), 0, 2.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_VEC_NEAR(r.point, 0, 2, 0, 1e-5f);
    EXPECT_EQ(r.triangleCopy.surfaceFlags, 0x3Fu);
    // As an inner edge it is never swept: the end sphere lands on the face later.
    ASSERT_TRUE(sweep(a, b, 0.5f, motion, tri_ref::groundTri(0x3B)));
    EXPECT_NEAR(query.earliestT, 0.5f, 1e-5f);
}

TEST_F(CapsuleSweep, InnerEdgesOfAMeshAreNeverSwept)
{
    // A capsule beside the triangle's edge 1, falling past it.
    const CVector a(3.2f, 1.2f, 1), b(1.2f, 3.2f, 1), motion(0, 0, -2);
    ASSERT_TRUE(sweep(a, b, 0.5f, motion, tri_ref::groundTri(0x3F)));
    EXPECT_NEAR(query.earliestT, (1.0f - std::sqrt(0.25f - 0.08f)) / 2.0f, 1e-4f);
    EXPECT_FALSE(sweep(a, b, 0.5f, motion, tri_ref::groundTri(0x3D)));
}

// Seeded checks against exact distances.

TEST(CapsuleTriProperties, RestingContactsMatchTheExactDistance)
{
    tri_ref::Random rnd(4242);
    int checked = 0, touching = 0;
    for (int i = 0; i < 3000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const CVector a = tri_ref::nearTriangle(rnd, tri, 1.0f);
        const CVector b = a + rnd.unit() * rnd.uniform(0.2f, 2.0f);
        const float r = rnd.uniform(0.2f, 1.0f);
        const CVector n = tri.normal();
        const double ha = (a - tri.vertex(0)) * n, hb = (b - tri.vertex(0)) * n;
        const double dist = tri_ref::segTriDist(a, b, tri);
        if (std::fabs(dist - r) < 1e-3)
            continue;
        SContactQuery q;
        q.q.setupCapsule(a, b, r);
        const bool hit = q.q.capsulePenetrateTriangle(q.q.prim.capsule, tri);
        checked++;
        if (dist > r) {
            ASSERT_FALSE(hit) << "case " << i;
            continue;
        }
        const bool inFront = ha > 1e-3 && hb > 1e-3;
        if (!inFront)
            continue;
        ASSERT_TRUE(hit) << "case " << i;
        touching++;
        int deepest = 0;
        for (int k = 0; k < q.count(); k++) {
            const SCollisionResult& c = q[k];
            EXPECT_NEAR(c.normal.length(), 1.0f, 1e-4f);
            EXPECT_GE(c.depth, 0.0f);
            EXPECT_LE(c.depth, r - dist + 2e-4) << "case " << i;
            if (c.depth > q[deepest].depth)
                deepest = k;
        }
        const SCollisionResult& d = q[deepest];
        // The contact maker keeps the extremes of a cluster and lets a
        // middle contact less than 0.01 deeper than the rest go.
        EXPECT_NEAR(d.depth, r - dist, 0.01 + 2e-4) << "case " << i;
        const CVector shift = d.normal * d.depth;
        const double after = tri_ref::segTriDist(a + shift, b + shift, tri);
        EXPECT_GE(after, r - 0.05 * d.depth - 0.01 - 2e-4) << "case " << i;
    }
    EXPECT_GE(checked, 1000);
    EXPECT_GT(touching, 400);
}

TEST(CapsuleTriProperties, SweepHitTimeIsTheFirstContact)
{
    tri_ref::Random rnd(99);
    tri_ref::SSweepTally tally;
    for (int i = 0; i < 6000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const CVector a = tri_ref::nearTriangle(rnd, tri, 2.5f);
        const CVector b = a + rnd.unit() * rnd.uniform(0.2f, 2.0f);
        const float r = rnd.uniform(0.2f, 0.8f);
        const CVector m = (tri_ref::nearTriangle(rnd, tri, 0.5f) - a) * rnd.uniform(0.3f, 1.6f);
        const CVector n = tri.normal();
        if (m * n >= 0 || m.length() < 0.1f)
            continue;
        // Both ends start in front: the end-sphere sweeps are one-sided.
        if ((a - tri.vertex(0)) * n <= 0.0f || (b - tri.vertex(0)) * n <= 0.0f)
            continue;
        const tri_ref::SSweptSegment distAt{a, b, m, tri};
        if (distAt(0) < r + 1e-2)
            continue;
        CCollisionInfo query;
        query.setupCapsule(a, b, r, m);
        const bool hit = query.capsuleSweepTriangle(query.prim.capsule, tri);
        tally.judge(distAt, r, hit, query.earliestT, i);
    }
    tally.expectManyExactHits();
}

} // namespace
