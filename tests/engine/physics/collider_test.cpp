// The collider table, Collide's swapping, the sphere, box, capsule and plane
// colliders on worked configurations, and the shared geometric routines.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/cylinder.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(ColliderTable, CellsAndSwapFlags)
{
    dxGeom* g = CreateSphere(nullptr, 1);   // the first geom fills the table
    // Rows for two different classes come in mirrored pairs: both orders allow the same number of
    // contacts and exactly one order sets swap. Box against sphere is {1, 0, 1, 1} and sphere
    // against box is {0, 1, 0, 1}. Rows for two geoms of one class have swap 0. A collider added
    // for two classes needs a row for each order here.
    struct Cell {
        int c1, c2, swap, most;
    } cells[] = {
        {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 1, 1}, {0, 2, 1, 1}, {2, 0, 0, 1}, {0, 3, 1, 1}, {3, 0, 0, 1},
        {0, 5, 0, 1}, {5, 0, 1, 1}, {1, 1, 0, 5}, {1, 2, 1, 2}, {2, 1, 0, 2}, {1, 3, 1, 9}, {3, 1, 0, 9},
        {1, 5, 0, 3}, {5, 1, 1, 3}, {2, 2, 0, 2}, {2, 3, 1, 2}, {3, 2, 0, 2}, {2, 5, 0, 2}, {5, 2, 1, 2},
        {3, 3, 0, 5}, {3, 5, 0, 3}, {5, 3, 1, 3},
    };
    for (const Cell& c : cells) {
        const SColliderEntry& e = colliderEntry(c.c1, c.c2);
        EXPECT_NE(e.fn, nullptr) << c.c1 << "," << c.c2;
        EXPECT_EQ(e.swap, c.swap) << c.c1 << "," << c.c2;
        EXPECT_EQ(e.maxContacts, c.most) << c.c1 << "," << c.c2;
    }
    for (int c : {5, 6})
        for (int d : {5, 6})
            EXPECT_EQ(colliderEntry(c, d).fn, nullptr);
    // Both orders are looked up because each order has its own cell, so an entry left in only one
    // of them would still be found.
    for (int i = 0; i < eGeomClass_Count; i++)
        for (int c : {7, 8, 9}) {
            EXPECT_EQ(colliderEntry(i, c).fn, nullptr);
            EXPECT_EQ(colliderEntry(c, i).fn, nullptr);
        }
    GeomDestroy(g);
}

// Collide runs a swapped pair through the one collider written for the other order, then turns the
// normal round so that it still points towards the first geom given. Position and depth don't
// depend on the order. Pairs whose cell holds no function, and a geom against itself, give zero
// contacts.
TEST(ColliderTable, CollideSwapsAndNegatesAndRefusesSelfAndEmptyCells)
{
    dxGeom* s = CreateSphere(nullptr, 1);
    dxGeom* b = CreateBox(nullptr, 2, 2, 2);
    // The box top is at y = 1 and the sphere's lowest point at 1.5 - 1 = 0.5, so the two overlap
    // by 0.5 along y.
    GeomSetPosition(s, 0, 1.5f, 0);
    TestContacts sb = collideTest(s, b, 1);
    ASSERT_EQ(sb.count, 1);
    expectVec(sb.c[0].normal, 0, 1, 0);
    TestContacts bs = collideTest(b, s, 1);
    ASSERT_EQ(bs.count, 1);
    expectVec(bs.c[0].normal, 0, -1, 0);   // from the sphere towards the box
    expectVec(bs.c[0].pos, sb.c[0].pos[0], sb.c[0].pos[1], sb.c[0].pos[2]);
    // Exact equality is right here: both calls end in the same collider with the same arguments,
    // so not even rounding may differ.
    EXPECT_EQ(bs.c[0].depth, sb.c[0].depth);
    // A sphere coincides with itself completely, so a count of 0 can only come from the refusal of
    // identical geoms, not from the geometry.
    EXPECT_EQ(collideTest(s, s, 1).count, 0);

    dxGeom* p1 = createTestPlane(0, 1, 0, 0);
    dxGeom* p2 = createTestPlane(0, 1, 0, 0);
    EXPECT_EQ(collideTest(p1, p2, 1).count, 0);
    // The level's set geom has no collider with planes or with itself.
    struct FakeSet : dxGeom {
        // The class id is what picks the table cell, so setting it is enough to stand for a set
        // geom. The two objects live on the stack and must not be handed to GeomDestroy.
        FakeSet() : dxGeom(nullptr, false) { classId = eGeomClass_Set; }
        void computeAABB() override {}
    };
    FakeSet set1, set2;
    EXPECT_EQ(collideTest(p1, &set1, 1).count, 0);
    EXPECT_EQ(collideTest(&set1, p1, 1).count, 0);
    EXPECT_EQ(collideTest(&set1, &set2, 1).count, 0);
    // A space is a geom too and may be passed to Collide, which reports nothing for it. It is
    // released by SpaceDestroy and so is kept out of the GeomDestroy loop below.
    TestListSpace* space = new TestListSpace();
    EXPECT_EQ(collideTest(space, s, 1).count, 0);
    SpaceDestroy(space);
    for (dxGeom* g : {s, b, p1, p2})
        GeomDestroy(g);
}

