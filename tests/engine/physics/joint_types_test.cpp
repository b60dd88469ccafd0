/*
 * Checks the joint types in two ways. The first tests pose bodies by hand and call the setters,
 * getters and GetInfo functions directly; the later ones step a world and judge the motion.
 * GetInfo1 works out the limit state and the number of constraint rows, and GetInfo2 then fills
 * those rows, so a direct test calls them in that order when the rows depend on a stop. Joints are
 * attached before their anchors and axes are set, because those setters take the bodies' current
 * pose as the reference that later angles and positions are measured from.
 */
#include "engine/physics/joint_types.h"

#include "engine/physics/math_and_rotation.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Step length in seconds. The Info2 blocks filled by hand below carry its inverse, 1 / 0.02 = 50,
// as their first value.
const float kJointDt = 0.02f;

// Rotation of angle a about the unit axis (x, y, z).
void axisAngle(float* R, float x, float y, float z, float a)
{
    // The quaternion has its scalar part first and uses half the angle: 0.7 about z gives {cos
    // 0.35, 0, 0, sin 0.35}. The axis must have length 1, or the result is no pure rotation.
    float s = std::sin(0.5f * a);
    float q[4] = {std::cos(0.5f * a), x * s, y * s, z * s};
    dRSetIdentity(R);
    dQtoR(q, R);
}

