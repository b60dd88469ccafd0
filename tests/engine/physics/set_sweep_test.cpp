// The broad phase with the level set: opposing normals, composite bodies
// collided leading geom first, the gathered pass over the level tree (bodies
// come to rest on the floor, fast small ones do not pass through it) and
// the island walk.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/set_sweep.h"
#include "engine/physics/sweep_objects.h"
#include "tests/engine/physics/set_test_fixture.h"
#include "tests/engine/physics/sweep_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A result from a triangle whose stored face normal is (0, 0.8, 0.6).
SCollisionResult resultOn(const SCollisionTri* source, const SCollisionTri& tri, const CVector& normal)
{
    SCollisionResult r;
    r.hitTriangle = source;
    r.setTriangleCopy(&tri);
    r.normal = normal;
    return r;
}

SCollisionTri slopedTri(float x)
{
    SCollisionTri t = {};
    t.setVertex(0, CVector(x, 0, 0));
    t.setVertex(1, CVector(x, 0, 1));
    t.setVertex(2, CVector(x + 1, 0, 1));
    t.setNormal(CVector(0, 0.8f, 0.6f));
    return t;
}

TEST(SetOpposingNormals, OpposingNormalsFromOneSourceTakeFaceNormals)
{
    const SCollisionTri a = slopedTri(0), b = slopedTri(5);
    const CVector up(0, 1, 0), down(0, -0.9999999f, 0), face(0, 0.8f, 0.6f);
    const CVector nearlyDown(0, -0.99f, 0.14106736f);
    struct Case {
        const char* name;
        std::vector<SCollisionResult> in;
        std::vector<CVector> out;
    } cases[] = {
        {"one source, (0, 1, 0) and (0, -0.9999999, 0)", {resultOn(&a, a, up), resultOn(&a, a, down)}, {face, face}},
        {"not opposed enough", {resultOn(&a, a, up), resultOn(&a, a, nearlyDown)}, {up, nearlyDown}},
        {"first result without a source", {resultOn(nullptr, a, up), resultOn(&a, a, down)}, {up, down}},
        {"the same triangle follows, another is opposed",
         {resultOn(&a, a, up), resultOn(&a, a, up), resultOn(&b, b, down), resultOn(&b, b, CVector(1, 0, 0))},
         {face, face, face, CVector(1, 0, 0)}},
        {"a single result", {resultOn(&a, a, up)}, {up}},
    };
    for (Case& c : cases) {
        opposingNormals(c.in.data(), (int)c.in.size());
        for (size_t i = 0; i < c.out.size(); i++) {
            EXPECT_FLOAT_EQ(c.in[i].normal.x, c.out[i].x) << c.name << " result " << i;
            EXPECT_FLOAT_EQ(c.in[i].normal.y, c.out[i].y) << c.name << " result " << i;
            EXPECT_FLOAT_EQ(c.in[i].normal.z, c.out[i].z) << c.name << " result " << i;
        }
    }
}

std::vector<GeomPair>* gSetCalls = nullptr;

void recordSetCall(void*, dxGeom* g1, dxGeom* g2) { gSetCalls->push_back(GeomPair(g1, g2)); }

class SetSweepTest : public SetGeomTest {
protected:
    void SetUp() override
    {
        SetGeomTest::SetUp();
        gSetCalls = &calls;
        savedCallback = sweepCallback;
        sweepCallback = recordSetCall;
        ctx = {gPhysics->mainWorld, gPhysics->mainSpace, gPhysics->mainContactGroup};
    }
    void TearDown() override
    {
        sweepCallback = savedCallback;
        gSetCalls = nullptr;
        SetGeomTest::TearDown();
    }

    // A body of two boxes of side 0.1 at x -0.5 and +0.5 from its centre,
    // moving fast along +x.
    dxBody* addDumbbell(float y)
    {
        dxGeom* left = addShape(eGeomClass_Box, 0, y, 0);
        dxBody* b = left->body;
        dxGeom* right = CreateBox(gPhysics->mainSpace, 1, 1, 1);
        GeomSetBody(right, b);
        const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (dxGeom* g : {left, right}) {
            GeomBoxSetLengths(g, 0.1f, 0.1f, 0.1f);
            const float offset[3] = {g == left ? -0.5f : 0.5f, 0, 0};
            GeomCreateTransform(g, offset, R);
            g->prevPosition[0] -= 0.2f;  // it moved along +x in the last step
            g->flags |= kGeomFlagsMovedMask;
        }
        BodySetLinearVel(b, 10, 0, 0);
        b->positionHistory = 1;
        return b;
    }