TEST(SphereColliders, SphereSphere)
{
    dxGeom* a = CreateSphere(nullptr, 1);
    dxGeom* b = CreateSphere(nullptr, 1);
    // Coincident centres: the fixed normal.
    TestContacts t = collideTest(a, b, 1);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 1, 0, 0);
    // Depth is the sum of the radii less the distance between centres: 1 + 1 - 0 = 2. With no
    // distance there is no direction to normalise, hence the constant normal above.
    EXPECT_FLOAT_EQ(t.c[0].depth, 2.0f);
    expectVec(t.c[0].pos, 0, 0, 0);

    GeomSetPosition(a, 1.5f, 0, 0);
    t = collideTest(a, b, 1);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 1, 0, 0);
    EXPECT_NEAR(t.c[0].depth, 0.5f, 1e-5f);
    // Sphere a reaches down to x = 0.5 and sphere b up to x = 1, so the overlap is 0.5 long and
    // its middle is at 0.75.
    expectVec(t.c[0].pos, 0.75f, 0, 0);   // the middle of the overlap

    // A distance equal to the sum of the radii still counts as a contact, with depth 0. The step
    // to 2.01 below is what ends it.
    GeomSetPosition(a, 2.0f, 0, 0);
    t = collideTest(a, b, 1);
    ASSERT_EQ(t.count, 1);
    EXPECT_NEAR(t.c[0].depth, 0.0f, 1e-6f);
    GeomSetPosition(a, 2.01f, 0, 0);
    EXPECT_EQ(collideTest(a, b, 1).count, 0);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(SphereColliders, SphereBox)
{
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    dxGeom* b = CreateBox(nullptr, 2, 2, 2);
    // Each row gives the sphere's centre, the contact count, normal, depth and contact position.
    // Outside the box, depth is the radius less the gap to the nearest box point, and that point
    // is the position: at y = 1.3 the gap is 0.3 and the depth 0.2. Inside, depth is the radius
    // plus the distance to the nearest face, and the position is the sphere's own centre: at y =
    // -0.8 that is 0.5 + 0.2 = 0.7. The corner row misses because its gap, 0.4 * sqrt(3) = 0.69,
    // exceeds the radius.
    const SSingleContactCase cases[] = {
        {{0, 1.3f, 0}, 1, {0, 1, 0}, 0.2f, {0, 1, 0}},             // above a face
        {{0, 1.0f, 0}, 1, {0, 1, 0}, 0.5f, {0, 1, 0}},             // centre on the face counts as inside
        {{0.5f, 0.5f, 0}, 1, {1, 0, 0}, 1.0f, {0.5f, 0.5f, 0}},    // inside, equal distances: lower axis
        {{0, -0.8f, 0}, 1, {0, -1, 0}, 0.7f, {0, -0.8f, 0}},       // inside, nearest face below
        {{1.2f, 1.2f, 0}, 1, {0.70710677f, 0.70710677f, 0}, 0.5f - 0.28284271f, {1, 1, 0}},   // edge
        {{1.4f, 1.4f, 1.4f}, 0, {0, 0, 0}, 0, {0, 0, 0}},           // beyond a corner
    };
    checkSingleContactCases(s, s, b, cases, (int)(sizeof(cases) / sizeof(cases[0])), true);
    // A rotated box: its axes are the rotation's columns.
    float R[12];
    // An eighth of a turn about z puts an edge of the box straight above its centre, at y =
    // sqrt(2) = 1.414. A collider that ignored the rotation, or used the rows for the columns'
    // lengths, would still see a face at y = 1 and report a miss.
    testRotation(R, 0, 0, 1, 0.78539819f);
    GeomSetRotation(b, R);
    GeomSetPosition(s, 0, 1.8f, 0);
    TestContacts t = collideTest(s, b, 1);
    ASSERT_EQ(t.count, 1);
    // The gap from the edge to the sphere's centre is 1.8 - 1.414 = 0.386, which leaves a depth of
    // about 0.114.
    EXPECT_NEAR(t.c[0].depth, 0.5f - (1.8f - 1.41421356f), 1e-4f);
    expectVec(t.c[0].normal, 0, 1, 0, 1e-4f);
    GeomDestroy(s);
    GeomDestroy(b);
}

