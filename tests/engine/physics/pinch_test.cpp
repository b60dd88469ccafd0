// Pinch resolution: two jointed bodies gripping a third object from
// opposite sides, and the mass search through jointed structures.
#include "engine/physics/pinch.h"

#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"
#include "tests/engine/physics/physics_test_util.h"

#include <cmath>

namespace {

dxJoint* joinBall(dxWorld* w, dxBody* a, dxBody* b)
{
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, b);
    return j;
}

} // namespace

// Two bodies b1 at (-1, 0, 0) and b2 at (1, 0, 0) joined by a ball joint,
// with a third geom X between them at x = 0.
class PinchTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        gPhysics->clearContactLists();
    }
    void TearDown() override
    {
        for (dxGeom* g : geoms)
            GeomDestroy(g);
        gPhysics->clearContactLists();
        PhysicsWorldTest::TearDown();
    }

    dxGeom* geomOn(dxBody* b)
    {
        dxGeom* g = CreateSphere(nullptr, 0.6f);
        geoms.push_back(g);
        if (b)
            GeomSetBody(g, b);
        return g;
    }

    // The grip: b1, b2 and X (on a body of mass xMass, or static when
    // xMass is 0) at xy.
    void build(float m1, float m2, float xMass, float xHeight = 0.3f)
    {
        b1 = makeTestBody(w, -1.0f, 0.0f, 0.0f, m1);
        b2 = makeTestBody(w, 1.0f, 0.0f, 0.0f, m2);
        joinBall(w, b1, b2);
        g1 = geomOn(b1);
        g2 = geomOn(b2);
        bx = xMass > 0.0f ? makeTestBody(w, 0.0f, xHeight, 0.0f, xMass) : nullptr;
        gx = geomOn(bx);
        if (!bx)
            GeomSetPosition(gx, 0.0f, xHeight, 0.0f);
    }

    // A group of two contacts between geoms a and b (each with its body)
    // with the normal given and depths 0.1 and 0.2.
    dxJointContactGroup* grip(dxGeom* a, dxGeom* b, float nx, float ny, float nz)
    {
        dxJointContactGroup* g =
            CPhysics::createContactJointLocal(a->body, b->body, a, b, w, group, &__contact_vtable, 2, true);
        dxJointContact* joints = contactGroupJoints(g);
        for (int i = 0; i < 2; i++) {
            joints[i].contact.geom.normal[0] = nx;
            joints[i].contact.geom.normal[1] = ny;
            joints[i].contact.geom.normal[2] = nz;
            joints[i].contact.geom.depth = 0.1f * (i + 1);
        }
        CPhysics::dJointAttachContactLocal(joints, a->body, b->body, 2);
        return g;
    }

    void listJointed(dxGeom* g)
    {
        SPhysicsGeomList& l = gPhysics->jointedList;
        l.entries[l.count++] = g;
    }

    void expectNormals(dxJointContactGroup* g, float x, float y, float z)
    {
        float len = std::sqrt(x * x + y * y + z * z);
        for (int i = 0; i < g->count; i++) {
            const float* n = contactGroupJoints(g)[i].contact.geom.normal;
            EXPECT_NEAR(n[0], x / len, 1e-5f);
            EXPECT_NEAR(n[1], y / len, 1e-5f);
            EXPECT_NEAR(n[2], z / len, 1e-5f);
        }
    }

    void run() { checkJointedBodyCollisions(nullptr); }

    // Ends one case: the contacts go, so that the next case starts clean.
    void endCase()
    {
        for (dxBody* b = w->firstBody; b; b = b->next)
            b->contacts = nullptr;
        gPhysics->clearContactLists();
        JointGroupClear(group);
    }

    std::vector<dxGeom*> geoms;
    dxBody* b1 = nullptr;
    dxBody* b2 = nullptr;
    dxBody* bx = nullptr;
    dxGeom* g1 = nullptr;
    dxGeom* g2 = nullptr;
    dxGeom* gx = nullptr;
};

