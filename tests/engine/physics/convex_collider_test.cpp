// The convex colliders against every other geom class on worked cases, the
// contact list conversion, and convex bodies coming to rest in the
// collide-and-step loop.
#include "engine/collide/collision_info.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/mass.h"
#include "tests/engine/physics/convex_test_util.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A unit cube hull at the origin collided with another shape placed below
// it, overlapping by 0.1 when `touching`.
struct SConvexCase {
    const char* name;
    // Builds a new geom that whoever calls it has to pass to GeomDestroy.
    dxGeom* (*make)();
    float y;        // the other shape's centre when touching
};

// Each maker leaves its shape unplaced, and the y in the case table puts its top at -0.4, which is
// 0.1 above the cube's bottom at -0.5. The sphere, box, cylinder and second cube reach 0.5 above
// their centre, giving -0.9. The capsule lies along z and reaches only its radius, giving -0.65. A
// change of size here needs a new y there.
dxGeom* makeSphere() { return CreateSphere(nullptr, 0.5f); }
dxGeom* makePlane() { return createTestPlane(0, 1, 0, 0); }
dxGeom* makeBox() { return CreateBox(nullptr, 2, 1, 2); }
dxGeom* makeCapsule() { return CreateCapsule(nullptr, 0.25f, 2.0f); }
dxGeom* makeCylinder() { return CreateCylinder(nullptr, 0.4f, 1.0f); }
dxGeom* makeConvex() { return convexTestBox(1, 1, 1).create(); }

class ConvexColliders : public ::testing::Test {
protected:
    void SetUp() override { prepareConvexTests(); }
};

// Places the other shape (a plane is moved by its own offset instead).
dxGeom* placeOther(const SConvexCase& c, float dy)
{
    dxGeom* g = c.make();
    // The first plane is built only to learn its class. A plane has no position to set, so it is
    // destroyed and made again with the height as its offset.
    if (GeomGetClass(g) == eGeomClass_Plane) {
        GeomDestroy(g);
        g = createTestPlane(0, 1, 0, c.y + dy);
    } else {
        GeomSetPosition(g, 0, c.y + dy, 0);
    }
    // A hull's bounds are refreshed after each move and before it is collided; the tests below
    // follow the same order.
    if (GeomGetClass(g) == eGeomClass_Convex)
        g->computeAABB();
    return g;
}

TEST_F(ConvexColliders, EveryClassGivesFaceContactsAgainstAResting)
{
    const SConvexCase cases[] = {
        {"sphere", makeSphere, -0.9f},   {"plane", makePlane, -0.4f},      {"box", makeBox, -0.9f},
        {"capsule", makeCapsule, -0.65f}, {"cylinder", makeCylinder, -0.9f}, {"convex", makeConvex, -0.9f},
    };
    dxGeom* cube = makeConvex();
    cube->computeAABB();
    for (const SConvexCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* other = placeOther(c, 0.0f);
        // Each pair is collided in both orders, so the table's direct and swapped cells are both
        // covered. The cube is on top, so the normal points up when the cube is the first geom and
        // down when it is the second.
        for (int order = 0; order < 2; order++) {
            const TestContacts t = order == 0 ? collideTest(cube, other, 12) : collideTest(other, cube, 12);
            ASSERT_GE(t.count, 1) << "order " << order;
            ASSERT_LE(t.count, kConvexMaxContacts);
            const float up = order == 0 ? 1.0f : -1.0f;
            float deepest = 0.0f;
            for (int i = 0; i < t.count; i++) {
                expectVec(t.c[i].normal, 0, up, 0, 1e-3f);
                // Single contacts may be shallower than the overlap, but each has to lie within
                // the band shared by the two shapes, from y = -0.5 to -0.4. Only the deepest one
                // must show the full 0.1.
                EXPECT_GE(t.c[i].depth, 0.0f);
                EXPECT_LE(t.c[i].depth, 0.1f + 1e-3f);
                EXPECT_GE(t.c[i].pos[1], -0.5f - 1e-3f);
                EXPECT_LE(t.c[i].pos[1], -0.4f + 1e-3f);
                deepest = std::max(deepest, t.c[i].depth);
            }
            EXPECT_NEAR(deepest, 0.1f, 1e-3f);
        }
        GeomDestroy(other);

        // Half a unit further away: apart.
        other = placeOther(c, -0.5f);
        EXPECT_EQ(collideTest(cube, other, 12).count, 0);
        EXPECT_EQ(collideTest(other, cube, 12).count, 0);
        GeomDestroy(other);
    }
    GeomDestroy(cube);
}