TEST(PlaneColliders, SpherePlaneAndCapsulePlane)
{
    dxGeom* p = createTestPlane(0, 1, 0, 1);   // y = 1, solid below
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    GeomSetPosition(s, 2, 1.2f, 0);
    TestContacts t = collideTest(s, p, 1);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, 1, 0);
    EXPECT_NEAR(t.c[0].depth, 0.3f, 1e-5f);
    // Against a plane the position is the sphere's deepest point, 1.2 - 0.5 = 0.7, and not the
    // middle of the overlap as between two spheres.
    expectVec(t.c[0].pos, 2, 0.7f, 0);
    GeomSetPosition(s, 2, 1.5f, 0);
    EXPECT_EQ(collideTest(s, p, 1).count, 1);   // depth 0 still touches
    GeomSetPosition(s, 2, 1.6f, 0);
    EXPECT_EQ(collideTest(s, p, 1).count, 0);

    // A capsule lying flat gives both ends; standing, only the lower one.
    dxGeom* c = CreateCapsule(nullptr, 0.25f, 2.0f);
    float R[12];
    testRotation(R, 0, 1, 0, 1.5707964f);   // axis z -> x
    GeomSetRotation(c, R);
    GeomSetPosition(c, 0, 1.2f, 0);
    t = collideTest(c, p, 5);
    ASSERT_EQ(t.count, 2);
    // The segment's ends lie at x = 1 and x = -1, and the radius takes each contact down to 1.2 -
    // 0.25 = 0.95, which is 0.05 under the plane. The end on the positive side of the axis comes
    // first.
    expectVec(t.c[0].pos, 1, 0.95f, 0, 1e-5f);
    expectVec(t.c[1].pos, -1, 0.95f, 0, 1e-5f);
    EXPECT_NEAR(t.c[1].depth, 0.05f, 1e-5f);
    // Both ends still touch, but the caller's limit of one contact wins.
    EXPECT_EQ(collideTest(c, p, 1).count, 1);
    testRotation(R, 1, 0, 0, -1.5707964f);   // axis z -> +y
    GeomSetRotation(c, R);
    GeomSetPosition(c, 0, 2.0f, 0);
    t = collideTest(c, p, 5);
    ASSERT_EQ(t.count, 1);
    // Standing, the lower segment end is at y = 2 - 1 = 1 and its cap reaches 0.75, a depth of
    // 0.25. The upper cap's lowest point is at 2.75, far above the plane, so it adds no contact.
    expectVec(t.c[0].pos, 0, 0.75f, 0, 1e-5f);
    EXPECT_NEAR(t.c[0].depth, 0.25f, 1e-5f);
    for (dxGeom* g : {p, s, c})
        GeomDestroy(g);
}

