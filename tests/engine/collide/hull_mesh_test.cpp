// Collide mesh (the oriented box of a query) against plane, shapes and one
// triangle.
#include <gtest/gtest.h>

#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

// A query holding a static oriented box of the given centre and half extents.
struct SMeshQuery : SContactQuery {
    SMeshQuery(const CVector& centre, const CVector& half, const CMatrix* rot = nullptr)
    {
        CMatrix id;
        id.identity();
        // The bounds are given about the box's own origin, so the centre alone places it. A null
        // rot leaves the box aligned with the axes.
        q.setupOrientedBox(CBoundingBox3D(half * -1.0f, half), centre, rot ? *rot : id, CVector(0, 0, 0));
        q.setResultList(list, 0, 12);
    }
    // Refers to the shape stored inside this query, so the tests hand a query its own mesh, and
    // the reference lasts no longer than the query.
    const SCollisionCollideMesh& mesh() const { return q.prim.mesh; }
};

// Looks for a contact within tol of p in any position of the list, so tests need not rely on the
// order of contacts. Squared lengths are compared, hence tol * tol.
bool hasPoint(const SContactQuery& q, const CVector& p, float tol = 1e-4f)
{
    for (int i = 0; i < q.count(); i++)
        if ((q[i].point - p).lengthSq() < tol * tol)
            return true;
    return false;
}

