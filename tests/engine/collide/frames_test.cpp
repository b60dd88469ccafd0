// Query frames and trivial rejects.
#include <gtest/gtest.h>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// A frame turned a quarter about +Y (local X lies along world -Z) and moved.
CMatrix quarterTurnY()
{
    // The Y row and the untouched entries come from identity(). A world direction (x, y, z)
    // becomes (-z, y, x) in this frame, and a local (x, y, z) goes back to (z, y, -x).
    CMatrix m;
    m.identity();
    m.m[0][0] = 0;
    m.m[0][2] = 1;
    m.m[2][0] = -1;
    m.m[2][2] = 0;
    return m;
}

TEST(Frames, InstanceMovesTheSweepIntoTheLocalFrame)
{
    const CMatrix rot = quarterTurnY();
    const CVector pos(10, 0, 0);
    CCollisionInfo world;
    // Relative to pos the sphere starts at (0, 1, 5), so the local sweep starts at (-5, 1, 0) and
    // runs 4 along local +X.
    world.setupMovingSphere(CVector(10, 1, 5), 0.5f, CVector(0, 0, -4));
    CCollisionInfo local;
    world.instance(pos, rot, &local);
    EXPECT_EQ(local.type, eCollisionPrimitive_MovingSphere);
    const CVector expectCentre = rot.xformI2B(CVector(0, 1, 5));
    EXPECT_VEC_NEAR(local.prim.sphere.centre, expectCentre.x, expectCentre.y, expectCentre.z, 1e-6f);
    EXPECT_VEC_NEAR(toWorldDir(local.motion, rot), 0, 0, -4, 1e-5f);
    EXPECT_FLOAT_EQ(local.motionLength, 4.0f);
    EXPECT_FALSE(local.keepAllResults);
    // The local bounds hold the local sweep.
    EXPECT_LE(local.bounds.min.x, std::min(local.prim.sphere.centre.x, local.prim.sphere.centre.x + local.motion.x));

    // A hit found in the local frame comes back in world space.
    local.updateIntersectT(0.25f);
    SCollisionResult* r = local.nextResult(0.0f);
    // After a quarter of the sweep the world centre is at z = 4. The point is given relative to
    // pos, (0, 1, 4), and turned to (-4, 1, 0); the restore has to turn it back and then add pos
    // to reach (10, 1, 4).
    r->point = rot.xformI2B(CVector(0, 1, 4) - CVector(0, 0, 0));
    r->normal = rot.xformI2B(CVector(0, 0, 1));
    r->triangleCopy = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    world.instanceRestore(pos, rot, local);
    EXPECT_FLOAT_EQ(world.earliestT, 0.25f);
    ASSERT_EQ(world.resultCount, 1);
    EXPECT_VEC_NEAR(world.results[0].point, 10, 1, 4, 1e-5f);
    EXPECT_VEC_NEAR(world.results[0].normal, 0, 0, 1, 1e-6f);
    // Vertices are points, so they get both rotation and offset: local (1, 0, 0) turns to (0, 0,
    // -1) and moves to (10, 0, -1). The normal above is a direction and must get the rotation
    // alone.
    EXPECT_VEC_NEAR(world.results[0].triangleCopy.vertex(1), 10, 0, -1, 1e-5f);
}