    std::vector<GeomPair> calls;
    NearCallback savedCallback = nullptr;
    SPhysicsContext ctx;
};

TEST_F(SetSweepTest, ACompositeBodyMeetsTheSetLeadingGeomFirst)
{
    dxBody* b = addDumbbell(3.0f);
    dxGeom* single = addShape(eGeomClass_Box, 5, 3, 0);
    single->flags |= kGeomFlagsMovedMask;
    single->body->positionHistory = 1;
    tunnelCompositeBodies();
    ASSERT_EQ(calls.size(), 2u) << "only the composite body's geoms";
    EXPECT_GT(calls[0].first->position[0], calls[1].first->position[0]) << "the geom further along +x first";
    EXPECT_EQ(calls[0].second, set);
    for (dxGeom* g = b->firstGeom; g; g = g->bodyNext)
        EXPECT_TRUE(g->flags & eGeomFlag_CollidedWithSet);
    EXPECT_FALSE(single->flags & eGeomFlag_CollidedWithSet);
    EXPECT_EQ(resultsLock, 0);

    // Resting where it rested, with contacts and no input: left alone.
    calls.clear();
    SContactListElement rested = {nullptr, nullptr};
    b->prevContacts = &rested;
    tunnelCompositeBodies();
    EXPECT_TRUE(calls.empty());
    b->prevContacts = nullptr;
}

TEST_F(SetSweepTest, TheGatheredPassSkipsGeomsAlreadyCollidedWithTheSet)
{
    addDumbbell(3.0f);
    dxGeom* single = addShape(eGeomClass_Box, 5, 3, 0);
    single->flags |= kGeomFlagsMovedMask;
    SpaceCollide(gPhysics->mainSpace, &ctx, recordSetCall);
    // The composite's two geoms once each; the slow single box went through
    // the gathered lists (no callback: it is far above the floor).
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].first, calls[1].first);
    for (const GeomPair& p : calls)
        EXPECT_NE(p.first, single);
}

TEST_F(SetSweepTest, AGatheredPassThatRestartsSkipsGeomsItAlreadyDropped)
{
    // One triangle per leaf in cells of 0.1: each resting box is near more
    // leaves than the first buffer keeps free after it, so the pass starts
    // over after the second geom, with the first (near nothing) dropped.
    buildLevel(setTestFloor(60, 0.1f), 1);
    dxGeom* far = addShape(eGeomClass_Box, 0, 10, 0);
    dxGeom* a = addShape(eGeomClass_Box, -1.5f, 0.45f, 0);
    dxGeom* b = addShape(eGeomClass_Box, 1.5f, 0.45f, 0);
    dxGeom* fast = CreateSphere(gPhysics->mainSpace, 0.05f);
    GeomSetBody(fast, BodyCreate(gPhysics->mainWorld));
    moveBody(fast, CVector(0, 2, 0), CVector(0, 1, 0));
    dxGeom* gathered[] = {far, a, fast, b};
    for (int i = 0; i < 4; i++)
        gSweepObjects->setCollideGeoms[i] = gathered[i];
    sweepData = ctx;

    EXPECT_EQ(gSweepObjects->collideGeomSet(4), 1);
    EXPECT_EQ(gSweepObjects->setCollideGeoms[0], nullptr);
    EXPECT_EQ(gSweepObjects->setCollideGeoms[1], a);
    EXPECT_EQ(gSweepObjects->setCollideGeoms[3], b);
    ASSERT_EQ(calls.size(), 1u) << "only the small fast geom goes through its collider";
    EXPECT_EQ(calls[0], GeomPair(fast, set));
    EXPECT_NE(a->body->contacts, nullptr);
    EXPECT_NE(b->body->contacts, nullptr);
    EXPECT_EQ(far->body->contacts, nullptr);
    EXPECT_EQ(gSweepObjects->setTriListList, nullptr);
    EXPECT_EQ(gSweepObjects->collideGeomSet(0), 1);
}

class SetSweepRestTest : public SetGeomTest {
protected:
    // Frames of the manager's process.
    void run(int frames)
    {
        for (int i = 0; i < frames; i++)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    }
};

