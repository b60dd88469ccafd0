// The query record: defaults, set-up, earliest-hit bookkeeping and copies.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/collide/collide_geom_hooks.h"
#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// Three rows of four floats, the layout ODE uses for rotations; the fourth of each row is padding.
const float kIdentityRotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST(CollisionInfo, DefaultsAfterConstruction)
{
    CCollisionInfo q;
    EXPECT_EQ(q.type, eCollisionPrimitive_None);
    EXPECT_EQ(q.resultCapacity, 1);
    // A default query stores into its own singleResult, so results points inside the object and a
    // plain member-wise copy would point into the source.
    EXPECT_EQ(q.results, &q.singleResult);
    EXPECT_EQ(q.resultCount, 0);
    // The limit is just above 1, so a hit at the very end of the motion, t = 1, still lies below
    // it.
    EXPECT_FLOAT_EQ(q.earliestT, 1.00001f);
    EXPECT_FLOAT_EQ(q.sweepHitT, 1.00001f);
    EXPECT_EQ(q.ignoreRoomPartFlags, -1);
    EXPECT_FLOAT_EQ(q.floorSlopeLimitSq, 1.01f);
    EXPECT_EQ(q.ignoredActorCount, 0);
    EXPECT_EQ(q.ignoredActorTypes[0], 0);
    EXPECT_EQ(q.context.roomIndex, -1);
    EXPECT_EQ(q.singleResult.point.x, kCollideFloatMax);
    EXPECT_EQ(q.singleResult.auxFlag, 1);
}

TEST(CollisionInfo, TypesAbove24BehaveAsNone)
{
    CCollisionInfo q;
    q.type = (ECollisionPrimitiveType)77;
    EXPECT_EQ(q.effectiveType(), 0);
    CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    // Without a primitive the two tests answer differently: the sphere is rejected, the box is
    // not.
    EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 5.0f));
    EXPECT_FALSE(q.trivialRejectBox(box));
    // The type is put back to a real value before q is destroyed.
    q.type = eCollisionPrimitive_None;
}

TEST(CollisionInfo, UpdateIntersectTShrinksTheSweptBounds)
{
    CCollisionInfo q;
    q.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(10, 0, 0));
    // The radius 1 grows by a margin of 0.05, and the motion is stretched by the starting
    // earliestT: 10 * 1.00001 = 10.0001.
    EXPECT_NEAR(q.bounds.max.x, 1.05f + 10.0001f, 1e-4f);
    EXPECT_NEAR(q.minHitTime, -1.0f / 120.0f, 1e-7f);
    q.nextResult(0.0f)->depth = 4.0f;
    // An earlier hit discards the results gathered so far, so a caller must update the time first
    // and add the new hit's result afterwards. The bounds shrink at the far end to 1.05 + 10 * 0.5
    // = 6.05; the start side stays at -1.05.
    q.updateIntersectT(0.5f);
    EXPECT_FLOAT_EQ(q.earliestT, 0.5f);
    EXPECT_EQ(q.resultCount, 0);
    EXPECT_NEAR(q.bounds.min.x, -1.05f, 1e-5f);
    EXPECT_NEAR(q.bounds.max.x, 6.05f, 1e-5f);
}

TEST(CollisionInfo, UpdateIntersectTWithKeepAllKeepsEverything)
{
    CCollisionInfo q;
    SCollisionResult list[3];
    q.setResultList(list, 0, 3);
    q.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(10, 0, 0));
    q.keepAllResults = true;
    q.nextResult(0.2f)->depth = 4.0f;
    const CBoundingBox3D before = q.bounds;
    // With keepAllResults set, the same call leaves the time, the results and the bounds alone,
    // since later hits are still wanted.
    q.updateIntersectT(0.5f);
    EXPECT_FLOAT_EQ(q.earliestT, 1.00001f);
    EXPECT_EQ(q.resultCount, 1);
    EXPECT_EQ(list[0].depth, 4.0f);
    EXPECT_EQ(q.bounds.max.x, before.max.x);
}