TEST(Frames, PenetratingSweepMovesItsMotionIntoTheLocalFrameToo)
{
    // The moving sphere that also reports penetration sweeps like the plain
    // one: its local query must move along the local motion.
    const CMatrix rot = quarterTurnY();
    const CVector pos(10, 0, 0);
    CCollisionInfo world;
    world.setupMovingSphere(CVector(10, 1, 5), 0.5f, CVector(0, 0, -4));
    // Set after setupMovingSphere() so that the sphere and motion are already filled in and only
    // the type differs from the plain sweep.
    world.setPrimitiveType(eCollisionPrimitive_MovingSphereB);
    CCollisionInfo local;
    world.instance(pos, rot, &local);
    EXPECT_EQ(local.type, eCollisionPrimitive_MovingSphereB);
    EXPECT_VEC_NEAR(toWorldDir(local.motion, rot), 0, 0, -4, 1e-5f);
    EXPECT_VEC_NEAR(toWorldDir(local.motionDir, rot), 0, 0, -1, 1e-6f);
    // The local sweep runs from (-5, 1, 0) to (-1, 1, 0). Bounds built around the start alone
    // would stop at x = -4.5 and fail the max.x check, which needs at least -0.5.
    const CVector end = local.prim.sphere.centre + local.motion;
    EXPECT_LE(local.bounds.min.x, end.x - 0.5f);
    EXPECT_GE(local.bounds.max.x, end.x + 0.5f);
    EXPECT_LE(local.bounds.min.z, end.z - 0.5f);
    EXPECT_GE(local.bounds.max.z, end.z + 0.5f);

    // A triangle in the object's frame, square to the world motion, is hit
    // where the world sweep meets it.
    const SCollisionTri wall = makeTri(rot.xformI2B(CVector(-5, -5, 2)), rot.xformI2B(CVector(5, -5, 2)),
                                       rot.xformI2B(CVector(0, 5, 2)));
    // Checks the winding first: the wall must face +Z in world space, against a sweep that travels
    // along -Z.
    ASSERT_GT(toWorldDir(wall.normal(), rot).z, 0.99f);
    ASSERT_TRUE(local.intersectTriangle(wall));
    // In object-relative world axes the centre starts at z = 5 and the wall stands at z = 2.
    // Contact comes when the centre is one radius away, at z = 2.5, so t = 2.5 / 4 = 0.625.
    EXPECT_NEAR(local.earliestT, (5.0f - 2.0f - 0.5f) / 4.0f, 1e-5f);
}

TEST(Frames, RestoreIgnoresLaterLocalHits)
{
    const CMatrix rot = quarterTurnY();
    CCollisionInfo world;
    world.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0, 0, 4));
    CCollisionInfo local;
    world.instance(CVector(0, 0, 0), rot, &local);
    // The world hit is recorded after local was set up, so local doesn't know of it and accepts
    // its own later hit at 0.6. The comparison of the two has to happen in instanceRestore().
    world.updateIntersectT(0.2f);
    world.nextResult(0.0f)->depth = 9.0f;
    local.updateIntersectT(0.6f);
    local.nextResult(0.0f)->depth = 1.0f;
    world.instanceRestore(CVector(0, 0, 0), rot, local);
    EXPECT_FLOAT_EQ(world.earliestT, 0.2f);
    // The count and the depth together show that the local result was neither appended nor written
    // over the nearer one.
    ASSERT_EQ(world.resultCount, 1);
    EXPECT_EQ(world.results[0].depth, 9.0f);
}

TEST(Frames, GatheredTrianglesComeBackToWorld)
{
    SCollisionTri gathered[2];
    CCollisionInfo world;
    world.setPrimitiveType(eCollisionPrimitive_SphereGather);
    world.prim.sphere.setup(CVector(0, 0, 0), 1.0f);
    world.gatherTris = gathered;
    world.gatherCapacity = 2;
    world.gatherCount = 0;
    CCollisionInfo local;
    const CVector pos(0, 5, 0);
    CMatrix rot;
    rot.identity();
    world.instance(pos, rot, &local);
    // Both queries write to the same caller-owned array, so the local triangles need no copying,
    // only converting in place.
    EXPECT_EQ(local.gatherTris, gathered);
    gathered[0] = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, -1));
    // Set by hand in place of a real gather. This count tells the restore how many entries of the
    // shared array are still in local space.
    local.gatherCount = 1;
    world.instanceRestore(pos, rot, local);
    EXPECT_EQ(world.gatherCount, 1);
    EXPECT_VEC_NEAR(gathered[0].vertex(1), 1, 5, 0, 0.0f);
}

