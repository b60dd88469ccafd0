// The soft body in the physics world: set-up against the skeleton, start
// from the pose, falling, writing back into the instance, restarts and rest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/collide/collision_info.h"
#include "engine/core/timefactor.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/frametime.h"
#include "engine/render/mini3d.h"
#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/sbs_builder.h"

namespace {

class SoftBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 40, 100)));
        gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
        gPhysics->init();
        rig.load();
        instance.setModelPtr(&rig.model);
        orient.identity();
    }
    void TearDown() override
    {
        sim.reset();
        gPhysics->kill();
        gSweepObjects->reset();
    }

    bool load(const std::vector<SSbsBoneDesc>& bones)
    {
        std::string text = buildSbs(13, bones);
        CInStreamMemory in(text.data(), int(text.size()));
        return sim.load(in, error);
    }
    static SSbsBoneDesc bone(const char* name, int jointType = 0, int shape = 0)
    {
        SSbsBoneDesc b;
        b.name = name;
        b.jointType = jointType;
        b.shape = shape;
        return b;
    }
    bool loadRig()
    {
        return load({ bone("hips"), bone("spine", 1), bone("legL", 0, 2), bone("head", 2, 1) }) &&
               sim.setup(&instance, error, nullptr, nullptr);
    }
    CVector bodyPos(int i)
    {
        const float* p = BodyGetPosition(sim.getBone(i)->body);
        return CVector(p[0], p[1], p[2]);
    }

    CInstanceRig rig;
    CDeformableModelInstance instance;
    CSoftBodySim sim;
    FastString error;
    CMatrix orient;
    CVector pos = CVector(0, 5, 0);
};

TEST_F(SoftBody, UnknownBoneEndsSetUp)
{
    ASSERT_TRUE(load({ bone("hips"), bone("tail") }));
    EXPECT_FALSE(sim.setup(&instance, error, nullptr, nullptr));
    EXPECT_STREQ((const char*)error, "Bone 'tail' not found in skeleton.");
}

TEST_F(SoftBody, SetUpBuildsDisabledBodiesHangingFromTheirParents)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    EXPECT_FALSE(sim.isSBSActive());
    for (int i = 0; i < sim.getBoneCount(); i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(sim.getBone(i)->body, nullptr);
        EXPECT_FALSE(BodyIsEnabled(sim.getBone(i)->body));
    }
    EXPECT_EQ(sim.getBone(0)->parent, nullptr);
    EXPECT_EQ(sim.getBone(1)->parent, sim.getBone(0)); // spine's parent is hips
    EXPECT_EQ(sim.getBone(2)->parent, sim.getBone(0)); // legL's parent is hips
    EXPECT_EQ(sim.getBone(3)->parent, sim.getBone(1)); // head's parent is spine
    EXPECT_FLOAT_EQ(sim.getMass(true), 4 * CPhysics::convertLbsToMass(20));
    EXPECT_FLOAT_EQ(sim.getMass(false), 0);
}

TEST_F(SoftBody, StartedBodiesFallAndMoveTheBones)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    EXPECT_TRUE(sim.isSBSActive());
    EXPECT_EQ(sim.getStartState(), 1);
    EXPECT_FLOAT_EQ(sim.getLifeTime(), 10);
    EXPECT_FLOAT_EQ(sim.getMass(false), sim.getMass(true));
    float startY = bodyPos(0).y;
    CVector boneBefore = instance.getBoneOrgInBodySpace(kHipsBone);
    for (int i = 0; i < 10; i++) {
        gPhysics->process(1.0f / 30, 1);
        sim.process(1.0f / 30, &instance, nullptr, &pos, &orient, 0, 0);
    }
    EXPECT_LT(bodyPos(0).y, startY - 0.5f);
    // The hips follow their body down in the owner's frame.
    EXPECT_LT(instance.getBoneOrgInBodySpace(kHipsBone).y, boneBefore.y - 0.5f);
    EXPECT_NEAR(sim.getLifeTime(), 10 - 10.0f / 30, 1e-4f);
    // The first second after a start is never at rest.
    EXPECT_FALSE(sim.isSBSAtRest());
    sim.stopSBS();
    EXPECT_FALSE(sim.isSBSActive());
    EXPECT_TRUE(sim.isSBSAtRest());
    EXPECT_FALSE(BodyIsEnabled(sim.getBone(0)->body));
}

