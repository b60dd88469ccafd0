// Joint actors over several frames: a joint broken before its first frame
// and enabled again later, and a hinge that hid the level geometry from
// its objects going away without being broken.
#include "engine/actors/joint_actors.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint_types.h"
#include "tests/engine/actors/physics_object_fixture.h"
#include "tests/engine/actors/posted_sounds.h"

#include <algorithm>
#include <cmath>

namespace physobj_test {
namespace {

class JointFlowTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        savedGame = gGameBase;
        PhysicsObjectTest::SetUp();
    }
    void TearDown() override
    {
        for (CActor* j : flowJoints)
            delete static_cast<CJointActorBase*>(asActorBase(j));
        flowJoints.clear();
        PhysicsObjectTest::TearDown();
        gGameBase = savedGame;
    }
    template <class T> T& placeJoint(CActor* first, const CVector& at)
    {
        T* j = static_cast<T*>(T::CreateFunc());
        flowJoints.push_back(j);
        if (first)
            j->hObject1 = CEntityHandle<CActor>(first);
        j->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        EXPECT_TRUE(j->setup(error, warnings)) << static_cast<const char*>(error);
        asActorBase(j)->createStatus = kCreateStatusEnabled;
        return *j;
    }
    // Frames of the enabled joints, each followed by the physics.
    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            for (CActor* j : flowJoints)
                if (asActorBase(j)->isEnabled())
                    asActorBase(j)->process(kPhysicsFrameTime);
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        }
    }
    CPhysicsObject* hangingBlock(const CVector& at)
    {
        loadFile("Block", blockFile());
        return place("Block", at);
    }
    CGameBase* savedGame = nullptr;
    std::vector<CActor*> flowJoints;
};

// A script (or a level section switched on) may enable a broken joint
// again. A joint broken before its first frame must stay broken like one
// broken later: the joint holds no body.
TEST_F(JointFlowTest, AJointBrokenBeforeItsFirstFrameStaysBrokenWhenEnabledAgain)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        CPhysicsObject* b = hangingBlock(CVector(20.0f * kind, 10, 0));
        const CVector at(20.0f * kind, 11, 0);
        CJointActorBase* j = nullptr;
        if (kind == 0)
            j = &placeJoint<CHingeActor>(b, at);
        else if (kind == 1)
            j = &placeJoint<CUniversalJointActor>(b, at);
        else
            j = &placeJoint<CFixedJointActor>(b, at);
        j->breakJoint();
        EXPECT_FALSE(asActorBase(j)->isEnabled());
        run(5);
        gGameBase->enableActor(j, true);
        ASSERT_TRUE(asActorBase(j)->isEnabled());
        run(15);
        EXPECT_EQ(JointGetBody(j->joint, 0), nullptr);
        EXPECT_EQ(JointGetBody(j->joint, 1), nullptr);
    }
}

// The same for a joint that held for a while before it broke.
TEST_F(JointFlowTest, AJointBrokenAfterHoldingStaysBrokenWhenEnabledAgain)
{
    CPhysicsObject* b = hangingBlock(CVector(0, 10, 0));
    CFixedJointActor& f = placeJoint<CFixedJointActor>(b, CVector(0, 11, 0));
    run(20);
    EXPECT_NEAR(b->pos.y, 10.0f, 0.1f);
    f.breakJoint();
    gGameBase->enableActor(&f, true);
    run(15);
    EXPECT_EQ(JointGetBody(f.joint, 0), nullptr);
    EXPECT_LT(b->pos.y, 9.0f);
}

// A hinge that took the level geometry's collide bit from its objects and
// is then deleted (not broken) lets them go: they must collide with the
// level again, as after breakJoint, or they fall through the floor.
TEST_F(JointFlowTest, DeletingAHingeThatHidTheLevelGeometryGivesItBack)
{
    CPhysicsObject* b = hangingBlock(CVector(0, 8, 0));
    CHingeActor& h = placeJoint<CHingeActor>(b, CVector(0, 10, 0));
    h.collideWithSet = false;
    ASSERT_TRUE(h.setup(error, warnings));
    ASSERT_GT(b->childGeoms.n(), 0);
    dxGeom* g = b->childGeoms[0];
    run(3);
    ASSERT_EQ(GeomGetCollideBits(g) & 1u, 0u);
    flowJoints.erase(std::find(flowJoints.begin(), flowJoints.end(), static_cast<CActor*>(&h)));
    delete static_cast<CJointActorBase*>(&h);
    EXPECT_NE(GeomGetCollideBits(g) & 1u, 0u);

    // A hinge deleted before its first frame, or after its object went,
    // touches nothing.
    CPhysicsObject* c = hangingBlock(CVector(10, 8, 0));
    CHingeActor& early = placeJoint<CHingeActor>(c, CVector(10, 10, 0));
    early.collideWithSet = false;
    ASSERT_TRUE(early.setup(error, warnings));
    flowJoints.erase(std::find(flowJoints.begin(), flowJoints.end(), static_cast<CActor*>(&early)));
    delete static_cast<CJointActorBase*>(&early);
    EXPECT_NE(GeomGetCollideBits(c->childGeoms[0]) & 1u, 0u);

    CPhysicsObject* d = hangingBlock(CVector(20, 8, 0));
    CHingeActor& orphan = placeJoint<CHingeActor>(d, CVector(20, 10, 0));
    orphan.collideWithSet = false;
    ASSERT_TRUE(orphan.setup(error, warnings));
    run(2);
    deleteActor(d);
    flowJoints.erase(std::find(flowJoints.begin(), flowJoints.end(), static_cast<CActor*>(&orphan)));
    delete static_cast<CJointActorBase*>(&orphan);
}


