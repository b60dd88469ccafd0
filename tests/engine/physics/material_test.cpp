// Contact joints by material: surfaces of the material rules, ground types,
// the tire, conveyor and character rules, waking, the jointed list, the
// contact joint block and contact persistence.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/ground_types.h"
#include "engine/physics/joint.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/physics.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Actors the seam hands out: test records behind the opaque actor pointer.
struct TestCharacter {
    // Added to the contact's offset from the body, this gives the height the character rule tests:
    // with the body at y 1, the contact at y 0.5 and cog y 0.9, it is 0.4.
    float cog[3];
    // Zero counts as standing still. The character test sets one component to 1 to make the same
    // contact count as walking.
    float movement[3];
};
struct TestConveyor {
    SConveyorState state;
};
TestCharacter gCharacter;
TestConveyor gConveyor;

// The actor is recognised by address alone. Any pointer but the one to gCharacter, null included,
// returns false and leaves both output arrays untouched.
bool getTestCharacter(CActor* actor, float cog[3], float movement[3])
{
    if ((void*)actor != &gCharacter)
        return false;
    memcpy(cog, gCharacter.cog, sizeof(gCharacter.cog));
    memcpy(movement, gCharacter.movement, sizeof(gCharacter.movement));
    return true;
}

// Works like the character hook: the state is copied out only for gConveyor's own address, so a
// test changes the belt by editing gConveyor before the next contact.
bool getTestConveyor(CActor* actor, SConveyorState* out)
{
    if ((void*)actor != &gConveyor)
        return false;
    *out = gConveyor.state;
    return true;
}

// The result is only an identity to compare. What it points at is a plain test record, so it must
// not be dereferenced as a CActor.
CActor* asTestActor(void* p) { return (CActor*)p; }

// A geom of the set class, standing in for the level geometry.
struct TestSetGeom : dxGeom {
    // The class id is set after the base constructor has run, and it is what marks this geom as
    // level geometry. It has neither a space nor a body.
    TestSetGeom() : dxGeom(nullptr, false) { classId = eGeomClass_Set; }
    void computeAABB() override {}
};

// Both contexts share one world and one joint group and differ only in their space, so that alone
// separates main-world behaviour from debris behaviour. The physics globals and actor hooks are
// replaced for a test and put back afterwards.
class MaterialTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        // The whole manager is saved by value before it is zeroed. Zeroing gives the wake list and
        // the jointed list a count of 0, which the tests on those lists start from.
        savedPhysics = *gPhysics;
        memset(gPhysics, 0, sizeof(*gPhysics));
        // This must come after the memset, which would wipe it. It makes the space in the main
        // context the one the manager knows as its main space.
        gPhysics->mainSpace = &mainSpace;
        main = {w, &mainSpace, group};
        debris = {w, &debrisSpace, group};
        savedHooks = gContactActorHooks;
        gContactActorHooks = {getTestCharacter, getTestConveyor};
        memset(&gCharacter, 0, sizeof(gCharacter));
        memset(&gConveyor, 0, sizeof(gConveyor));
        // The bodies sit one unit apart, so the usual contact at y 0.5 lies midway: 0.5 below b1
        // and 0.5 above b2.
        b1 = makeTestBody(w, 0, 1, 0);
        b2 = makeTestBody(w, 0, 0, 0);
        g1 = CreateBox(nullptr, 1, 1, 1);
        g2 = CreateBox(nullptr, 1, 1, 1);
        GeomSetBody(g1, b1);
        GeomSetBody(g2, b2);
    }
    void TearDown() override
    {
        // The geoms go while the bodies they are attached to still exist. The base class, which
        // supplies the world, is torn down last.
        GeomDestroy(g1);
        GeomDestroy(g2);
        gContactActorHooks = savedHooks;
        *gPhysics = savedPhysics;
        PhysicsWorldTest::TearDown();
    }

    // One contact at (0, 0.5, 0) with the given normal and ground type.
    static Contact contactWith(float nx, float ny, float nz, int surface = 0, float depth = 0.05f)
    {
        // Everything not set here is zero, including the surface and friction direction, so
        // nonzero values in the resulting joint come from the material rules or from what a test
        // adds itself.
        Contact c;
        memset(&c, 0, sizeof(c));
        c.geom.pos[1] = 0.5f;
        c.geom.normal[0] = nx;
        c.geom.normal[1] = ny;
        c.geom.normal[2] = nz;
        c.geom.depth = depth;
        c.geom.surface = surface;
        return c;
    }

    // Processes one contact between a and b and returns its joint (null when
    // none was made).
    dxJointContact* process(dxGeom* a, dxGeom* b, Contact c, SPhysicsContext* ctx = nullptr)
    {
        // The contact was taken by value, so anything written to it during processing stays in
        // this copy and a test can pass the same contact again.
        int n = CPhysics::processContacts(ctx ? ctx : &main, a, b, &c, 1);
        if (n == 0)
            return nullptr;
        // A locked body carries no contact list entry, so the joint is then looked up through the
        // other geom's body. At least one of the two geoms must therefore have an unlocked body.
        dxBody* first = a->body && !(a->body->flags & eBodyFlag_Locked) ? a->body : b->body;
        return contactGroupJoints(first->contacts->group);
    }

    // Ends a step the way the stepper does: the contacts become the previous
    // contacts and the group's other arena is used next.
    void endStep()
    {
        // Moving the list to prevContacts is what lets the next contact inherit impulses. Emptying
        // contacts makes sure the next lookup in process finds the new block and not the old one.
        for (dxBody* b = w->firstBody; b; b = b->next) {
            b->prevContacts = b->contacts;
            b->contacts = nullptr;
        }
        w->contactJointCount = 0;
        JointGroupClear(group);
    }

    CPhysics savedPhysics;
    SContactActorHooks savedHooks;
    TestListSpace mainSpace, debrisSpace;
    SPhysicsContext main, debris;
    dxBody* b1 = nullptr;
    dxBody* b2 = nullptr;
    dxGeom* g1 = nullptr;
    dxGeom* g2 = nullptr;
};

