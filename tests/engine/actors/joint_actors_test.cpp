// Joint actors: hinges with stops, ratchets, gearing and the level-geometry
// switch; universal joints that break only under a set load; fixed welds;
// answers before the joint attaches.
#include "engine/actors/joint_actors.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/physics/geom.h"
#include "engine/physics/joint_desc.h"
#include "engine/physics/joint_types.h"
#include "engine/platform/ptrword.h"
#include "tests/engine/actors/physics_object_fixture.h"

namespace physobj_test {
namespace {

// Each test builds joint actors over blocks from the physics fixture, runs them frame by frame and
// compares the actor's own fields with what the physics joint reports. The order is fixed: joint()
// creates and lists the actor, the test sets its fields, setUp() turns them into a working setup,
// and the first frames() call attaches the bodies. The joints list owns the actors and drives
// their processing, so an actor deleted early has to leave it first. Angles are degrees on the
// actor and radians in the physics joint.
class JointActorTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        // Saved before the base SetUp runs, because that puts the fixture's game object in
        // gGameBase.
        savedGame = gGameBase;
        PhysicsObjectTest::SetUp();
    }
    void TearDown() override
    {
        for (CActor* j : joints)
            delete static_cast<CJointActorBase*>(asActorBase(j));
        joints.clear();
        PhysicsObjectTest::TearDown();
        // The fixture's game object stood in for the program's.
        gGameBase = savedGame;
    }
    CGameBase* savedGame = nullptr;
    // Lists the actor at once, so TearDown frees it even if its setup fails later. A null object
    // leaves its handle as constructed, which joins that side to the world. The actor's position
    // is the joint's anchor.
    template <class T> T& joint(CActor* first, CActor* second, const CVector& at)
    {
        T* j = static_cast<T*>(T::CreateFunc());
        joints.push_back(j);
        if (first)
            j->hObject1 = CEntityHandle<CActor>(first);
        if (second)
            j->hObject2 = CEntityHandle<CActor>(second);
        j->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        return *j;
    }
    // A failed ASSERT returns from this helper only, not from the calling test. The actor is then
    // not marked enabled here.
    template <class T> void setUp(T& j)
    {
        ASSERT_TRUE(j.setup(error, warnings)) << static_cast<const char*>(error);
        asActorBase(&j)->createStatus = kCreateStatusEnabled;
    }
    // Physics frames, each followed by the joints' processing.
    void frames(int n)
    {
        // Within a pass the joints run before the physics step, so a joint that attaches in a pass
        // already constrains that same step. An actor disabled by breakJoint is skipped from then
        // on.
        for (int i = 0; i < n; ++i) {
            for (CActor* j : joints)
                if (asActorBase(j)->isEnabled())
                    asActorBase(j)->process(kPhysicsFrameTime);
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        }
    }
    CPhysicsObject* block(const CVector& at)
    {
        loadFile("Block", blockFile());
        return place("Block", at);
    }
    std::vector<CActor*> joints;
};

TEST_F(JointActorTest, NothingIsAnsweredBeforeTheFirstProcessAttachesTheHinge)
{
    CPhysicsObject* b = block(CVector(0, 10, 2));
    CHingeActor& h = joint<CHingeActor>(b, nullptr, CVector(0, 10, 0));
    // Set without useRotationalLimits, so setup has to replace it with the full turn.
    h.minRot = -5.0f;
    setUp(h);
    // Without rotational limits the hinge turns all the way round.
    EXPECT_EQ(h.minRot, -180.0f);
    EXPECT_EQ(h.maxRot, 180.0f);
    EXPECT_FALSE(h.isOfType("!CActor"));
    EXPECT_EQ(h.getAngle(), 0.0f);
    EXPECT_EQ(h.getAngleRate(), 0.0f);
    EXPECT_FALSE(h.atMinimumRotation());
    EXPECT_FALSE(h.atMaximumRotation());
    // The joint can already be queried after setup, but it holds no body until the first process.
    EXPECT_EQ(JointGetBody(h.joint, 0), nullptr);
    frames(1);
    EXPECT_EQ(JointGetBody(h.joint, 0), b->getODEBody(nullptr));
    // The stops reach the joint in radians: -180 degrees becomes -3.14159.
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_LoStop), -3.14159f, 1e-4f);
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_HiStop), 3.14159f, 1e-4f);
    // The block hangs two feet off the axis: it swings down.
    frames(10);
    EXPECT_GT(std::fabs(h.getAngle()), 5.0f);
    EXPECT_LT(b->pos.y, 10.0f);
}

