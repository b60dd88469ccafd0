/*
 * Checks rigid bodies through the Body functions and the fields those leave behind in dxBody and
 * dxWorld. The fixture builds a fresh world for each test, and most checks read struct fields
 * directly, so a renamed field or a changed default shows up here. Two kinds of state recur: the
 * world's linked lists with their counters, and the auto-disable timer that several calls raise or
 * lower. Joints matter because enabling, locking and unlocking travel along them, while disabling
 * does not.
 */
#include "engine/physics/body.h"

#include "engine/math/vector.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"

#include <gtest/gtest.h>

namespace {

class PhysicsBody : public testing::Test {
protected:
    void SetUp() override { w = WorldCreate(); }
    void TearDown() override { WorldDestroy(w); }

    // Length of the active list, checked against its back links.
    int activeListLength()
    {
        // Starting with a null predecessor makes the head's back link part of the check. The
        // expectations don't stop the walk, so the walked length is returned even when the stored
        // activeCount disagrees.
        int n = 0;
        dxBody* prev = nullptr;
        for (dxBody* b = w->firstActive; b; b = b->nextActive) {
            EXPECT_EQ(b->prevActive, prev);
            EXPECT_FALSE(b->flags & eBodyFlag_Disabled);
            prev = b;
            n++;
        }
        EXPECT_EQ(n, w->activeCount);
        return n;
    }

    // Both ends may be the same body; the destroy test relies on that.
    dxJoint* ball(dxBody* a, dxBody* b)
    {
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        return j;
    }

    dxWorld* w = nullptr;
};

TEST_F(PhysicsBody, WorldAndBodyDefaults)
{
    EXPECT_FLOAT_EQ(w->erp, 0.2f);
    EXPECT_EQ(w->cfm, 9.99999975e-06f);
    EXPECT_EQ(w->gravity[1], 0.0f);

    dxBody* b = BodyCreate(w);
    EXPECT_EQ(w->bodyCount, 1);
    EXPECT_EQ(w->firstBody, b);
    // A new body is in the world's body list but not in its active list until something enables
    // it.
    EXPECT_EQ(BodyIsEnabled(b), 0);
    EXPECT_EQ(activeListLength(), 0);
    // Comparing the whole word, not one bit, also proves that no other flag is set at creation.
    EXPECT_EQ(b->flags, (uint32_t)eBodyFlag_Disabled);
    EXPECT_EQ(b->fidelity, eSimFidelity_Normal);
    EXPECT_EQ(b->timeFactor, 1.0f);
    EXPECT_EQ(b->invMass, 1.0f);
    EXPECT_EQ(b->mass.mass, 1.0f);
    // Matrices are stored as three rows of four floats, so the diagonal sits at 0, 5 and 10.
    EXPECT_EQ(b->mass.inertia[5], 1.0f);
    EXPECT_EQ(b->quaternion[0], 1.0f);
    EXPECT_EQ(b->rotation[10], 1.0f);
    EXPECT_EQ(b->gravityScale, 1.0f);
    EXPECT_FLOAT_EQ(b->angularVelLimit, 15.707964f);
    EXPECT_EQ(b->linearVelLimit, 1000.0f);
    EXPECT_EQ(b->autoDisableTimer, 0.0f);
}

TEST_F(PhysicsBody, NewBodyDoesNotMoveUntilEnabled)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* b = BodyCreate(w);
    // The control body: it falls in the same step, so the zero for the other one can't come from a
    // step that did nothing.
    dxBody* awake = BodyCreate(w);
    BodyEnable(awake);
    WorldStepFast1(w, 0.02f, 10);
    EXPECT_EQ(b->position[1], 0.0f);
    EXPECT_LT(awake->position[1], 0.0f);
    BodyEnable(b);
    WorldStepFast1(w, 0.02f, 10);
    EXPECT_LT(b->position[1], 0.0f);
}