// Reads three components, so it takes plain points as well as padded vectors.
float distance(const float* p, const float* q)
{
    float d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

class PhysicsJointTypes : public testing::Test {
protected:
    void SetUp() override { w = WorldCreate(); }
    void TearDown() override { WorldDestroy(w); }

    dxBody* body(float x, float y, float z, float m = 1.0f) { return makeTestBody(w, x, y, z, m, 0.25f); }
    // An Euler-mode angular motor between a body at the origin (a) and one
    // at x = 2 (b): axis 0 is body a's x, axis 2 body b's z.
    dxJoint* eulerAMotor(dxBody*& a, dxBody*& b)
    {
        a = body(0.0f, 0.0f, 0.0f);
        b = body(2.0f, 0.0f, 0.0f);
        dxJoint* m = JointCreateAMotor(w, nullptr);
        JointAttach(m, a, b);
        // Euler mode puts all three axes in use, although only axes 0 and 2 are set here.
        JointSetAMotorMode(m, eAMotorMode_Euler);
        JointSetAMotorAxis(m, 0, eAxisRel_Body1, 1.0f, 0.0f, 0.0f);
        JointSetAMotorAxis(m, 2, eAxisRel_Body2, 0.0f, 0.0f, 1.0f);
        return m;
    }

    void steps(int n)
    {
        for (int i = 0; i < n; i++)
            WorldStepFast1(w, kJointDt, 10);
    }

    dxWorld* w = nullptr;
};

// ---- unit behaviour ----

TEST_F(PhysicsJointTypes, BallAnchorGettersFollowTheBodies)
{
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(2, 0, 0);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, b);
    JointSetBallAnchor(j, 1.0f, 0.0f, 0.0f);
    // Moving a alone pulls the two ends of the joint apart: the first getter goes with a to y = 1,
    // the second stays with b at y = 0.
    BodySetPosition(a, 0.0f, 1.0f, 0.0f);
    float p1[3], p2[3];
    JointGetBallAnchor(j, p1);
    JointGetBallAnchor2(j, p2);
    EXPECT_FLOAT_EQ(p1[1], 1.0f);
    EXPECT_FLOAT_EQ(p2[1], 0.0f);
    EXPECT_FLOAT_EQ(p2[0], 1.0f);

    // Reversed: the getters swap.
    dxJoint* r = JointCreateBall(w, nullptr);
    // Body a now sits at y = 1, so the anchor at y = 3 is 2 above it. Both getters must still
    // return the world point, whichever end belongs to the body.
    JointAttach(r, nullptr, a);
    JointSetBallAnchor(r, 0.0f, 3.0f, 0.0f);
    JointGetBallAnchor(r, p1);
    JointGetBallAnchor2(r, p2);
    EXPECT_FLOAT_EQ(p1[1], 3.0f);
    EXPECT_FLOAT_EQ(p2[1], 3.0f);

    // The X variant stores the second anchor as given; without a body only
    // the padding changes.
    JointSetBallAnchorX(j, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(((dxJointBall*)j)->anchor2[0], 0.5f);
    dxJoint* loose = JointCreateBall(w, nullptr);
    dxJointBall* lb = (dxJointBall*)loose;
    // Marker values: the 4 has to survive the call, while the 1s in the padding have to become 0.
    lb->anchor2[0] = 4.0f;
    lb->anchor1[3] = lb->anchor2[3] = 1.0f;
    JointSetBallAnchorX(loose, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(lb->anchor2[0], 4.0f);
    EXPECT_EQ(lb->anchor1[3], 0.0f);
    EXPECT_EQ(lb->anchor2[3], 0.0f);
}

TEST_F(PhysicsJointTypes, BallCfmOverrideReachesItsRows)
{
    dxBody* a = body(0, 0, 0);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, nullptr);
    j->cfmOverride = 0.001f;
    // Three rows of 32 floats. The four pointers in the Info2 block start the linear and angular
    // parts of both bodies at columns 0, 4, 8 and 12, and 32 is the stride to the next row.
    float J[3][32] = {};
    float rhs[3] = {}, cfm[3] = {w->cfm, w->cfm, w->cfm}, lo[3], hi[3];
    int fi[3];
    dxJoint::Info2 info = {50.0f, 0.2f, &J[0][0], &J[0][4], &J[0][8], &J[0][12], 32, rhs, cfm, lo, hi, fi};
    ballGetInfo2(j, &info);
    for (float c : cfm)
        EXPECT_EQ(c, 0.001f);
    j->cfmOverride = -1.0f;
    // Put back by hand, since the first call left 0.001 here. Without an override the joint must
    // not write cfm at all, so the caller's value stays.
    cfm[0] = w->cfm;
    ballGetInfo2(j, &info);
    EXPECT_EQ(cfm[0], w->cfm);
}

TEST_F(PhysicsJointTypes, HingeAngleAndItsSign)
{
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(1, 0, 0);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, a, b);
    JointSetHingeAnchor(j, 0.5f, 0.0f, 0.0f);
    JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(JointGetHingeAngle(j), 0.0f, 1e-6f);
    float R[12];
    axisAngle(R, 0, 0, 1, 0.7f);
    BodySetRotation(a, R);
    // The angle is the first body's turn relative to the second, so turning a by +0.7 about the
    // axis reads as +0.7.
    EXPECT_NEAR(JointGetHingeAngle(j), 0.7f, 1e-4f);
    axisAngle(R, 0, 0, 1, 3.0f);
    BodySetRotation(a, R);
    EXPECT_NEAR(JointGetHingeAngle(j), 3.0f, 1e-4f);
    axisAngle(R, 0, 0, 1, 3.5f);
    BodySetRotation(a, R);
    float wrapped = JointGetHingeAngle(j);
    // 3.5 lies past pi and comes back as 3.5 - 6.2832 = -2.783, since angles are reported within
    // -pi to pi.
    EXPECT_NEAR(wrapped, 3.5f - 2.0f * 3.14159265f, 1e-4f);
    EXPECT_GE(wrapped, -3.14159265f);

    BodySetAngularVel(a, 0.0f, 0.0f, 2.0f);
    BodySetAngularVel(b, 0.0f, 0.0f, 0.5f);
    // The rate is the first body's spin about the axis less the second's: 2.0 - 0.5 = 1.5.
    EXPECT_NEAR(JointGetHingeAngleRate(j), 1.5f, 1e-5f);

    // The same hinge to the world attached the other way round.
    dxJoint* plain = JointCreateHinge(w, nullptr);
    // Both hinges get their axis while b is unturned, which fixes their zero. b then turns by 0.4
    // and still spins at 0.5; as the second body of the reversed hinge it gives both values with
    // the opposite sign.
    JointAttach(plain, b, nullptr);
    JointSetHingeAxis(plain, 0.0f, 0.0f, 1.0f);
    dxJoint* reversed = JointCreateHinge(w, nullptr);
    JointAttach(reversed, nullptr, b);
    JointSetHingeAxis(reversed, 0.0f, 0.0f, 1.0f);
    axisAngle(R, 0, 0, 1, 0.4f);
    BodySetRotation(b, R);
    EXPECT_NEAR(JointGetHingeAngle(plain), 0.4f, 1e-4f);
    EXPECT_NEAR(JointGetHingeAngle(reversed), -0.4f, 1e-4f);
    EXPECT_NEAR(JointGetHingeAngleRate(reversed), -0.5f, 1e-5f);
}