TEST(CollisionInfo, ZeroMotionGivesAZeroMotionBlock)
{
    CCollisionInfo q;
    q.setupMovingSphere(CVector(1, 2, 3), 0.5f, CVector(0, 0, 0));
    EXPECT_EQ(q.motionLength, 0.0f);
    // The inverse length is 0 instead of the result of a division by zero, so products with it
    // stay finite.
    EXPECT_EQ(q.invMotionLength, 0.0f);
    EXPECT_EQ(q.motionDir.lengthSq(), 0.0f);
    EXPECT_EQ(q.minHitTime, 0.0f);
    q.setupCapsule(CVector(0, 0, 0), CVector(0, 1, 0), 0.5f, CVector(0, 0, 0));
    EXPECT_EQ(q.minHitTime, 0.0f);
}

TEST(CollisionInfo, SetupRayAndSphere)
{
    CCollisionInfo q;
    q.setupRay(CVector(0, 0, 0), CVector(0, 0, 4));
    EXPECT_EQ(q.type, eCollisionPrimitive_Ray);
    EXPECT_TRUE(q.cullBackFaces);
    EXPECT_FLOAT_EQ(q.prim.ray.length, 4.0f);
    EXPECT_VEC_NEAR(q.prim.ray.dir, 0, 0, 1, 1e-6f);
    EXPECT_EQ(q.bounds.max.z, 4.0f);
    const float centre[3] = {1, 1, 1};
    q.setupSphereODE(centre, 2.0f);
    EXPECT_EQ(q.type, eCollisionPrimitive_PhysicsSphere);
    // For this sphere of radius 2 the limit starts at 4.00004 instead of 1.00001, so its meaning
    // depends on the query type.
    EXPECT_FLOAT_EQ(q.earliestT, 1.00001f * 4.0f);
    EXPECT_FLOAT_EQ(q.bounds.max.x, 3.05f);
}

TEST(CollisionInfo, OrientedBoxStaticOrMoving)
{
    CCollisionInfo q;
    CMatrix rot;
    rot.identity();
    const CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    // So small a motion counts as none: the query becomes a static mesh with a far larger
    // earliestT. The faces are twelve because each of the six sides is split into two triangles.
    q.setupOrientedBox(box, CVector(5, 0, 0), rot, CVector(0, 0, 0.0003162f));  // |motion|^2 = 1e-7
    EXPECT_EQ(q.type, eCollisionPrimitive_Mesh);
    EXPECT_FLOAT_EQ(q.earliestT, 100000.0f);
    EXPECT_EQ(q.prim.mesh.faceCount, 12);
    EXPECT_EQ(q.prim.mesh.meshKind, eCollideMesh_Static);
    EXPECT_VEC_NEAR(q.prim.mesh.centroid, 5, 0, 0, 1e-5f);
    EXPECT_NEAR(q.bounds.min.x, 3.95f, 1e-5f);
    EXPECT_NEAR(q.bounds.max.x, 6.05f, 1e-5f);

    q.setupOrientedBox(box, CVector(5, 0, 0), rot, CVector(0, 4, 0));
    EXPECT_EQ(q.type, eCollisionPrimitive_MovingMesh);
    EXPECT_EQ(q.prim.mesh.meshKind, eCollideMesh_Linear);
    EXPECT_FLOAT_EQ(q.earliestT, 1.00001f);
    // Half size 1, margin 0.05 and motion 4 * 1.00001 add up to 5.05004.
    EXPECT_NEAR(q.bounds.max.y, 1.05f + 4.00004f, 1e-4f);
    for (int i = 0; i < 12; i++) {
        const SCollisionTri& t = q.prim.mesh.faces[i].tri;
        // Every face's normal points away from the box's centre.
        const CVector c = (t.vertex(0) + t.vertex(1) + t.vertex(2)) * (1.0f / 3.0f) - CVector(5, 0, 0);
        // The faces are stored in world space, so the box's position is taken off the centroid
        // before the dot product with the normal.
        EXPECT_GT(c * t.normal(), 0.0f) << i;
    }
    q.setDefaults();
    EXPECT_EQ(q.type, eCollisionPrimitive_None);
}