TEST(PlaneColliders, BoxPlaneContactCountFollowsTheFlags)
{
    dxGeom* p = createTestPlane(0, 1, 0, 0);
    dxGeom* b = CreateBox(nullptr, 1, 1, 1);
    GeomSetPosition(b, 0, 0.4f, 0);   // flat, 0.1 deep
    TestContacts t = collideTest(b, p, 5);
    // All four lower corners are equally deep and five contacts were allowed, yet the collider
    // stops at three, which matches the maximum of the box and plane cell in the table.
    ASSERT_EQ(t.count, 3);
    for (int i = 0; i < 3; i++) {
        expectVec(t.c[i].normal, 0, 1, 0);
        EXPECT_NEAR(t.c[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(t.c[i].pos[1], -0.1f, 1e-5f);
    }
    expectVec(t.c[0].pos, 0.5f, -0.1f, 0.5f, 1e-5f);   // the deepest vertex first (ties go +)
    // A limit of 0 is treated as 1, so the deepest corner is still reported.
    EXPECT_EQ(collideTest(b, p, 0).count, 1);
    EXPECT_EQ(collideTest(b, p, 2).count, 2);

    // Tilted about z: the deepest corner, then along the shortest edges while
    // they stay below the plane.
    float R[12];
    testRotation(R, 0, 0, 1, 0.3f);
    GeomSetRotation(b, R);
    GeomSetPosition(b, 0, 0.5f, 0);
    t = collideTest(b, p, 3);
    float c = cosf(0.3f), s = sinf(0.3f);
    // The lowest corner hangs 0.5 * (cos 0.3 + sin 0.3) = 0.625 below the centre, which is at 0.5,
    // so it is 0.125 deep. Going along the box's x edge climbs by sin 0.3 = 0.296, more than that
    // depth, so that neighbour is above the plane and only two contacts remain out of the three
    // allowed.
    float deepest = 0.5f * (c + s) - 0.5f;
    ASSERT_EQ(t.count, 2);   // the edge along z keeps the depth; the other rises out
    EXPECT_NEAR(t.c[0].depth, deepest, 1e-5f);
    EXPECT_NEAR(t.c[1].depth, deepest, 1e-5f);
    EXPECT_NEAR(t.c[1].pos[2], -t.c[0].pos[2], 1e-5f);
    GeomSetPosition(b, 0, 2, 0);
    EXPECT_EQ(collideTest(b, p, 3).count, 0);
    GeomDestroy(p);
    GeomDestroy(b);
}

TEST(CapsuleColliders, CapsuleSphereClampsToTheSegment)
{
    dxGeom* c = CreateCapsule(nullptr, 0.5f, 2.0f);   // along z from -1 to 1
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    GeomSetPosition(s, 0.8f, 0, 0.3f);
    TestContacts t = collideTest(c, s, 1);
    ASSERT_EQ(t.count, 1);
    // The nearest point of the segment is (0, 0, 0.3), 0.8 from the sphere's centre, so the depth
    // is 0.5 + 0.5 - 0.8 = 0.2. The normal points towards the capsule, the first geom.
    expectVec(t.c[0].normal, -1, 0, 0);
    EXPECT_NEAR(t.c[0].depth, 0.2f, 1e-5f);
    // The sphere is now on the capsule's axis past its end. The nearest point must be clamped to z
    // = 1, giving a distance of 0.9 and a depth of 0.1; on an endless line the distance would be 0
    // and the depth 1.
    GeomSetPosition(s, 0, 0, 1.9f);
    t = collideTest(c, s, 1);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, 0, -1);
    EXPECT_NEAR(t.c[0].depth, 0.1f, 1e-5f);
    GeomSetPosition(s, 0, 0, 2.1f);
    EXPECT_EQ(collideTest(c, s, 1).count, 0);
    // Sphere first: through the swap.
    GeomSetPosition(s, 0, 0, 1.9f);
    t = collideTest(s, c, 1);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, 0, 1);
    GeomDestroy(c);
    GeomDestroy(s);
}

