/*
 * Checks joint code by calling its functions directly, without stepping the world, on two bodies
 * placed 2 apart along x. Tests of constraint rows set up the joint and body state first, pass in
 * SRows buffers and compare the rows with values worked out by hand; the others check motor
 * parameters, stored frames and row counts. Positions, velocities and surface settings have to be
 * in place before a call, since the rows are computed from them then. At 50 steps per second and
 * an erp of 0.2, position errors are scaled by 10.
 */
#include "engine/physics/joint.h"

#include "engine/physics/joint_types.h"
#include "engine/physics/math_and_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Row buffers laid out the way the solver hands them to getInfo2.
struct SRows {
    // The first 16 floats of a row hold four blocks of 4: linear 1 at 0, angular 1 at 4, linear 2
    // at 8, angular 2 at 12. A vector fills the first three of a block, so J[r][6] is the turn
    // about z for body 1 and J[r][14] for body 2.
    float J[6][32];
    float rhs[6], cfm[6], lo[6], hi[6];
    int findex[6];
    dxJoint::Info2 info;

    // info points into this object's own arrays, so a copy would still write to the original.
    // Limits start open and findex at -1, which makes whatever the called function writes stand
    // out.
    explicit SRows(dxWorld* w, float dt = 0.02f)
    {
        memset(J, 0, sizeof(J));
        for (int i = 0; i < 6; i++) {
            rhs[i] = 0.0f;
            cfm[i] = w->cfm;
            lo[i] = -INFINITY;
            hi[i] = INFINITY;
            findex[i] = -1;
        }
        info.stepsPerSecond = 1.0f / dt;
        info.erp = w->erp;
        info.linear1 = &J[0][0];
        info.angular1 = &J[0][4];
        info.linear2 = &J[0][8];
        info.angular2 = &J[0][12];
        info.rowStride = 32;
        info.rhs = rhs;
        info.cfm = cfm;
        info.low = lo;
        info.high = hi;
        info.frictionIndex = findex;
    }
};

class PhysicsJointFramework : public testing::Test {
protected:
    void SetUp() override
    {
        w = WorldCreate();
        a = BodyCreate(w);
        b = BodyCreate(w);
        BodySetPosition(b, 2.0f, 0.0f, 0.0f);
    }
    void TearDown() override { WorldDestroy(w); }

    dxWorld* w = nullptr;
    dxBody* a = nullptr;
    dxBody* b = nullptr;
};

TEST_F(PhysicsJointFramework, LimitMotorParametersAndRefusedValues)
{
    dxJointLimitMotor lm;
    lm.init(w);
    EXPECT_EQ(lm.loStop, -INFINITY);
    EXPECT_EQ(lm.hiStop, INFINITY);
    EXPECT_EQ(lm.fudgeFactor, 1.0f);
    EXPECT_EQ(lm.stopERP, w->erp);
    EXPECT_EQ(lm.normalCFM, w->cfm);

    struct SCase {
        int param;
        float value;
        float expected;
    };
    // All cases go through one motor in this order, so a refused value shows what an earlier case
    // left: -1 leaves the force at 5, and 1.5 leaves the fudge factor at 0.5.
    const SCase cases[] = {
        {eJointParam_LoStop, 2.0f, 2.0f},    {eJointParam_HiStop, 1.0f, 1.0f},  // order not checked
        {eJointParam_Velocity, -3.0f, -3.0f}, {eJointParam_MaxForce, 5.0f, 5.0f},
        {eJointParam_MaxForce, -1.0f, 5.0f},  {eJointParam_FudgeFactor, 0.5f, 0.5f},
        {eJointParam_FudgeFactor, 1.5f, 0.5f}, {eJointParam_Bounce, 0.3f, 0.3f},
        {eJointParam_CFM, 0.01f, 0.01f},      {eJointParam_StopERP, 0.7f, 0.7f},
        {eJointParam_StopCFM, 0.02f, 0.02f},
    };
    for (const SCase& c : cases) {
        lm.set(c.param, c.value);
        EXPECT_EQ(lm.get(c.param), c.expected) << c.param;
    }
    lm.set(9, 4.0f);
    lm.set(-1, 4.0f);
    EXPECT_EQ(lm.get(9), 0.0f);
    EXPECT_EQ(lm.get(-3), 0.0f);
}