TEST_F(JointActorTest, ARatchetOneHingeKeepsItsNewAngleAsItsLowStop)
{
    CPhysicsObject* b = block(CVector(0, 8, 0));
    // The block stands two feet below the axis, at rest.
    CHingeActor& h = joint<CHingeActor>(b, nullptr, CVector(0, 10, 0));
    h.ratchet = 1;
    setUp(h);
    frames(1);
    dxBody* body = b->getODEBody(nullptr);
    // Pushed forwards (the angle grows) ...
    float most = -1000.0f;
    for (int i = 0; i < 8; ++i) {
        // The velocity is set again before every frame, so gravity and the joint can't use up the
        // push.
        BodySetLinearVel(body, 0, 0, 5.0f);
        frames(1);
        most = std::max(most, h.getAngle());
    }
    if (most < 1.0f) {
        // This hinge measures the other way round: push it so its angle grows.
        for (int i = 0; i < 8; ++i) {
            BodySetLinearVel(body, 0, 0, -5.0f);
            frames(1);
            most = std::max(most, h.getAngle());
        }
    }
    // The swing must be clearly larger than the tolerances below, or holding the stop would prove
    // nothing.
    ASSERT_GT(most, 10.0f);
    // minRot follows the swing in degrees and the joint's stop must match it in radians: 30
    // degrees would be about 0.5236.
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_LoStop), h.minRot * 0.017453292f, 1e-3f);
    // ... then let go: the swing carries on a little, the stop following,
    // and gravity pulls it back onto the stop, which holds.
    float stop = h.minRot;
    for (int i = 0; i < 50; ++i) {
        frames(1);
        // Checked after every frame, since a stop that slipped back and recovered would go
        // unnoticed at the end.
        EXPECT_GE(h.minRot, stop);
        stop = h.minRot;
    }
    // The stop may trail the highest angle seen by up to one degree.
    EXPECT_GE(h.minRot, most - 1.0f);
    // The block may sink up to two degrees past the stop while resting on it.
    EXPECT_GT(h.getAngle(), h.minRot - 2.0f);
    EXPECT_TRUE(h.atMinimumRotation());
}

TEST_F(JointActorTest, ScriptStopsAndFrictionReachTheJoint)
{
    CPhysicsObject* b = block(CVector(0, 8, 0));
    CHingeActor& h = joint<CHingeActor>(b, nullptr, CVector(0, 10, 0));
    h.useRotationalLimits = true;
    h.useDryFriction = true;
    setUp(h);
    // With limits switched on, setup keeps the class's default of -90 instead of widening it to a
    // full turn.
    EXPECT_EQ(h.minRot, -90.0f);
    frames(1);
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_LoStop), -1.5707963f, 1e-4f);
    EXPECT_EQ(JointGetHingeParam(h.joint, eJointParam_MaxForce), 100.0f);
    // Once the hinge is attached, the setters have to reach the live joint with no further frame:
    // -10 degrees is -0.17453 and 20 degrees is 0.34907.
    h.setMinimumRotation(-10.0f);
    h.setMaximumRotation(20.0f);
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_LoStop), -0.17453292f, 1e-5f);
    EXPECT_NEAR(JointGetHingeParam(h.joint, eJointParam_HiStop), 0.34906584f, 1e-5f);
    h.setJointFriction(7.5f);
    EXPECT_EQ(JointGetHingeParam(h.joint, eJointParam_MaxForce), 7.5f);
    // Dry friction is a motor told to hold zero speed, with the friction value as the most force
    // it may use.
    EXPECT_EQ(JointGetHingeParam(h.joint, eJointParam_Velocity), 0.0f);
    // Resting straight below the axis, it is at neither stop.
    EXPECT_FALSE(h.atMinimumRotation());
    EXPECT_FALSE(h.atMaximumRotation());
    h.alignHingeAxis(CVector(0, 0, 1));
    EXPECT_NEAR(h.rotation.getBodyZAxisInInertialSpace().z, 1.0f, 1e-5f);
}

TEST_F(JointActorTest, AHingeGearedToAHingeWithEqualStopsStaysStill)
{
    CPhysicsObject* driver = block(CVector(0, 8, 0));
    CPhysicsObject* follower = block(CVector(5, 8, 0));
    CHingeActor& locked = joint<CHingeActor>(driver, nullptr, CVector(0, 10, 0));
    locked.useRotationalLimits = true;
    // Equal stops leave the driving hinge no range to turn in.
    locked.minRot = locked.maxRot = 0.0f;
    setUp(locked);
    CHingeActor& geared = joint<CHingeActor>(follower, nullptr, CVector(5, 10, 0));
    geared.hHinge = CEntityHandle<CActor>(&locked);
    geared.rotationScalar = 3.0f;
    setUp(geared);
    // Setup resolves the handle to the hinge itself, so the driver is created first.
    EXPECT_EQ(geared.dependentHinge, &locked);
    frames(2);
    // Spun directly, so the driver's body does have a turning rate when the joints are next
    // processed. The zero below therefore doesn't come from a driver at rest.
    BodySetAngularVel(driver->getODEBody(nullptr), 3.0f, 0, 0);
    frames(1);
    EXPECT_EQ(JointGetHingeParam(geared.joint, eJointParam_Velocity), 0.0f);
    // The motor still has its full force, so the follower is held at zero speed rather than left
    // to swing freely.
    EXPECT_EQ(JointGetHingeParam(geared.joint, eJointParam_MaxForce), 100.0f);
}