TEST(CapsuleColliders, ParallelCapsulesGiveTheEndsOfTheOverlapOrItsMiddle)
{
    dxGeom* a = CreateCapsule(nullptr, 0.5f, 4.0f);   // z from -2 to 2
    dxGeom* b = CreateCapsule(nullptr, 0.5f, 2.0f);
    GeomSetPosition(b, 0.8f, 0, 2.0f);   // z from 1 to 3: overlap 1..2
    TestContacts t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(t.c[0].pos[2], 1.0f, 1e-5f);
    EXPECT_NEAR(t.c[1].pos[2], 2.0f, 1e-5f);
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, -1, 0, 0);
        // The axes are 0.8 apart and the radii add up to 1, so every point of the shared stretch
        // is 0.2 deep.
        EXPECT_NEAR(t.c[i].depth, 0.2f, 1e-5f);
    }
    // With room for one contact, the middle of the overlap from z = 1 to z = 2 is used, since a
    // single contact at either end would support the capsules off centre.
    t = collideTest(a, b, 1);
    ASSERT_EQ(t.count, 1);
    EXPECT_NEAR(t.c[0].pos[2], 1.5f, 1e-5f);
    // Antiparallel axes give the same overlap.
    float R[12];
    // Half a turn about x reverses b's axis but leaves it covering z from 1 to 3. The contacts
    // must still come out in order along a's axis. The tolerance is looser because the angle is
    // only pi to float precision.
    testRotation(R, 1, 0, 0, 3.1415927f);
    GeomSetRotation(b, R);
    t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(t.c[0].pos[2], 1.0f, 1e-4f);
    EXPECT_NEAR(t.c[1].pos[2], 2.0f, 1e-4f);

    // Crossed capsules: one contact between the closest points.
    testRotation(R, 0, 1, 0, 1.5707964f);
    GeomSetRotation(b, R);
    // Capsule b now runs along x and passes over a at z = 0.5. The closest points are (0, 0, 0.5)
    // and (0, 0.9, 0.5), so the depth is 1 - 0.9 = 0.1 and the position lies halfway, at y = 0.45.
    GeomSetPosition(b, 0, 0.9f, 0.5f);
    t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, -1, 0, 1e-5f);
    EXPECT_NEAR(t.c[0].depth, 0.1f, 1e-5f);
    expectVec(t.c[0].pos, 0, 0.45f, 0.5f, 1e-5f);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(CapsuleColliders, CapsuleOnABoxFaceGivesTwoContactsUntilTiltedPastTheLimit)
{
    dxGeom* box = CreateBox(nullptr, 4, 1, 4);   // top face y = 0.5
    dxGeom* c = CreateCapsule(nullptr, 0.25f, 2.0f);
    float R[12];
    testRotation(R, 0, 1, 0, 1.5707964f);   // along x
    GeomSetRotation(c, R);
    GeomSetPosition(c, 0, 0.7f, 0);
    TestContacts t = collideTest(c, box, 2);
    ASSERT_EQ(t.count, 2);
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, 0, 1, 0, 1e-5f);
        EXPECT_NEAR(t.c[i].depth, 0.05f, 1e-5f);
        // The absolute value accepts the two ends in either order, so only their distance from the
        // middle is fixed here.
        EXPECT_NEAR(fabsf(t.c[i].pos[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(t.c[i].pos[1], 0.45f, 1e-5f);
    }
    // Hanging over the edge: the line of contact is clipped to the box.
    GeomSetPosition(c, 1.5f, 0.7f, 0);
    t = collideTest(c, box, 2);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(fmaxf(t.c[0].pos[0], t.c[1].pos[0]), 2.0f, 1e-5f);

    // Tilted by 12 degrees (|a . n| >= 0.2): one contact at the lower end.
    float Rt[12], Rz[12];
    testRotation(Rz, 0, 0, 1, 0.2094395f);
    // The order of the product matters: R first lays the axis along x, then Rz tilts it. The other
    // way round, Rz would turn the capsule about its own z axis, which changes nothing, and it
    // would still lie flat. The sine of 12 degrees is 0.208, just past the limit of 0.2.
    dMultiply33(Rt, Rz, R);
    GeomSetRotation(c, Rt);
    GeomSetPosition(c, 0, 0.85f, 0);
    t = collideTest(c, box, 2);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, 0, 1, 0, 1e-5f);
    float lowEndY = 0.85f - sinf(0.2094395f);
    // The low end is at y = 0.85 - 0.208 = 0.642 and its cap reaches 0.392, so it is about 0.108
    // below the top face at 0.5.
    EXPECT_NEAR(t.c[0].depth, 0.5f - (lowEndY - 0.25f), 1e-4f);
    GeomSetPosition(c, 0, 3, 0);
    EXPECT_EQ(collideTest(c, box, 2).count, 0);
    GeomDestroy(c);
    GeomDestroy(box);
}

