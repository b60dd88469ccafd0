// The physics manager's life and services: worlds and spaces, the level
// set, unit conversions, the empty-world check and the effective mass.
#include "tests/engine/physics/physics_manager_fixture.h"

#include <cmath>

#include "engine/collide/collision_result.h"
#include "engine/math/vector.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/physics_chunk_space.h"
#include "engine/physics/sweep_space.h"
#include "tests/engine/physics/geom_test_util.h"

namespace {

// Holds the plane that makeSet created last, so that a test can compare it with odeSetID.
dxGeom* gMadeSet = nullptr;
// Starts as a non-null dummy: the later check for null then proves that the hook ran and was given
// no space. With a null start the check would pass even if makeSet were never called.
dxSpace* gSetSpaceAsked = (dxSpace*)1;
// Stands in for the level set creator. Both bit fields get 0x10 on purpose, so the 1 and
// 0xFFFFFFFF found after initSet can only come from initSet writing over them.
dxGeom* makeSet(dxSpace* space)
{
    gSetSpaceAsked = space;
    gMadeSet = createTestPlane(0.0f, 1.0f, 0.0f, 0.0f);
    gMadeSet->categoryBits = 0x10;
    gMadeSet->collideBits = 0x10;
    return gMadeSet;
}

} // namespace

TEST_F(PhysicsManagerTest, InitMakesBothWorldsWithTheirSettings)
{
    CPhysics* p = gPhysics;
    ASSERT_NE(p->mainWorld, nullptr);
    ASSERT_NE(p->debrisWorld, nullptr);
    EXPECT_NE(dynamic_cast<dxSweepSpace*>(p->mainSpace), nullptr);
    EXPECT_NE(dynamic_cast<dxChunkSpace*>(p->debrisSpace), nullptr);
    // The debris space is a dxChunkSpace by type, yet its classId is the general eGeomClass_Space.
    EXPECT_EQ(p->debrisSpace->classId, eGeomClass_Space);
    // Init leaves both contact groups null. They appear later, through process for the main one or
    // initSet for both.
    EXPECT_EQ(p->mainContactGroup, nullptr);
    EXPECT_EQ(p->debrisContactGroup, nullptr);
    for (dxWorld* w : {p->mainWorld, p->debrisWorld}) {
        EXPECT_FLOAT_EQ(w->cfm, 9.99999975e-06f);
        EXPECT_EQ(w->gravity[0], 0.0f);
        EXPECT_EQ(w->gravity[1], -32.0f);
        EXPECT_EQ(w->gravity[2], 0.0f);
    }
    EXPECT_EQ(p->mainWorld->erp, 0.5f);
    EXPECT_EQ(p->debrisWorld->erp, 0.75f);
    EXPECT_EQ(kMaxFrameRate, 25.0f);
    EXPECT_EQ(p->getImpulseScalar(), 50.0f);
    EXPECT_EQ(p->getImpulseScalar2(), 25.0f);
    // Resting bodies keep their level contacts through the broad phase.
    EXPECT_EQ(gSweepSetCollisionHooks.addSetContactsToNonMovingBodies, &CPhysics::addSetContactsToNonMovingBodies);
}

TEST_F(PhysicsManagerTest, SecondInitIsFatal)
{
    // The death check runs its statement in a child process, so the worlds of this process are
    // untouched by the fatal report.
    EXPECT_DEATH(gPhysics->init(), "CPhysics::init - World already created");
}

TEST_F(PhysicsManagerTest, KillClearsEverythingAndAllowsANewInit)
{
    loadLevelSet();
    gPhysics->kill();
    CPhysics* p = gPhysics;
    EXPECT_EQ(p->mainWorld, nullptr);
    EXPECT_EQ(p->mainSpace, nullptr);
    EXPECT_EQ(p->mainContactGroup, nullptr);
    EXPECT_EQ(p->debrisWorld, nullptr);
    EXPECT_EQ(p->debrisSpace, nullptr);
    EXPECT_EQ(p->debrisContactGroup, nullptr);
    gPhysics->kill();  // nothing left to destroy
    // This works only because kill set the world pointers back to null; init on an existing world
    // is fatal.
    gPhysics->init();
    EXPECT_NE(p->mainWorld, nullptr);
}