TEST_F(PhysicsBody, EnableSpreadsThroughJointsAndSetsOnlyTheFirstTimer)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    dxBody* loner = BodyCreate(w);
    // A chain a-b-c enabled from its middle, so the spread has to run both ways.
    ball(a, b);
    ball(b, c);
    BodyEnable(b);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(c));
    EXPECT_FALSE(BodyIsEnabled(loner));
    EXPECT_EQ(activeListLength(), 3);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
    // Bodies reached through joints wake with the timer they already had, here the 0 from
    // creation.
    EXPECT_EQ(a->autoDisableTimer, 0.0f);
    EXPECT_EQ(c->autoDisableTimer, 0.0f);

    // Disabling does not spread.
    BodyDisable(b);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_EQ(activeListLength(), 2);
    // Disabling twice must not unlink the body or lower activeCount a second time.
    BodyDisable(b);
    EXPECT_EQ(activeListLength(), 2);
}

TEST_F(PhysicsBody, DisableClearsVelocitiesButKeepsForces)
{
    dxBody* b = BodyCreate(w);
    BodyEnable(b);
    BodySetLinearVel(b, 1, 2, 3);
    BodySetAngularVel(b, 1, 2, 3);
    // Written by hand so that the zeros checked below prove the clearing.
    b->lastLinearVel[0] = 5.0f;
    b->lastAngularVel[2] = 5.0f;
    BodyAddForce(b, 7, 0, 0);
    BodyAddTorque(b, 0, 8, 0);
    BodyDisable(b);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b->linearVel[i], 0.0f);
        EXPECT_EQ(b->angularVel[i], 0.0f);
        EXPECT_EQ(b->lastLinearVel[i], 0.0f);
        EXPECT_EQ(b->lastAngularVel[i], 0.0f);
    }
    EXPECT_EQ(b->force[0], 7.0f);
    EXPECT_EQ(b->torque[1], 8.0f);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
}

TEST_F(PhysicsBody, LockSpreadsAndBlocksEnabling)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    ball(a, b);
    ball(b, c);
    BodyEnable(a);
    ASSERT_EQ(activeListLength(), 3);
    BodyLock(b);
    for (dxBody* x : {a, b, c}) {
        EXPECT_TRUE(BodyIsLocked(x));
        EXPECT_FALSE(BodyIsEnabled(x));
    }
    EXPECT_EQ(activeListLength(), 0);
    BodyEnable(a);
    EXPECT_FALSE(BodyIsEnabled(a));

    // Unlocking starts from a different body than the lock did and still frees the whole chain,
    // but wakes none of it.
    BodyUnlock(c);
    for (dxBody* x : {a, b, c}) {
        EXPECT_FALSE(BodyIsLocked(x));
        EXPECT_FALSE(BodyIsEnabled(x));
    }
    BodyEnable(a);
    EXPECT_EQ(activeListLength(), 3);
}

TEST_F(PhysicsBody, VelocitiesAreClampedPerComponent)
{
    dxBody* b = BodyCreate(w);
    // Each component is clamped separately, so the direction may change: (2000, -2000, 5) becomes
    // (1000, -1000, 5) instead of being scaled down.
    BodySetLinearVel(b, 2000.0f, -2000.0f, 5.0f);
    EXPECT_EQ(b->linearVel[0], 1000.0f);
    EXPECT_EQ(b->linearVel[1], -1000.0f);
    EXPECT_EQ(b->linearVel[2], 5.0f);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
    // The limit has to be in place first, since the clamping is seen when the velocity is set.
    BodySetAngularVelLimit(b, 2.0f);
    BodySetAngularVel(b, 3.0f, -1.0f, -7.0f);
    EXPECT_EQ(b->angularVel[0], 2.0f);
    EXPECT_EQ(b->angularVel[1], -1.0f);
    EXPECT_EQ(b->angularVel[2], -2.0f);
}