TEST_F(ConvexColliders, FlatFacesRestOnTheirCorners)
{
    dxGeom* cube = makeConvex();
    cube->computeAABB();
    dxGeom* plane = createTestPlane(0, 1, 0, -0.4f);
    const TestContacts t = collideTest(cube, plane, 12);
    // Unlike the box collider, which stops at three, the hull reports all four corners of the face
    // lying in the plane.
    EXPECT_EQ(t.count, 4);
    for (int i = 0; i < t.count; i++) {
        EXPECT_NEAR(std::fabs(t.c[i].pos[0]), 0.5f, 1e-4f);
        EXPECT_NEAR(std::fabs(t.c[i].pos[2]), 0.5f, 1e-4f);
        EXPECT_NEAR(t.c[i].depth, 0.1f, 1e-4f);
    }
    GeomDestroy(plane);
    GeomDestroy(cube);
}

TEST_F(ConvexColliders, SphereOnAnEdgeIsPushedAlongTheDiagonal)
{
    dxGeom* cube = makeConvex();
    float R[12];
    testRotation(R, 0, 1, 0, 0.0f);
    GeomSetRotation(cube, R);
    GeomSetPosition(cube, 1, 2, 3);
    cube->computeAABB();
    dxGeom* sphere = CreateSphere(nullptr, 0.5f);
    // The cube's nearest edge is at x = 1.5, y = 2.5, so the sphere's centre is 0.3 away on both
    // axes. That makes a distance of 0.424 and a depth of 0.076, with the normal pointing back
    // towards the cube.
    GeomSetPosition(sphere, 1.8f, 2.8f, 3);
    const TestContacts t = collideTest(cube, sphere, 12);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].normal, -0.70710677f, -0.70710677f, 0, 1e-3f);
    EXPECT_NEAR(t.c[0].depth, 0.5f - 0.3f * std::sqrt(2.0f), 1e-3f);
    GeomDestroy(sphere);
    GeomDestroy(cube);
}

TEST_F(ConvexColliders, CylinderWithoutPrismGivesNothing)
{
    dxGeom* cube = makeConvex();
    cube->computeAABB();
    CylinderProxyCreateFn saved = gCylinderProxyCreate;
    // The hook is cleared only while this cylinder is created, so it gets no prism, and is put
    // back at once because it is global and later tests need it. The cylinder sits at the height
    // used for the touching case above, so the count of 0 comes from the missing prism and not
    // from a gap.
    gCylinderProxyCreate = nullptr;
    dxGeom* cyl = CreateCylinder(nullptr, 0.4f, 1.0f);
    gCylinderProxyCreate = saved;
    GeomSetPosition(cyl, 0, -0.9f, 0);
    EXPECT_EQ(collideTest(cube, cyl, 12).count, 0);
    GeomDestroy(cyl);
    GeomDestroy(cube);
}

TEST_F(ConvexColliders, ContactListSkipsResultsWithoutTheFlagAndKeepsTwelve)
{
    SCollisionResult results[14];
    CCollisionInfo info;
    info.setResultList(results, 14, 14);
    for (int i = 0; i < 14; i++) {
        results[i].point = CVector((float)i, 0, 0);
        results[i].normal = CVector(0, 1, 0);
        results[i].depth = -0.25f;
        results[i].context.surface = 100 + i;
        results[i].context.entityIndex = 200 + i;
        results[i].auxFlag = 1;
    }
    results[1].auxFlag = 0;
    ContactGeom contacts[14];
    // The zeros and the 0x5A5A pattern are markers. They show afterwards which contacts were
    // written and that the conversion leaves subIndex alone.
    std::memset(contacts, 0, sizeof contacts);
    for (auto& c : contacts)
        c.subIndex = 0x5A5A;
    const int n = processContactList(&info, nullptr, nullptr, contacts, (int)sizeof(ContactGeom), 0);
    // The limit applies to results read, not to contacts written: of the first 12 results one is
    // skipped, which gives 11. Were it counted on output, result 12 would fill the free place.
    ASSERT_EQ(n, 11);
    EXPECT_EQ(contacts[0].pos[0], 0.0f);
    EXPECT_EQ(contacts[1].pos[0], 2.0f);   // result 1 skipped
    EXPECT_EQ(contacts[10].pos[0], 11.0f); // results 12 and 13 beyond the list
    // Results hold penetration as a negative depth, while contacts hold it as a positive one, so
    // the sign is turned.
    EXPECT_EQ(contacts[1].depth, 0.25f);
    EXPECT_EQ(contacts[1].surface, 102);
    EXPECT_EQ(contacts[1].entityIndex, 202);
    EXPECT_EQ(contacts[1].subIndex, 0x5A5A);
    EXPECT_EQ(contacts[11].pos[0], 0.0f);
    info.setResultList(nullptr, 0, 0);
}