TEST(TrivialReject, TypesWithoutAShape)
{
    CCollisionInfo q;
    const CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    const ECollisionPrimitiveType noShape[] = {eCollisionPrimitive_None, eCollisionPrimitive_AITree,
                                               eCollisionPrimitive_SpareCapsule, eCollisionPrimitive_SpareCylinder,
                                               eCollisionPrimitive_SpareMesh};
    // The two tests answer in opposite ways for these types: even a sphere of radius 10 around the
    // origin is rejected, while the box is let through.
    for (ECollisionPrimitiveType t : noShape) {
        q.type = t;
        EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 10.0f)) << t;
        EXPECT_FALSE(q.trivialRejectBox(box)) << t;
    }
    q.type = eCollisionPrimitive_ConvexHull;
    EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 10.0f));
    // q was never given a hull, so it goes back to None before it is destroyed.
    q.type = eCollisionPrimitive_None;
}

TEST(TrivialReject, RayAgainstSpheres)
{
    CCollisionInfo q;
    q.setupRay(CVector(0, 0, 0), CVector(10, 0, 0));
    struct Case {
        CVector centre;
        float r;
        bool reject;
    } cases[] = {
        {CVector(0.2f, 0, 0), 0.5f, false},   // the start is inside
        {CVector(-3, 0, 0), 1.0f, true},      // behind the start
        {CVector(5, 3, 0), 1.0f, true},       // beside the ray
        {CVector(5, 0.5f, 0), 1.0f, false},
        {CVector(12, 0, 0), 1.0f, true},      // beyond the end
        {CVector(10.5f, 0, 0), 1.0f, false},  // the end pokes in
    };
    for (const Case& c : cases)
        EXPECT_EQ(q.trivialRejectSphere(c.centre, c.r), c.reject) << c.centre.x << "," << c.centre.y;
    // A recorded hit shortens the ray: at 0.5 it ends at x = 5, so a sphere spanning x = 6 to 8 is
    // out of reach although the full ray passes through it.
    q.updateIntersectT(0.5f);
    EXPECT_TRUE(q.trivialRejectSphere(CVector(7, 0, 0), 1.0f)) << "beyond the earliest hit";
}

TEST(TrivialReject, MovingSphereAndStaticShapes)
{
    CCollisionInfo q;
    q.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(10, 0, 0));
    // The radii add up to 2, so a sphere is kept while its centre is within 2 of the segment from
    // x = 0 to 10. The distances here are 1.5, then 2.5 to the side, 3 past the end and 3 behind
    // the start.
    EXPECT_FALSE(q.trivialRejectSphere(CVector(5, 1.5f, 0), 1.0f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(5, 2.5f, 0), 1.0f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(13, 0, 0), 1.0f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(-3, 0, 0), 1.0f));

    const float centre[3] = {0, 0, 0};
    q.setupSphereODE(centre, 1.0f);
    EXPECT_FALSE(q.trivialRejectSphere(CVector(1.9f, 0, 0), 1.0f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(2.1f, 0, 0), 1.0f));
    EXPECT_FALSE(q.trivialRejectBox(CBoundingBox3D(CVector(0.5f, -1, -1), CVector(3, 1, 1))));
    EXPECT_TRUE(q.trivialRejectBox(CBoundingBox3D(CVector(1.5f, -1, -1), CVector(3, 1, 1))));
    // Each axis alone is within the radius, but the nearest corner is about 1.39 from the centre.
    // This needs a true distance test; comparing bounds would keep the box.
    EXPECT_TRUE(q.trivialRejectBox(CBoundingBox3D(CVector(0.8f, 0.8f, 0.8f), CVector(3, 3, 3))));

    // Shapes with bounds test the sphere against them.
    q.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f);
    // The capsule's bounds end at x = 0.5, exactly where this sphere begins, so touching counts as
    // not rejected.
    EXPECT_FALSE(q.trivialRejectSphere(CVector(1.0f, 1, 0), 0.5f));
    EXPECT_TRUE(q.trivialRejectSphere(CVector(2.0f, 1, 0), 0.4f));
    EXPECT_TRUE(q.trivialRejectBox(CBoundingBox3D(CVector(0.6f, 0, 0), CVector(1, 1, 1))));
}

