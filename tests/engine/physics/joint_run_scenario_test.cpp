// Powered and limited joints run over many steps: a motor drives a hinge
// into its stop, is reversed midway and drives into the other stop; a
// slider motor does the same along its axis; a joint is detached and
// attached again between steps.
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <cmath>

namespace {

class JointRunScenario : public PhysicsWorldTest {
protected:
    // Steps of 0.02 s; keeps the body awake like a driven machine would.
    void run(dxBody* b, int steps)
    {
        for (int i = 0; i < steps; i++) {
            BodySetAutoDisableTimerToMax(b);
            WorldStepFast1(w, 0.02f, 1);
        }
    }
};

} // namespace

TEST_F(JointRunScenario, HingeMotorDrivesIntoEachStopInTurnAndHoldsThere)
{
    dxBody* door = makeTestBody(w, 1.0f, 2.0f, 0.0f, 2.0f);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, door, nullptr);
    JointSetHingeAnchor(j, 0.0f, 2.0f, 0.0f);
    JointSetHingeAxis(j, 0.0f, 1.0f, 0.0f);
    JointSetHingeParam(j, eJointParam_LoStop, -0.4f);
    JointSetHingeParam(j, eJointParam_HiStop, 0.7f);
    JointSetHingeParam(j, eJointParam_Velocity, 1.5f);
    JointSetHingeParam(j, eJointParam_MaxForce, 50.0f);

    // Free run: the angle grows at about the motor speed.
    run(door, 10);
    EXPECT_NEAR(JointGetHingeAngle(j), 0.3f, 0.05f);
    EXPECT_NEAR(JointGetHingeAngleRate(j), 1.5f, 0.05f);

    // At the high stop it stays, pushed by the motor but held by the stop.
    run(door, 60);
    EXPECT_NEAR(JointGetHingeAngle(j), 0.7f, 0.05f);
    EXPECT_NEAR(JointGetHingeAngleRate(j), 0.0f, 0.1f);
    // The anchor holds throughout.
    float a1[3], a2[3];
    JointGetHingeAnchor(j, a1);
    JointGetHingeAnchor2(j, a2);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a1[i], a2[i], 0.02f);

    // Reversed, it leaves the stop and crosses to the low one.
    JointSetHingeParam(j, eJointParam_Velocity, -1.5f);
    run(door, 20);
    EXPECT_LT(JointGetHingeAngle(j), 0.5f);
    EXPECT_NEAR(JointGetHingeAngleRate(j), -1.5f, 0.1f);
    run(door, 60);
    EXPECT_NEAR(JointGetHingeAngle(j), -0.4f, 0.05f);

    // Motor off: the door stays where it is (no gravity).
    JointSetHingeParam(j, eJointParam_MaxForce, 0.0f);
    JointSetHingeParam(j, eJointParam_Velocity, 0.0f);
    const float held = JointGetHingeAngle(j);
    run(door, 20);
    EXPECT_NEAR(JointGetHingeAngle(j), held, 0.05f);
    JointDestroy(j);
}

TEST_F(JointRunScenario, SliderMotorBetweenTwoFreeBodiesStopsAtItsLimitWithoutSpinning)
{
    dxBody* a = makeTestBody(w, 0.0f, 5.0f, 0.0f, 3.0f);
    dxBody* b = makeTestBody(w, 0.0f, 5.0f, 1.0f, 1.0f);
    dxJoint* j = JointCreateSlider(w, nullptr);
    JointAttach(j, a, b);
    JointSetSliderAxis(j, 0.0f, 0.0f, 1.0f);
    JointSetSliderParam(j, eJointParam_LoStop, -0.5f);
    JointSetSliderParam(j, eJointParam_HiStop, 0.8f);
    JointSetSliderParam(j, eJointParam_Velocity, 2.0f);
    JointSetSliderParam(j, eJointParam_MaxForce, 100.0f);

    const float p0 = JointGetSliderPosition(j);
    for (int i = 0; i < 80; i++) {
        BodySetAutoDisableTimerToMax(a);
        WorldStepFast1(w, 0.02f, 1);
    }
    const float p1 = JointGetSliderPosition(j);
    EXPECT_NEAR(p1, 0.8f, 0.05f) << "from " << p0;
    // No couple: neither body turns.
    for (dxBody* body : {a, b}) {
        const float* av = BodyGetAngularVel(body);
        EXPECT_NEAR(av[0] * av[0] + av[1] * av[1] + av[2] * av[2], 0.0f, 1e-4f);
    }
    // Momentum is kept: the pair's centre does not run off.
    const float cz = (3.0f * a->position[2] + 1.0f * b->position[2]) / 4.0f;
    EXPECT_NEAR(cz, 0.25f, 0.02f);

    JointSetSliderParam(j, eJointParam_Velocity, -2.0f);
    for (int i = 0; i < 80; i++) {
        BodySetAutoDisableTimerToMax(a);
        WorldStepFast1(w, 0.02f, 1);
    }
    EXPECT_NEAR(JointGetSliderPosition(j), -0.5f, 0.05f);
    JointDestroy(j);
}

TEST_F(JointRunScenario, BallJointDetachedMidwayLetsGoAndHoldsAgainWhenReattached)
{
    WorldSetGravity(w, 0.0f, -10.0f, 0.0f);
    dxBody* bob = makeTestBody(w, 1.0f, 3.0f, 0.0f);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, bob, nullptr);
    JointSetBallAnchor(j, 0.0f, 3.0f, 0.0f);
    for (int i = 0; i < 30; i++)
        WorldStepFast1(w, 0.02f, 1);
    // A pendulum of length 1 about (0, 3, 0).
    float dx = bob->position[0], dy = bob->position[1] - 3.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0f, 0.03f);
    EXPECT_LT(bob->position[1], 3.0f);

    // Let go: it falls freely.
    JointAttach(j, nullptr, nullptr);
    EXPECT_EQ(bob->firstJoint, nullptr);
    const float vy0 = bob->linearVel[1];
    for (int i = 0; i < 10; i++)
        WorldStepFast1(w, 0.02f, 1);
    EXPECT_NEAR(bob->linearVel[1], vy0 - 2.0f, 0.01f);

    // Caught again at its current place, it swings about the new anchor.
    BodySetLinearVel(bob, 0.0f, 0.0f, 0.0f);
    const float ax = bob->position[0] - 0.5f, ay = bob->position[1];
    JointAttach(j, nullptr, bob);
    JointSetBallAnchor(j, ax, ay, 0.0f);
    for (int i = 0; i < 40; i++)
        WorldStepFast1(w, 0.02f, 1);
    dx = bob->position[0] - ax;
    dy = bob->position[1] - ay;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.5f, 0.03f);
    JointDestroy(j);
    EXPECT_EQ(w->jointCount, 0);
}
