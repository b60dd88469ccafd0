// Physics debug drawing: state colours, the primitives of each geom class
// and the walk over a space, recorded through the renderer seam.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/convex_test_util.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A primitive as the renderer copies it, mesh data included.
struct RecordedPrim {
    // After recordPrim() the vertices and faceIndices pointers inside prim are null, so mesh data
    // is read from the two vectors below; counts such as faceCount stay valid.
    SPhysicsDebugPrim prim;
    std::vector<CVector> vertices;
    std::vector<int32_t> faceIndices;
};
// Filled in drawing order, which the tests rely on when they index it: for a geom on a body, entry
// 0 is the axis cross and the shape starts at entry 1.
std::vector<RecordedPrim> gRecorded;
int gDisplayListStandIn;

void recordPrim(CDisplayList& list, const SPhysicsDebugPrim& prim)
{
    // The list is only the address of an int, so it may be compared but not used as a display
    // list.
    EXPECT_EQ((void*)&list, (void*)&gDisplayListStandIn);
    RecordedPrim r;
    r.prim = prim;
    // The mesh arrays belong to the caller, so their contents are copied during the call. A null
    // pointer leaves the vector empty.
    if (prim.vertices) r.vertices.assign(prim.vertices, prim.vertices + prim.vertexCount);
    if (prim.faceIndices) r.faceIndices.assign(prim.faceIndices, prim.faceIndices + prim.faceIndexCount);
    // Dropping the borrowed pointers keeps a test from reading the caller's arrays after the call
    // has returned.
    r.prim.vertices = nullptr;
    r.prim.faceIndices = nullptr;
    gRecorded.push_back(r);
}

void expectDrawnVector(const CVector& v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

class DebugDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        prepareConvexTests();
        gRecorded.clear();
        gPhysicsDebugDrawHooks.addPrim3D = recordPrim;
        // The manager is shared between tests and one of them points mainSpace at a space on its
        // own stack, so the old value is kept for TearDown().
        savedSpace = gPhysics->mainSpace;
        world = WorldCreate();
        WorldSetGravity(world, 0, 0, 0);
    }
    void TearDown() override
    {
        // Comes first because mainSpace may still hold the address of a test's local space, which
        // is gone by now.
        gPhysics->mainSpace = savedSpace;
        gPhysicsDebugDrawHooks = SPhysicsDebugDrawHooks{};
        // Geoms go before the world: destroying a geom unlinks it from its body's list, and the
        // bodies belong to the world.
        for (dxGeom* g : geoms) GeomDestroy(g);
        WorldDestroy(world);
    }
    CDisplayList& list() { return *reinterpret_cast<CDisplayList*>(&gDisplayListStandIn); }
    // Hands the geom to TearDown() for destruction and returns it, so it can wrap a create call. A
    // geom passed here must not be destroyed by the test as well, or it would be destroyed twice.
    dxGeom* keep(dxGeom* g)
    {
        geoms.push_back(g);
        return g;
    }
    // A body at (1, 2, 3) turned a quarter turn about z, awake.
    dxBody* turnedBody()
    {
        dxBody* b = BodyCreate(world);
        BodySetPosition(b, 1, 2, 3);
        // Fills the fixture's R, which the tests later compare with the drawn orientation.
        testRotation(R, 0, 0, 1, 1.5707964f);
        BodySetRotation(b, R);
        BodyEnable(b);
        return b;
    }
    // Clears the record first, so indices start at 0 for each drawn geom. The two null arguments
    // make the geom's own pose count, and the default colour is none of the state colours, which
    // shows that it is passed through unchanged.
    void draw(dxGeom* g, uint32_t colour = 0x12345678u)
    {
        gRecorded.clear();
        addGeomToDisplayList(list(), g, colour, nullptr, nullptr);
    }

    dxSpace* savedSpace = nullptr;
    dxWorld* world = nullptr;
    std::vector<dxGeom*> geoms;
    // Three rows of four floats: row r, column c is R[4 * r + c], so R[4] matches m[1][0].
    float R[12];
};

}  // namespace