// The materials go on g1 and g2 in that order; the other fields are the surface expected on the
// resulting joint.
struct SMaterialCase {
    int m1, m2;
    int mode;
    float mu, bounce, softERP, softCFM;
};

TEST_F(MaterialTest, MaterialPairsGetTheirRulesSurface)
{
    // Where two rules could claim a pair, the row shows which one wins. Material 2 against 0 gives
    // mu 1e+30, but 2 against 4 gives 0.2, so the rule for 4 comes first. Stone appears on either
    // side to show that the order of the geoms does not matter to it.
    const SMaterialCase cases[] = {
        {0, 0, 0x3014, 0.82f, 0.1f, 0.5f, 1e-05f},
        {2, 4, 0x3014, 0.2f, 0.1f, 0.5f, 1e-05f},    // slick is tested before sticky
        {2, 0, 0x14, 1e+30f, 0.1f, 0.5f, 1e-05f},
        {14, 0, 0x3010, 0.82f, 0.1f, 0.5f, 1e-05f},  // stone: no bounce
        {0, 15, 0x3010, 0.82f, 0.1f, 0.5f, 1e-05f},
        {16, 16, 0x3014, 0.82f, 0.1f, 0.5f, 1e-05f},
        {1, 0, 0x301C, 0.82f, 0.1f, 0.5f, 1e-05f},
        {9, 0, 0x3018, 0.1f, 0.1f, 1.0f, 0.0f},
        {10, 10, 0x18, 0.05f, 0.1f, 0.1f, 1e-05f},
        {0, 10, 0x18, 1e+30f, 0.1f, 0.1f, 1e-05f},
        {3, 0, 0x3014, 0.82f, 0.1f, 0.5f, 1e-05f},   // collide bits not exactly 1
        {8, 0, 0x3014, 0.82f, 0.1f, 0.5f, 1e-05f},   // glass has no rule, default wins
        {13, 4, 0x3018, 0.05f, 0.1f, 0.1f, 0.01f},   // 13 is tested before slick
    };
    for (const SMaterialCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.m1 << " vs " << k.m2);
        GeomSetMaterial(g1, k.m1);
        GeomSetMaterial(g2, k.m2);
        dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
        ASSERT_NE(j, nullptr);
        const SContactSurface& s = j->contact.surface;
        EXPECT_EQ(s.mode, k.mode);
        EXPECT_FLOAT_EQ(s.mu, k.mu);
        EXPECT_FLOAT_EQ(s.bounce, k.bounce);
        EXPECT_FLOAT_EQ(s.softERP, k.softERP);
        EXPECT_FLOAT_EQ(s.softCFM, k.softCFM);
        EXPECT_FLOAT_EQ(s.bounceVelocity, 0.1f);
        // Without this the contact lists would still hold this row's block when the next row looks
        // up its joint.
        endStep();
    }
}