TEST_F(PhysicsBody, PointVelocitiesAndAverages)
{
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1.0f, 0.0f, 0.0f);
    BodySetLinearVel(b, 1.0f, 0.0f, 0.0f);
    BodySetAngularVel(b, 0.0f, 0.0f, 2.0f);
    float v[3];
    // The point is in world space: less the position (1,0,0) it gives the arm r = (0,1,0), and
    // (0,0,2) x r = (-2,0,0).
    BodyGetPointVel(b, 1.0f, 1.0f, 0.0f, v);
    EXPECT_FLOAT_EQ(v[0], -1.0f);  // 1 + (w x r).x = 1 - 2
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    b->lastLinearVel[0] = 3.0f;
    b->lastAngularVel[2] = 4.0f;
    // The mean of current and last velocity: (1 + 3) / 2 = 2, and for the spin (2 + 4) / 2 = 3.
    CVector avg = BodyGetAvgLinearVel(b);
    EXPECT_FLOAT_EQ(avg.x, 2.0f);
    EXPECT_FLOAT_EQ(BodyGetAvgAngularVel(b).z, 3.0f);
    BodyGetLastPointVel(b, 1.0f, 1.0f, 0.0f, v);
    EXPECT_FLOAT_EQ(v[0], 3.0f - 4.0f);

    BodyAngularVelDamp(b, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(b->angularVel[2], 1.5f);
    // Drag halves both velocities. The linear result of 0.5 also shows that the damping before it
    // touched only the spin.
    BodyAddDrag(b, 0.5f);
    EXPECT_FLOAT_EQ(b->linearVel[0], 0.5f);
    EXPECT_FLOAT_EQ(b->angularVel[2], 0.75f);
}

TEST_F(PhysicsBody, ExternalForcesAreIgnoredAfterInputNextFrame)
{
    dxBody* b = BodyCreate(w);
    BodyInputNextFrame(b);
    EXPECT_EQ(b->autoDisableTimer, 0.899999976f);
    EXPECT_TRUE(BodyIsAutoDisableCandidate(b));
    // While the flag is set, external forces are dropped and leave the timer alone; the plain
    // BodyAddForce below still gets through and raises it to 1.
    BodyAddExternalForce(b, 1, 2, 3);
    BodyAddExternalTorque(b, 1, 2, 3);
    BodyAddExternalForceAtPos(b, 1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b->externalForce[i], 0.0f);
        EXPECT_EQ(b->externalTorque[i], 0.0f);
    }
    EXPECT_EQ(b->autoDisableTimer, 0.899999976f);
    BodyAddForce(b, 1, 2, 3);
    EXPECT_EQ(b->force[2], 3.0f);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);

    b->flags &= ~eBodyFlag_InputNextFrame;
    BodyAddExternalForceAtPos(b, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(b->externalForce[2], 1.0f);
    EXPECT_EQ(b->externalTorque[1], -1.0f);  // (1,0,0) x (0,0,1)
}

TEST_F(PhysicsBody, ForceAtPositionAddsTheMoment)
{
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1.0f, 1.0f, 1.0f);
    // The arm is (2,1,1) - (1,1,1) = (1,0,0), and crossed with (0,2,0) it gives a torque of 2
    // about z.
    BodyAddForceAtPos(b, 0.0f, 2.0f, 0.0f, 2.0f, 1.0f, 1.0f);
    EXPECT_EQ(b->force[1], 2.0f);
    EXPECT_EQ(b->torque[2], 2.0f);
    // Setting replaces what has accumulated; adding zero would have left 2.
    BodySetForce(b, 0.0f, 0.0f, 0.0f);
    BodySetTorque(b, 9.0f, 0.0f, 0.0f);
    EXPECT_EQ(b->force[1], 0.0f);
    EXPECT_EQ(b->torque[0], 9.0f);
}

TEST_F(PhysicsBody, ZeroMassMakesTheBodyImmovable)
{
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetZero(&m);
    BodySetMass(b, &m);
    EXPECT_EQ(b->invMass, 0.0f);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(b->invInertia[i], 0.0f);

    // For a solid box Ixx = 12/12 * (2² + 3²) = 13 and Izz = 12/12 * (1² + 2²) = 5.
    MassSetBoxTotal(&m, 12.0f, 1.0f, 2.0f, 3.0f);
    BodySetMass(b, &m);
    EXPECT_FLOAT_EQ(b->invMass, 1.0f / 12.0f);
    EXPECT_NEAR(b->invInertia[0], 1.0f / 13.0f, 1e-6f);
    EXPECT_EQ(BodyGetMassValue(b), 12.0f);
    Mass out;
    BodyGetMass(b, &out);
    EXPECT_EQ(out.inertia[10], 5.0f);

    // A singular tensor gives an identity inverse instead of an error.
    MassSetZero(&m);
    m.mass = 2.0f;
    BodySetMass(b, &m);
    EXPECT_EQ(b->invInertia[0], 1.0f);
    EXPECT_EQ(b->invInertia[1], 0.0f);
}