TEST_F(JointActorTest, BreakingAHingeThatHidTheLevelGeometryGivesItBack)
{
    CPhysicsObject* b = block(CVector(0, 8, 0));
    CHingeActor& h = joint<CHingeActor>(b, nullptr, CVector(0, 10, 0));
    h.collideWithSet = false;
    h.springFlag = true;
    setUp(h);
    ASSERT_GT(b->childGeoms.n(), 0);
    dxGeom* g = b->childGeoms[0];
    // Bit 0 is the level geometry switch. It must be on beforehand, or its clearing and return
    // below would show nothing.
    ASSERT_NE(GeomGetCollideBits(g) & 1u, 0u);
    frames(1);
    EXPECT_EQ(GeomGetCollideBits(g) & 1u, 0u);
    // The spring is a second joint on the same body, so breaking the hinge has to release both.
    EXPECT_EQ(JointGetBody(h.springJoint, 0), b->getODEBody(nullptr));
    EXPECT_EQ(JointGetHingeParam(h.springJoint, eJointParam_StopERP), 0.1f);
    h.breakJoint();
    EXPECT_NE(GeomGetCollideBits(g) & 1u, 0u);
    EXPECT_EQ(JointGetBody(h.joint, 0), nullptr);
    EXPECT_EQ(JointGetBody(h.springJoint, 0), nullptr);
    EXPECT_FALSE(asActorBase(&h)->isEnabled());
    // Free now, the block falls.
    const float y = b->pos.y;
    frames(10);
    EXPECT_LT(b->pos.y, y - 1.0f);
}

TEST_F(JointActorTest, AUniversalJointBreaksOnlyUnderALoadItIsGiven)
{
    // Zero switches breaking off, 1e-4 gives way under almost any load, and 1e6 is far above what
    // the pull below produces.
    const struct {
        float maxBreakVelocity;
        bool breaks;
    } cases[] = {{0.0f, false}, {1e-4f, true}, {1e6f, false}};
    for (const auto& c : cases) {
        CPhysicsObject* b = block(CVector(0, 8, 0));
        CUniversalJointActor& u = joint<CUniversalJointActor>(b, nullptr, CVector(0, 10, 0));
        u.maxBreakVelocity = c.maxBreakVelocity;
        setUp(u);
        frames(1);
        // Shows the joint was attached, so a null body after the pull can only mean that it broke.
        EXPECT_EQ(JointGetBody(u.joint, 0), b->getODEBody(nullptr));
        // Pulled hard sideways for a second.
        for (int i = 0; i < 25; ++i) {
            // Renewed every frame, because the joint takes the speed away again in each step.
            BodySetLinearVel(b->getODEBody(nullptr), 40.0f, 0, 0);
            frames(1);
        }
        SCOPED_TRACE(c.maxBreakVelocity);
        // A break has to show twice: the actor is disabled and the joint lets go of its body.
        EXPECT_EQ(!asActorBase(&u)->isEnabled(), c.breaks);
        EXPECT_EQ(JointGetBody(u.joint, 0) == nullptr, c.breaks);
        if (!c.breaks) {
            // Still held: the block stays within the joint's reach.
            EXPECT_LT((b->pos - CVector(0, 10, 0)).length(), 3.0f);
        }
    }
}

TEST_F(JointActorTest, AFixedJointHoldsTheBodyWhereItWas)
{
    CPhysicsObject* b = block(CVector(0, 10, 0));
    CFixedJointActor& f = joint<CFixedJointActor>(b, nullptr, CVector(0, 11, 0));
    setUp(f);
    frames(25);
    // Without the weld, 25 frames of gravity would take the block far beyond this tolerance.
    EXPECT_NEAR(b->pos.y, 10.0f, 0.1f);
    f.breakJoint();
    frames(10);
    // A body held still could have gone to sleep. It must be awake after the break, or it would
    // hang in the air.
    EXPECT_EQ(BodyIsEnabled(b->getODEBody(nullptr)), 1);
    EXPECT_LT(BodyGetPosition(b->getODEBody(nullptr))[1], 9.0f);
}