TEST(CapsuleColliders, CapsuleStandingInABoxCornerRegion)
{
    dxGeom* box = CreateBox(nullptr, 1, 1, 1);
    dxGeom* c = CreateCapsule(nullptr, 0.3f, 1.0f);
    float R[12];
    testRotation(R, 1, 0, 0, -1.5707964f);   // axis +y
    GeomSetRotation(c, R);
    GeomSetPosition(c, 0.6f, 1.2f, 0.6f);   // lower end near the top corner
    TestContacts t = collideTest(c, box, 2);
    ASSERT_EQ(t.count, 1);
    float v = sqrtf(2 * 0.01f + 0.2f * 0.2f * 0) ;
    (void)v;
    // Nearest box point (0.5, 0.5, 0.5), lower end (0.6, 0.7, 0.6).
    float dx = 0.1f, dy = 0.2f, dz = 0.1f;
    float dist = sqrtf(dx * dx + dy * dy + dz * dz);
    // The distance is sqrt(0.01 + 0.04 + 0.01) = 0.245, which leaves a depth of 0.055 under the
    // radius of 0.3. The normal runs from the corner to the capsule's lower end and so has a part
    // along each axis.
    EXPECT_NEAR(t.c[0].depth, 0.3f - dist, 1e-4f);
    expectVec(t.c[0].normal, dx / dist, dy / dist, dz / dist, 1e-4f);
    GeomDestroy(c);
    GeomDestroy(box);
}

// ---- shared routines ----

TEST(CollisionUtil, ClipLineCircleEntryAndExit)
{
    const float c[3] = {0, 0, 0};
    const float d[3] = {1, 0, 0};
    float t[2];
    const float far[3] = {-10, 0, 0};
    ASSERT_EQ(ClipLineCircle(far, d, c, 1.0f, t), 2);   // the cancellation-free branch
    EXPECT_NEAR(t[0], 9.0f, 1e-5f);
    EXPECT_NEAR(t[1], 11.0f, 1e-5f);
    // The results are signed distances along the whole line, not a ray: from inside the circle the
    // entry lies behind the start, at -1.5, and the exit ahead, at 0.5.
    const float inside[3] = {0.5f, 0, 0};
    ASSERT_EQ(ClipLineCircle(inside, d, c, 1.0f, t), 2);
    EXPECT_NEAR(t[0], -1.5f, 1e-5f);
    EXPECT_NEAR(t[1], 0.5f, 1e-5f);
    const float tangent[3] = {0, 1, 0};
    ASSERT_EQ(ClipLineCircle(tangent, d, c, 1.0f, t), 1);
    EXPECT_NEAR(t[0], 0.0f, 1e-6f);
    const float miss[3] = {0, 2, 0};
    EXPECT_EQ(ClipLineCircle(miss, d, c, 1.0f, t), 0);
}