TEST_F(PhysicsJointTypes, HingeLimitTestAndRowCount)
{
    dxBody* a = body(0, 0, 0);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, a, nullptr);
    JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
    dxJointHinge* h = (dxJointHinge*)j;
    dxJoint::Info1 info;

    // Stops beyond +-pi can never be reached by an angle and count as absent, so even at angle 3.0
    // the hinge asks for its five basic rows: three for the anchor and two for the rotation across
    // the axis.
    JointSetHingeParam(j, eJointParam_LoStop, -10.0f);
    JointSetHingeParam(j, eJointParam_HiStop, 10.0f);
    float R[12];
    axisAngle(R, 0, 0, 1, 3.0f);
    BodySetRotation(a, R);
    hingeGetInfo1(j, &info);
    EXPECT_EQ(info.rowCount, 5);
    EXPECT_EQ(info.unboundedCount, 5);
    EXPECT_EQ(h->limitMotor.limit, 0);

    JointSetHingeParam(j, eJointParam_HiStop, 2.9f);
    hingeGetInfo1(j, &info);
    EXPECT_EQ(info.rowCount, 6);
    // 2 stands for the high stop and 1 for the low one. The angle 3.0 is past 2.9 by 0.1, which is
    // the error, and the stop adds the sixth row.
    EXPECT_EQ(h->limitMotor.limit, 2);
    EXPECT_NEAR(h->limitMotor.limitError, 0.1f, 1e-3f);

    // Stops made unusable again leave the hinge free.
    JointSetHingeParam(j, eJointParam_HiStop, 10.0f);
    hingeGetInfo1(j, &info);
    EXPECT_EQ(info.rowCount, 5);
    // A force above zero switches the motor on, which needs the sixth row even with no stop
    // reached.
    JointSetHingeParam(j, eJointParam_MaxForce, 1.0f);
    hingeGetInfo1(j, &info);
    EXPECT_EQ(info.rowCount, 6);

    // A hinge has no parameter 9: setting it changes nothing, reading it gives 0, and the force
    // set before is kept.
    JointSetHingeParam(j, 9, 0.5f);
    EXPECT_EQ(JointGetHingeParam(j, 9), 0.0f);
    EXPECT_EQ(JointGetHingeParam(j, eJointParam_MaxForce), 1.0f);
}

TEST_F(PhysicsJointTypes, SliderPositionAndLockedStop)
{
    dxBody* a = body(0, 0, 0);
    dxJoint* j = JointCreateSlider(w, nullptr);
    JointAttach(j, a, nullptr);
    JointSetSliderAxis(j, 0.0f, 1.0f, 0.0f);
    dxJoint::Info1 info;
    sliderGetInfo1(j, &info);
    EXPECT_EQ(info.rowCount, 5);
    // Only movement along the axis counts. The 0.3 in x is an error for the other rows to correct
    // and does not show in the position.
    BodySetPosition(a, 0.3f, 0.2f, 0.0f);
    EXPECT_NEAR(JointGetSliderPosition(j), 0.2f, 1e-6f);
    // Equal stops lock the slider in place. At 0.2 it is past the high stop at 0, so the limit is
    // 2 with an error of 0.2.
    JointSetSliderParam(j, eJointParam_LoStop, 0.0f);
    JointSetSliderParam(j, eJointParam_HiStop, 0.0f);
    sliderGetInfo1(j, &info);
    dxJointSlider* s = (dxJointSlider*)j;
    EXPECT_EQ(info.rowCount, 6);
    EXPECT_EQ(s->limitMotor.limit, 2);
    EXPECT_NEAR(s->limitMotor.limitError, 0.2f, 1e-6f);

    float J[6][32] = {};
    float rhs[6] = {}, cfm[6] = {}, lo[6], hi[6];
    int fi[6];
    // Start with open bounds, so that a row the joint leaves alone reads as unbounded.
    for (int i = 0; i < 6; i++) {
        lo[i] = -INFINITY;
        hi[i] = INFINITY;
    }
    dxJoint::Info2 i2 = {50.0f, 0.2f, &J[0][0], &J[0][4], &J[0][8], &J[0][12], 32, rhs, cfm, lo, hi, fi};
    sliderGetInfo2(j, &i2);
    // An ordinary stop pushes one way only. A locked one must hold in both directions, so its row
    // keeps both bounds infinite.
    EXPECT_EQ(lo[5], -INFINITY);
    EXPECT_EQ(hi[5], INFINITY);
    // The row's target speed is -(50 * 0.2) * 0.2 = -2, the rate that removes the error. The check
    // on rows 3 and 4 sums their x parts because the two directions across the axis may be any
    // perpendicular pair.
    EXPECT_FLOAT_EQ(rhs[5], -10.0f * 0.2f);
    // Rows 3 and 4 pull the body back onto the axis through x = 0.
    EXPECT_NEAR(rhs[3] * J[3][0] + rhs[4] * J[4][0], -10.0f * 0.3f, 1e-4f);
}