// States are piled up without undoing the earlier ones, so each new colour also shows which state
// wins: disabling the geom hides the drowsy body, and locking the body hides the disabled geom.
TEST_F(DebugDrawTest, ColourFollowsTheStateInOrder)
{
    dxGeom* fixed = keep(CreateSphere(nullptr, 1));
    EXPECT_EQ(physicsDebugColour(fixed), kPhysicsDebugStaticEnabled);
    // The literal pins the colour itself; comparing with the constant alone would still pass if
    // its value changed.
    EXPECT_EQ(kPhysicsDebugStaticEnabled, 0x3f9900ccu);
    GeomDisable(fixed);
    EXPECT_EQ(physicsDebugColour(fixed), 0x3fff9900u);

    dxBody* b = BodyCreate(world);
    dxGeom* g = keep(CreateSphere(nullptr, 1));
    GeomSetBody(g, b);
    EXPECT_EQ(physicsDebugColour(g), 0x3fff0000u);  // bodies are born asleep
    BodyEnable(b);
    // The body stays enabled through the next two checks, so the timer alone decides: green at its
    // maximum, blue at 0.5.
    BodySetAutoDisableTimerToMax(b);
    EXPECT_EQ(physicsDebugColour(g), 0x3f00ff00u);
    b->autoDisableTimer = 0.5f;
    EXPECT_EQ(physicsDebugColour(g), 0x3f0000ffu);
    GeomDisable(g);
    EXPECT_EQ(physicsDebugColour(g), 0x3fff9900u);
    // A locked body wins over a disabled geom.
    BodyLock(b);
    EXPECT_EQ(physicsDebugColour(g), 0x3f000000u);
}

TEST_F(DebugDrawTest, ATouchedBodyTurnsFromGreenToBlueWhenQuiet)
{
    dxBody* b = BodyCreate(world);
    dxGeom* g = keep(CreateSphere(nullptr, 1));
    GeomSetBody(g, b);
    BodyEnable(b);
    BodySetAutoDisableTimerToMax(b);
    EXPECT_EQ(physicsDebugColour(g), kPhysicsDebugBodyAwake);
    // Without gravity or velocity the body is quiet, and a single step is enough to change its
    // colour.
    WorldStepFast1(world, 0.02f, 10);
    EXPECT_EQ(physicsDebugColour(g), kPhysicsDebugBodyDrowsy);
}

TEST_F(DebugDrawTest, ABodyGetsAnAxisCrossAndAStaticGeomNone)
{
    dxGeom* fixed = keep(CreateSphere(nullptr, 1.5f));
    GeomSetPosition(fixed, 4, 5, 6);
    draw(fixed, kPhysicsDebugStaticEnabled);
    ASSERT_EQ(gRecorded.size(), 1u);
    EXPECT_EQ(gRecorded[0].prim.kind, ePhysicsDebugPrim_Sphere);
    EXPECT_EQ(gRecorded[0].prim.colour, 0x3f9900ccu);
    EXPECT_EQ(gRecorded[0].prim.radius, 1.5f);
    expectDrawnVector(gRecorded[0].prim.centre, 4, 5, 6);

    dxBody* b = turnedBody();
    dxGeom* g = keep(CreateSphere(nullptr, 1));
    GeomSetBody(g, b);
    draw(g);
    ASSERT_EQ(gRecorded.size(), 2u);
    // Refers into gRecorded, so it is valid only until the next draw() clears the vector.
    const SPhysicsDebugPrim& axis = gRecorded[0].prim;
    EXPECT_EQ(axis.kind, ePhysicsDebugPrim_Axis);
    EXPECT_EQ(axis.size, 0.5f);
    EXPECT_EQ(axis.colour, 0xffffffffu);
    expectDrawnVector(axis.centre, 1, 2, 3);
    // For this quarter turn R[1] is -1 and R[4] is 1, so a transposed matrix would fail both
    // checks.
    EXPECT_NEAR(axis.orientation.m[0][1], R[1], 1e-6f);
    EXPECT_NEAR(axis.orientation.m[1][0], R[4], 1e-6f);
    EXPECT_EQ(gRecorded[1].prim.kind, ePhysicsDebugPrim_Sphere);
    EXPECT_EQ(gRecorded[1].prim.colour, 0x12345678u);
}

TEST_F(DebugDrawTest, ABoxIsDrawnSolidAboutItsCentre)
{
    dxBody* b = turnedBody();
    dxGeom* g = keep(CreateBox(nullptr, 1, 2, 3));
    GeomSetBody(g, b);
    draw(g);
    ASSERT_EQ(gRecorded.size(), 2u);
    const SPhysicsDebugPrim& box = gRecorded[1].prim;
    EXPECT_EQ(box.kind, ePhysicsDebugPrim_BoxSolid3D);
    expectDrawnVector(box.centre, 1, 2, 3);
    // The corners are half the side lengths in the box's own frame: sides 1, 2, 3 give 0.5, 1, 1.5
    // each way. The turn is carried by the orientation alone.
    expectDrawnVector(box.boxMin, -0.5f, -1, -1.5f);
    expectDrawnVector(box.boxMax, 0.5f, 1, 1.5f);
    EXPECT_NEAR(box.orientation.m[0][1], R[1], 1e-6f);
}

