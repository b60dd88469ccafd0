// The physics penetration entries of collide-mesh and convex-hull queries:
// each hands the shape to the test of the query's own primitive, and other
// primitives make no contacts.
#include <gtest/gtest.h>

#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

// A query holding a unit cube hull centred at the origin.
struct SHullQuery : SContactQuery {
    SHullFixture cube;
    SHullQuery()
    {
        // The cube has to be built before its pointers are handed to the query: building refills
        // the vectors and may move their storage. Setting the type comes before filling prim.hull
        // because a type change releases the member it leaves.
        cube.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
        q.setPrimitiveType(eCollisionPrimitive_ConvexHull);
        const SCollisionConvexHull& h = cube.hull;
        q.prim.hull.setupConvexHull(h.centre, h.vertices, h.vertexCount, h.faceVerts, h.faceCount, h.edges,
                                    h.edgeCount);
    }
};

// A query holding the same cube as a static collide mesh.
struct SEntryMeshQuery : SContactQuery {
    SEntryMeshQuery()
    {
        CMatrix id;
        id.identity();
        q.setupOrientedBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)),
                           CVector(0, 0, 0), id, CVector(0, 0, 0));
        q.setResultList(list, 0, 12);
    }
};

TEST(PenetrateEntries, HullQueryRunsTheHullTests)
{
    SCollisionSphere sphere;
    sphere.setup(CVector(0, 0.8f, 0), 0.5f);
    SHullQuery a;
    ASSERT_TRUE(a.q.penetrateSphere(sphere));
    SContactQuery direct;
    SHullFixture cube;
    cube.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(direct.q.convexHullPenetrateSphere(cube.hull, sphere), 1);
    ASSERT_EQ(a.count(), direct.count());
    // Both queries run the same test on equal input, so the results must agree exactly, hence the
    // zero tolerance.
    EXPECT_VEC_NEAR(a[0].normal, direct[0].normal.x, direct[0].normal.y, direct[0].normal.z, 0.0f);
    EXPECT_EQ(a[0].depth, direct[0].depth);

    SHullQuery b;
    EXPECT_TRUE(b.q.penetratePlane(0, 1, 0, 0.4f));
    EXPECT_GT(b.count(), 0);
    SHullQuery c;
    // The box top is at -0.9 + 0.5 = -0.4, which is 0.1 above the cube's bottom at -0.5.
    EXPECT_TRUE(c.q.penetrateBox(makeBox(CVector(0, -0.9f, 0), 1, 0.5f, 1)));
    EXPECT_GT(c.count(), 0);
    SHullQuery d;
    SCollisionCapsule capsule;
    // The axis runs past the cube on both sides, so the capsule's round side meets the top face:
    // its lowest line is at 0.3 against 0.5.
    capsule.setup(CVector(-1, 0.8f, 0), CVector(1, 0.8f, 0), 0.5f);
    EXPECT_TRUE(d.q.penetrateCapsule(capsule));
    SHullQuery e;
    SHullFixture other;
    other.box(CVector(0, 0.9f, 0), CVector(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(e.q.penetrateConvexHull(other.hull));
    EXPECT_GT(e.count(), 0);
    // Apart: nothing.
    SHullQuery f;
    sphere.setup(CVector(0, 3, 0), 0.5f);
    EXPECT_FALSE(f.q.penetrateSphere(sphere));
    EXPECT_EQ(f.count(), 0);
}

TEST(PenetrateEntries, MeshQueryRunsTheMeshTests)
{
    SEntryMeshQuery a;
    EXPECT_TRUE(a.q.penetratePlane(0, 1, 0, 0.4f));
    SEntryMeshQuery direct;
    // The direct call gets a query of its own, so its contacts don't add to the first list and the
    // two counts can be compared.
    EXPECT_TRUE(direct.q.meshPenetratePlane(direct.q.prim.mesh, 0, 1, 0, 0.4f));
    EXPECT_EQ(a.count(), direct.count());
    EXPECT_GT(a.count(), 0);

    SCollisionSphere sphere;
    sphere.setup(CVector(0, 0.8f, 0), 0.5f);
    SEntryMeshQuery b;
    EXPECT_TRUE(b.q.penetrateSphere(sphere));
    SEntryMeshQuery c;
    EXPECT_TRUE(c.q.penetrateBox(makeBox(CVector(0, -0.9f, 0), 1, 0.5f, 1)));
    SEntryMeshQuery d;
    SCollisionCapsule capsule;
    capsule.setup(CVector(-1, 0.8f, 0), CVector(1, 0.8f, 0), 0.5f);
    EXPECT_TRUE(d.q.penetrateCapsule(capsule));
    // A mesh never tests against a hull here.
    SEntryMeshQuery e;
    SHullFixture other;
    other.box(CVector(0, 0.9f, 0), CVector(0.5f, 0.5f, 0.5f));
    // This hull reaches 0.1 into the cube, the same pose that gives the hull query contacts, so
    // the refusal comes from the query's type and not from a gap.
    EXPECT_FALSE(e.q.penetrateConvexHull(other.hull));
    EXPECT_EQ(e.count(), 0);
}

TEST(PenetrateEntries, OtherPrimitivesMakeNoContacts)
{
    SCollisionSphere sphere;
    sphere.setup(CVector(0, 0, 0), 1.0f);
    SContactQuery q;
    const float c[3] = {0, 0, 0};
    q.q.setupSphereODE(c, 1.0f);
    // The sphere, plane and box all overlap the query's own sphere at the origin, so a missing
    // contact can't be put down to distance.
    EXPECT_FALSE(q.q.penetrateSphere(sphere));
    EXPECT_FALSE(q.q.penetratePlane(0, 1, 0, 0));
    EXPECT_FALSE(q.q.penetrateBox(makeBox(CVector(0, 0, 0), 1, 1, 1)));
    q.q.type = (ECollisionPrimitiveType)40;  // beyond the table: type 0
    EXPECT_FALSE(q.q.penetrateSphere(sphere));
    EXPECT_EQ(q.count(), 0);
    // Puts a valid type back before q is destroyed, as 40 names no primitive.
    q.q.type = eCollisionPrimitive_None;
}

} // namespace