TEST(TrivialReject, ParticleArcAgainstBoxes)
{
    // The height is 10t - 16t^2. Over x = 1 to 1.5 (t = 0.25 to 0.375) it stays between 1.5 and
    // 1.5625, so a box reaching down to 1.4 is met, while one starting at 1.7 or ending at 0.5 is
    // missed.
    CCollisionInfo q;
    // Thrown from the origin: up at 10, along x at 4, falling at 32.
    q.setupParticle(CVector(0, 0, 0), CVector(4, 10, 0), CVector(0, -32, 0), 0.7f);
    // Apex at t = 0.3125, height 1.5625, x = 1.25.
    EXPECT_FALSE(q.trivialRejectBox(CBoundingBox3D(CVector(1, 1.4f, -1), CVector(1.5f, 2, 1))));
    EXPECT_TRUE(q.trivialRejectBox(CBoundingBox3D(CVector(1, 1.7f, -1), CVector(1.5f, 2, 1))));
    // Under the arc: inside the path's bounds but never touched.
    EXPECT_TRUE(q.trivialRejectBox(CBoundingBox3D(CVector(1, 0, -1), CVector(1.5f, 0.5f, 1))));
    // Where it comes down again at t = 0.625, x = 2.5.
    EXPECT_FALSE(q.trivialRejectBox(CBoundingBox3D(CVector(2.3f, -0.5f, -1), CVector(2.7f, 0.2f, 1))));
}

TEST(TrivialReject, IntervalClips)
{
    // The three numbers passed after the array are c, b and a in c + b*t + a*t^2/2, so a = 2 gives
    // a plain t^2. The intervals are edited in place and the new count is returned.
    SInterval iv[kMaxIntervals] = {{0, 1}};
    int n = CCollisionInfo::updateIntervalsInsidePlane(1, iv, -0.1f, 0.0f, 2.0f);
    // -0.1 + t^2 > 0 for t > 0.316.
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(iv[0].start, 0.31622f, 1e-4f);
    EXPECT_FLOAT_EQ(iv[0].end, 1.0f);

    SInterval two[kMaxIntervals] = {{0, 1}};
    // 0.02 - 0.4t + t^2 (a = 2): roots near 0.0586 and 0.3414; keeps both outer parts.
    n = CCollisionInfo::updateIntervalsInsidePlane(1, two, 0.02f, -0.4f, 2.0f);
    // A dip below zero inside an interval splits it, so the count can grow as well as shrink.
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(two[0].end, 0.0586f, 1e-3f);
    EXPECT_NEAR(two[1].start, 0.3414f, 1e-3f);

    SInterval line[kMaxIntervals] = {{0, 1}, {2, 3}};
    n = CCollisionInfo::updateIntervalsInsidePlane(2, line, 1.0f, -0.5f, 0.0f);  // 1 - 0.5t > 0: t < 2
    // The second interval starts exactly at the crossing, t = 2, and is dropped rather than kept
    // with zero length.
    ASSERT_EQ(n, 1);
    EXPECT_FLOAT_EQ(line[0].end, 1.0f);
    SInterval none[kMaxIntervals] = {{0, 1}};
    EXPECT_EQ(CCollisionInfo::updateIntervalsInsidePlane(1, none, -1.0f, -1.0f, 0.0f), 0);

    SInterval clip[kMaxIntervals] = {{0, 1}, {2, 3}, {4, 5}};
    n = CCollisionInfo::intersectInverval(3, clip, 0.5f, 4.0f);
    // {4, 5} meets the range only at its end point 4 and is dropped; {0, 1} is trimmed at the
    // start and {2, 3} is left whole.
    ASSERT_EQ(n, 2);
    EXPECT_FLOAT_EQ(clip[0].start, 0.5f);
    EXPECT_FLOAT_EQ(clip[1].end, 3.0f);
}

