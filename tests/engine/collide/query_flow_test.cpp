// Queries over several steps: a query kept across many triangles, lists
// that fill partway, a query moved into objects' frames and back for one
// object after another, copies and resets followed by a second use.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/collide/query_test_util.h"

namespace query_flow {

// A floor facing +y at height y: x and z from 0 to 6.
SCollisionTri flowFloor(float y)
{
    return makeTri(CVector(0, y, 0), CVector(0, y, 6), CVector(6, y, 0));
}

CMatrix flowYaw90()
{
    // A quarter turn about y.
    CMatrix m;
    m.m[0][0] = 0;
    m.m[0][1] = 0;
    m.m[0][2] = -1;
    m.m[1][0] = 0;
    m.m[1][1] = 1;
    m.m[1][2] = 0;
    m.m[2][0] = 1;
    m.m[2][1] = 0;
    m.m[2][2] = 0;
    return m;
}

CMatrix flowIdentity()
{
    CMatrix m;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m.m[i][j] = i == j ? 1.0f : 0.0f;
    return m;
}

// A ray through five stacked floors, the farthest first, into a list of three
// that keeps every hit: the list fills, then each nearer floor replaces the
// farthest kept one; a sixth test of a far floor is refused.
TEST(QueryFlow, KeepAllListFillsThenKeepsTheNearest)
{
    SCollisionTri floors[5];
    for (int i = 0; i < 5; i++)
        floors[i] = flowFloor(float(i)); // y = 0 .. 4
    SCollisionResult list[3];
    CCollisionInfo q;
    q.setupRay(CVector(1, 5, 1), CVector(1, -1, 1)); // length 6
    q.keepAllResults = true;
    q.setResultList(list, 0, 3);
    EXPECT_TRUE(q.intersectTriList(floors, 5));
    ASSERT_EQ(q.resultCount, 3);
    EXPECT_FLOAT_EQ(q.earliestT, 1.00001f);
    float keys[3];
    for (int i = 0; i < 3; i++)
        keys[i] = q.results[i].rayT;
    std::sort(keys, keys + 3);
    EXPECT_NEAR(keys[0], 1.0f / 6, 1e-6f);
    EXPECT_NEAR(keys[1], 2.0f / 6, 1e-6f);
    EXPECT_NEAR(keys[2], 3.0f / 6, 1e-6f);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(q.results[i].point.y, 5.0f - 6.0f * q.results[i].rayT, 1e-5f);
        // Each result names the floor it came from.
        EXPECT_EQ(q.results[i].context.triangleIndex, int(std::lround(5.0f - 6.0f * q.results[i].rayT)));
    }
    EXPECT_EQ(q.context.triangleIndex, -1);
    // A farther floor than every kept hit is refused.
    EXPECT_FALSE(q.intersectTriangle(flowFloor(0.5f)));
    EXPECT_EQ(q.resultCount, 3);
    q.setDefaults();
    EXPECT_EQ(q.results, &q.singleResult);
}

// A sphere swept down through a list whose floors come nearest last: each
// nearer floor lowers the limit and empties the list; the swept bounds
// shrink with it, and a floor below the shrunk bounds is no longer tested.
TEST(QueryFlow, SweptSphereKeepsOnlyTheEarliestAndShrinksItsBounds)
{
    const SCollisionTri floors[4] = {flowFloor(-3), flowFloor(-1), flowFloor(1), flowFloor(-2)};
    CCollisionInfo q;
    q.setupMovingSphere(CVector(2, 3, 2), 0.5f, CVector(0, -8, 0));
    EXPECT_TRUE(q.intersectTriList(floors, 4));
    ASSERT_EQ(q.resultCount, 1);
    // The floor at y = 1 is met when the centre is 0.5 above it: after 1.5 of 8.
    EXPECT_NEAR(q.earliestT, 1.5f / 8, 1e-5f);
    // A face hit of the plain moving sphere leaves the result's time alone.
    EXPECT_EQ(q.results[0].time, 3.40282347e+38f);
    EXPECT_NEAR(q.results[0].point.y, 1.0f, 1e-4f);
    EXPECT_EQ(q.results[0].context.triangleIndex, 2);
    // The bounds now reach from the start down to the hit, plus the margin.
    EXPECT_NEAR(q.bounds.min.y, 3.0f - 1.5f - 0.55f, 1e-4f);
    EXPECT_NEAR(q.bounds.max.y, 3.0f + 0.55f, 1e-4f);
    // The floor at y = -2 (index 3) was rejected by the shrunk bounds: a
    // second walk over the list changes nothing.
    EXPECT_FALSE(q.intersectTriList(floors, 4));
    EXPECT_EQ(q.resultCount, 1);
    EXPECT_EQ(q.results[0].context.triangleIndex, 2);
}