TEST(CollisionInfo, AssignmentCopiesResultsAndMembers)
{
    CCollisionInfo src;
    SCollisionResult list[12];
    src.setResultList(list, 0, 12);
    src.keepAllResults = true;
    src.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(1, 0, 0));
    for (int i = 0; i < 5; i++) {
        SCollisionResult* r = src.nextResult(float(i));
        r->rayT = float(i);
        r->depth = float(i) * 0.5f;
    }
    src.ignoreBreakableParts = true;
    src.purpose = eCollisionPurpose_Camera;

    CCollisionInfo dst;
    // The source writes into the caller's array of 12, while dst starts with room for one. The
    // copy must allocate storage of the same capacity and own it, or both queries would write to
    // one array.
    dst = src;
    EXPECT_TRUE(dst.ownsResults);
    EXPECT_EQ(dst.resultCapacity, 12);
    ASSERT_EQ(dst.resultCount, 5);
    EXPECT_NE(dst.results, list);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(dst.results[i].depth, float(i) * 0.5f);
    EXPECT_EQ(dst.type, eCollisionPrimitive_MovingCapsule);
    EXPECT_FLOAT_EQ(dst.prim.capsule.halfLength, 1.0f);
    // The value matches the capsule's axis (0, 1, 0) crossed with the motion (1, 0, 0); the other
    // order would flip the sign.
    EXPECT_VEC_NEAR(dst.prim.capsule.motionNormal, 0, 0, -1, 1e-6f);
    EXPECT_TRUE(dst.ignoreBreakableParts);
    EXPECT_EQ(dst.purpose, eCollisionPurpose_Camera);
    EXPECT_FLOAT_EQ(dst.motionLength, 1.0f);
}

TEST(CollisionInfo, AssignmentCopiesMeshAndHull)
{
    CCollisionInfo src;
    CMatrix rot;
    rot.identity();
    src.setupOrientedBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)), CVector(0, 0, 0), rot,
                         CVector(0, 0, 0));
    CCollisionInfo dst;
    dst = src;
    ASSERT_EQ(dst.prim.mesh.faceCount, 12);
    // Faces are copied into separate storage, so either query can be reset without touching the
    // other's mesh.
    EXPECT_NE(dst.prim.mesh.faces, src.prim.mesh.faces);
    EXPECT_EQ(std::memcmp(&dst.prim.mesh.faces[3].tri, &src.prim.mesh.faces[3].tri, sizeof(SCollisionTri)), 0);

    // A hull query keeps its hull through a copy.
    static CVector verts[4] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    static const SCollisionConvexHull::FaceIndices faces[4] = {
        {0, 2, 1, 255}, {0, 1, 3, 255}, {0, 3, 2, 255}, {1, 2, 3, 255}};
    // Each edge packs two vertex indices, one per byte: 0x0103 joins 1 and 3. The six entries are
    // the six pairs of four vertices.
    static const SCollisionConvexHull::SEdge edges[6] = {{0x0001}, {0x0002}, {0x0003},
                                                         {0x0102}, {0x0103}, {0x0203}};
    CCollisionInfo hull;
    hull.setPrimitiveType(eCollisionPrimitive_ConvexHull);
    hull.prim.hull.setupConvexHull(CVector(0.25f, 0.25f, 0.25f), verts, 4, faces, 4, edges, 6);
    CCollisionInfo hullCopy;
    hullCopy = hull;
    EXPECT_EQ(hullCopy.type, eCollisionPrimitive_ConvexHull);
    EXPECT_EQ(hullCopy.prim.hull.vertexCount, 4);
    EXPECT_EQ(hullCopy.prim.hull.vertices, verts);
    // The answer for a point inside is -1: the coordinates sum to 0.3, below the slanted face's 1.
    EXPECT_EQ(hullCopy.prim.hull.containsPointCH(CVector(0.1f, 0.1f, 0.1f)), -1);
}

// A stand-in geom for the access hooks.
struct FakeGeom {
    int cls;
    float pos[3];
    float rot[12];
    float aabb[6];
    float radius;
    float lengths[3];
};
// The cast works because the fixture replaces the hooks that read the geom. A real physics call on
// such a pointer would misread its memory.
FakeGeom* asFake(dxGeom* g) { return reinterpret_cast<FakeGeom*>(g); }