// In the table above material 3 falls through to the default surface. Here the other geom's
// collide bits are exactly 1, and the same material gives mode 0x14 with mu 1e+30.
TEST_F(MaterialTest, MaterialThreeWithSetOnlyBitsHoldsFast)
{
    GeomSetMaterial(g1, 3);
    GeomSetCollideBits(g2, 1);
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(j->contact.surface.mode, 0x14);
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 1e+30f);
}

// Glass against a default geom gets the default surface, but against a conveyor no rule accepts
// the pair. g2 has no conveyor actor either, so the expected text also shows which of the two
// fatal messages is reached.
TEST_F(MaterialTest, UnknownMaterialIsFatal)
{
    GeomSetMaterial(g1, eGeomMaterial_Glass);
    GeomSetMaterial(g2, eGeomMaterial_Conveyor);
    // A death test runs its statement in a child process, so the abort does not end this test run.
    EXPECT_DEATH(process(g1, g2, contactWith(0, 1, 0)), "CPhysics::nearCallback - Unknown material");
}

// The upward part of the normal is dropped and the rest made unit length: (0.6, 0.8, 0) becomes
// (0.6, 0, 0) and then (1, 0, 0). A normal straight up has no horizontal part to keep and stays as
// it is. Ground type 31 shows that other ground leaves the slope alone.
TEST_F(MaterialTest, NoClimbGroundPushesOnlyHorizontally)
{
    dxJointContact* j = process(g1, g2, contactWith(0.6f, 0.8f, 0, kGroundTypeNoClimb));
    expectVec(j->contact.geom.normal, 1, 0, 0);
    endStep();
    j = process(g1, g2, contactWith(0, 1, 0, kGroundTypeNoClimb));
    expectVec(j->contact.geom.normal, 0, 1, 0);
    endStep();
    j = process(g1, g2, contactWith(0.6f, 0.8f, 0, 31));
    expectVec(j->contact.geom.normal, 0.6f, 0.8f, 0);
}

TEST_F(MaterialTest, SlideMaterialFlattensShallowNormalsSeenFromItsGeom)
{
    GeomSetMaterial(g2, 13);
    // Seen from the material-13 geom (second) the normal is turned round.
    dxJointContact* j = process(g1, g2, contactWith(0.8f, -0.6f, 0));
    // From g2 the normal reads (-0.8, 0.6, 0), which is flattened to (-1, 0, 0) and turned back to
    // (1, 0, 0) for the joint. The second contact reads (-0.8, -0.6, 0) from g2, pointing down,
    // and is left unchanged.
    expectVec(j->contact.geom.normal, 1, 0, 0);
    endStep();
    j = process(g1, g2, contactWith(0.8f, 0.6f, 0));
    expectVec(j->contact.geom.normal, 0.8f, 0.6f, 0);
}

// v is the velocity given to the tire's body. slip1 belongs to the rolling direction and slip2 to
// the direction across it.
struct STireCase {
    float v[3];
    float slip1, slip2;
};

// Small speeds give no slip: 0.9 sideways with 4.9 rolling yields zero for both. The row with -9
// on both axes shows that the sign is ignored and that the slips come out at 2 and 3 instead of
// growing in step with the speed.
TEST_F(MaterialTest, TireSlipGrowsWithSidewaysAndRollingSpeed)
{
    GeomSetMaterial(g1, eGeomMaterial_Tire);
    // Axis (1, 0, 0) on ground normal (0, 1, 0): rolling direction (0, 0, 1).
    const STireCase cases[] = {
        {{1.5f, 0, 0}, 0.0f, 1.5f},  {{0, 0, 5.2f}, 0.4f, 0.0f}, {{0.9f, 0, 4.9f}, 0.0f, 0.0f},
        {{-9, 0, -9}, 2.0f, 3.0f},
    };
    for (const STireCase& k : cases) {
        BodySetLinearVel(b1, k.v[0], k.v[1], k.v[2]);
        dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
        const SContactSurface& s = j->contact.surface;
        EXPECT_EQ(s.mode, 0x3193);
        EXPECT_NEAR(s.slip1, k.slip1, 1e-5f);
        EXPECT_NEAR(s.slip2, k.slip2, 1e-5f);
        EXPECT_FLOAT_EQ(s.mu, 2.5f);
        EXPECT_FLOAT_EQ(s.mu2, 2.5f);
        // The first friction direction has to be the rolling direction, because slip1 acts along
        // it. If it pointed along the axle, the two slips would change places.
        expectVec(j->contact.frictionDir1, 0, 0, 1);
        endStep();
    }
}