TEST_F(PhysicsBody, SetRotationStoresAnOrthonormalMatrix)
{
    dxBody* b = BodyCreate(w);
    // The first two rows have a dot product of -0.11 + 0.09 = -0.02 and aren't of unit length, so
    // storing the input unchanged would fail.
    const float skewed[12] = {1.1f, 0.1f, 0, 0, -0.1f, 0.9f, 0, 0, 0, 0, 1.0f, 0};
    BodySetRotation(b, skewed);
    const float* R = BodyGetRotation(b);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // Dot product of rows i and j: 1 for a row with itself, 0 for two different rows.
            float d = R[4 * i] * R[4 * j] + R[4 * i + 1] * R[4 * j + 1] + R[4 * i + 2] * R[4 * j + 2];
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    // A turn about z leaves only the w and z parts of the quaternion, so these two squares alone
    // must sum to 1.
    EXPECT_NEAR(b->quaternion[0] * b->quaternion[0] + b->quaternion[3] * b->quaternion[3], 1.0f, 1e-5f);
    EXPECT_GT(R[1], 0.0f);  // a small negative turn about z
}

TEST_F(PhysicsBody, SetPositionResetsHistory)
{
    dxBody* b = BodyCreate(w);
    b->positionHistory = 3;
    BodySetPosition(b, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(b->positionHistory, 0);
    // The previous position jumps along with the current one, so no trace of the old place
    // remains.
    EXPECT_EQ(b->prevPosition[1], 2.0f);
    EXPECT_EQ(BodyGetPosition(b)[2], 3.0f);
}

TEST_F(PhysicsBody, DestroyDetachesJointsAndUnlinks)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    dxJoint* ab = ball(a, b);
    dxJoint* bc = ball(b, c);
    // With b at both ends, destroying b has to clear two nodes of one joint.
    dxJoint* self = ball(b, b);
    BodyEnable(a);
    ASSERT_EQ(activeListLength(), 3);
    BodyDestroy(b);
    EXPECT_EQ(w->bodyCount, 2);
    EXPECT_EQ(activeListLength(), 2);
    // Joints outlive the body. They are detached at both ends, which is why a and c lose theirs
    // too, and they still have to be destroyed separately.
    EXPECT_EQ(w->jointCount, 3);
    for (dxJoint* j : {ab, bc, self}) {
        EXPECT_EQ(j->node[0].body, nullptr);
        EXPECT_EQ(j->node[1].body, nullptr);
    }
    EXPECT_EQ(a->firstJoint, nullptr);
    EXPECT_EQ(c->firstJoint, nullptr);
    int n = 0;
    for (dxBody* x = w->firstBody; x; x = x->next)
        n++;
    EXPECT_EQ(n, 2);
    JointDestroy(ab);
    EXPECT_EQ(w->jointCount, 2);
}

TEST_F(PhysicsBody, SettersStoreTheirFields)
{
    dxBody* b = BodyCreate(w);
    int context = 0;
    BodySetFidelity(b, eSimFidelity_High);
    BodySetNotifyContext(b, &context);
    BodySetGravityScale(b, 0.5f);
    BodySetTimeFactor(b, 2.0f);
    BodySetLinearVelLimit(b, 10.0f);
    BodySetFiniteRotationMode(b, 1);
    EXPECT_TRUE(b->flags & eBodyFlag_FiniteRotation);
    BodySetFiniteRotationMode(b, 0);
    EXPECT_FALSE(b->flags & eBodyFlag_FiniteRotation);
    EXPECT_EQ(b->fidelity, eSimFidelity_High);
    EXPECT_EQ(b->notifyContext, &context);
    EXPECT_EQ(b->gravityScale, 0.5f);
    EXPECT_EQ(b->timeFactor, 2.0f);
    EXPECT_EQ(b->linearVelLimit, 10.0f);
    EXPECT_EQ(BodyGetPrevContactCount(b), 0);
    // At the maximum the body is no candidate, whereas the 0.9 left by BodyInputNextFrame makes it
    // one.
    BodySetAutoDisableTimerToMax(b);
    EXPECT_FALSE(BodyIsAutoDisableCandidate(b));
}

}  // namespace