TEST_F(PhysicsJointTypes, Hinge2ParametersByGroup)
{
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(1, 0, 0);
    dxJoint* j = JointCreateHinge2(w, nullptr);
    EXPECT_TRUE(j->flags & eJointFlag_TwoBodies);
    JointAttach(j, a, b);
    dxJointHinge2* h = (dxJointHinge2*)j;
    // The high byte picks the axis and the low byte the parameter: 0x101 is the high stop of the
    // second axis, while a plain 1 below is that of the first.
    JointSetHinge2Param(j, 0x101, 0.5f);
    EXPECT_EQ(h->limitMotor2.hiStop, 0.5f);
    // 9 and 10 without a high byte are the suspension's erp and cfm.
    JointSetHinge2Param(j, 9, 0.3f);
    EXPECT_EQ(h->suspensionERP, 0.3f);
    JointSetHinge2Param(j, 10, 0.04f);
    EXPECT_EQ(h->suspensionCFM, 0.04f);
    // There is no third axis, so 0x209 must be dropped and not be taken for the suspension's 9.
    // Comparing the whole struct catches a stray write to any field.
    dxJointHinge2 before = *h;
    JointSetHinge2Param(j, 0x209, 1.0f);
    EXPECT_EQ(0, memcmp(&before, h, sizeof(before)));
    JointSetHinge2Param(j, 1, 0.25f);
    EXPECT_EQ(h->limitMotor1.hiStop, 0.25f);

    // Without its second body the joint takes no part in the step.
    dxJoint* half = JointCreateHinge2(w, nullptr);
    JointAttach(half, a, nullptr);
    dxJoint::Info1 info;
    hinge2GetInfo1(half, &info);
    EXPECT_EQ(info.rowCount, 0);
}