// The sideways normal makes this a wall contact. The belt is fully running at speed 4, so a
// motion1 of 0 shows that the tire rule's result is not passed on to the conveyor rule.
TEST_F(MaterialTest, TireOnWallGetsLowFrictionAndNoConveyorOrSetAdjustment)
{
    GeomSetMaterial(g1, eGeomMaterial_Tire);
    GeomSetMaterial(g2, eGeomMaterial_Conveyor);
    GeomSetActor(g2, asTestActor(&gConveyor));
    gConveyor.state.enabled = true;
    gConveyor.state.currentDirection = 1;
    gConveyor.state.movementSpeed = 4.0f;
    dxJointContact* j = process(g1, g2, contactWith(1, 0, 0));
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 0.05f);
    EXPECT_EQ(j->contact.surface.mode, 0x3014);
    EXPECT_FLOAT_EQ(j->contact.surface.motion1, 0.0f);
}

TEST_F(MaterialTest, TireWithoutTireBodyFallsBack)
{
    GeomSetMaterial(g1, eGeomMaterial_Tire);
    // A locked body counts as no body, so there is no wheel to take an axis or speed from. process
    // then finds the joint through b2.
    BodyLock(b1);
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(j->contact.surface.mode, 0x3011);
}

// Directions 1 and 2 drive opposite ways along one belt axis, and 3 and 4 along another. Direction
// 0 means the belt stands still, so the default surface stays and no friction direction is set.
TEST_F(MaterialTest, ConveyorDirectionsDriveTheSurface)
{
    GeomSetMaterial(g2, eGeomMaterial_Conveyor);
    GeomSetActor(g2, asTestActor(&gConveyor));
    // Belt frame: rows of a rotation whose columns are distinct.
    const float o[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    memcpy(gConveyor.state.orientation, o, sizeof(o));
    gConveyor.state.enabled = true;
    gConveyor.state.movementSpeed = 3.0f;
    const float expected[5][3] = {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int dir = 0; dir <= 4; dir++) {
        SCOPED_TRACE(dir);
        gConveyor.state.currentDirection = dir;
        // The timer is set again on each pass because a running belt raises it to 1.0. Starting
        // from 0.25 makes it visible that direction 0 leaves it alone.
        b1->autoDisableTimer = 0.25f;
        dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
        const SContactSurface& s = j->contact.surface;
        if (dir == 0) {
            EXPECT_EQ(s.mode, 0x3014);
            EXPECT_FLOAT_EQ(s.motion1, 0.0f);
            EXPECT_FLOAT_EQ(b1->autoDisableTimer, 0.25f);
        } else {
            EXPECT_EQ(s.mode, 0x3076);
            EXPECT_FLOAT_EQ(s.motion1, 3.0f);
            EXPECT_FLOAT_EQ(b1->autoDisableTimer, 1.0f);
        }
        expectVec(j->contact.frictionDir1, expected[dir][0], expected[dir][1], expected[dir][2]);
        endStep();
    }
    // The direction is valid and the speed is still 3, so the enabled flag alone has to stop the
    // surface motion.
    gConveyor.state.currentDirection = 1;
    gConveyor.state.enabled = false;
    EXPECT_FLOAT_EQ(process(g1, g2, contactWith(0, 1, 0))->contact.surface.motion1, 0.0f);
}

// The material is set but no actor is attached to the geom, so there is no belt state to read.
// That ends the program with a message; it does not fall back to a default surface.
TEST_F(MaterialTest, ConveyorWithoutConveyorActorIsFatal)
{
    GeomSetMaterial(g2, eGeomMaterial_Conveyor);
    EXPECT_DEATH(process(g1, g2, contactWith(0, 1, 0)), "nearCallback - Material is conveyor but actor isn't");
}

// Height is judged first: above the 0.3 limit the contact is nearly frictionless and has no
// bounce. At the feet, standing still gives full grip and walking gives mu 0.05.
TEST_F(MaterialTest, CharacterFeetGripAndBodyHighUpSlides)
{
    GeomSetMaterial(g1, eGeomMaterial_Character);
    GeomSetActor(g1, asTestActor(&gCharacter));
    gCharacter.cog[1] = 0.9f;
    // The contact at y 0.5 is 0.5 below the body at y 1: h.y = 0.4 > 0.3.
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 0.001f);
    EXPECT_EQ(j->contact.surface.mode, 0x3010);
    EXPECT_FLOAT_EQ(j->contact.surface.bounce, 0.0f);
    endStep();

    gCharacter.cog[1] = 0.5f;  // h.y = 0: at the feet, standing still
    j = process(g1, g2, contactWith(0, 1, 0, 0, 0.05f));
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 0.82f);
    // Standing contacts lose 0.01 of depth, so 0.05 becomes 0.04. The next contact, 0.004 deep,
    // would go negative and stops at 0. Walking contacts keep their full depth, as the last check
    // shows.
    EXPECT_NEAR(j->contact.geom.depth, 0.04f, 1e-6f);
    endStep();
    j = process(g1, g2, contactWith(0, 1, 0, 0, 0.004f));
    EXPECT_FLOAT_EQ(j->contact.geom.depth, 0.0f);
    endStep();

    gCharacter.movement[2] = 1.0f;  // walking
    j = process(g1, g2, contactWith(0, 1, 0, 0, 0.05f));
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 0.05f);
    EXPECT_FLOAT_EQ(j->contact.geom.depth, 0.05f);
}