// A particle falling off a ledge, walked twice on one query: the floor
// listed first is met later in time than the ledge below the start, so the
// ledge's landing replaces it; the second walk after a reset finds the same.
TEST(QueryFlow, ParticleLandsOnTheEarlierFloorTwice)
{
    // A wide floor at y = 0 first, a ledge at y = 2 (x + z <= 6) second.
    const SCollisionTri ground = makeTri(CVector(-10, 0, -10), CVector(-10, 0, 30), CVector(30, 0, -10));
    const SCollisionTri ledge = flowFloor(2);
    const SCollisionTri tris[2] = {ground, ledge};
    CCollisionInfo q;
    for (int round = 0; round < 2; round++) {
        // y(t) = 3 - 16 t^2: the ledge at t = 0.25 (x = 2), the ground at 0.433.
        q.setupParticle(CVector(1, 3, 1), CVector(4, 0, 0), CVector(0, -32, 0), 2.0f);
        ASSERT_TRUE(q.intersectTriList(tris, 2)) << round;
        ASSERT_EQ(q.resultCount, 1);
        EXPECT_EQ(q.results[0].context.triangleIndex, 1) << round;
        EXPECT_NEAR(q.earliestT, 0.25f, 1e-5f) << round;
        EXPECT_VEC_NEAR(q.results[0].point, 2.0f, 2.0f, 1.0f, 1e-4f);
        EXPECT_VEC_NEAR(q.results[0].normal, 0, 1, 0, 1e-5f);
        // The bounds now end at the landing.
        EXPECT_NEAR(q.bounds.min.y, 2.0f, 1e-4f) << round;
        EXPECT_NEAR(q.bounds.max.x, 2.0f, 1e-4f) << round;
        q.setDefaults();
    }
}

// A world query with a list of four that keeps every hit is moved into two
// objects' frames in turn (one turned a quarter about y), each with its own
// floor; the hits come back in world space, and the second object's hits
// join the first's in the list.
TEST(QueryFlow, InstanceRestoreOverTwoObjectsKeepsAllInWorldSpace)
{
    SCollisionResult list[4];
    CCollisionInfo world;
    world.setupRay(CVector(1, 10, -1), CVector(1, -10, -1)); // length 20
    world.keepAllResults = true;
    world.setResultList(list, 0, 4);

    // Object A at (0, 2, -4), unturned; its floor, local y = 0, covers local
    // x, z in [0, 6]: world (1, 2, -1) is local (1, 0, 3).
    // Object B at (2, -3, -2), turned: world (1, -3, -1) is local (1, 0, 1).
    struct Obj {
        CVector pos;
        CMatrix rot;
        float worldY;
    } objs[2] = {{CVector(0, 2, -4), flowIdentity(), 2.0f}, {CVector(2, -3, -2), flowYaw90(), -3.0f}};
    const SCollisionTri floor = flowFloor(0);
    for (int k = 0; k < 2; k++) {
        CCollisionInfo local;
        world.instance(objs[k].pos, objs[k].rot, &local);
        EXPECT_FALSE(local.keepAllResults);
        ASSERT_TRUE(local.intersectTriangle(floor)) << k;
        world.instanceRestore(objs[k].pos, objs[k].rot, local);
        ASSERT_EQ(world.resultCount, k + 1) << k;
        const SCollisionResult& r = world.results[k];
        EXPECT_NEAR(r.rayT, (10.0f - objs[k].worldY) / 20.0f, 1e-5f) << k;
        EXPECT_VEC_NEAR(r.point, 1.0f, objs[k].worldY, -1.0f, 1e-4f);
        EXPECT_VEC_NEAR(r.normal, 0, 1, 0, 1e-5f);
        EXPECT_NEAR(r.triangleCopy.p0[1], objs[k].worldY, 1e-5f) << k;
        local.setDefaults();
    }
    EXPECT_FLOAT_EQ(world.earliestT, 1.00001f);
}