TEST_F(PhysicsJointTypes, MotorAxisCountsAndClamping)
{
    dxBody* a = body(0, 0, 0);
    dxJoint* m = JointCreateAMotor(w, nullptr);
    JointAttach(m, a, nullptr);
    dxJointAMotor* am = (dxJointAMotor*)m;
    // The count is held between 0 and 3.
    JointSetAMotorNumAxes(m, 5);
    EXPECT_EQ(am->axisCount, 3);
    JointSetAMotorNumAxes(m, -2);
    EXPECT_EQ(am->axisCount, 0);
    // Index 7 is clamped to axis 2, the vector is scaled to length 1, and the relation to the
    // second body becomes one to the first because this motor has no second body.
    JointSetAMotorAxis(m, 7, eAxisRel_Body2, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(am->axisRelation[2], eAxisRel_Body1);
    EXPECT_NEAR(am->axes[2][1], 1.0f, 1e-6f);
    // Euler mode raises the count from 0 to 3 and fixes it there, so the request for 1 axis below
    // is ignored.
    JointSetAMotorMode(m, eAMotorMode_Euler);
    EXPECT_EQ(am->axisCount, 3);
    JointSetAMotorNumAxes(m, 1);
    EXPECT_EQ(am->axisCount, 3);
    // The getter returns the stored angle and computes nothing, so a value written here comes
    // straight back, with index 7 clamped to 2.
    am->angles[2] = 0.75f;
    EXPECT_EQ(JointGetAMotorAngle(m, 7), 0.75f);
    // 0x203 is the maximum force of axis 2, again with the axis in the high byte.
    JointSetAMotorParam(m, 0x203, 6.0f);
    EXPECT_EQ(am->limitMotors[2].maxForce, 6.0f);
    EXPECT_EQ(JointGetAMotorParam(m, 0x503), 6.0f);  // axis clamped to 2
    EXPECT_EQ(JointGetAMotorParam(m, 0x009), 0.0f);

    dxJoint* l = JointCreateLMotor(w, nullptr);
    JointAttach(l, a, nullptr);
    dxJointLMotor* lm = (dxJointLMotor*)l;
    JointSetLMotorNumAxes(l, 9);
    EXPECT_EQ(lm->axisCount, 3);
    JointSetLMotorAxis(l, 0, eAxisRel_World, 2.0f, 0.0f, 0.0f);
    BodySetPosition(a, 0.5f, 0.0f, 0.0f);
    // Setting the axis with the body at x = 0 made that position zero, so the move to 0.5 reads as
    // 0.5.
    EXPECT_NEAR(JointGetLMotorPosition(l, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(JointGetLMotorPosition(l, -4), 0.5f, 1e-6f);  // clamped to axis 0
}

TEST_F(PhysicsJointTypes, AngularMotorTestsOnlyUsableStops)
{
    // Euler angles of two aligned bodies are all 0; each case sets the stops
    // of axis 0 and expects that axis's row and limit state.
    struct Case {
        // limit is 0 for none, 1 for the low stop and 2 for the high one.
        float lo, hi;
        int rows, limit;
    } cases[] = {
        {0.5f, -0.5f, 0, 0},     // stops out of order: never reached
        {-0.5f, 0.5f, 0, 0},     // free between usable stops
        {0.2f, 0.6f, 1, 1},      // below the low stop
        {-0.6f, -0.2f, 1, 2},    // beyond the high stop
        {-10.0f, 10.0f, 0, 0},   // both stops beyond +-pi
    };
    dxBody* a = nullptr;
    dxBody* b = nullptr;
    dxJoint* m = eulerAMotor(a, b);
    dxJointAMotor* am = (dxJointAMotor*)m;
    for (const Case& c : cases) {
        // The parameters have no high byte and so reach axis 0 alone. Axes 1 and 2 have neither
        // motor nor stops, and axis 0 has no motor force, so a row can come only from a stop that
        // axis 0 has reached.
        JointSetAMotorParam(m, eJointParam_LoStop, c.lo);
        JointSetAMotorParam(m, eJointParam_HiStop, c.hi);
        dxJoint::Info1 info;
        amotorGetInfo1(m, &info);
        EXPECT_EQ(info.rowCount, c.rows) << c.lo << " " << c.hi;
        EXPECT_EQ(am->limitMotors[0].limit, c.limit) << c.lo << " " << c.hi;
    }
}

TEST_F(PhysicsJointTypes, LinearMotorPositionBetweenTwoBodiesSurvivesATurn)
{
    dxBody* a = body(2, 0, 0);
    dxBody* b = body(0, 0, 0);
    float R[12];
    // Body a is turned before the axis is set, so the motor records its reference in a rotated
    // frame. The starting gap of 2 must still read as 0, and the move by 0.5 as 0.5.
    axisAngle(R, 0, 0, 1, 0.5f);
    BodySetRotation(a, R);
    dxJoint* l = JointCreateLMotor(w, nullptr);
    JointAttach(l, a, b);
    JointSetLMotorNumAxes(l, 1);
    JointSetLMotorAxis(l, 0, eAxisRel_World, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(JointGetLMotorPosition(l, 0), 0.0f, 1e-6f);
    BodySetPosition(a, 2.5f, 0.0f, 0.0f);
    EXPECT_NEAR(JointGetLMotorPosition(l, 0), 0.5f, 1e-5f);
}

TEST_F(PhysicsJointTypes, LinearMotorErrorIsNotWrapped)
{
    dxBody* a = body(0, 0, 0);
    dxJoint* l = JointCreateLMotor(w, nullptr);
    JointAttach(l, a, nullptr);
    JointSetLMotorNumAxes(l, 1);
    JointSetLMotorAxis(l, 0, eAxisRel_World, 1.0f, 0.0f, 0.0f);
    JointSetLMotorParam(l, eJointParam_HiStop, 1.0f);
    BodySetPosition(a, 6.0f, 0.0f, 0.0f);
    dxJoint::Info1 info;
    lmotorGetInfo1(l, &info);
    EXPECT_EQ(info.rowCount, 1);
    // 6 - 1 = 5 is a length and has to stay 5. Wrapped like an angle it would become 5 - 6.283 =
    // -1.283 and push the body the wrong way.
    EXPECT_FLOAT_EQ(((dxJointLMotor*)l)->limitMotors[0].limitError, 5.0f);
}

TEST_F(PhysicsJointTypes, FixedJointKeepsTheWorldDefaultsWithoutOverrides)
{
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(1, 0, 0);
    dxJoint* j = JointCreateFixed(w, nullptr);
    JointAttach(j, a, b);
    // -1 for both values keeps the world's erp and cfm, and the call records the present offset as
    // the pose to hold.
    JointSetFixed(j, -1.0f, -1.0f);
    float J[6][32] = {};
    float rhs[6] = {}, cfm[6], lo[6], hi[6];
    int fi[6];
    // The world's cfm is filled in beforehand, so a joint without an override only has to leave it
    // alone.
    for (float& c : cfm)
        c = w->cfm;
    dxJoint::Info2 info = {50.0f, w->erp, &J[0][0], &J[0][4], &J[0][8], &J[0][12], 32, rhs, cfm, lo, hi, fi};
    fixedGetInfo2(j, &info);
    EXPECT_EQ(info.erp, w->erp);
    for (float c : cfm)
        EXPECT_EQ(c, w->cfm);
    // Neither body has moved since JointSetFixed, so there is no error to correct.
    for (float r : rhs)
        EXPECT_NEAR(r, 0.0f, 1e-6f);
    // Real values replace the erp in the info block and the cfm of the rows; the last row is
    // checked.
    JointSetFixed(j, 0.5f, 0.01f);
    fixedGetInfo2(j, &info);
    EXPECT_EQ(info.erp, 0.5f);
    EXPECT_EQ(cfm[5], 0.01f);
}

// ---- simulation ----

TEST_F(PhysicsJointTypes, FiveLinkBallPendulumKeepsItsAnchorsTogether)
{
    // Five rods of length 1 hanging from the origin, released 30 degrees
    // off the vertical.
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    const float th = 30.0f * 3.14159265f / 180.0f;
    // Unit direction from the origin down the chain, about (0.5, -0.866). Rod i is centred i + 0.5
    // along it and its upper joint sits at i, so the last centre starts at 4.5 * 0.5 = 2.25 in x.
    const float dx = std::sin(th), dy = -std::cos(th);
    float R[12];
    axisAngle(R, 0, 0, 1, th);
    dxBody* links[5];
    dxJoint* joints[5];
    for (int i = 0; i < 5; i++) {
        links[i] = body(dx * (i + 0.5f), dy * (i + 0.5f), 0.0f);
        Mass m;
        // The rod's long side is its y, which the turn by th lines up with the chain.
        MassSetBoxTotal(&m, 1.0f, 0.2f, 1.0f, 0.2f);
        BodySetMass(links[i], &m);
        BodySetRotation(links[i], R);
        joints[i] = JointCreateBall(w, nullptr);
        // The first rod hangs from the world, each later one from the rod before it.
        JointAttach(joints[i], links[i], i ? links[i - 1] : nullptr);
        JointSetBallAnchor(joints[i], dx * i, dy * i, 0.0f);
    }
    float worst = 0.0f;
    float lowestTipX = 0.0f, highestTipX = 0.0f;
    for (int s = 0; s < 500; s++) {
        WorldStepFast1(w, kJointDt, 10);
        for (dxJoint* j : joints) {
            float p1[3], p2[3];
            JointGetBallAnchor(j, p1);
            JointGetBallAnchor2(j, p2);
            worst = std::max(worst, distance(p1, p2));
        }
        // Checked on every step, so a chain that comes apart stops the test at the step where it
        // happens.
        ASSERT_LT(worst, 0.05f) << "step " << s;
        lowestTipX = std::min(lowestTipX, links[4]->position[0]);
        highestTipX = std::max(highestTipX, links[4]->position[0]);
    }
    // It really swung from one side to the other and stayed awake.
    EXPECT_LT(lowestTipX, -1.0f);
    EXPECT_GT(highestTipX, 2.0f);
    EXPECT_TRUE(BodyIsEnabled(links[0]));
}

TEST_F(PhysicsJointTypes, HingeStopsHoldAgainstGravity)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    // A rod of length 2 hinged at its end.
    dxBody* arm = body(1.0f, 0.0f, 0.0f);
    Mass m;
    // Two long in x and centred at x = 1, so the hinge at the origin sits at the rod's end.
    MassSetBoxTotal(&m, 1.0f, 2.0f, 0.2f, 0.2f);
    BodySetMass(arm, &m);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, arm, nullptr);
    JointSetHingeAnchor(j, 0.0f, 0.0f, 0.0f);
    JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
    // Gravity turns the arm towards negative angles, so it is the low stop that catches it.
    JointSetHingeParam(j, eJointParam_LoStop, -0.5f);
    JointSetHingeParam(j, eJointParam_HiStop, 0.5f);
    // After falling 0.5 rad the arm turns at about sqrt(2 * 32 * sin 0.5 / 1.337) = 4.8 rad/s,
    // with 1.337 its inertia about the hinge. That is 0.096 rad in one step, just within the 0.1
    // allowed past the stop.
    float lowest = 0.0f;
    for (int s = 0; s < 300; s++) {
        WorldStepFast1(w, kJointDt, 10);
        float a = JointGetHingeAngle(j);
        if (a < lowest)
            lowest = a;
        float p1[3], p2[3];
        JointGetHingeAnchor(j, p1);
        JointGetHingeAnchor2(j, p2);
        ASSERT_LT(distance(p1, p2), 0.05f);
    }
    // A stop is found once the angle has passed it, so the arm overshoots
    // by at most about one step of travel, then rests on the stop.
    EXPECT_GT(lowest, -0.5f - 0.1f);
    EXPECT_NEAR(JointGetHingeAngle(j), -0.5f, 0.02f);
    // Resting on its stop, the island goes to sleep.
    EXPECT_FALSE(BodyIsEnabled(arm));
}

TEST_F(PhysicsJointTypes, HingeMotorHoldsItsSpeed)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* wheel = body(0.0f, 0.0f, 0.0f);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, wheel, nullptr);
    // Hinged at its centre, the wheel gets no torque from gravity, while the anchor rows still
    // have to carry its weight.
    JointSetHingeAnchor(j, 0.0f, 0.0f, 0.0f);
    JointSetHingeAxis(j, 1.0f, 0.0f, 0.0f);
    JointSetHingeParam(j, eJointParam_Velocity, 2.0f);
    JointSetHingeParam(j, eJointParam_MaxForce, 50.0f);
    steps(20);
    for (int s = 0; s < 100; s++) {
        WorldStepFast1(w, kJointDt, 10);
        ASSERT_NEAR(JointGetHingeAngleRate(j), 2.0f, 1e-2f) << "step " << s;
    }
    EXPECT_NEAR(wheel->position[1], 0.0f, 0.01f);

    // A weak motor cannot hold an unbalanced load. The motor's limit bounds
    // the impulse of one step: holding this arm takes 32 * 0.02 = 0.64.
    dxBody* arm = body(0.0f, 0.0f, 5.0f);
    dxJoint* weak = JointCreateHinge(w, nullptr);
    JointAttach(weak, arm, nullptr);
    JointSetHingeAnchor(weak, -1.0f, 0.0f, 5.0f);
    JointSetHingeAxis(weak, 0.0f, 0.0f, 1.0f);
    // A target speed of 0 makes the motor a brake. With 0.2 against the 0.64 needed, about 0.44
    // per step is left to turn the arm downwards.
    JointSetHingeParam(weak, eJointParam_Velocity, 0.0f);
    JointSetHingeParam(weak, eJointParam_MaxForce, 0.2f);
    steps(10);
    EXPECT_LT(JointGetHingeAngleRate(weak), -0.5f);
}