TEST_F(PinchTest, LightObjectIsSqueezedOutAwayFromTheLine)
{
    build(1.0f, 1.0f, 0.1f);
    // Normals from X towards each gripping body.
    dxJointContactGroup* G1 = grip(g1, gx, -1.0f, 0.0f, 0.0f);
    dxJointContactGroup* G2 = grip(g2, gx, 1.0f, 0.0f, 0.0f);
    listJointed(g1);
    run();
    // X lies above the line; both sides push it upwards (X, the second
    // geom, is pushed against the normal).
    expectNormals(G1, -1.0f, -0.1f, 0.0f);
    expectNormals(G2, 1.0f, -0.1f, 0.0f);
    EXPECT_EQ(b1->position[0], -1.0f);
    EXPECT_EQ(b2->position[0], 1.0f);
}

TEST_F(PinchTest, LightObjectInDifferentSlotsTiltsTheSameWay)
{
    build(1.0f, 1.0f, 0.1f, -0.3f);
    dxJointContactGroup* G1 = grip(g1, gx, -1.0f, 0.0f, 0.0f);
    // X is the first geom here: the normal points from b2 towards X.
    dxJointContactGroup* G2 = grip(gx, g2, -1.0f, 0.0f, 0.0f);
    listJointed(g1);
    run();
    // X lies below the line: pushed downwards from both sides.
    expectNormals(G1, -1.0f, 0.1f, 0.0f);
    expectNormals(G2, -1.0f, -0.1f, 0.0f);
}

TEST_F(PinchTest, HeavyObjectMakesTheLighterSideJumpPastIt)
{
    struct SCase {
        float m1, m2, xMass;
        float x1, x2;  // positions after the pass
    } cases[] = {
        // b1 is lighter: it moves along G2's normal by 2 + 0.2.
        {1.0f, 2.0f, 100.0f, 1.2f, 1.0f},
        // b2 is lighter (or equal): it moves along G1's normal.
        {3.0f, 2.0f, 100.0f, -1.0f, -1.2f},
        {2.0f, 2.0f, 100.0f, -1.0f, -1.2f},
        // A static object counts as heavy.
        {1.0f, 2.0f, 0.0f, 1.2f, 1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m1 << " " << c.m2 << " " << c.xMass);
        build(c.m1, c.m2, c.xMass, 0.0f);
        grip(g1, gx, -1.0f, 0.0f, 0.0f);
        grip(g2, gx, 1.0f, 0.0f, 0.0f);
        listJointed(g1);
        run();
        EXPECT_NEAR(b1->position[0], c.x1, 1e-5f);
        EXPECT_NEAR(b2->position[0], c.x2, 1e-5f);
        // Previous positions and velocities stay.
        EXPECT_EQ(b1->prevPosition[0], -1.0f);
        EXPECT_EQ(b2->prevPosition[0], 1.0f);
        EXPECT_EQ(b1->linearVel[0], 0.0f);
        endCase();
    }
}

TEST_F(PinchTest, NothingHappensWhenTheGripDoesNotQualify)
{
    enum ECase { eBothHeld, eCycle, eNotFacing, eSameDirectionDifferentSlots, eTwoGeoms, eNotListed, eEmptyGroup };
    for (ECase c : {eBothHeld, eCycle, eNotFacing, eSameDirectionDifferentSlots, eTwoGeoms, eNotListed, eEmptyGroup}) {
        SCOPED_TRACE(c);
        build(1.0f, 2.0f, 100.0f, 0.0f);
        dxJointContactGroup* G1 = grip(g1, gx, -1.0f, 0.0f, 0.0f);
        dxJointContactGroup* G2;
        if (c == eSameDirectionDifferentSlots)
            G2 = grip(gx, g2, 1.0f, 0.0f, 0.0f);  // both say X is pushed the same way
        else
            G2 = grip(g2, gx, 1.0f, 0.0f, 0.0f);
        if (c == eBothHeld) {
            joinBall(w, b1, nullptr);
            joinBall(w, b2, nullptr);
        }
        if (c == eCycle) {
            dxBody* b3 = makeTestBody(w, 0.0f, 2.0f, 0.0f, 1.0f);
            joinBall(w, b1, b3);
            joinBall(w, b3, b2);
        }
        if (c == eNotFacing)
            BodySetPosition(b2, -1.0f, 3.0f, 0.0f);
        if (c == eTwoGeoms)
            geomOn(b2);
        if (c == eEmptyGroup)
            G2->count = 0;
        if (c != eNotListed)
            listJointed(g1);
        const float before2 = b2->position[0];
        run();
        EXPECT_EQ(b1->position[0], -1.0f);
        EXPECT_EQ(b2->position[0], before2);
        expectNormals(G1, -1.0f, 0.0f, 0.0f);
        endCase();
    }
}