TEST(TrivialReject, SplitsBeyondCapacityWidenTheLastPiece)
{
    // Five pieces already; one more split must not write past the array.
    SInterval iv[kMaxIntervals] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};
    // (t - 8.5)^2 - 0.01 > 0 cuts a hole in the last piece.
    const int n = CCollisionInfo::updateIntervalsInsidePlane(5, iv, 72.24f, -17.0f, 2.0f);
    // The hole runs from 8.4 to 8.6 and would need a sixth entry. Keeping {8, 9} whole covers more
    // than the exact answer, so it can only make a later test less ready to reject.
    ASSERT_EQ(n, kMaxIntervals);
    EXPECT_FLOAT_EQ(iv[4].start, 8.0f);
    EXPECT_FLOAT_EQ(iv[4].end, 9.0f) << "the pieces of the last interval are merged back";
}

} // namespace

namespace {

TEST(Frames, InstanceOfAMultiResultQueryGetsAListOfItsOwn)
{
    SCollisionResult list[6];
    CCollisionInfo world;
    world.setResultList(list, 0, 6);
    world.keepAllResults = true;
    world.setupRay(CVector(0, 0, 0), CVector(0, 0, 10));
    CCollisionInfo local;
    CMatrix rot;
    rot.identity();
    world.instance(CVector(0, 0, 5), rot, &local);
    // The local query doesn't inherit the flag, but it gets a separate list of the same capacity,
    // so several local hits can be held without touching the caller's list before the restore.
    EXPECT_FALSE(local.keepAllResults);
    EXPECT_TRUE(local.ownsResults);
    EXPECT_EQ(local.resultCapacity, 6);
    EXPECT_NE(local.results, list);
    EXPECT_VEC_NEAR(local.prim.ray.start, 0, 0, -5, 0.0f);
    EXPECT_VEC_NEAR(local.prim.ray.end, 0, 0, 5, 0.0f);
    // Local hits come back keyed by their ray parameter.
    for (int i = 0; i < 3; i++) {
        SCollisionResult* r = local.nextResult(0.0f);
        r->rayT = 0.1f * float(i + 1);
        r->point = CVector(0, 0, float(i));
    }
    world.instanceRestore(CVector(0, 0, 5), rot, local);
    EXPECT_EQ(world.resultCount, 3);
    // The third hit has local z = 2 and comes back at 2 + 5 = 7, in the caller's own array.
    EXPECT_VEC_NEAR(list[2].point, 0, 0, 7, 0.0f);
}

TEST(Frames, ScratchQueryConstructedInPlace)
{
    // A query placed in raw memory is made usable by constructor() and
    // released by setDefaults(), as the scratch scope guard does.
    alignas(CCollisionInfo) unsigned char raw[sizeof(CCollisionInfo)];
    // Nonzero filler, so that a field constructor() fails to set can't pass by happening to be
    // zero.
    for (unsigned char& b : raw)
        b = 0xA5;
    CCollisionInfo* q = reinterpret_cast<CCollisionInfo*>(raw);
    q->constructor();
    EXPECT_EQ(q->type, eCollisionPrimitive_None);
    // The pointer refers into the object itself, so copying a query byte by byte would leave the
    // copy pointing at the old one's result.
    EXPECT_EQ(q->results, &q->singleResult);
    CMatrix rot;
    rot.identity();
    q->setupOrientedBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), CVector(0, 0, 0), rot,
                        CVector(0, 0, 0));
    // Two triangles for each of the box's six sides.
    EXPECT_EQ(q->prim.mesh.faceCount, 12);
    // No destructor runs for an object in a raw byte array, so this call has to come before the
    // buffer goes out of scope.
    q->setDefaults();
    EXPECT_EQ(q->type, eCollisionPrimitive_None);
}

} // namespace