TEST_F(SetSweepRestTest, ABoxDroppedOnTheFloorComesToRestOnIt)
{
    dxGeom* box = addShape(eGeomClass_Box, 0.3f, 2.0f, -0.2f);
    run(75);
    EXPECT_NEAR(box->body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(box->body->position[0], 0.3f, 0.05f);
}

TEST_F(SetSweepRestTest, ASmallFastSphereDoesNotPassThroughTheFloor)
{
    dxGeom* ball = CreateSphere(gPhysics->mainSpace, 0.05f);
    dxGeom* shape = addShape(eGeomClass_Sphere, 0, 3, 0);
    GeomSetBody(ball, shape->body);
    GeomDestroy(shape);
    BodySetLinearVel(ball->body, 0, -150, 0);  // 3 units per sub-step
    // The first sub-step ends just below the floor; the second one's
    // collision puts the ball back 0.025 + 0.02 above it and stops its fall.
    run(1);
    EXPECT_NEAR(ball->body->prevPosition[1], 0.045f, 1e-4f);
    EXPECT_GT(ball->body->position[1], 0.0f);
    EXPECT_GT(ball->body->linearVel[1], 0.0f);
}

TEST_F(SetSweepRestTest, TheSharedNodeBufferGrowsForGeomsNearManyLeaves)
{
    // One triangle per leaf in cells of 0.1: each box is near 400 leaves,
    // more than the first buffer keeps free after one geom.
    buildLevel(setTestFloor(60, 0.1f), 1);
    dxGeom* a = addShape(eGeomClass_Box, -1.5f, 0.6f, 0);
    dxGeom* b = addShape(eGeomClass_Box, 1.5f, 0.6f, 0);
    run(40);
    EXPECT_NEAR(a->body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(b->body->position[1], 0.5f, 0.05f);
    EXPECT_EQ(gSweepObjects->setTriListList, nullptr);
    EXPECT_EQ(gSweepObjects->setGeomTriList, nullptr);
}

class SetIslandTest : public SetSweepTest {
protected:
    // Three boxes in a row, each touching the next, asleep, in the sweep.
    void makeRow()
    {
        for (int i = 0; i < 3; i++) {
            row[i] = addShape(eGeomClass_Box, 10.0f + 0.95f * i, 5, 0);
            BodyDisable(row[i]->body);
        }
        gPhysics->mainSpace->cleanGeoms();
    }
    bool awake(int i) const { return !(row[i]->body->flags & eBodyFlag_Disabled); }

    dxGeom* row[3];
};

TEST_F(SetIslandTest, AnIslandWalkWakesWhatIsConnectedAndStopsAtALockedBody)
{
    for (bool locked : {false, true}) {
        makeRow();
        if (locked)
            BodyLock(row[1]->body);
        gSweepObjects->activateIslandRecursive(row[0]->sweepId, false);
        EXPECT_TRUE(awake(0));
        EXPECT_EQ(awake(1), !locked);
        EXPECT_EQ(awake(2), !locked) << "reached only through the middle body";
        EXPECT_TRUE(calls.empty()) << "no set collisions asked";
        for (dxGeom* g : row) {
            dxBody* b = g->body;
            GeomDestroy(g);
            BodyDestroy(b);
        }
    }
}

TEST_F(SetIslandTest, ASecondWalkUnderTheSameStampWakesNothingNew)
{
    makeRow();
    gSweepObjects->activateIslandRecursive(row[0]->sweepId, false);
    BodyDisable(row[2]->body);
    gSweepObjects->activateIslandRecursive(row[0]->sweepId, false);
    EXPECT_FALSE(awake(2));
    gPhysics->mainSpace->cleanGeoms();  // a new stamp
    gSweepObjects->activateIslandRecursive(row[0]->sweepId, false);
    EXPECT_TRUE(awake(2));
    gSweepObjects->activateIslandRecursive(-1, false);
}

TEST_F(SetIslandTest, WokenGeomsMeetTheSetWhenAsked)
{
    dxGeom* low = addShape(eGeomClass_Box, 0, 0.45f, 0);
    BodyDisable(low->body);
    dxGeom* high = addShape(eGeomClass_Box, 0, 1.4f, 0);
    BodyDisable(high->body);
    gPhysics->mainSpace->cleanGeoms();
    gSweepObjects->activateIslandRecursive(high->sweepId, true);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], GeomPair(high, set));
    EXPECT_EQ(calls[1], GeomPair(low, set));
    EXPECT_TRUE(BodyIsEnabled(low->body));
}

} // namespace