TEST_F(PhysicsJointTypes, HingeMotorDrivesAwayFromItsStop)
{
    dxBody* arm = body(1.0f, 0.0f, 0.0f);
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, arm, nullptr);
    JointSetHingeAnchor(j, 0.0f, 0.0f, 0.0f);
    JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
    // The arm starts exactly on its low stop, which must not keep the motor from driving it away.
    JointSetHingeParam(j, eJointParam_LoStop, 0.0f);
    JointSetHingeParam(j, eJointParam_HiStop, 1.0f);
    JointSetHingeParam(j, eJointParam_Velocity, 1.0f);
    JointSetHingeParam(j, eJointParam_MaxForce, 10.0f);
    // 25 steps at 1 rad/s are about 0.5 rad. The 100 steps after that would take it to 2.5, so
    // ending at 1.0 is the high stop's doing.
    steps(25);
    EXPECT_GT(JointGetHingeAngle(j), 0.3f);
    steps(100);
    EXPECT_NEAR(JointGetHingeAngle(j), 1.0f, 0.05f);
}

TEST_F(PhysicsJointTypes, SliderMotorAndStop)
{
    dxBody* carriage = body(0.0f, 0.0f, 0.0f);
    dxJoint* j = JointCreateSlider(w, nullptr);
    JointAttach(j, carriage, nullptr);
    JointSetSliderAxis(j, 1.0f, 0.0f, 0.0f);
    JointSetSliderParam(j, eJointParam_Velocity, 3.0f);
    JointSetSliderParam(j, eJointParam_MaxForce, 100.0f);
    JointSetSliderParam(j, eJointParam_HiStop, 2.0f);
    // A push across the axis, which the slider's other rows have to absorb.
    BodyAddForce(carriage, 0.0f, 50.0f, 20.0f);
    steps(10);
    // Ten steps at speed 3 cover about 0.6, still short of the stop at 2. The next hundred would
    // add 6 more if the stop did not hold.
    EXPECT_NEAR(carriage->linearVel[0], 3.0f, 1e-2f);
    EXPECT_NEAR(carriage->position[1], 0.0f, 0.02f);
    EXPECT_NEAR(carriage->position[2], 0.0f, 0.02f);
    steps(100);
    EXPECT_NEAR(JointGetSliderPosition(j), 2.0f, 0.05f);
}