TEST_F(MaterialTest, CharacterWithoutCharacterActorIsFatal)
{
    GeomSetMaterial(g2, eGeomMaterial_Character);
    EXPECT_DEATH(process(g1, g2, contactWith(0, 1, 0)), "nearCallback - Bad actor cast to character");
}

// The same contact is processed twice and only b2's rotation changes in between. A quarter turn
// about x lays its y axis flat, and the surface goes from mu 0.05 to 1e+30.
TEST_F(MaterialTest, UprightRuleFollowsTheBodysYAxis)
{
    GeomSetMaterial(g2, 7);
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(j->contact.surface.mode, 0x3004);
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 0.05f);
    endStep();
    float R[12];
    testRotation(R, 1, 0, 0, 1.5707964f);
    BodySetRotation(b2, R);
    j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(j->contact.surface.mode, 0x14);
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 1e+30f);
}

// The caller's own surface and friction direction reach the joint unchanged. Mode 0x2 and mu 7
// appear in no other rule tested here, so they can only come from the contact passed in.
TEST_F(MaterialTest, RawMaterialCopiesTheWholeContact)
{
    GeomSetMaterial(g1, 11);
    Contact c = contactWith(0, 1, 0);
    c.surface.mode = 0x2;
    c.surface.mu = 7.0f;
    c.frictionDir1[0] = 1.0f;
    dxJointContact* j = process(g1, g2, c);
    EXPECT_EQ(j->contact.surface.mode, 0x2);
    EXPECT_FLOAT_EQ(j->contact.surface.mu, 7.0f);
    EXPECT_FLOAT_EQ(j->contact.frictionDir1[0], 1.0f);
}

// A body with position history gets softCFM 0 against the set geom; without it the usual 1e-05
// stays. The flag is on the moving body and not on the set.
TEST_F(MaterialTest, SetGeomSoftensContactsOfBodiesWithPositionHistory)
{
    TestSetGeom set;
    b1->positionHistory = 1;
    dxJointContact* j = process(g1, &set, contactWith(0, 1, 0));
    EXPECT_EQ(j->contact.surface.mode, 0x3014);
    EXPECT_FLOAT_EQ(j->contact.surface.softCFM, 0.0f);
    endStep();
    b1->positionHistory = 0;
    j = process(g1, &set, contactWith(0, 1, 0));
    EXPECT_FLOAT_EQ(j->contact.surface.softCFM, 1e-05f);
}

// Bodies linked by a joint are skipped before anything is allocated: the result is 0, no list
// entry appears and the world's joint count does not move.
TEST_F(MaterialTest, JoinedBodiesMakeNoContacts)
{
    dxJoint* ball = JointCreateBall(w, nullptr);
    JointAttach(ball, b1, b2);
    Contact c = contactWith(0, 1, 0);
    EXPECT_EQ(CPhysics::processContacts(&main, g1, g2, &c, 1), 0);
    EXPECT_EQ(b1->contacts, nullptr);
    EXPECT_EQ(w->contactJointCount, 0);
    // The ball joint was created without a group, so ending a step would not free it and it has to
    // be destroyed by hand.
    JointDestroy(ball);
}