TEST_F(JointActorTest, ActorsOfOtherClassesJoinTheStaticWorld)
{
    CPhysicsObject* b = block(CVector(0, 10, 0));
    // A hinge is an actor but not a physics object, so it has no body for the weld to hold.
    CHingeActor& other = joint<CHingeActor>(nullptr, nullptr, CVector(0, 0, 0));
    setUp(other);
    CFixedJointActor& f = joint<CFixedJointActor>(&other, b, CVector(0, 11, 0));
    setUp(f);
    EXPECT_EQ(f.object1, nullptr);
    EXPECT_EQ(f.object2, b);
    frames(1);
    // Null in slot 0 stands for the static world, while the block keeps slot 1 rather than moving
    // up.
    EXPECT_EQ(JointGetBody(f.joint, 0), nullptr);
    EXPECT_EQ(JointGetBody(f.joint, 1), b->getODEBody(nullptr));
}

// A script may delete a joined object (or a geared hinge) while the joint
// actor lives on: the joint then holds nothing of it, and the actor neither
// reads nor writes the deleted actor.
TEST_F(JointActorTest, DeletedObjectsAndHingesAreLetGoOf)
{
    CPhysicsObject* a = block(CVector(0, 8, 0));
    CPhysicsObject* b = block(CVector(5, 8, 0));
    CPhysicsObject* c = block(CVector(10, 8, 0));
    CPhysicsObject* d = block(CVector(15, 8, 0));
    CUniversalJointActor& u = joint<CUniversalJointActor>(a, nullptr, CVector(0, 10, 0));
    u.dampenMe = true;
    setUp(u);
    CHingeActor& driver = joint<CHingeActor>(c, nullptr, CVector(10, 10, 0));
    setUp(driver);
    CHingeActor& h = joint<CHingeActor>(b, nullptr, CVector(5, 10, 0));
    h.collideWithSet = false;
    h.hHinge = CEntityHandle<CActor>(&driver);
    setUp(h);
    // Deleted before its joint first attaches.
    CFixedJointActor& f = joint<CFixedJointActor>(d, nullptr, CVector(15, 10, 0));
    setUp(f);
    // Here setup has already taken the object, but no process has attached it, so the joint's
    // first process meets a deleted actor.
    deleteActor(d);
    // Attaches the remaining joints, so the deletions below hit live connections.
    frames(2);
    ASSERT_EQ(h.dependentHinge, &driver);
    EXPECT_EQ(u.object1, a);

    deleteActor(a);
    deleteActor(b);
    // Both frames() and TearDown walk this list, so the driver must leave it before it is deleted
    // here.
    joints.erase(std::find(joints.begin(), joints.end(), static_cast<CActor*>(&driver)));
    deleteActor(&driver);
    frames(3);
    EXPECT_EQ(u.object1, nullptr);
    EXPECT_EQ(h.object1, nullptr);
    EXPECT_EQ(h.dependentHinge, nullptr);
    EXPECT_EQ(f.object1, nullptr);
    EXPECT_EQ(JointGetBody(u.joint, 0), nullptr);
    EXPECT_EQ(JointGetBody(h.joint, 0), nullptr);
    EXPECT_EQ(JointGetBody(f.joint, 0), nullptr);
    // Breaking a joint that no longer holds anything must still work and disable its actor.
    h.breakJoint();
    u.breakJoint();
    EXPECT_FALSE(asActorBase(&h)->isEnabled());
    EXPECT_FALSE(asActorBase(&u)->isEnabled());
}

}  // namespace
}  // namespace physobj_test

namespace physobj_test {
namespace {

// A script's joint description with a type outside 0 to 6 fails the script
// call with "Invalid Joint Type" and adds nothing; the program goes on.
TEST_F(JointActorTest, AScriptJointOfAnUnknownTypeFailsTheCallOnly)
{
    CPhysicsObject* b = block(CVector(0, 10, 0));
    std::unique_ptr<SJointData> data(new SJointData);
    // Covers both sides of the valid range. The valid type comes last, because the joint it adds
    // would fail the check for empty slots in a later round.
    for (int type : {-1, 7, 99, 1}) {
        data->setDefaults();
        data->type = type;
        data->wPos = CVector(0, 11, 0);
        // The error state is static and outlasts a call, so an earlier round's failure would
        // otherwise be read as this one's.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        // The result cell comes first, then the object, then the argument. The result starts as
        // all ones, so a zero must have been written by the call. The cast comes before the
        // conversion because a bare word carries no type.
        uint32_t frame[3] = {0xFFFFFFFFu, ptrToWord(static_cast<CPhysicsObjectBase*>(b)), ptrToWord(data.get())};
        CPhysicsObjectBase_addJoint_proxy(frame);
        if (type == 1) {
            EXPECT_NE(frame[0], 0u);
            EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, 0);
            continue;
        }
        EXPECT_EQ(frame[0], 0u) << type;
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10) << type;
        EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage, "Invalid Joint Type");
        for (dxJoint* j : b->joints)
            EXPECT_EQ(j, nullptr) << type;
    }
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
}

}  // namespace
}  // namespace physobj_test