TEST_F(PhysicsJointTypes, FixedJointCarriesItsBody)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* a = body(0.0f, 0.0f, 0.0f);
    dxBody* b = body(1.0f, 0.5f, 0.0f);
    dxJoint* j = JointCreateFixed(w, nullptr);
    JointAttach(j, a, b);
    JointSetFixed(j, -1.0f, -1.0f);
    // Equal speeds leave the joint no relative motion to correct at the start.
    BodySetLinearVel(a, 2.0f, 0.0f, 0.0f);
    BodySetLinearVel(b, 2.0f, 0.0f, 0.0f);
    steps(50);
    float d[3] = {b->position[0] - a->position[0], b->position[1] - a->position[1], b->position[2] - a->position[2]};
    EXPECT_NEAR(d[0], 1.0f, 0.05f);
    EXPECT_NEAR(d[1], 0.5f, 0.05f);
    // Nothing holds the pair up: one second of free fall is 0.5 * 32 * 1 = 16 down, and the joint
    // must not slow it.
    EXPECT_LT(a->position[1], -10.0f);
}

TEST_F(PhysicsJointTypes, UniversalJointKeepsItsAnchorAndTransmitsTwist)
{
    dxBody* a = body(0.0f, 0.0f, 0.0f);
    dxBody* b = body(2.0f, 0.0f, 0.0f);
    dxJoint* j = JointCreateUniversal(w, nullptr);
    JointAttach(j, a, b);
    JointSetUniversalAnchor(j, 1.0f, 0.0f, 0.0f);
    JointSetUniversalAxis1(j, 0.0f, 1.0f, 0.0f);
    JointSetUniversalAxis2(j, 0.0f, 0.0f, 1.0f);
    // Twist about the shaft (x) must carry over; bending is free.
    BodySetAngularVel(a, 3.0f, 0.0f, 0.0f);
    // The two equal bodies share the twist, so a's 3.0 should settle near 1.5 on each.
    steps(30);
    EXPECT_NEAR(a->angularVel[0], b->angularVel[0], 0.05f);
    EXPECT_GT(b->angularVel[0], 1.0f);
    float p1[3], p2[3];
    JointGetUniversalAnchor(j, p1);
    JointGetUniversalAnchor2(j, p2);
    EXPECT_LT(distance(p1, p2), 0.05f);
    EXPECT_NEAR(JointGetUniversalAngle1Rate(j), a->angularVel[1] - b->angularVel[1], 0.2f);
}