TEST_F(PhysicsManagerTest, ProcessMakesTheMainContactGroupWhenMissing)
{
    // A step of 0.04 is 1/25, one frame at kMaxFrameRate. The main group is made on demand here,
    // while the debris group stays null.
    gPhysics->process(0.04f, 2);
    EXPECT_NE(gPhysics->mainContactGroup, nullptr);
    EXPECT_EQ(gPhysics->debrisContactGroup, nullptr);
}

TEST_F(PhysicsManagerTest, InitSetMakesTheSetGeomAndBothGroups)
{
    gPhysicsLevelSetHooks.createSet = makeSet;
    gPhysics->initSet();
    ASSERT_EQ(odeSetID, gMadeSet);
    EXPECT_EQ(gSetSpaceAsked, nullptr);
    // Masking keeps just these three flags, so the result is 0 only when all of them are off;
    // other flags may have any value.
    EXPECT_EQ(odeSetID->flags & (eGeomFlag_Dirty | eGeomFlag_BoxBad | eGeomFlag_Moved), 0u);
    EXPECT_EQ(odeSetID->categoryBits, 1u);
    EXPECT_EQ(odeSetID->collideBits, 0xFFFFFFFFu);
    dxJointGroup* main = gPhysics->mainContactGroup;
    dxJointGroup* debris = gPhysics->debrisContactGroup;
    EXPECT_NE(main, nullptr);
    EXPECT_NE(debris, nullptr);

    // A second call keeps what exists.
    dxGeom* first = odeSetID;
    // If initSet made another geom, makeSet would return a new plane and odeSetID would no longer
    // equal first.
    gPhysics->initSet();
    EXPECT_EQ(odeSetID, first);
    EXPECT_EQ(gPhysics->mainContactGroup, main);
    EXPECT_EQ(gPhysics->debrisContactGroup, debris);

    gPhysics->killSet();
    EXPECT_EQ(odeSetID, nullptr);
    EXPECT_EQ(gPhysics->mainContactGroup, nullptr);
    EXPECT_EQ(gPhysics->debrisContactGroup, nullptr);
}

TEST_F(PhysicsManagerTest, KillSetLeavesNoBodyPointingIntoTheDroppedGroups)
{
    loadLevelSet();
    // A unit box centred at y = 0.45 reaches down to -0.05, deep enough to get contacts in the
    // first frame. The prevContacts check below confirms that they exist before the groups are
    // dropped.
    dxGeom* g = addMainBox(0.0f, 0.45f, 0.0f, 1.0f);
    gPhysics->process(0.04f, 2);
    ASSERT_NE(g->body->prevContacts, nullptr);
    gPhysics->killSet();
    // The nodes of a body's contact lists lie in the memory of the contact group. Once the group
    // is gone, both list heads must be null, or the next frame would follow pointers into released
    // memory.
    EXPECT_EQ(g->body->prevContacts, nullptr);
    EXPECT_EQ(g->body->contacts, nullptr);
    // The next frame runs on a new group without the level.
    gPhysics->process(0.04f, 2);
    // With no contacts left to hold it, the box falls under gravity and must end below its
    // starting height.
    EXPECT_LT(g->body->position[1], 0.45f);
}

TEST_F(PhysicsManagerTest, PoundConversions)
{
    // The mass is pounds divided by 1000, held between 0.0005 and 10. So 20 gives 0.02, 0.1 would
    // give 0.0001 and is raised to 0.0005, and 20000 would give 20 and is lowered to 10. NaN ends
    // at the lower limit.
    struct SCase {
        float lbs;
        float mass;
    } cases[] = {{0.1f, 0.0005f}, {0.5f, 0.0005f}, {20.0f, 0.02f}, {10000.0f, 10.0f}, {20000.0f, 10.0f},
                 {-3.0f, 0.0005f}, {std::nanf(""), 0.0005f}, {-INFINITY, 0.0005f}, {INFINITY, 10.0f}};
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(CPhysics::convertLbsToMass(c.lbs), c.mass) << c.lbs;
    EXPECT_FLOAT_EQ(CPhysics::convertMassToLbs(10.0f), 10000.0f);
    EXPECT_FLOAT_EQ(CPhysics::convertMassToLbs(20.0f), 20000.0f);  // no clamp back
}