TEST(CollisionUtil, ClipSegmentToBoxSlabs)
{
    // R + 1 picks the second column of the rotation, which is the box's y axis, and plain R its x
    // axis. The scalar is a half extent. One slab returns 2 when something of the segment is left,
    // whereas clipSegToBox further down returns 1, so callers can't compare the two results alike.
    float R[12];
    dRSetIdentity(R);
    CVector a(0, 0.5f, 0), b(0, 0.5f, 3);
    EXPECT_EQ(clipSegToBoxAxis(a, b, R + 1, 0.5f), 2);   // exactly on the plane: kept
    EXPECT_FLOAT_EQ(b.z, 3.0f);
    a = CVector(0, 0.6f, 0);
    b = CVector(0, 0.7f, 0);
    EXPECT_EQ(clipSegToBoxAxis(a, b, R + 1, 0.5f), 0);
    a = CVector(-2, 0, 0);
    b = CVector(2, 0, 0);
    EXPECT_EQ(clipSegToBoxAxis(a, b, R, 1.0f), 2);
    EXPECT_FLOAT_EQ(a.x, -1.0f);
    EXPECT_FLOAT_EQ(b.x, 1.0f);

    CVector p(-5, 1, 1), q(5, 1, 1);
    EXPECT_EQ(clipSegToBox(p, q, CVector(0, 1, 1), R, CVector(1, 1, 1)), 1);
    EXPECT_FLOAT_EQ(p.x, -1.0f);
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    CVector m(-5, 5, 0), n(5, 5, 0);
    EXPECT_EQ(clipSegToBox(m, n, CVector(0, 0, 0), R, CVector(1, 1, 1)), 0);
    // The x slab alone would have cut this end to -1. Finding it still at -5 shows that the ends
    // are written back only when the segment passes all three slabs.
    EXPECT_FLOAT_EQ(m.x, -5.0f);   // unchanged on a miss
}

TEST(CollisionUtil, LineClosestApproachOfParallelLinesIsZero)
{
    const float pa[3] = {0, 0, 0}, ua[3] = {1, 0, 0}, pb[3] = {0, 1, 0}, ub[3] = {1, 0, 0};
    // The start values of 5 make sure that the zeros are really written and not merely left over.
    float alpha = 5, beta = 5;
    LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
    EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(beta, 0.0f);
    const float pc[3] = {2, 3, 4}, uc[3] = {0, 0, 1};
    LineClosestApproach(pa, ua, pc, uc, &alpha, &beta);
    EXPECT_NEAR(alpha, 2.0f, 1e-5f);
    // The results are positions on endless lines and may be negative: the vertical line starts at
    // z = 4 and has to go back by 4 to reach the plane of the first line.
    EXPECT_NEAR(beta, -4.0f, 1e-5f);
}

// Smallest squared distance over a grid of 201 by 201 points, both ends included. Apart from
// rounding, a grid can only overestimate the true minimum, so the callers need a tolerance for its
// spacing.
float bruteSegSeg(const float* p0, const float* p1, const float* q0, const float* q1)
{
    float best = 1e30f;
    const int N = 200;
    for (int i = 0; i <= N; i++)
        for (int j = 0; j <= N; j++) {
            float s = i / (float)N, t = j / (float)N, d2 = 0;
            for (int k = 0; k < 3; k++) {
                float x = p0[k] + s * (p1[k] - p0[k]) - q0[k] - t * (q1[k] - q0[k]);
                d2 += x * x;
            }
            best = fminf(best, d2);
        }
    return best;
}

// Random segments, parallel ones included: the three segment routines agree
// with each other and with a dense search.
TEST(CollisionUtil, SegmentRoutinesAgreeWithADenseSearch)
{
    // The seed is fixed, so the case number printed on a failure leads back to the same segments
    // on the next run.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int n = 0; n < 60; n++) {
        float p0[3], p1[3], q0[3], q1[3];
        for (int k = 0; k < 3; k++) {
            p0[k] = u(rng);
            p1[k] = u(rng);
            q0[k] = u(rng);
            q1[k] = u(rng);
        }
        if (n % 4 == 0)   // parallel, sometimes antiparallel
            for (int k = 0; k < 3; k++)
                q1[k] = q0[k] + (n % 8 == 0 ? 1.0f : -0.7f) * (p1[k] - p0[k]);
        float s, t;
        float d2 = ClosestSegSeg(p0, p1, q0, q1, &s, &t);
        float brute = bruteSegSeg(p0, p1, q0, q1);
        EXPECT_NEAR(d2, brute, 2e-3f) << n;
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        // The distance is worked out again from the returned s and t. Without this, a correct
        // distance paired with wrong parameters would go unnoticed.
        float at = 0;
        for (int k = 0; k < 3; k++) {
            float x = p0[k] + s * (p1[k] - p0[k]) - q0[k] - t * (q1[k] - q0[k]);
            at += x * x;
        }
        EXPECT_NEAR(at, d2, 1e-3f) << n;

        if (n % 4 == 0)
            continue;   // capsules handle parallel axes before asking for these points
        float cp1[3], cp2[3];
        ClosestLineSegmentPoints(p0, p1, q0, q1, cp1, cp2);
        float dd = 0;
        for (int k = 0; k < 3; k++)
            dd += (cp1[k] - cp2[k]) * (cp1[k] - cp2[k]);
        EXPECT_NEAR(dd, brute, 2e-3f) << n;
    }
}