// Without keeping every hit: a later object whose hit is farther leaves the
// world result alone; a nearer one replaces it.
TEST(QueryFlow, InstanceRestoreTakesOnlyNearerHits)
{
    CCollisionInfo world;
    world.setupRay(CVector(1, 10, 1), CVector(1, -10, 1));
    const SCollisionTri floor = flowFloor(0);
    const float heights[3] = {-2.0f, -5.0f, 4.0f};
    const float expectY[3] = {-2.0f, -2.0f, 4.0f};
    for (int k = 0; k < 3; k++) {
        const CVector pos(0, heights[k], 0);
        CCollisionInfo local;
        world.instance(pos, flowIdentity(), &local);
        const bool hit = local.intersectTriangle(floor);
        // The farther floor lies beyond the world's limit, which the local query carries.
        EXPECT_EQ(hit, k != 1) << k;
        if (hit)
            world.instanceRestore(pos, flowIdentity(), local);
        ASSERT_EQ(world.resultCount, 1) << k;
        EXPECT_NEAR(world.results[0].point.y, expectY[k], 1e-4f) << k;
        EXPECT_NEAR(world.earliestT, (10.0f - expectY[k]) / 20.0f, 1e-5f) << k;
    }
}

// Gathering through two objects in turn: each restore turns only the
// triangles its own object added back into world space.
TEST(QueryFlow, GatherThroughTwoObjectsTransformsEachTriangleOnce)
{
    SCollisionTri out[3];
    CCollisionInfo world;
    world.setPrimitiveType(eCollisionPrimitive_SphereGather);
    world.prim.sphere.setup(CVector(1, 0.5f, 1), 1.0f);
    world.gatherTris = out;
    world.gatherCapacity = 3;
    world.gatherCount = 0;
    const SCollisionTri floorTris[2] = {flowFloor(0), makeTri(CVector(0, 0, 0), CVector(0, 0, -6), CVector(-6, 0, 0))};
    // Gathers the floor's triangles through an object placed at pos; the
    // gather count seen inside the object's frame.
    auto gatherThrough = [&](const CVector& pos, int wantCount) {
        CCollisionInfo local;
        world.instance(pos, flowIdentity(), &local);
        EXPECT_TRUE(local.intersectTriList(floorTris, 2));
        EXPECT_EQ(local.gatherCount, wantCount);
        world.instanceRestore(pos, flowIdentity(), local);
    };
    // Object A: shifted by +10 x; both of its triangles touch the sphere.
    world.prim.sphere.setup(CVector(10.5f, 0.5f, 0.0f), 1.0f);
    gatherThrough(CVector(10, 0, 0), 2);
    ASSERT_EQ(world.gatherCount, 2);
    EXPECT_NEAR(out[0].p0[0], 10.0f, 1e-5f);
    EXPECT_NEAR(out[1].p1[2], -6.0f, 1e-5f);
    EXPECT_NEAR(out[1].p2[0], 4.0f, 1e-5f);
    // Object B: shifted by +20 y; two more triangles but room for one.
    world.prim.sphere.setup(CVector(10.5f, 20.5f, 0.0f), 1.0f);
    gatherThrough(CVector(10, 20, 0), 3);
    ASSERT_EQ(world.gatherCount, 3);
    // The first two are untouched, the third is in B's place.
    EXPECT_NEAR(out[0].p0[0], 10.0f, 1e-5f);
    EXPECT_NEAR(out[0].p0[1], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1].p2[0], 4.0f, 1e-5f);
    EXPECT_NEAR(out[2].p0[1], 20.0f, 1e-5f);
    EXPECT_NEAR(out[2].p0[0], 10.0f, 1e-5f);
    world.gatherTris = nullptr;
}

