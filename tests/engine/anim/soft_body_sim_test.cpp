// The soft body in the physics world: set-up against the skeleton, start
// from the pose, falling, writing back into the instance, restarts and rest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/anim/soft_body_sim.h"
#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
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
        if (!sim.getBone(i)->pinned)
            EXPECT_GT(sim.getBone(i)->body->linearVel[0], 0) << i;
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