TEST_F(PinchTest, OneSideHeldToTheWorldMovesTheOther)
{
    build(1.0f, 2.0f, 100.0f, 0.0f);
    joinBall(w, b1, nullptr);
    grip(g1, gx, -1.0f, 0.0f, 0.0f);
    grip(g2, gx, 1.0f, 0.0f, 0.0f);
    listJointed(g1);
    run();
    EXPECT_EQ(b1->position[0], -1.0f);
    EXPECT_NEAR(b2->position[0], -1.2f, 1e-5f);
}

TEST_F(PinchTest, ThePassCountsWhatItExaminesAndBreaks)
{
    struct SCase {
        const char* name;
        float xMass;
        bool facing;
        SPinchStats expected;  // entries, facing pairs, tilted, pushed
    } const cases[] = {
        {"light object tilted", 0.1f, true, {1, 1, 1, 0}},
        {"heavy object pushed past", 100.0f, true, {1, 1, 0, 1}},
        {"bodies not facing", 100.0f, false, {1, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        build(1.0f, 2.0f, c.xMass, 0.0f);
        grip(g1, gx, -1.0f, 0.0f, 0.0f);
        grip(g2, gx, 1.0f, 0.0f, 0.0f);
        if (!c.facing)
            BodySetPosition(b2, -1.0f, 3.0f, 0.0f);
        listJointed(g1);
        resetPinchStats();
        run();
        EXPECT_EQ(gPinchStats.entries, c.expected.entries);
        EXPECT_EQ(gPinchStats.facingPairs, c.expected.facingPairs);
        EXPECT_EQ(gPinchStats.tilted, c.expected.tilted);
        EXPECT_EQ(gPinchStats.pushed, c.expected.pushed);
        endCase();
    }
}

TEST_F(PinchTest, MassSearchFollowsWeightBearingJoints)
{
    dxBody* a = makeTestBody(w, 0, 0, 0, 1.0f);
    dxBody* b = makeTestBody(w, 1, 0, 0, 2.0f);
    dxBody* c = makeTestBody(w, 2, 0, 0, 4.0f);
    dxBody* d = makeTestBody(w, 3, 0, 0, 8.0f);
    joinBall(w, a, b);
    joinBall(w, b, c);
    EXPECT_EQ(findJointedMassRecursive(200, a, a, b), 1.0f);
    EXPECT_EQ(findJointedMassRecursive(200, b, b, a), 6.0f);
    EXPECT_EQ(findJointedMassRecursive(200, a, a, nullptr), 7.0f);
    // Out of depth.
    EXPECT_EQ(findJointedMassRecursive(0, b, b, a), -1.0f);
    EXPECT_EQ(findJointedMassRecursive(1, b, b, a), -1.0f);
    EXPECT_EQ(findJointedMassRecursive(2, b, b, a), 6.0f);

    // Motors carry no weight.
    dxJoint* am = JointCreateAMotor(w, nullptr);
    JointAttach(am, c, d);
    dxJoint* lm = JointCreateLMotor(w, nullptr);
    JointAttach(lm, c, nullptr);
    EXPECT_EQ(findJointedMassRecursive(200, b, b, a), 6.0f);

    // Held to the static world.
    joinBall(w, d, nullptr);
    joinBall(w, c, d);
    EXPECT_EQ(findJointedMassRecursive(200, b, b, a), kPinchImmovableMass);

    // Back to the start through a cycle.
    dxBody* e = makeTestBody(w, 0, 1, 0, 1.0f);
    dxBody* f = makeTestBody(w, 0, 2, 0, 1.0f);
    dxBody* h = makeTestBody(w, 0, 3, 0, 1.0f);
    joinBall(w, e, f);
    joinBall(w, f, h);
    joinBall(w, h, e);
    EXPECT_EQ(findJointedMassRecursive(200, e, e, nullptr), -1.0f);
    EXPECT_EQ(findJointedMassRecursive(200, e, e, h), -1.0f);
}