TEST_F(PhysicsManagerTest, SetGravityChangesTheMainWorldOnly)
{
    gPhysics->setGravity(CVector(1.0f, -2.0f, 3.0f));
    EXPECT_EQ(gPhysics->mainWorld->gravity[0], 1.0f);
    EXPECT_EQ(gPhysics->mainWorld->gravity[1], -2.0f);
    EXPECT_EQ(gPhysics->mainWorld->gravity[2], 3.0f);
    EXPECT_EQ(gPhysics->debrisWorld->gravity[1], -32.0f);
}

TEST_F(PhysicsManagerTest, EmptyWorldCheckPassesWithOnlyTheSetGeomLeft)
{
    loadLevelSet();
    // The set geom may sit in a space without counting as content.
    SpaceAdd(gPhysics->mainSpace, odeSetID);
    gPhysics->makeSureWorldIsEmpty();
    SpaceRemove(gPhysics->mainSpace, odeSetID);
    // Two null arguments must be accepted. The result is not looked at, so this only shows that
    // the call returns.
    isWorldEmpty(nullptr, nullptr);
}

TEST_F(PhysicsManagerTest, EmptyWorldCheckStopsOnLeftovers)
{
    const char* msg = "CPhysics::makeSureWorldIsEmpty - World is NOT empty";
    // Each leftover is created inside the death statement and so exists only in the child process.
    // The parent's worlds stay empty, and every case tests a single leftover: a body, a joint, a
    // static box and a debris sphere.
    EXPECT_DEATH(
        {
            BodyCreate(gPhysics->mainWorld);
            gPhysics->makeSureWorldIsEmpty();
        },
        msg);
    EXPECT_DEATH(
        {
            JointCreateBall(gPhysics->debrisWorld, nullptr);
            gPhysics->makeSureWorldIsEmpty();
        },
        msg);
    EXPECT_DEATH(
        {
            addStaticBox(0.0f, 0.0f, 0.0f, 1.0f);
            gPhysics->makeSureWorldIsEmpty();
        },
        msg);
    EXPECT_DEATH(
        {
            CreateSphere(gPhysics->debrisSpace, 1.0f);
            gPhysics->makeSureWorldIsEmpty();
        },
        msg);
}

TEST_F(PhysicsManagerTest, InverseEffectiveMassAtAContact)
{
    dxGeom* g = addMainBox(1.0f, 2.0f, 3.0f, 1.0f, 6.0f);
    dxBody* b = g->body;
    SCollisionResult r;
    // In the last row the offset (0.5, 0, 0) crossed with the normal (0, 1, 0) is (0, 0, 0.5);
    // squared and divided by inertia 1 it adds 0.25. Two rows leave this formula: a normal of
    // length 1.01 gives a fixed 1, and a point 1000000 away gives 1/6, where the formula would add
    // about 1e12.
    struct SCase {
        CVector point;
        CVector normal;
        float expected;
    } cases[] = {
        // Through the centre: the plain inverse mass.
        {CVector(1.0f, 3.0f, 3.0f), CVector(0.0f, 1.0f, 0.0f), 1.0f / 6.0f},
        // A zero normal, a normal off unit length, a point absurdly far.
        {CVector(1.5f, 2.0f, 3.0f), CVector(0.0f, 0.0f, 0.0f), 1.0f / 6.0f},
        {CVector(1.5f, 2.0f, 3.0f), CVector(0.0f, 1.01f, 0.0f), 1.0f},
        {CVector(1.0f, 2.0f, 1000003.0f), CVector(0.0f, 1.0f, 0.0f), 1.0f / 6.0f},
        // A unit cube of mass 6 has inertia 1 about each axis: at an offset
        // of 0.5 across the normal the inverse mass grows by 0.25.
        {CVector(1.5f, 2.0f, 3.0f), CVector(0.0f, 1.0f, 0.0f), 1.0f / 6.0f + 0.25f},
    };
    for (const SCase& c : cases) {
        r.point = c.point;
        r.normal = c.normal;
        EXPECT_NEAR(computeInvEffectiveMass(b, r), c.expected, 1e-5f);
    }
}

TEST_F(PhysicsManagerTest, ChunkSpaceCollideTwoIsFatal)
{
    // Null arguments are enough, since the call must stop with its message before it has any use
    // for them.
    EXPECT_DEATH(gPhysics->debrisSpace->collide2(nullptr, nullptr, nullptr), "dxChunkSpace::collide2 - Not necessary");
}