// A rag doll stopped and started again starts from the animated pose, at
// rest, as it did the first time: nothing of the first fall is left behind.
TEST_F(SoftBody, ASecondFallStartsFromTheAnimatedPoseAtRest)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    instance.setAnimation(kPose10, 0, 0, 0);
    CVector start[2][4], end[2][4];
    for (int run = 0; run < 2; ++run) {
        // Two frames of the still animation: the bones leave without speed.
        for (int f = 0; f < 2; ++f) {
            ++gFrameNumber;
            instance.poseToAnimation();
            instance.getGoodBoundingBox();
        }
        sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
        EXPECT_EQ(sim.getStartState(), 1) << run;
        for (int b = 0; b < 4; ++b) start[run][b] = bodyPos(b);
        for (int b = 0; b < 4; ++b) {
            const float* v = sim.getBone(b)->body->linearVel;
            EXPECT_EQ(0.0f, std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2])) << run << b;
        }
        for (int i = 0; i < 12; i++) {
            ++gFrameNumber;
            sim.process(1.0f / 30, &instance, nullptr, &pos, &orient, 0, 0);
            gPhysics->process(1.0f / 30, 1);
        }
        for (int b = 0; b < 4; ++b) end[run][b] = bodyPos(b);
        EXPECT_NEAR(sim.getLifeTime(), 10 - 12.0f / 30, 1e-4f) << run;
        sim.stopSBS();
        EXPECT_EQ(sim.getStartState(), 0) << run;
        for (int b = 0; b < 4; ++b) EXPECT_FALSE(BodyIsEnabled(sim.getBone(b)->body)) << run << b;
    }
    // The same start; the fall itself may differ a little, since the joints
    // reattached on the second start reach the solver in another order.
    for (int b = 0; b < 4; ++b) {
        for (int run = 0; run < 2; ++run)
            EXPECT_LT(end[run][b].y, start[run][b].y - 0.5f) << run << b;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&start[1][b].x)[k], (&start[0][b].x)[k], 1e-4f) << b << k;
    }
}

// Started again while running: within 2 ft it runs on (keeping its spin),
// further away it restarts from the pose (velocities cleared).
TEST_F(SoftBody, RestartDependsOnTheDistanceToTheRunningBody)
{
    struct Case {
        float distance;
        bool restarts;
    };
    for (Case c : { Case{ 1.5f, false }, Case{ 2.5f, true } }) {
        SCOPED_TRACE(c.distance);
        ASSERT_TRUE(loadRig()) << (const char*)error;
        CVector at = pos;
        sim.startSBS(nullptr, &instance, &at, &orient, nullptr, nullptr, 0);
        gPhysics->process(1.0f / 30, 1);
        BodySetAngularVel(sim.getBone(0)->body, 0, 3, 0);
        CVector first = bodyPos(0);
        CVector next(first.x + c.distance, at.y, first.z);
        sim.startSBS(nullptr, &instance, &next, &orient, nullptr, nullptr, 0);
        EXPECT_EQ(sim.getStartState(), 1);
        const float* w = sim.getBone(0)->body->angularVel;
        EXPECT_FLOAT_EQ(w[1], c.restarts ? 0.0f : 3.0f);
        sim.reset();
    }
}

TEST_F(SoftBody, ImpulseWithoutPointPushesEveryBody)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    CVector push(10, 0, 0);
    sim.startSBS(nullptr, &instance, &pos, &orient, &push, nullptr, 0);
    gPhysics->process(1.0f / 30, 1);
    for (int i = 0; i < sim.getBoneCount(); i++)
        if (!sim.getBone(i)->pinned) {
            EXPECT_GT(sim.getBone(i)->body->linearVel[0], 0) << i;
        }
}

TEST_F(SoftBody, TweenBackEndsTheSimulation)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    sim.tweenToAnimation(kPose10, 0, 0.1f);
    EXPECT_TRUE(sim.isTweeningActive());
    sim.process(0.05f, &instance, nullptr, &pos, &orient, 0, 0);
    EXPECT_TRUE(sim.isTweeningActive());
    EXPECT_FALSE(BodyIsEnabled(sim.getBone(0)->body));
    sim.process(0.06f, &instance, nullptr, &pos, &orient, 0, 0);
    EXPECT_FALSE(sim.isTweeningActive());
    EXPECT_FALSE(sim.isSBSActive());
    EXPECT_TRUE(sim.isSBSAtRest());
}