// In the main world a sleeping body stays asleep and its geom is only noted for later. In the
// debris world the same contact wakes it at once. A contact with a geom that has no body still
// makes a joint but neither queues nor wakes the sleeper.
TEST_F(MaterialTest, SleepersAreQueuedInTheMainWorldAndWokenInTheDebrisWorld)
{
    BodyDisable(b2);
    process(g1, g2, contactWith(0, 1, 0));
    ASSERT_EQ(gPhysics->wakeList.count, 1);
    EXPECT_EQ(gPhysics->wakeList.entries[0], g2);
    EXPECT_FALSE(BodyIsEnabled(b2));
    process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(gPhysics->wakeList.count, 1);  // the last entry is not repeated

    process(g1, g2, contactWith(0, 1, 0), &debris);
    EXPECT_TRUE(BodyIsEnabled(b2));

    // Against static geometry nothing is woken here.
    gPhysics->wakeList.count = 0;
    BodyDisable(b1);
    dxGeom* wall = CreateBox(nullptr, 1, 1, 1);
    Contact c = contactWith(0, 1, 0);
    EXPECT_EQ(CPhysics::processContacts(&main, g1, wall, &c, 1), 1);
    EXPECT_EQ(gPhysics->wakeList.count, 0);
    EXPECT_FALSE(BodyIsEnabled(b1));
    GeomDestroy(wall);
}

TEST_F(MaterialTest, JointedBodiesLastGeomIsListedOnce)
{
    // The ball joint ties b1 to a third body and not to b2. Otherwise b1 and b2 would count as
    // joined and make no contacts at all.
    dxBody* other = makeTestBody(w, 5, 5, 5);
    dxJoint* ball = JointCreateBall(w, nullptr);
    JointAttach(ball, b1, other);
    for (int i = 0; i < 3; i++)
        process(g1, g2, contactWith(0, 1, 0));
    ASSERT_EQ(gPhysics->jointedList.count, 1);
    EXPECT_EQ(gPhysics->jointedList.entries[0], g1);

    // A full list drops new entries.
    gPhysics->jointedList.count = kPhysicsGeomListSize;
    // The last entry is cleared so that it cannot match g1. Only the check for a full list can
    // then keep the count from growing past the array.
    gPhysics->jointedList.entries[kPhysicsGeomListSize - 1] = nullptr;
    process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(gPhysics->jointedList.count, kPhysicsGeomListSize);
    JointDestroy(ball);
}

// Both bodies get the flag when the one on top is much heavier. Turning the normal round puts the
// light body on top, and the same masses then leave the flag clear.
TEST_F(MaterialTest, HeavyBodyOnLightBodyBoostsIterations)
{
    Mass heavy;
    MassSetSphereTotal(&heavy, 20.0f, 0.5f);
    BodySetMass(b1, &heavy);
    process(g1, g2, contactWith(0, 1, 0));
    EXPECT_TRUE(b1->flags & eBodyFlag_IterationBoost);
    EXPECT_TRUE(b2->flags & eBodyFlag_IterationBoost);

    // Ending a step does not clear these flags, so they are cleared by hand. Otherwise the second
    // check would see the first contact's result.
    b1->flags &= ~eBodyFlag_IterationBoost;
    b2->flags &= ~eBodyFlag_IterationBoost;
    endStep();
    process(g1, g2, contactWith(0, -1, 0));  // the light body is on top
    EXPECT_FALSE(b1->flags & eBodyFlag_IterationBoost);
}

// One call makes one block shared by both bodies, with its joints in a row behind it. The world
// counts joints and not blocks, so three contacts add 3.
TEST_F(MaterialTest, ContactBlockLinksBothBodiesAndCountsJoints)
{
    Contact c[3] = {contactWith(0, 1, 0), contactWith(0, 1, 0), contactWith(0, 1, 0)};
    EXPECT_EQ(CPhysics::processContacts(&main, g1, g2, c, 3), 3);
    EXPECT_EQ(w->contactJointCount, 3);
    ASSERT_NE(b1->contacts, nullptr);
    ASSERT_NE(b2->contacts, nullptr);
    dxJointContactGroup* grp = b1->contacts->group;
    EXPECT_EQ(grp, b2->contacts->group);
    EXPECT_EQ(grp->geom1, g1);
    EXPECT_EQ(grp->geom2, g2);
    EXPECT_EQ(grp->count, 3);
    dxJointContact* j = contactGroupJoints(grp);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(j[i].vtable, &__contact_vtable);
        EXPECT_EQ(j[i].world, w);
        EXPECT_EQ(j[i].flags, (uint32_t)eJointFlag_InGroup);
        EXPECT_EQ(j[i].body1(), b1);
        EXPECT_EQ(j[i].body2(), b2);
    }
}