TEST_F(PhysicsJointTypes, Hinge2SteersAndSpinsAWheel)
{
    dxBody* chassis = body(0.0f, 0.0f, 0.0f, 10.0f);
    dxBody* wheel = body(0.0f, 0.0f, 1.0f);
    BodySetGravityScale(chassis, 0.0f);
    dxJoint* j = JointCreateHinge2(w, nullptr);
    JointAttach(j, chassis, wheel);
    JointSetHinge2Anchor(j, 0.0f, 0.0f, 1.0f);
    JointSetHinge2Axis1(j, 0.0f, 1.0f, 0.0f);
    JointSetHinge2Axis2(j, 0.0f, 0.0f, 1.0f);
    // 0x100 selects the second axis, about which the wheel spins. Parameters without it act on the
    // steering axis, and its equal stops at 0 lock the steering straight.
    JointSetHinge2Param(j, 0x100 | eJointParam_Velocity, 5.0f);
    JointSetHinge2Param(j, 0x100 | eJointParam_MaxForce, 20.0f);
    JointSetHinge2Param(j, eJointParam_LoStop, 0.0f);
    JointSetHinge2Param(j, eJointParam_HiStop, 0.0f);
    dxJoint::Info1 info;
    hinge2GetInfo1(j, &info);
    // Four basic rows, one for the locked steering and one for the powered spin.
    EXPECT_EQ(info.rowCount, 6);
    steps(30);
    float a2[3];
    // axis2 is stored in the wheel's own frame, so it is turned into world space before both spins
    // are projected onto it. The sign of the difference is left out of the check.
    dMultiplyR(a2, wheel->rotation, ((dxJointHinge2*)j)->axis2);
    float spin = dDot3(a2, wheel->angularVel) - dDot3(a2, chassis->angularVel);
    EXPECT_NEAR(std::fabs(spin), 5.0f, 0.1f);
    EXPECT_NEAR(wheel->position[2], 1.0f, 0.05f);
}

TEST_F(PhysicsJointTypes, AngularMotorInEulerModeStopsRelativeRotation)
{
    dxBody* a = nullptr;
    dxBody* b = nullptr;
    dxJoint* m = eulerAMotor(a, b);
    for (int axis = 0; axis < 3; axis++) {
        // Speed 0 with a large force turns every axis into a brake on the rotation between the two
        // bodies.
        JointSetAMotorParam(m, (axis << 8) | eJointParam_Velocity, 0.0f);
        JointSetAMotorParam(m, (axis << 8) | eJointParam_MaxForce, 100.0f);
    }
    // The getter only reads stored angles, so they have to be computed first.
    JointComputeAMotorAngles(m);
    EXPECT_NEAR(JointGetAMotorAngle(m, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(JointGetAMotorAngle(m, 1), 0.0f, 1e-4f);
    // Only a is given a spin. The motor stops the relative rotation, not the total, so both bodies
    // must end up turning alike.
    BodySetAngularVel(a, 0.3f, 0.5f, -0.4f);
    steps(5);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a->angularVel[k], b->angularVel[k], 1e-2f) << k;

    // A user-mode motor about world z spins its body at the set speed.
    dxBody* c = body(10.0f, 0.0f, 0.0f);
    dxJoint* u = JointCreateAMotor(w, nullptr);
    JointAttach(u, c, nullptr);
    // In user mode the caller chooses how many axes act; one is enough here.
    JointSetAMotorNumAxes(u, 1);
    JointSetAMotorAxis(u, 0, eAxisRel_World, 0.0f, 0.0f, 1.0f);
    JointSetAMotorParam(u, eJointParam_Velocity, 1.5f);
    JointSetAMotorParam(u, eJointParam_MaxForce, 100.0f);
    steps(5);
    EXPECT_NEAR(c->angularVel[2], 1.5f, 1e-3f);
}

}  // namespace