TEST_F(DebugDrawTest, RoundShapesAreDrawnAlongTheirAxes)
{
    dxBody* b = turnedBody();
    // The quarter turn about z takes local z to z and local y to -x.
    dxGeom* capsule = keep(CreateCapsule(nullptr, 0.5f, 4));
    GeomSetBody(capsule, b);
    draw(capsule);
    // Axis cross, tube and one sphere for each end.
    ASSERT_EQ(gRecorded.size(), 4u);
    const SPhysicsDebugPrim& tube = gRecorded[1].prim;
    EXPECT_EQ(tube.kind, ePhysicsDebugPrim_Cylinder);
    EXPECT_EQ(tube.radius, 0.5f);
    // The tube runs along local z for the full length of 4, so its ends lie at 3 + 2 = 5 and 3 - 2
    // = 1; the spheres' radius comes on top of that length.
    expectDrawnVector(tube.end0, 1, 2, 5);
    expectDrawnVector(tube.end1, 1, 2, 1);
    EXPECT_EQ(gRecorded[2].prim.kind, ePhysicsDebugPrim_Sphere);
    expectDrawnVector(gRecorded[2].prim.centre, 1, 2, 5);
    expectDrawnVector(gRecorded[3].prim.centre, 1, 2, 1);
    EXPECT_EQ(gRecorded[3].prim.radius, 0.5f);

    dxGeom* cylinder = keep(CreateCylinder(nullptr, 0.75f, 2));
    GeomSetBody(cylinder, b);
    draw(cylinder);
    ASSERT_EQ(gRecorded.size(), 2u);
    EXPECT_EQ(gRecorded[1].prim.kind, ePhysicsDebugPrim_Cylinder);
    EXPECT_EQ(gRecorded[1].prim.radius, 0.75f);
    // A cylinder lies along local y, unlike the capsule. Half its length is 1 and local y points
    // to -x, so the first end is at 1 - 1 = 0 and the second at 1 + 1 = 2.
    expectDrawnVector(gRecorded[1].prim.end0, 0, 2, 3);
    expectDrawnVector(gRecorded[1].prim.end1, 2, 2, 3);
}

TEST_F(DebugDrawTest, AHullIsDrawnAsItsFacesWithACentreMark)
{
    const SConvexTestMesh mesh = convexTestBox(2, 2, 2);
    dxGeom* g = keep(mesh.create());
    GeomSetPosition(g, 10, 0, 0);
    draw(g);
    ASSERT_EQ(gRecorded.size(), 2u);
    const RecordedPrim& m = gRecorded[0];
    EXPECT_EQ(m.prim.kind, ePhysicsDebugPrim_SimpleMesh);
    EXPECT_EQ(m.prim.colour, 0x12345678u);
    expectDrawnVector(m.prim.centre, 10, 0, 0);
    EXPECT_EQ(m.vertices.size(), 8u);
    // Six quads: each face its count and four indices.
    ASSERT_EQ(m.prim.faceCount, 6);
    // 6 faces times (1 count + 4 indices) = 30, so face f starts at index 5 * f.
    ASSERT_EQ(m.faceIndices.size(), 30u);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(m.faceIndices[5 * f], 4);
        for (int k = 1; k < 5; ++k) EXPECT_LT(m.faceIndices[5 * f + k], 8);
    }
    EXPECT_EQ(gRecorded[1].prim.kind, ePhysicsDebugPrim_Sphere);
    EXPECT_NEAR(gRecorded[1].prim.radius, 0.1f, 1e-7f);
    expectDrawnVector(gRecorded[1].prim.centre, 10, 0, 0, 1e-4f);
}