class GeomFixture : public ::testing::Test
{
protected:
    SCollisionGeomHooks saved;
    void SetUp() override
    {
        // The hooks are global, so the old set is saved before the first one is replaced and
        // TearDown restores it for later tests.
        saved = gCollisionGeomHooks;
        gCollisionGeomHooks.getClass = [](dxGeom* g) { return asFake(g)->cls; };
        gCollisionGeomHooks.getPosition = [](dxGeom* g) -> const float* { return asFake(g)->pos; };
        gCollisionGeomHooks.getRotation = [](dxGeom* g) -> const float* { return asFake(g)->rot; };
        // The size is taken from the member, as the parameter out is just a pointer and sizeof
        // would give the pointer's size.
        gCollisionGeomHooks.getAABB = [](dxGeom* g, float out[6]) {
            std::memcpy(out, asFake(g)->aabb, sizeof asFake(g)->aabb);
        };
        gCollisionGeomHooks.sphereGetRadius = [](dxGeom* g) { return asFake(g)->radius; };
        gCollisionGeomHooks.boxGetLengths = [](dxGeom* g, float out[3]) {
            std::memcpy(out, asFake(g)->lengths, sizeof asFake(g)->lengths);
        };
        gCollisionGeomHooks.capsuleGetParams = [](dxGeom* g, float* r, float* l) {
            *r = asFake(g)->radius;
            *l = asFake(g)->lengths[0];
        };
    }
    void TearDown() override { gCollisionGeomHooks = saved; }
    FakeGeom make(int cls)
    {
        FakeGeom g{};
        g.cls = cls;
        g.pos[0] = 1;
        g.pos[1] = 2;
        g.pos[2] = 3;
        std::memcpy(g.rot, kIdentityRotation, sizeof g.rot);
        // The order is minimum then maximum for each axis in turn, not two corners.
        const float aabb[6] = {-1, 1, -2, 2, -3, 3};
        std::memcpy(g.aabb, aabb, sizeof aabb);
        g.radius = 0.5f;
        g.lengths[0] = 2;
        g.lengths[1] = 4;
        g.lengths[2] = 6;
        return g;
    }
};

TEST_F(GeomFixture, SetsTheQueryUpByGeomClass)
{
    CCollisionInfo q;
    FakeGeom sphere = make(eCollisionGeom_Sphere);
    q.setupGeomODE(reinterpret_cast<dxGeom*>(&sphere));
    EXPECT_EQ(q.type, eCollisionPrimitive_PhysicsSphere);
    EXPECT_FLOAT_EQ(q.prim.sphere.radiusSq, 0.25f);
    // The bounds come from the geom's own box, not from its position and radius, which would give
    // 0.5 to 1.5 in x.
    EXPECT_VEC_NEAR(q.bounds.min, -1, -2, -3, 0.0f);
    EXPECT_VEC_NEAR(q.bounds.max, 1, 2, 3, 0.0f);

    FakeGeom box = make(eCollisionGeom_Box);
    q.setupGeomODE(reinterpret_cast<dxGeom*>(&box));
    EXPECT_EQ(q.type, eCollisionPrimitive_PhysicsBox);
    // The hook returns full side lengths, so 6 becomes a half extent of 3.
    EXPECT_FLOAT_EQ(q.prim.box.rows[2].halfExtent, 3.0f);

    FakeGeom capsule = make(eCollisionGeom_Capsule);
    q.setupGeomODE(reinterpret_cast<dxGeom*>(&capsule));
    EXPECT_EQ(q.type, eCollisionPrimitive_Capsule);
    // The capsule lies along its local z axis: centre z = 3 less half of the length 2 gives 2.
    EXPECT_VEC_NEAR(q.prim.capsule.pointA, 1, 2, 2, 0.0f);
    EXPECT_VEC_NEAR(q.prim.capsule.axis, 0, 0, 1, 0.0f);
}

TEST_F(GeomFixture, OtherClassesKeepTheTypeButTakeTheBounds)
{
    CCollisionInfo q;
    q.setupRay(CVector(0, 0, 0), CVector(1, 0, 0));
    FakeGeom plane = make(5);
    // The ray ends at x = 1, so a 9 in the bounds can have come from the geom alone.
    plane.aabb[1] = 9.0f;
    q.setupGeomODE(reinterpret_cast<dxGeom*>(&plane));
    EXPECT_EQ(q.type, eCollisionPrimitive_Ray);
    EXPECT_EQ(q.bounds.max.x, 9.0f);
}

TEST(CollisionInfoDeath, GeomSetupWithoutPhysicsIsFatal)
{
    const SCollisionGeomHooks saved = gCollisionGeomHooks;
    // The statement below runs in a child process, which inherits these empty hooks. The parent
    // carries on afterwards, so it has to put the saved hooks back itself.
    gCollisionGeomHooks = SCollisionGeomHooks{};
    EXPECT_DEATH(
        {
            CCollisionInfo q;
            q.setupGeomODE(nullptr);
        },
        "geom access");
    gCollisionGeomHooks = saved;
}

} // namespace