// A segment of zero length is a point: its distance to the other segment is
// the point's, whichever of the two is the point.
TEST(CollisionUtil, ClosestSegSegWithAPointSegment)
{
    struct Case {
        float p0[3], p1[3], q0[3], q1[3];
        float d2, s, t;
    } cases[] = {
        // the point above the middle of the other segment
        {{0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, 1.0f, 0.0f, 0.5f},
        // the point beyond the other segment's end
        {{3, 0, 0}, {3, 0, 0}, {-1, 0, 0}, {1, 0, 0}, 4.0f, 0.0f, 1.0f},
        // the other way round
        {{-1, 0, 0}, {1, 0, 0}, {0.5f, 2, 0}, {0.5f, 2, 0}, 4.0f, 0.75f, 0.0f},
        // both points
        {{0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, 25.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float s = -1.0f, t = -1.0f;
        EXPECT_NEAR(ClosestSegSeg(c.p0, c.p1, c.q0, c.q1, &s, &t), c.d2, 1e-5f) << c.d2;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.d2;
        // When the first segment is a point, any s names the same place, so s is left unchecked
        // there. The parameter t is checked in each row and must be 0 when the second segment is a
        // point. In the third row x = 0.5 lies three quarters of the way from -1 to 1, so s is
        // 0.75.
        if (c.p0[0] != c.p1[0]) {
            EXPECT_NEAR(s, c.s, 1e-5f) << c.d2;
        }
    }
}

TEST(CollisionUtil, ClosestLineBoxPointsAgreeWithADenseSearch)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int n = 0; n < 60; n++) {
        float R[12];
        testRotationXYZ(R, u(rng), u(rng), u(rng));
        float c[3] = {u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f};
        float side[3] = {1.0f + fabsf(u(rng)) * 0.5f, 0.5f + fabsf(u(rng)) * 0.5f, 2.0f};
        float p1[3], p2[3];
        for (int k = 0; k < 3; k++) {
            p1[k] = u(rng);
            p2[k] = u(rng);
        }
        float lret[3], bret[3];
        ClosestLineBoxPoints(p1, p2, c, R, side, lret, bret);
        float got = 0;
        for (int k = 0; k < 3; k++)
            got += (lret[k] - bret[k]) * (lret[k] - bret[k]);
        // The dense search: distance from segment points to the box.
        float best = 1e30f;
        for (int i = 0; i <= 2000; i++) {
            float t = i / 2000.0f, x[3], rel[3], local[3];
            for (int k = 0; k < 3; k++) {
                x[k] = p1[k] + t * (p2[k] - p1[k]);
                rel[k] = x[k] - c[k];
            }
            // Multiplying by the transposed rotation takes the offset from the centre into the
            // box's own axes, where the distance to the box splits into one independent part per
            // axis.
            dMultiplyRT(local, R, rel);
            float d2 = 0;
            for (int k = 0; k < 3; k++) {
                float h = 0.5f * side[k];
                float e = fabsf(local[k]) - h;
                // Only the excess beyond the half extent counts, so a sample inside the box gives
                // 0, as the routine must for a segment that passes through it.
                if (e > 0)
                    d2 += e * e;
            }
            best = fminf(best, d2);
        }
        // Distances are compared rather than squares because their error has a simple bound. The
        // longest segment is 6 * sqrt(3) = 10.4, so samples are at most 0.0052 apart and the
        // nearest one is within 0.0026 of the best point, which fits the tolerance.
        EXPECT_NEAR(sqrtf(got), sqrtf(best), 5e-3f) << n;
    }
}

}  // namespace