// A query copied from one with a list of five (which it then owns), reset,
// and used again: the second use behaves like a fresh query and the copy's
// list is freed at the reset (the leak checker of the sanitizer build sees it).
TEST(QueryFlow, CopyResetAndReuse)
{
    SCollisionTri floors[5];
    for (int i = 0; i < 5; i++)
        floors[i] = flowFloor(float(i));
    SCollisionResult list[5];
    CCollisionInfo src;
    src.setupRay(CVector(2, 6, 2), CVector(2, -2, 2));
    src.keepAllResults = true;
    src.setResultList(list, 0, 5);
    ASSERT_TRUE(src.intersectTriList(floors, 5));
    ASSERT_EQ(src.resultCount, 5);

    CCollisionInfo copy;
    copy = src;
    ASSERT_TRUE(copy.ownsResults);
    ASSERT_EQ(copy.resultCapacity, 5);
    ASSERT_EQ(copy.resultCount, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(copy.results[i].rayT, src.results[i].rayT);
    // A second copy into the same query reuses its list.
    SCollisionResult* owned = copy.results;
    copy = src;
    EXPECT_EQ(copy.results, owned);

    copy.setDefaults();
    EXPECT_FALSE(copy.ownsResults);
    EXPECT_EQ(copy.resultCapacity, 1);
    EXPECT_EQ(copy.resultCount, 0);
    EXPECT_FALSE(copy.keepAllResults);
    copy.setupRay(CVector(2, 6, 2), CVector(2, -2, 2));
    EXPECT_TRUE(copy.intersectTriList(floors, 5));
    ASSERT_EQ(copy.resultCount, 1);
    EXPECT_NEAR(copy.results[0].rayT, 2.0f / 8, 1e-6f);
    EXPECT_EQ(copy.results[0].context.triangleIndex, 4);
}

// Contacts of a resting box over a floor split into many triangles, twice in
// a row on one query (as the set geom does every sub-step): the list never
// overflows, every contact faces up, and the second pass gives the same.
TEST(QueryFlow, BoxContactsOverASplitFloorRepeat)
{
    // A 4 x 4 floor at y = 0 cut into 32 triangles; the floor is flat, so
    // no edge or vertex is exposed.
    SCollisionTri tris[32];
    int n = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            const float x = float(i) - 2.0f, z = float(j) - 2.0f;
            tris[n++] = makeTri(CVector(x, 0, z), CVector(x, 0, z + 1), CVector(x + 1, 0, z), 0);
            tris[n++] = makeTri(CVector(x + 1, 0, z), CVector(x, 0, z + 1), CVector(x + 1, 0, z + 1), 0);
        }
    const float position[3] = {0.15f, 0.45f, -0.25f};
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float lengths[3] = {2.2f, 1.0f, 1.6f};
    SCollisionResult list[6];
    int firstCount = -1;
    CVector firstPoints[6];
    for (int pass = 0; pass < 2; pass++) {
        CCollisionInfo q;
        q.setResultList(list, 0, 6);
        q.setupBoxODE(position, rotation, lengths);
        q.intersectTriListODE(tris, 32);
        ASSERT_GE(q.resultCount, 4) << pass;
        ASSERT_LE(q.resultCount, 6) << pass;
        for (int i = 0; i < q.resultCount; i++) {
            EXPECT_VEC_NEAR(q.results[i].normal, 0, 1, 0, 1e-4f);
            EXPECT_NEAR(q.results[i].depth, 0.05f, 1e-4f) << pass;
            EXPECT_NEAR(q.results[i].point.y, 0.0f, 0.06f) << pass;
            EXPECT_GE(q.results[i].context.triangleIndex, 0);
            EXPECT_LT(q.results[i].context.triangleIndex, 32);
            EXPECT_EQ(q.results[i].hitTriangle, &tris[q.results[i].context.triangleIndex]);
        }
        // The four corners of the box's underside are among the contacts.
        for (int c = 0; c < 4; c++) {
            const float cx = position[0] + ((c & 1) ? 1.1f : -1.1f);
            const float cz = position[2] + ((c & 2) ? 0.8f : -0.8f);
            bool found = false;
            for (int i = 0; i < q.resultCount; i++)
                found |= std::fabs(q.results[i].point.x - cx) < 1e-3f && std::fabs(q.results[i].point.z - cz) < 1e-3f;
            EXPECT_TRUE(found) << "corner " << c << " pass " << pass;
        }
        if (pass == 0) {
            firstCount = q.resultCount;
            for (int i = 0; i < q.resultCount; i++)
                firstPoints[i] = q.results[i].point;
        } else {
            ASSERT_EQ(q.resultCount, firstCount);
            for (int i = 0; i < q.resultCount; i++)
                EXPECT_VEC_NEAR(q.results[i].point, firstPoints[i].x, firstPoints[i].y, firstPoints[i].z, 0.0f);
        }
        q.setDefaults();
        EXPECT_EQ(q.results, &q.singleResult);
    }
}

} // namespace query_flow