TEST(HullMeshTest, MeshIntoAPlaneGivesTheCornersBelowIt)
{
    // The cube's bottom is at 0.4 - 0.5 = -0.1, so its four lower corners are 0.1 deep. The cube
    // at 0.6 further down stops 0.1 above the plane.
    SMeshQuery m(CVector(0, 0.4f, 0), CVector(0.5f, 0.5f, 0.5f));
    // The plane y = 0: normal (0, 1, 0), w = 0; contacts point into the solid side.
    EXPECT_TRUE(m.q.meshPenetratePlane(m.mesh(), 0, 1, 0, 0));
    ASSERT_EQ(m.count(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(m[i].normal, 0, -1, 0, 1e-6f);
        EXPECT_NEAR(m[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(m[i].point.y, -0.1f, 1e-5f);
    }
    SMeshQuery above(CVector(0, 0.6f, 0), CVector(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(above.q.meshPenetratePlane(above.mesh(), 0, 1, 0, 0));
    EXPECT_EQ(above.count(), 0);
}

SCollisionTri floorTri(unsigned int flags)
{
    // The legs lie on x = 0 (edge 0) and z = 0 (edge 2), and edge 1 is the slope x + z = 4. This
    // winding turns the normal up, so contacts expected along -y oppose it.
    return makeTri(CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0), flags);
}

TEST(HullMeshTest, BoundsInsideTheTrianglePrismUseTheTrianglePlane)
{
    // The box covers 0.5 to 1.5 in x and z. Its farthest corner has x + z = 3, still short of the
    // slope at 4, so the whole box is over the triangle.
    SMeshQuery m(CVector(1, 0.4f, 1), CVector(0.5f, 0.5f, 0.5f));
    const SCollisionTri t = floorTri(kTriAllExposed);
    ASSERT_EQ(m.q.meshPenetrateTriangle(m.mesh(), t), 1);
    ASSERT_EQ(m.count(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(m[i].normal, 0, -1, 0, 1e-6f);
        EXPECT_NEAR(m[i].depth, 0.1f, 1e-5f);
    }
}

TEST(HullMeshTest, BoundsOutsideOneSidePlaneGiveNothing)
{
    // The box reaches below the floor, but its x runs from -1.5 to -0.5, wholly beyond the side
    // plane through edge 0.
    SMeshQuery m(CVector(-1, 0.4f, 1), CVector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m.q.meshPenetrateTriangle(m.mesh(), floorTri(kTriAllExposed)), 0);
    EXPECT_EQ(m.count(), 0);
}

TEST(HullMeshTest, MeshOverAnEdgeGetsClippedContactsOnTheTrianglePlane)
{
    // Overlapping edge 0 (x = 0): only the part over the triangle makes contacts.
    for (unsigned int flags : {kTriAllExposed, kTriAllExposed & ~kTriEdge0Exposed}) {
        // In x the box runs from -0.3 to 0.7, so two bottom corners hang over the edge and two are
        // over the triangle. Those two must be reported as they are, whether or not the edge is
        // exposed.
        SMeshQuery m(CVector(0.2f, 0.4f, 2), CVector(0.5f, 0.5f, 0.5f));
        const SCollisionTri t = floorTri(flags);
        ASSERT_EQ(m.q.meshPenetrateTriangle(m.mesh(), t), 1);
        ASSERT_GE(m.count(), 2);
        for (int i = 0; i < m.count(); i++) {
            EXPECT_VEC_NEAR(m[i].normal, 0, -1, 0, 1e-5f);
            EXPECT_NEAR(m[i].depth, 0.1f, 1e-4f);
            EXPECT_GE(m[i].point.x, -1e-5f);
            // A contact holds the address of the caller's triangle, not a copy, so the triangle
            // has to outlive the contacts.
            EXPECT_EQ(m[i].hitTriangle, &t);
        }
        EXPECT_TRUE(hasPoint(m, CVector(0.7f, -0.1f, 1.5f)));
        EXPECT_TRUE(hasPoint(m, CVector(0.7f, -0.1f, 2.5f)));
    }
}

TEST(HullMeshTest, WitnessOnAnInnerEdgeFallsBackToTheReversedNormal)
{
    // Mostly beside the triangle: the shortest way out is sideways, across
    // the inner edge, but the contacts keep the triangle's reversed normal.
    SMeshQuery m(CVector(-0.45f, 0.3f, 2), CVector(0.5f, 0.5f, 0.5f));
    // With x up to 0.05, the way out sideways is 0.05 long, while the bottom is 0.2 below the
    // floor. The expected depth is therefore 0.2, measured along the normal that is reported.
    const SCollisionTri t = floorTri(kTriAllExposed & ~kTriEdge0Exposed);
    ASSERT_EQ(m.q.meshPenetrateTriangle(m.mesh(), t), 1);
    ASSERT_GE(m.count(), 1);
    for (int i = 0; i < m.count(); i++) {
        EXPECT_VEC_NEAR(m[i].normal, 0, -1, 0, 1e-6f);
        EXPECT_NEAR(m[i].depth, 0.2f, 1e-4f);
    }
}

TEST(HullMeshTest, TiltedMeshThroughTheTriangleGivesFiniteContacts)
{
    const CMatrix rot = rotationAbout(CVector(0.6f, 0, 0.8f), 0.7f);
    SMeshQuery m(CVector(0.3f, 0.2f, 0.4f), CVector(0.5f, 0.3f, 0.4f), &rot);
    // The box is near the corner at the origin, where vertex 0 and both edges meeting there are
    // left unflagged.
    const SCollisionTri t = floorTri(kTriEdge1Exposed | kTriVertex1Exposed | kTriVertex2Exposed);
    const int r = m.q.meshPenetrateTriangle(m.mesh(), t);
    EXPECT_TRUE(r == 0 || r == 1);
    for (int i = 0; i < m.count(); i++) {
        EXPECT_TRUE(finiteVec(m[i].point) && finiteVec(m[i].normal));
        EXPECT_GE(m[i].depth, 0.0f);
        // The dot product may not be positive: no contact normal may lean to the side the triangle
        // faces.
        EXPECT_LE(m[i].normal * t.normal(), 0.0f);
    }
}

TEST(HullMeshTest, MeshAgainstSphereUsesTheOutwardFaces)
{
    SMeshQuery m(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    SCollisionSphere s;
    s.setup(CVector(0.1f, 0.9f, -0.2f), 0.5f);
    // The call returns 0 here although it writes a contact, so the count tells whether there was a
    // hit. The sphere's lowest point is 0.9 - 0.5 = 0.4, 0.1 under the mesh's top.
    EXPECT_EQ(m.q.meshPenetrateSphere(m.mesh(), s), 0);
    ASSERT_GE(m.count(), 1);
    EXPECT_VEC_NEAR(m[0].normal, 0, 1, 0, 1e-5f);
    EXPECT_NEAR(m[0].depth, 0.1f, 1e-4f);
}

} // namespace

namespace {

TEST(HullMeshTest, MeshAgainstCapsuleAndBoxResting)
{
    {
        SMeshQuery m(CVector(0, 0, 0), CVector(1, 0.5f, 1));
        SCollisionCapsule c;
        // The capsule's underside is at 0.7 - 0.3 = 0.4 and the mesh's top at 0.5, so contacts are
        // 0.1 deep. As with the sphere, the return value stays 0.
        c.setup(CVector(-0.5f, 0.7f, 0.2f), CVector(0.5f, 0.7f, 0.2f), 0.3f);
        EXPECT_EQ(m.q.meshPenetrateCapsule(m.mesh(), c), 0);
        ASSERT_GE(m.count(), 1);
        for (int i = 0; i < m.count(); i++) {
            EXPECT_VEC_NEAR(m[i].normal, 0, 1, 0, 1e-5f);
            EXPECT_NEAR(m[i].depth, 0.1f, 1e-4f);
        }
    }
    {
        SMeshQuery m(CVector(0, 0, 0), CVector(1, 0.5f, 1));
        // The box's bottom is at 0.9 - 0.45 = 0.45, which makes the depth 0.05.
        const SCollisionBox box = makeBox(CVector(0.1f, 0.9f, 0.1f), 0.25f, 0.45f, 0.25f);
        EXPECT_EQ(m.q.meshPenetrateBox(m.mesh(), box), 0);
        ASSERT_GE(m.count(), 1);
        for (int i = 0; i < m.count(); i++) {
            EXPECT_VEC_NEAR(m[i].normal, 0, 1, 0, 1e-5f);
            EXPECT_NEAR(m[i].depth, 0.05f, 1e-4f);
        }
    }
}

} // namespace