TEST_F(SoftBody, FallingBelowTheWorldSwitchesItOff)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    CVector deep(0, -1001, 0);
    sim.processBonesim(1.0f / 30, &instance, nullptr, &deep, &orient);
    EXPECT_TRUE(sim.isSBSAtRest());
    EXPECT_FALSE(BodyIsEnabled(sim.getBone(0)->body));
}

} // namespace

namespace {

TEST_F(SoftBody, DeltaFollowsTheFirstBoneAndMovesTheBonesBack)
{
    EXPECT_EQ(sim.getDelta(), CVector(0, 0, 0)); // nothing loaded
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    CVector first = sim.getBone(0)->modelPos;
    CVector second = sim.getBone(1)->modelPos;
    CVector delta = sim.getDelta();
    EXPECT_EQ(delta, first - CVector(0, 0.25f, 0));
    EXPECT_EQ(sim.getBone(0)->modelPos, CVector(0, 0.25f, 0));
    EXPECT_EQ(sim.getBone(1)->modelPos, second - delta);
    sim.tweenToAnimation(kPose10, 0, 1);
    EXPECT_EQ(sim.getDelta(), CVector(0, 0, 0));
}

TEST_F(SoftBody, CollideBitsReachEveryGeom)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    EXPECT_EQ(sim.getCollideBits(), 0x2010D7u);
    sim.setSelfCollide(false);
    EXPECT_EQ(sim.getCollideBits(), 0x2010D5u);
    for (int i = 0; i < sim.getBoneCount(); i++)
        EXPECT_EQ(GeomGetCollideBits(sim.getBone(i)->geom), 0x2010D5u) << i;
    sim.setSelfCollide(true);
    EXPECT_EQ(sim.getCollideBits(), 0x2010D7u);
    sim.maskCollideBits(0xFF, 0x100);
    EXPECT_EQ(GeomGetCollideBits(sim.getBone(3)->geom), 0x1D7u);
}

TEST_F(SoftBody, ClosestBodyToAPoint)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    BodySetPosition(sim.getBone(3)->body, 5, 20, 5);
    EXPECT_EQ(sim.getClosestBodyToPoint(CVector(5, 19, 5)), sim.getBone(3)->body);
    BodySetPosition(sim.getBone(2)->body, -5, 20, -5);
    EXPECT_EQ(sim.getClosestBodyToPoint(CVector(-4, 20, -5)), sim.getBone(2)->body);
    EXPECT_EQ(sim.getClosestBodyToPoint(CVector(1e31f, 0, 0)), sim.getBone(0)->body);
}

// A disabled owner does not start its soft body.
TEST_F(SoftBody, DisabledOwnerStaysAtRest)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    CActor owner;
    owner.createStatus = kCreateStatusDisabled;
    sim.startSBS(&owner, &instance, &pos, &orient, nullptr, nullptr, 0);
    EXPECT_FALSE(sim.isSBSActive());
    EXPECT_TRUE(sim.isSBSAtRest());
    EXPECT_FALSE(BodyIsEnabled(sim.getBone(0)->body));
}

} // namespace