TEST_F(PhysicsJointFramework, AddLimotUsesARowOnlyWhenPoweredOrAtAStop)
{
    dxJoint* j = JointCreateHinge(w, nullptr);
    JointAttach(j, a, b);
    dxJointLimitMotor lm;
    lm.init(w);
    SRows rows(w);
    const float axis[3] = {0, 0, 1};
    EXPECT_EQ(lm.addLimot(j, &rows.info, 0, axis, 1), 0);
    EXPECT_EQ(rows.J[0][6], 0.0f);

    // Powered and free: a motor row.
    lm.set(eJointParam_MaxForce, 4.0f);
    lm.set(eJointParam_Velocity, 1.5f);
    EXPECT_EQ(lm.addLimot(j, &rows.info, 1, axis, 1), 1);
    EXPECT_EQ(rows.J[1][6], 1.0f);
    EXPECT_EQ(rows.J[1][14], -1.0f);
    EXPECT_EQ(rows.rhs[1], 1.5f);
    EXPECT_EQ(rows.lo[1], -4.0f);
    EXPECT_EQ(rows.hi[1], 4.0f);

    // At the low stop, driving away: the stop row, and the motor pushes
    // the bodies directly with the fudge factor.
    lm.set(eJointParam_FudgeFactor, 0.5f);
    // A limit of 1 marks the low stop. Its row may only push, so the force runs from 0 up, and the
    // error of -0.1 gives a positive right side of 1. The motor's share is 0.5 x 4 = 2 on a and
    // the opposite on b.
    lm.limit = 1;
    lm.limitError = -0.1f;
    EXPECT_EQ(lm.addLimot(j, &rows.info, 2, axis, 1), 1);
    EXPECT_FLOAT_EQ(rows.rhs[2], 50.0f * 0.2f * 0.1f);
    EXPECT_EQ(rows.lo[2], 0.0f);
    EXPECT_EQ(rows.hi[2], INFINITY);
    EXPECT_FLOAT_EQ(a->torque[2], 2.0f);
    EXPECT_FLOAT_EQ(b->torque[2], -2.0f);

    // Locked degree of freedom: infinite limits, motor ignored.
    a->torque[2] = b->torque[2] = 0.0f;
    lm.loStop = lm.hiStop = 0.0f;
    lm.limit = 2;
    lm.limitError = 0.2f;
    EXPECT_EQ(lm.addLimot(j, &rows.info, 3, axis, 1), 1);
    EXPECT_EQ(rows.lo[3], -INFINITY);
    EXPECT_EQ(rows.hi[3], INFINITY);
    // The motor still holds 4 and 1.5 from above, so zero torque shows that equal stops shut it
    // off.
    EXPECT_EQ(a->torque[2], 0.0f);
}

TEST_F(PhysicsJointFramework, LinearLimotActsAtTheMidpoint)
{
    dxJoint* j = JointCreateSlider(w, nullptr);
    JointAttach(j, a, b);
    dxJointLimitMotor lm;
    lm.init(w);
    lm.limit = 2;
    lm.limitError = 0.1f;
    lm.loStop = -1.0f;
    lm.hiStop = 1.0f;
    // Without bounce the right side would be -50 x 0.2 x 0.1 = -1; the speed 3 times 0.5 gives
    // -1.5, which wins.
    lm.bounce = 0.5f;
    BodySetLinearVel(a, 0.0f, 3.0f, 0.0f);
    SRows rows(w);
    const float axis[3] = {0, 1, 0};
    EXPECT_EQ(lm.addLimot(j, &rows.info, 0, axis, 0), 1);
    EXPECT_EQ(rows.J[0][1], 1.0f);
    EXPECT_EQ(rows.J[0][9], -1.0f);
    // c = (1, 0, 0); c x axis = (0, 0, 1) in both angular blocks.
    EXPECT_EQ(rows.J[0][6], 1.0f);
    EXPECT_EQ(rows.J[0][14], 1.0f);
    EXPECT_EQ(rows.lo[0], -INFINITY);
    EXPECT_EQ(rows.hi[0], 0.0f);
    // Bounce: approaching the high stop at 3 gives -1.5 (smaller than -1).
    EXPECT_FLOAT_EQ(rows.rhs[0], -1.5f);
}