TEST_F(DebugDrawTest, APlaneIsASquareOnItsFirstAxis)
{
    struct Case {
        float p[4];
        int axis;
        float value;
    };
    // The square sits where the plane cuts the axis, at the fourth parameter divided by the
    // normal's component: 2 / 1 = 2, 3 / 0.5 = 6 and 1 / -1 = -1.
    const Case cases[] = {{{0, 1, 0, 2}, 1, 2.0f}, {{0.5f, 0, 0, 3}, 0, 6.0f}, {{0, 0, -1, 1}, 2, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        dxGeom* plane = keep(createTestPlane(c.p[0], c.p[1], c.p[2], c.p[3]));
        draw(plane);
        ASSERT_EQ(gRecorded.size(), 1u);
        const RecordedPrim& m = gRecorded[0];
        EXPECT_EQ(m.prim.kind, ePhysicsDebugPrim_SimpleMesh);
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_EQ(m.faceIndices, (std::vector<int32_t>{4, 0, 1, 2, 3}));
        for (const CVector& v : m.vertices) {
            const float coords[3] = {v.x, v.y, v.z};
            EXPECT_NEAR(coords[c.axis], c.value, 1e-5f);
            // The modulo picks the other two axes; for axis 2 these are 0 and 1. The corners lie
            // 10 out on both.
            EXPECT_EQ(std::fabs(coords[(c.axis + 1) % 3]), 10.0f);
            EXPECT_EQ(std::fabs(coords[(c.axis + 2) % 3]), 10.0f);
        }
    }
    // A zero normal has no component to divide by, so no square is drawn.
    draw(keep(createTestPlane(0, 0, 0, 1)));
    EXPECT_TRUE(gRecorded.empty());
}

TEST_F(DebugDrawTest, AGivenPoseReplacesTheGeoms)
{
    dxGeom* g = keep(CreateBox(nullptr, 1, 1, 1));
    CVector pos(7, 8, 9);
    CMatrix rot;
    rot.genMatrix(CEulerAngles(0.0f, 1.0f, 0.0f));
    gRecorded.clear();
    addGeomToDisplayList(list(), g, 1, &pos, &rot);
    ASSERT_EQ(gRecorded.size(), 1u);
    expectDrawnVector(gRecorded[0].prim.centre, 7, 8, 9);
    EXPECT_TRUE(gRecorded[0].prim.orientation == rot);
    // Only both together replace it.
    gRecorded.clear();
    addGeomToDisplayList(list(), g, 1, &pos, nullptr);
    // A position without a rotation is ignored, and the geom itself still stands at the origin.
    expectDrawnVector(gRecorded[0].prim.centre, 0, 0, 0);
}

TEST_F(DebugDrawTest, TheManagerDrawsTheChosenSpace)
{
    TestListSpace mainSpace, otherSpace;
    // These geoms are not given to keep(), since a and b are destroyed below.
    dxGeom* a = CreateSphere(&mainSpace, 1);
    dxGeom* b = CreateBox(&mainSpace, 1, 1, 1);
    dxGeom* c = CreateCapsule(&otherSpace, 1, 1);
    GeomDisable(b);

    gPhysics->mainSpace = nullptr;
    // Without a main space nothing is drawn, even though the requested space holds a capsule.
    physicsAddDebug3DToDisplayList(list(), &otherSpace);
    EXPECT_TRUE(gRecorded.empty());

    gPhysics->mainSpace = &mainSpace;
    // A null space stands for the main space.
    physicsAddDebug3DToDisplayList(list(), nullptr);
    ASSERT_EQ(gRecorded.size(), 2u);
    // Each geom in its state's colour, in list order.
    for (const RecordedPrim& r : gRecorded) {
        const uint32_t expected = r.prim.kind == ePhysicsDebugPrim_Sphere ? kPhysicsDebugStaticEnabled
                                                                           : kPhysicsDebugGeomDisabled;
        EXPECT_EQ(r.prim.colour, expected);
    }

    gRecorded.clear();
    physicsAddDebug3DToDisplayList(list(), &otherSpace);
    // The capsule has no body, so there is no axis cross: a tube and two spheres.
    ASSERT_EQ(gRecorded.size(), 3u);
    EXPECT_EQ(gRecorded[0].prim.kind, ePhysicsDebugPrim_Cylinder);

    // An empty main space draws nothing, whatever space is asked for.
    GeomDestroy(a);
    GeomDestroy(b);
    gRecorded.clear();
    // otherSpace still holds its capsule here, so the empty result comes from the main space
    // alone.
    physicsAddDebug3DToDisplayList(list(), &otherSpace);
    EXPECT_TRUE(gRecorded.empty());
    (void)c;
}

TEST_F(DebugDrawTest, NothingIsDrawnWithoutARenderer)
{
    gPhysicsDebugDrawHooks = SPhysicsDebugDrawHooks{};
    dxGeom* g = keep(convexTestBox(1, 1, 1).create());
    // recordPrim is no longer installed, so what counts is that drawing a hull returns normally
    // with the default hooks.
    draw(g);
    EXPECT_TRUE(gRecorded.empty());
}