namespace {

// The skeleton's "Bip01 Spine" is the soft body's reference bone.
class SoftBodySpineRig : public SoftBody {
protected:
    void SetUp() override
    {
        rig.rig.bones[2].name = "Bip01 Spine";
        SoftBody::SetUp();
    }
};

TEST_F(SoftBodySpineRig, ReferenceBoneIsTheSpine)
{
    ASSERT_TRUE(load({ bone("hips"), bone("Bip01 Spine") }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    EXPECT_EQ(sim.getReferenceBone(), 2);
}

TEST_F(SoftBody, SetUpKeepsTheAnimationAndMakesLooseAnchors)
{
    instance.setAnimation(kPose10, 5, 0, 0);
    ASSERT_TRUE(loadRig()) << (const char*)error;
    EXPECT_EQ(sim.getReferenceBone(), -1); // this rig has no "Bip01 Spine"
    EXPECT_EQ(instance.getChannel(0)->animation, kPose10);
    EXPECT_FLOAT_EQ(instance.getChannel(0)->frame, 5);
    ASSERT_NE(sim.getBallAnchorJoint(), nullptr);
    ASSERT_NE(sim.getHingeAnchorJoint(), nullptr);
    for (dxJoint* j : { sim.getBallAnchorJoint(), sim.getHingeAnchorJoint() }) {
        EXPECT_EQ(JointGetBody(j, 0), nullptr);
        EXPECT_EQ(JointGetBody(j, 1), nullptr);
    }
    EXPECT_EQ(sim.getLocalTimeFactor().getObjType(), eTimeFactorObjectType_2);
}

// An anchor joint hung on a body follows the anchor point each step until
// the simulation stops, which lets it go.
TEST_F(SoftBody, AnchorJointFollowsTheAnchorPoint)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    struct Case {
        int mode;
        dxJoint* joint;
    };
    for (Case c : { Case{ CSoftBodySim::eAnchor_Ball, sim.getBallAnchorJoint() },
                    Case{ CSoftBodySim::eAnchor_Hinge, sim.getHingeAnchorJoint() } }) {
        SCOPED_TRACE(c.mode);
        JointAttach(c.joint, sim.getBone(0)->body, nullptr);
        sim.anchorMode = c.mode;
        sim.anchorPoint = CVector(3, 7, -2);
        sim.processBonesim(1.0f / 30, &instance, nullptr, &pos, &orient);
        float a[3];
        if (c.mode == CSoftBodySim::eAnchor_Ball)
            JointGetBallAnchor2(c.joint, a);
        else
            JointGetHingeAnchor2(c.joint, a);
        EXPECT_EQ(CVector(a[0], a[1], a[2]), CVector(3, 7, -2));
        JointAttach(c.joint, nullptr, nullptr);
    }
    JointAttach(sim.getBallAnchorJoint(), sim.getBone(0)->body, nullptr);
    sim.stopSBS();
    EXPECT_EQ(sim.anchorMode, CSoftBodySim::eAnchor_None);
    EXPECT_EQ(JointGetBody(sim.getBallAnchorJoint(), 0), nullptr);
}

// The push is scaled against slowed time, and every body runs at the
// soft body's own time factor.
TEST_F(SoftBody, LocalTimeFactorScalesImpulseAndBodies)
{
    float speed[2] = {};
    const float factors[2] = { 1.0f, 0.5f };
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(factors[k]);
        gTimeFactor->reset();
        gTimeFactor->setTimeFactor(factors[k], 0);
        ASSERT_TRUE(loadRig()) << (const char*)error;
        CVector push(10, 0, 0);
        sim.startSBS(nullptr, &instance, &pos, &orient, &push, nullptr, 0);
        speed[k] = sim.getBone(0)->body->force[0];
        sim.processBonesim(1.0f / 30, &instance, nullptr, &pos, &orient);
        for (int i = 0; i < sim.getBoneCount(); i++)
            EXPECT_FLOAT_EQ(sim.getBone(i)->body->timeFactor, factors[k]) << i;
        sim.reset();
    }
    gTimeFactor->reset();
    EXPECT_GT(speed[0], 0);
    EXPECT_FLOAT_EQ(speed[1], 2 * speed[0]);
}

// A simulation whose first bone is the skeleton root fades the rest of the
// pose from the animation into the home pose over one second.
TEST_F(SoftBody, BlendWeightRunsDownIntoTheHomePose)
{
    ASSERT_TRUE(load({ bone("root"), bone("spine") }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    instance.poseToHome(nullptr);
    float homeX = instance.getBoneOrgInBodySpace(kHipsBone).x;
    instance.setAnimation(kPose10, 0, 0, 0);
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    sim.process(0.25f, &instance, nullptr, &pos, &orient, 0, 0);
    EXPECT_FLOAT_EQ(sim.getBlendWeight(), 0.75f);
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(kHipsBone).x, homeX + 0.75f * (10 - homeX), 1e-3f);
    // keepAnimation and poseMatch leave the weight alone.
    sim.process(0.25f, &instance, nullptr, &pos, &orient, 0, 1);
    sim.process(0.25f, &instance, nullptr, &pos, &orient, 1, 0);
    EXPECT_FLOAT_EQ(sim.getBlendWeight(), 0.75f);
    sim.process(0.8f, &instance, nullptr, &pos, &orient, 0, 0);
    EXPECT_FLOAT_EQ(sim.getBlendWeight(), 0);
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(kHipsBone).x, homeX, 1e-4f);
}

// A rag doll that ran its blend down, then ended (tween back or stop), fades
// from the animation again on its next start, like the first time.
TEST_F(SoftBody, ASecondRagDollFadesInLikeTheFirst)
{
    ASSERT_TRUE(load({ bone("root"), bone("spine") }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    instance.poseToHome(nullptr);
    const float homeX = instance.getBoneOrgInBodySpace(kHipsBone).x;
    for (bool stop : {false, true}) {
        for (int run = 0; run < 2; ++run) {
            instance.setAnimation(kPose10, 0, 0, 0);
            sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
            EXPECT_FLOAT_EQ(sim.getBlendWeight(), 1.0f) << stop << run;
            sim.process(0.4f, &instance, nullptr, &pos, &orient, 0, 0);
            EXPECT_NEAR(sim.getBlendWeight(), 0.6f, 1e-5f) << stop << run;
            EXPECT_NEAR(instance.getBoneOrgInBodySpace(kHipsBone).x, homeX + 0.6f * (10 - homeX), 1e-3f)
                << stop << run;
            sim.process(0.7f, &instance, nullptr, &pos, &orient, 0, 0);
            EXPECT_FLOAT_EQ(sim.getBlendWeight(), 0.0f) << stop << run;
            if (stop) {
                sim.stopSBS();
            } else {
                sim.tweenToAnimation(kPose20, 0, 0.1f);
                sim.process(0.2f, &instance, nullptr, &pos, &orient, 0, 0);
                EXPECT_FALSE(sim.isTweeningActive());
                EXPECT_EQ(kPose20, instance.channels[0].animation);
            }
            EXPECT_FALSE(sim.isSBSActive()) << stop << run;
        }
    }
    // A start while it still runs keeps the weight it has reached.
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    sim.process(0.5f, &instance, nullptr, &pos, &orient, 0, 0);
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    EXPECT_NEAR(sim.getBlendWeight(), 0.5f, 1e-5f);
}

// A soft body that starts below the root hangs its first bone from the
// root's origin in the world.
TEST_F(SoftBody, FirstBoneBelowTheRootHangsFromTheRoot)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    CVector at(4, 5, 1);
    sim.process(1.0f / 30, &instance, nullptr, &at, &orient, 0, 0);
    dxJoint* j = sim.getBone(0)->joint;
    EXPECT_EQ(JointGetBody(j, 0), sim.getBone(0)->body);
    EXPECT_EQ(JointGetBody(j, 1), nullptr);
    float a[3];
    JointGetBallAnchor2(j, a);
    CVector root = at + instance.getBoneOrgInBodySpace(0);
    EXPECT_NEAR(a[0], root.x, 1e-4f);
    EXPECT_NEAR(a[1], root.y, 1e-4f);
    EXPECT_NEAR(a[2], root.z, 1e-4f);
}

// Matching the pose: the ball motors hold the angles measured on the
// animation, and the bodies stay where the physics had them.
TEST_F(SoftBody, PoseMatchHoldsTheAnimatedAngles)
{
    ASSERT_TRUE(load({ bone("root"), bone("hips"), bone("spine"), bone("head") }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    for (int i = 0; i < 5; i++)
        gPhysics->process(1.0f / 30, 1);
    CVector before[4];
    for (int i = 0; i < 4; i++)
        before[i] = bodyPos(i);
    sim.process(1.0f / 30, &instance, nullptr, &pos, &orient, 1, 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(bodyPos(i), before[i]) << i;
    for (int i = 1; i < 4; i++) {
        dxJoint* m = sim.getBone(i)->motor;
        for (int axis : { 0, 0x100, 0x200 }) {
            SCOPED_TRACE(i * 1000 + axis);
            float lo = JointGetAMotorParam(m, axis + 0);
            EXPECT_FLOAT_EQ(JointGetAMotorParam(m, axis + 1), lo);
            EXPECT_FLOAT_EQ(JointGetAMotorParam(m, axis + 7), 0.1f);
            EXPECT_FLOAT_EQ(JointGetAMotorParam(m, axis + 8), 0.1f);
        }
    }
}

// A pinned bone drags its joint's world anchor along with its owner (the
// prop hangs from the root, which the bodies do not move).
TEST_F(SoftBody, PinnedBoneMovesItsAnchor)
{
    SSbsBoneDesc pinned = bone("prop");
    pinned.pinned = 1;
    ASSERT_TRUE(load({ bone("hips"), bone("spine"), pinned }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    CSoftBodyBone& head = *sim.getBone(2);
    EXPECT_EQ(JointGetBody(head.joint, 0), sim.getBone(0)->body);
    EXPECT_FALSE(BodyIsEnabled(head.body));
    float a[3];
    JointGetBallAnchor2(head.joint, a);
    CVector start(a[0], a[1], a[2]);
    CVector moved = pos + CVector(1, 0, 0);
    sim.processBonesim(1.0f / 30, &instance, nullptr, &moved, &orient);
    JointGetBallAnchor2(head.joint, a);
    EXPECT_NEAR(a[0], start.x + 1, 1e-4f);
    EXPECT_NEAR(a[1], start.y, 1e-4f);
    EXPECT_FALSE(BodyIsEnabled(head.body));
    EXPECT_EQ(bodyPos(2), head.worldPos);
}

// The new-contact flag marks the step in which a body starts touching.
TEST_F(SoftBody, NewContactFlagMarksTheFirstStepOfAContact)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    dxGeom* floor = CreateBox(gPhysics->mainSpace, 40, 1, 40);
    GeomSetPosition(floor, 0, -0.5f, 0);
    GeomSetCategoryBits(floor, 1);
    GeomSetCollideBits(floor, ~0u);
    CVector low(0, 0.3f, 0);
    sim.startSBS(nullptr, &instance, &low, &orient, nullptr, nullptr, 0);
    int before = 0;
    int starts = 0;
    for (int step = 0; step < 60; step++) {
        gPhysics->process(1.0f / 30, 1);
        sim.processBonesim(1.0f / 30, &instance, nullptr, &low, &orient);
        int now = BodyGetPrevContactCount(sim.getBone(0)->body);
        bool begins = now > 0 && before == 0;
        EXPECT_EQ(sim.getBone(0)->hasNewContact(), begins) << step;
        starts += begins;
        before = now;
    }
    EXPECT_GE(starts, 1);
    EXPECT_GT(BodyGetPrevContactCount(sim.getBone(0)->body), 0);
    sim.reset();
    GeomDestroy(floor);
}

// A query against one part: a box around the bone in its own frame.
TEST_F(SoftBody, CollideWithPartTestsTheBoneBox)
{
    SSbsBoneDesc ball = bone("head", 0, 1);
    ball.size[0] = 1.0f;
    ASSERT_TRUE(load({ bone("hips"), ball }));
    ASSERT_TRUE(sim.setup(&instance, error, nullptr, nullptr)) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    BodySetPosition(sim.getBone(1)->body, 10, 10, 10);
    const float identity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    BodySetRotation(sim.getBone(1)->body, identity);
    gTimeFactor->process(2);
    struct Case {
        CVector from, to;
        bool hit;
    };
    // The sphere's box reaches half its size x (0.5) on every axis.
    for (Case c : { Case{ CVector(10, 20, 10.4f), CVector(10, 0, 10.4f), true },
                    Case{ CVector(10, 20, 10.6f), CVector(10, 0, 10.6f), false },
                    Case{ CVector(0, 10.45f, 10), CVector(20, 10.45f, 10), true } }) {
        SCOPED_TRACE(c.from.z + c.from.y);
        CCollisionInfo info;
        info.setupRay(c.from, c.to);
        EXPECT_EQ(sim.collideWithPart(info, 1), c.hit);
        if (c.hit) {
            ASSERT_GE(info.resultCount, 1);
            EXPECT_EQ(info.results[info.resultCount - 1].context.partIndex, 3); // the head bone
            EXPECT_EQ(sim.getLocalTimeFactor().getStartTime(), gTimeFactor->getClock());
        }
    }
    CCollisionInfo none;
    EXPECT_FALSE(sim.collideWithPart(none, 7)); // no such slot
    gTimeFactor->reset();
}

void countContacts(void* context, const dxJointContactGroup*)
{
    ++*static_cast<int*>(context);
}

TEST_F(SoftBody, ContactCallbackReachesEveryGeom)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    int count = 0;
    sim.setNotifyContactCallback(countContacts, &count);
    for (int i = 0; i < sim.getBoneCount(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim.getBone(i)->geom->notifyCallback, &countContacts);
        EXPECT_EQ(sim.getBone(i)->geom->notifyContext, &count);
        EXPECT_EQ(sim.getBone(i)->body->notifyContext, &count);
    }
}

} // namespace

namespace {

// A "_sbs" chunk: version 1, the text's size, the text.
std::string sbsChunk(const std::string& text)
{
    std::string chunk(8, '\0');
    chunk[0] = 1;
    uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; i++)
        chunk[4 + i] = char((n >> (8 * i)) & 0xFF);
    return chunk + text;
}

TEST(SoftBodyByModel, LoadsTheModelsFileFromTheCache)
{
    SSbsBoneDesc hips;
    hips.name = "hips";
    std::string chunk = sbsChunk(buildSbs(8, { hips, hips }));
    CInStreamMemory data(chunk.data(), int(chunk.size()));
    CSkeletalSimFileCache::packageHandler__sbs(0, "Rig.sbs", data);
    CSoftBodySim sim;
    FastString error;
    ASSERT_TRUE(sim.load("skeletal\\rig.bfm", error)) << (const char*)error;
    EXPECT_EQ(sim.getVersion(), 8);
    EXPECT_EQ(sim.getBoneCount(), 2);
    EXPECT_FLOAT_EQ(sim.getBone(1)->mass, 16);
    EXPECT_FALSE(sim.load("skeletal\\nobody.bfm", error));
    EXPECT_EQ(sim.getBoneCount(), 0);
    EXPECT_NE(std::string((const char*)error).find("nobody.sbs"), std::string::npos) << (const char*)error;
    CSkeletalSimFileCache::reset();
}

} // namespace

namespace {

// A start carries the animation's motion: a bone that moved 10 ft in the
// last frame leaves at 10 ft per frame time; an instance that has kept no
// earlier frame has not moved.
TEST_F(SoftBody, StartTakesTheAnimationsSpeed)
{
    ASSERT_TRUE(loadRig()) << (const char*)error;
    instance.setAnimation(kPose20, 0, 0, 0);
    instance.poseToAnimation();
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    const float* still = sim.getBone(0)->body->linearVel;
    EXPECT_EQ(CVector(still[0], still[1], still[2]), CVector(0, 0, 0));
    sim.stopSBS();

    instance.setAnimation(kPose10, 0, 0, 0);
    instance.poseToAnimation();
    instance.getOneMatrix(kHipsBone);
    ++gFrameNumber; // the matrices are kept once a frame
    instance.savePreviousMatrices();
    instance.setAnimation(kPose20, 0, 0, 0);
    instance.poseToAnimation();
    CMatrix turned;
    turned.identity();
    turned.m[0][0] = turned.m[2][2] = 0;
    turned.m[0][2] = -1; // model x becomes world z
    turned.m[2][0] = 1;
    sim.startSBS(nullptr, &instance, &pos, &turned, nullptr, nullptr, 0);
    const float* v = sim.getBone(0)->body->linearVel;
    float perFrame = 65536.0f / float(kInitialDeltaT);
    EXPECT_NEAR(v[0], 0, 1e-3f);
    EXPECT_NEAR(v[2], 10 * perFrame, 1e-2f);
}

} // namespace

namespace {

// legL's canonical frame is a quarter turn from its own frame (canonical z,
// along which the file lays the body's length and offset, is the bone's
// x): the bodies lie in the canonical frame, and the bones come back out
// of it.
class SoftBodyTurnedRig : public SoftBody {
protected:
    void SetUp() override
    {
        const float quarter[9] = { 0, 0, -1, 0, 1, 0, 1, 0, 0 }; // rows: canonical x, y, z in bone space
        for (int i = 0; i < 9; i++)
            rig.rig.bones[kLegBone].orientation[i] = quarter[i];
        SoftBody::SetUp();
    }
    bool loadLeg()
    {
        SSbsBoneDesc leg = bone("legL");
        leg.size[0] = 0.2f;
        leg.size[1] = 0.3f;
        leg.size[2] = 1.0f;
        return load({ bone("hips"), leg }) && sim.setup(&instance, error, nullptr, nullptr);
    }
    // Canonical axis r in body axes (row r of a canonical-to-body matrix);
    // with the owner unturned these are world axes too.
    CVector canonicalAxis(const CXForm& x, int r) { return CVector(x.m[r][0], x.m[r][1], x.m[r][2]); }

    static constexpr int kLegBone = 4;
};

TEST_F(SoftBodyTurnedRig, BodiesLieInTheBonesCanonicalFrame)
{
    ASSERT_TRUE(loadLeg()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    CXForm canonical;
    instance.getBoneCanonicalToBodyMatrix(kLegBone, &canonical);
    const CSoftBodyBone& leg = *sim.getBone(1);
    const float* r = BodyGetRotation(leg.body);
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        const CVector want = canonicalAxis(canonical, axis);
        EXPECT_NEAR(r[0 * 4 + axis], want.x, 1e-5f);
        EXPECT_NEAR(r[1 * 4 + axis], want.y, 1e-5f);
        EXPECT_NEAR(r[2 * 4 + axis], want.z, 1e-5f);
    }
    // The offset (0, 0, 0.5) runs along canonical z from the bone's origin.
    const CVector centre = pos + instance.getBoneOrgInBodySpace(kLegBone) + canonicalAxis(canonical, 2) * 0.5f;
    const CVector at = bodyPos(1);
    EXPECT_NEAR(at.x, centre.x, 1e-5f);
    EXPECT_NEAR(at.y, centre.y, 1e-5f);
    EXPECT_NEAR(at.z, centre.z, 1e-5f);
    // The box's length (size z) lies along the bone's x, as the offset does.
    leg.geom->computeAABB();
    const float* aabb = leg.geom->aabb;
    EXPECT_NEAR(aabb[1] - aabb[0], std::fabs(canonical.m[2][0]) * 1.0f + std::fabs(canonical.m[0][0]) * 0.2f +
                                       std::fabs(canonical.m[1][0]) * 0.3f, 1e-4f);
}

TEST_F(SoftBodyTurnedRig, ABodysTurnReachesTheBoneThroughItsCanonicalFrame)
{
    ASSERT_TRUE(loadLeg()) << (const char*)error;
    sim.startSBS(nullptr, &instance, &pos, &orient, nullptr, nullptr, 0);
    // The leg's body turned a quarter about y and moved; the hips stay.
    const CSoftBodyBone& leg = *sim.getBone(1);
    const float turned[12] = { 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0 };
    const CVector centre = pos + CVector(0.5f, 1.25f, -0.75f);
    BodySetRotation(leg.body, turned);
    BodySetPosition(leg.body, centre.x, centre.y, centre.z);
    sim.processBonesim(1.0f / 30, &instance, nullptr, &pos, &orient);
    CXForm canonical;
    instance.getBoneCanonicalToBodyMatrix(kLegBone, &canonical);
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        const CVector got = canonicalAxis(canonical, axis);
        EXPECT_NEAR(got.x, turned[0 * 4 + axis], 1e-4f);
        EXPECT_NEAR(got.y, turned[1 * 4 + axis], 1e-4f);
        EXPECT_NEAR(got.z, turned[2 * 4 + axis], 1e-4f);
    }
    // The bone's origin is the body's centre less the canonical offset.
    const CVector origin = centre - pos - CVector(turned[2], turned[6], turned[10]) * 0.5f;
    const CVector got = instance.getBoneOrgInBodySpace(kLegBone);
    EXPECT_NEAR(got.x, origin.x, 1e-4f);
    EXPECT_NEAR(got.y, origin.y, 1e-4f);
    EXPECT_NEAR(got.z, origin.z, 1e-4f);
}

} // namespace