namespace query_flow {

// A query run through an object's frame (instance, the test on the object's
// own triangle, instanceRestore) answers as the same query run on the
// triangle placed in the world: same count, times, points, normals, depths.
TEST(QueryFlow, ObjectFrameRoundTripMatchesTheWorldTest)
{
    // The object: turned a quarter about y and shifted; its triangle, a
    // floor facing up, in its own frame (at world height -1).
    const CMatrix rot = flowYaw90();
    const CVector pos(5, -1, 2);
    const SCollisionTri localTri = makeTri(CVector(-3, 0, -3), CVector(-3, 0, 4), CVector(4, 0, -3));
    const SCollisionTri worldTri = makeTri(toWorldPoint(localTri.vertex(0), pos, rot),
                                           toWorldPoint(localTri.vertex(1), pos, rot),
                                           toWorldPoint(localTri.vertex(2), pos, rot));
    ASSERT_NEAR(worldTri.normal().y, 1.0f, 1e-6f);

    struct Case {
        const char* name;
        void (*setup)(CCollisionInfo&);
    };
    const Case cases[] = {
        {"ray", [](CCollisionInfo& q) { q.setupRay(CVector(5.2f, 3, 2.1f), CVector(5.2f, -4, 2.1f)); }},
        {"moving sphere",
         [](CCollisionInfo& q) { q.setupMovingSphere(CVector(4.6f, 1, 1.7f), 0.4f, CVector(0.3f, -3, 0.2f)); }},
        {"moving capsule",
         [](CCollisionInfo& q) {
             q.setupCapsule(CVector(4.4f, 1, 2), CVector(5.6f, 1.5f, 2.3f), 0.25f, CVector(0.1f, -2.5f, 0));
         }},
        {"particle",
         [](CCollisionInfo& q) {
             q.setupParticle(CVector(4.5f, 2, 2), CVector(1, 1, 0.5f), CVector(0, -32, 0), 1.5f);
         }},
        {"moving box",
         [](CCollisionInfo& q) {
             q.setupOrientedBox(CBoundingBox3D(CVector(-0.5f, -0.3f, -0.4f), CVector(0.5f, 0.3f, 0.4f)),
                                CVector(5.1f, 1.2f, 1.9f), flowIdentity(), CVector(0.2f, -2.0f, 0.1f));
         }},
        {"static box",
         [](CCollisionInfo& q) {
             q.setupOrientedBox(CBoundingBox3D(CVector(-0.5f, -0.3f, -0.4f), CVector(0.5f, 0.3f, 0.4f)),
                                CVector(5.1f, -0.9f, 1.9f), flowIdentity(), CVector(0, 0, 0));
         }},
        {"resting physics box",
         [](CCollisionInfo& q) {
             const float p[3] = {5.3f, -0.55f, 2.2f}, r[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                         l[3] = {1.0f, 1.0f, 1.0f};
             q.setupBoxODE(p, r, l);
         }},
        {"resting sphere",
         [](CCollisionInfo& q) {
             const float c[3] = {4.8f, -0.7f, 1.6f};
             q.setupSphereODE(c, 0.5f);
         }},
    };
    for (const Case& c : cases) {
        SCollisionResult directList[8], worldList[8];
        CCollisionInfo direct;
        direct.setResultList(directList, 0, 8);
        c.setup(direct);
        const bool physics = direct.effectiveType() == eCollisionPrimitive_PhysicsBox ||
                             direct.effectiveType() == eCollisionPrimitive_PhysicsSphere;
        const bool hitDirect = physics ? direct.intersectTriListODE(&worldTri, 1)
                                       : direct.intersectTriList(&worldTri, 1);
        ASSERT_TRUE(hitDirect) << c.name;

        CCollisionInfo world;
        world.setResultList(worldList, 0, 8);
        c.setup(world);
        CCollisionInfo local;
        world.instance(pos, rot, &local);
        SCollisionResult localList[8];
        local.setResultList(localList, 0, 8);
        const bool hitLocal = physics ? local.intersectTriListODE(&localTri, 1)
                                      : local.intersectTriList(&localTri, 1);
        ASSERT_TRUE(hitLocal) << c.name;
        world.instanceRestore(pos, rot, local);

        ASSERT_EQ(world.resultCount, direct.resultCount) << c.name;
        EXPECT_NEAR(world.earliestT, direct.earliestT, 1e-4f) << c.name;
        for (int i = 0; i < direct.resultCount; i++) {
            const SCollisionResult& a = world.results[i];
            const SCollisionResult& b = direct.results[i];
            EXPECT_NEAR((a.point - b.point).length(), 0.0f, 2e-4f) << c.name << " " << i;
            EXPECT_NEAR((a.normal - b.normal).length(), 0.0f, 1e-4f) << c.name << " " << i;
            EXPECT_NEAR(a.depth, b.depth, 1e-4f) << c.name << " " << i;
            if (b.time < 1e30f) {
                EXPECT_NEAR(a.time, b.time, 1e-4f) << c.name << " " << i;
            }
            EXPECT_NEAR(a.rayT, b.rayT, 1e-4f) << c.name << " " << i;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR((a.triangleCopy.vertex(k) - b.triangleCopy.vertex(k)).length(), 0.0f, 1e-4f)
                    << c.name << " " << i;
        }
    }
}

} // namespace query_flow