TEST_F(ConvexColliders, QuerySetUpIsThePhysicsContactQueryOfTheHull)
{
    dxGeom* cube = makeConvex();
    GeomSetPosition(cube, 0, 3, 0);
    cube->computeAABB();
    SCollisionResult results[kConvexMaxContacts];
    CCollisionInfo info;
    EXPECT_EQ(setupInfoConvex(&info, results, cube), 1);
    EXPECT_EQ(info.type, eCollisionPrimitive_ConvexHull);
    EXPECT_EQ(info.purpose, eCollisionPurpose_PhysicsContacts);
    EXPECT_EQ(info.ignoredActorCount, -1);
    EXPECT_EQ(info.resultCapacity, kConvexMaxContacts);
    EXPECT_EQ(info.resultCount, 0);
    EXPECT_EQ(info.prim.hull.vertexCount, 8);
    EXPECT_NEAR(info.prim.hull.centre.y, 3.0f, 1e-6f);
    // The query describes the cube's hull, so it is reset before the cube is destroyed.
    info.setDefaults();
    GeomDestroy(cube);
}

// ---- the full loop ----

class ConvexLoop : public PhysicsWorldTest {
protected:
    // The base class goes first because setting the gravity needs its world.
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        prepareConvexTests();
        WorldSetGravity(w, 0, -32, 0);
    }
    // Gives the hull a body of total mass 1 with the inertia of its mesh, and joins the two only
    // once the body has its pose. The tests destroy just the geoms and leave the body to the
    // fixture.
    dxBody* drop(dxGeom* g, const SConvexTestMesh& mesh, float y, const float* R)
    {
        dxBody* b = BodyCreate(w);
        Mass m;
        MassSetConvexTotal(&m, 1.0f, mesh.v.data(), mesh.vertexCount(), mesh.tris.data(), mesh.triangleCount());
        BodySetMass(b, &m);
        BodySetRotation(b, R);
        BodySetPosition(b, 0, y, 0);
        BodyEnable(b);
        GeomSetBody(g, b);
        return b;
    }
    // Steps until the body falls asleep or 600 steps, 12 seconds of simulated time, have passed,
    // and returns the steps taken. Callers must check BodyIsEnabled to tell the two endings apart.
    int settle(dxBody* b, dxGeom* hull, dxGeom* ground)
    {
        dxGeom* const pairs[1][2] = {{hull, ground}};
        int step = 0;
        for (; step < 600 && BodyIsEnabled(b); step++) {
            // The body moved in the last step, so the hull's bounds have to be renewed before each
            // collision.
            hull->computeAABB();
            collideAndStep(w, group, pairs, 1, 0.02f);
        }
        return step;
    }
};

TEST_F(ConvexLoop, CubeDroppedOnAPlaneComesToRest)
{
    const SConvexTestMesh mesh = convexTestBox(1, 1, 1);
    dxGeom* hull = mesh.create();
    dxGeom* plane = createTestPlane(0, 1, 0, 0);
    float R[12];
    // A slight tilt about a diagonal axis makes the cube land on a corner, so it has to rock down
    // onto a face before it can rest.
    testRotation(R, 0.70710677f, 0, 0.70710677f, 0.2f);
    dxBody* b = drop(hull, mesh, 2.0f, R);
    const int steps = settle(b, hull, plane);
    EXPECT_FALSE(BodyIsEnabled(b)) << "still awake after " << steps << " steps";
    // Falling about 1.5 at a gravity of 32 takes some 0.3 seconds, or 15 steps. More than 20
    // therefore means that the body did not fall asleep in the air.
    EXPECT_GT(steps, 20);
    EXPECT_NEAR(b->position[1], 0.5f, 0.05f);
    // Resting on a face: one local axis stands upright.
    const float up = std::max(std::fabs(b->rotation[4]), std::max(std::fabs(b->rotation[5]), std::fabs(b->rotation[6])));
    // The three values are the y parts of the cube's local axes. A largest value above 0.99 means
    // that one axis is within about 8 degrees of vertical.
    EXPECT_GT(up, 0.99f);
    GeomDestroy(hull);
    GeomDestroy(plane);
}

TEST_F(ConvexLoop, TetrahedronDroppedOnABoxComesToRest)
{
    const SConvexTestMesh mesh = convexTestTetrahedron(0.5f);
    dxGeom* hull = mesh.create();
    dxGeom* box = CreateBox(nullptr, 4, 1, 4);  // static, top at y = 0.5
    float R[12];
    testRotation(R, 0, 1, 0, 0.3f);
    dxBody* b = drop(hull, mesh, 2.0f, R);
    const int steps = settle(b, hull, box);
    EXPECT_FALSE(BodyIsEnabled(b)) << "still awake after " << steps << " steps";
    // Resting on a face: the lowest corner touches the top of the box.
    hull->computeAABB();
    // Entry 2 of the bounds is the lowest y. It is used instead of the body's height because that
    // depends on which face the tetrahedron lands on and where its centre is.
    EXPECT_NEAR(hull->aabb[2], 0.5f, 0.05f);
    GeomDestroy(hull);
    GeomDestroy(box);
}

}  // namespace