TEST_F(PhysicsJointFramework, AnchorsAndAxesAreStoredInBodyFrames)
{
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};  // 90 degrees about z
    BodySetRotation(a, R);
    BodySetPosition(a, 1.0f, 0.0f, 0.0f);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, b);
    float a1[4] = {9, 9, 9, 9}, a2[4] = {9, 9, 9, 9};
    // The anchor less a's position is (0, 1, 0), which is a's own x axis after the quarter turn;
    // less b's position it is (-1, 1, 0), and b is not turned.
    setAnchors(j, 1.0f, 1.0f, 0.0f, a1, a2);
    EXPECT_NEAR(a1[0], 1.0f, 1e-6f);  // world +y is body +x
    EXPECT_NEAR(a1[1], 0.0f, 1e-6f);
    EXPECT_EQ(a1[3], 0.0f);
    EXPECT_NEAR(a2[0], -1.0f, 1e-6f);
    EXPECT_NEAR(a2[1], 1.0f, 1e-6f);
    EXPECT_EQ(a2[3], 0.0f);

    float x1[4], x2[4] = {9, 9, 9, 9};
    setAxes(j, 0.0f, 2.0f, 0.0f, x1, x2);
    EXPECT_NEAR(x1[0], 1.0f, 1e-6f);
    EXPECT_NEAR(x2[1], 1.0f, 1e-6f);

    // Without a second body the second value stays a world value.
    JointAttach(j, a, nullptr);
    setAxes(j, 0.0f, 2.0f, 0.0f, nullptr, x2);
    // The length 2 is kept here as well, unlike with two bodies, where the axis was scaled to 1.
    EXPECT_EQ(x2[1], 2.0f);
    setAnchors(j, 5.0f, 6.0f, 7.0f, a1, a2);
    EXPECT_EQ(a2[2], 7.0f);
    // Without a first body nothing but the padding changes.
    JointAttach(j, nullptr, nullptr);
    a1[0] = 3.0f;
    a1[3] = 5.0f;
    setAnchors(j, 5.0f, 6.0f, 7.0f, a1, a2);
    EXPECT_EQ(a1[0], 3.0f);
    EXPECT_EQ(a1[3], 0.0f);
}

TEST_F(PhysicsJointFramework, ContactRowCounts)
{
    dxJointContact c;
    memset(&c, 0, sizeof(c));
    dxJoint::Info1 info;
    struct SCase {
        int mode;
        float mu, mu2;
        int rows, unbounded;
    };
    // There is one row for the normal, plus one per friction direction whose coefficient is above
    // 0; an infinite coefficient also counts as unbounded. Without eSurface_SeparateMu2, mu serves
    // both directions, so 0.5 gives 3 rows; with it, 0.5 and 0 give 2. Negative values are raised
    // to 0 in the contact itself.
    const SCase cases[] = {
        {0, 0.0f, 0.0f, 1, 0},
        {0, -1.0f, 0.0f, 1, 0},
        {0, 0.5f, 0.0f, 3, 0},
        {0, INFINITY, 0.0f, 3, 2},
        {eSurface_SeparateMu2, 0.5f, 0.0f, 2, 0},
        {eSurface_SeparateMu2, 0.0f, -2.0f, 1, 0},
        {eSurface_SeparateMu2, INFINITY, 0.3f, 3, 1},
    };
    for (const SCase& k : cases) {
        c.contact.surface.mode = k.mode;
        c.contact.surface.mu = k.mu;
        c.contact.surface.mu2 = k.mu2;
        contactGetInfo1(&c, &info);
        EXPECT_EQ(info.rowCount, k.rows) << k.mode << " " << k.mu << " " << k.mu2;
        EXPECT_EQ(info.unboundedCount, k.unbounded);
        EXPECT_EQ(c.rowsInUse, k.rows);
        EXPECT_GE(c.contact.surface.mu, 0.0f);
        EXPECT_GE(c.contact.surface.mu2, 0.0f);
    }
}