// A hinge driven at set turn rates through the program's sound layer,
// its sounds counted as posted events.
class HingeSoundFlowTest : public JointFlowTest {
protected:
    void SetUp() override
    {
        JointFlowTest::SetUp();
        posted.start(0x4E3, "HingeSounds", {"Creak", "Tick"});
    }
    void TearDown() override
    {
        JointFlowTest::TearDown();
        posted.stop();
    }
    int postedSince() { return posted.since(); }
    // Frames with the hinge's motor holding a turn rate (radians a second);
    // the hinge sees each rate a frame later. The block is kept awake.
    void drive(CHingeActor& h, float rate, int n)
    {
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 2; ++k)
                if (dxBody* body = JointGetBody(h.joint, k))
                    BodyEnable(body);
            JointSetHingeParam(h.joint, eJointParam_MaxForce, 1e7f);
            JointSetHingeParam(h.joint, eJointParam_Velocity, rate);
            run(1);
        }
    }
    CPostedSounds posted;
};

// Bend sound while the rate is inside its window, the cyclic sound a set
// number of times per turn at each rate, both silent once the hinge stops.
TEST_F(HingeSoundFlowTest, TheHingeSoundsFollowItsTurnRateFrameByFrame)
{
    CPhysicsObject* b = hangingBlock(CVector(0, 8, 0));
    CHingeActor& h = placeJoint<CHingeActor>(b, CVector(0, 10, 0));
    h.bentSound = "Creak";
    h.bentLoRate = 45.0f;
    h.bentHiRate = 120.0f;
    h.cyclicSound = "Tick";
    h.cyclicSoundPerRevolution = 3;
    ASSERT_TRUE(h.setup(error, warnings)) << static_cast<const char*>(error);
    // In range of the camera, as the process list starts it.
    asActorBase(&h)->startProcessing();
    run(1);
    postedSince();

    // Up to 90 degrees a second: the bend sound starts once and holds.
    drive(h, 1.5707963f, 10);
    ASSERT_NEAR(std::fabs(h.getAngleRate()), 90.0f, 1.0f);
    EXPECT_TRUE(h.bentSoundInstance.isActive());
    postedSince();
    // At 90 degrees a second and 3 a turn, a tick every 4/3 s: two in 3 s.
    h.cyclicTimer = 0.0f;
    drive(h, 1.5707963f, 75);
    EXPECT_EQ(postedSince(), 2);
    EXPECT_TRUE(h.cyclicSoundInstance.isActive());

    // Faster than the bend window: the bend stops; a tick every 0.698 s.
    drive(h, 3.0f, 2);
    EXPECT_FALSE(h.bentSoundInstance.isActive());
    postedSince();
    h.cyclicTimer = 0.0f;
    drive(h, 3.0f, 50);
    EXPECT_EQ(postedSince(), 2);

    // Held still: nothing plays and nothing more is posted.
    drive(h, 0.0f, 20);
    EXPECT_FALSE(h.bentSoundInstance.isActive());
    EXPECT_FALSE(h.cyclicSoundInstance.isActive());
    postedSince();
    drive(h, 0.0f, 20);
    EXPECT_EQ(postedSince(), 0);

    // Turning again, then broken: the sounds it started are stopped.
    drive(h, 1.5707963f, 40);
    EXPECT_TRUE(h.bentSoundInstance.isActive());
    h.breakJoint();
    EXPECT_FALSE(h.bentSoundInstance.isActive());
    EXPECT_FALSE(h.cyclicSoundInstance.isActive());
}

}  // namespace
}  // namespace physobj_test

namespace physobj_test {
namespace {

// A ratchet hinge without limits driven round and round: the stop that
// follows the angle starts again from the far end each time the angle
// crosses +-180 degrees, so the hinge keeps turning its own way and never
// turns back.
TEST_F(JointFlowTest, ARatchetHingeDrivenRoundStartsItsStopAgainAtEachCrossing)
{
    for (int ratchet = 1; ratchet <= 2; ++ratchet) {
        SCOPED_TRACE(ratchet);
        CPhysicsObject* b = hangingBlock(CVector(20.0f * ratchet, 8, 0));
        CHingeActor& h = placeJoint<CHingeActor>(b, CVector(20.0f * ratchet, 10, 0));
        h.ratchet = ratchet;
        ASSERT_TRUE(h.setup(error, warnings));
        run(1);
        const float way = ratchet == 1 ? 1.0f : -1.0f;
        int crossings = 0;
        float prev = h.getAngle();
        for (int i = 0; i < 150; ++i) {
            if (dxBody* body = JointGetBody(h.joint, 0))
                BodyEnable(body);
            JointSetHingeParam(h.joint, eJointParam_MaxForce, 1e7f);
            JointSetHingeParam(h.joint, eJointParam_Velocity, way * 4.0f);
            run(1);
            const float angle = h.getAngle();
            if (std::fabs(angle - prev) > 180.0f)
                ++crossings;
            prev = angle;
            // The following stop never lies beyond the angle the hinge
            // last read (a frame behind the physics).
            const float seen = h.prevAngle * 57.29578f;
            if (ratchet == 1)
                EXPECT_LE(h.minRot, seen + 0.5f) << i;
            else
                EXPECT_GE(h.maxRot, seen - 0.5f) << i;
        }
        // 150 frames at 4 radians a second: about 3.8 turns.
        EXPECT_GE(crossings, 3);
    }
}

}  // namespace
}  // namespace physobj_test