// A joint needs a real body in its first slot. With b1 locked, b2 moves there, the second slot
// stays null, and the reversed flag records the swap for code that uses the normal's direction.
TEST_F(MaterialTest, ContactWithoutFirstBodyIsReversed)
{
    BodyLock(b1);
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    EXPECT_EQ(j->body1(), b2);
    EXPECT_EQ(j->body2(), nullptr);
    EXPECT_EQ(j->flags, (uint32_t)(eJointFlag_InGroup | eJointFlag_Reversed));
    EXPECT_EQ(b1->contacts, nullptr);
}

// A new contact takes over impulses from the previous step only if it lies near an old one: a
// shift of 0.1 keeps them, while the further 0.3 to x 0.4 starts from zero.
TEST_F(MaterialTest, RepeatedContactInheritsImpulsesButTireContactsDoNot)
{
    dxJointContact* j = process(g1, g2, contactWith(0, 1, 0));
    for (int i = 0; i < 6; i++)
        j->lastImpulses[i] = (float)(i + 1);
    endStep();

    Contact near = contactWith(0, 1, 0);
    near.geom.pos[0] = 0.1f;
    j = process(g1, g2, near);
    EXPECT_FLOAT_EQ(j->lastImpulses[0], 1.0f);
    EXPECT_FLOAT_EQ(j->lastImpulses[5], 6.0f);
    // The local points are the contact position minus each body's position: (0.1, 0.5, 0) less (0,
    // 1, 0) gives (0.1, -0.5, 0). Neither body is rotated.
    expectVec(j->contact.local1, 0.1f, -0.5f, 0);
    expectVec(j->contact.local2, 0.1f, 0.5f, 0);
    endStep();

    Contact far = contactWith(0, 1, 0);
    far.geom.pos[0] = 0.4f;
    j = process(g1, g2, far);
    EXPECT_FLOAT_EQ(j->lastImpulses[0], 0.0f);
    // A nonzero impulse is planted here so that the tire check means something. The tire contact
    // is at the very same point, so only the material can explain its zero.
    j->lastImpulses[0] = 9.0f;
    endStep();

    GeomSetMaterial(g2, eGeomMaterial_Tire);
    j = process(g1, g2, far);
    EXPECT_FLOAT_EQ(j->lastImpulses[0], 0.0f);
}

// Types outside the table, below or above it, get the code and colour of type 0 and are never used
// as an index: 34, -1 and 1000 all give "df".
TEST(GroundTypes, CodesAndColours)
{
    struct {
        int type;
        const char* code;
        uint32_t color;
    } cases[] = {
        {0, "df", 0xFFFF00FF},  {2, "co", 0xFF808080},  {6, "wa", 0xFF0000C8},  {11, "bl", 0xFFFF0000},
        {16, "fl", 0xFFB4988F}, {17, "sn", 0xFFC8C8C8}, {18, "ra", 0xFF646464}, {26, "ws", 0xFF0000C8},
        {29, "cb", 0xFF825748}, {30, "wb", 0xFF808000}, {31, "sd", 0xFFC0C000}, {32, "nc", 0xFFFF8200},
        {33, "nt", 0xFF64809E}, {34, "df", 0xFFFF00FF}, {-1, "df", 0xFFFF00FF}, {1000, "df", 0xFFFF00FF},
    };
    for (const auto& k : cases) {
        EXPECT_STREQ(getGroundTypeCode(k.type), k.code) << k.type;
        EXPECT_EQ(getGroundTypeDebugColor(k.type), k.color) << k.type;
    }
    // Every code is two letters and codes are distinct.
    for (int i = 0; i < kGroundTypeCount; i++) {
        EXPECT_EQ(strlen(getGroundTypeCode(i)), 2u);
        // Comparing only with lower types covers each pair once. The loop stays inside the valid
        // range, because the fallback repeats "df" beyond it.
        for (int k = 0; k < i; k++)
            EXPECT_STRNE(getGroundTypeCode(i), getGroundTypeCode(k));
    }
}

} // namespace