TEST_F(PhysicsJointFramework, ContactRows)
{
    dxJointContact c;
    memset(&c, 0, sizeof(c));
    JointInit(w, &c);
    c.vtable = &__contact_vtable;
    JointAttach(&c, nullptr, a);  // reversed: the normal flips
    BodySetPosition(a, 0.0f, 1.0f, 0.0f);
    BodySetLinearVel(a, 0.0f, 5.0f, 0.0f);
    c.contact.geom.pos[1] = 0.5f;
    c.contact.geom.normal[1] = -1.0f;
    c.contact.geom.depth = 0.03f;
    SContactSurface& s = c.contact.surface;
    s.mode = eSurface_SoftCFM | eSurface_Bounce | eSurface_Motion1 | eSurface_FrictionIndex2 | eSurface_Slip2;
    s.mu = 0.7f;
    s.softCFM = 0.001f;
    s.bounce = 0.5f;
    s.bounceVelocity = 1.0f;
    s.motion1 = 2.0f;
    s.slip2 = 0.25f;
    SRows rows(w);
    contactGetInfo2(&c, &rows.info);
    EXPECT_EQ(c.rowsInUse, 3);
    EXPECT_EQ(rows.J[0][1], 1.0f);       // normal negated by the reversal
    EXPECT_EQ(rows.rhs[0], 0.0f);         // depth below the tolerance; leaving, no bounce
    EXPECT_EQ(rows.cfm[0], 0.001f);
    EXPECT_EQ(rows.lo[0], 0.0f);
    EXPECT_EQ(rows.hi[0], INFINITY);
    EXPECT_EQ(rows.rhs[1], 2.0f);
    EXPECT_EQ(rows.hi[1], 0.7f);
    EXPECT_EQ(rows.findex[1], -1);
    // Row 2 names row 0, so its limit of 0.7 scales with the normal force; row 1, at -1, keeps 0.7
    // as a fixed force.
    EXPECT_EQ(rows.findex[2], 0);
    EXPECT_EQ(rows.cfm[2], 0.25f);
    EXPECT_EQ(rows.lo[2], -0.7f);

    // Approaching fast: bounce; deep: capped correction.
    BodySetLinearVel(a, 0.0f, -4.0f, 0.0f);
    c.contact.geom.depth = 100.0f;
    contactGetInfo2(&c, &rows.info);
    // Ten times the depth would be near 1000, so the correction is held at 30, still more than the
    // bounce of 2.
    EXPECT_EQ(rows.rhs[0], 30.0f);
    c.contact.geom.depth = 0.05f;
    contactGetInfo2(&c, &rows.info);
    // The approach speed 4 exceeds the threshold 1, so the bounce is 0.5 x 4 = 2. The depth gives
    // at most 10 x 0.05 = 0.5, and the larger value is used.
    EXPECT_FLOAT_EQ(rows.rhs[0], 2.0f);
    EXPECT_EQ(rows.J[0][9], 0.0f);  // no second body

    // The record lives on this stack: take it out of the body and the world
    // before the world is destroyed.
    removeJointReferencesFromAttachedBodies(&c);
    *c.tome = c.next;
    // tome is the address of the pointer that leads to this record, so the joint after it must
    // take that address over.
    if (c.next)
        c.next->tome = c.tome;
    w->jointCount--;
}

TEST_F(PhysicsJointFramework, FixedOrientationRowsMeasureTheTwist)
{
    dxJoint* j = JointCreateFixed(w, nullptr);
    JointAttach(j, a, b);
    // The relative pose is recorded here, so this has to come before b is turned, or there would
    // be no twist to measure.
    JointSetFixed(j, -1.0f, -1.0f);
    // Turn body 2 by a small angle about z.
    const float q[4] = {std::cos(0.05f), 0.0f, 0.0f, std::sin(0.05f)};
    float R[12];
    // A quaternion holds half the angle, so this is a turn of 0.1 radians, and the expected 2 x 10
    // x sin 0.05 is close to 10 x 0.1 = 1.
    dQtoR(q, R);
    BodySetRotation(b, R);
    SRows rows(w);
    setFixedOrientation(j, &rows.info, ((dxJointFixed*)j)->relativeRotation, 3);
    EXPECT_EQ(rows.J[3][4], 1.0f);
    EXPECT_EQ(rows.J[4][5], 1.0f);
    EXPECT_EQ(rows.J[5][14], -1.0f);
    // rhs = 2 k e with e = (0, 0, sin 0.05): k = 50 * 0.2.
    EXPECT_NEAR(rows.rhs[5], 2.0f * 10.0f * std::sin(0.05f), 1e-4f);
    EXPECT_NEAR(rows.rhs[3], 0.0f, 1e-6f);
}

}  // namespace
