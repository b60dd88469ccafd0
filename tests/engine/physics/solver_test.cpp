/*
 * Drives the physics solver on very small worlds and compares velocities, positions, impulses and
 * row data with values worked out by hand. Most tests build bodies and contacts, call
 * WorldStepFast1 and read the bodies afterwards. The tests for iteration counts and row layout run
 * an SSolverInstance directly, because they need its state before it is released. They keep a
 * fixed order: setup, computeUnconstrainedVelocities, computeJacobianArray where rows are read,
 * then freeMemory. The fixture's world and contact group are shared by the helpers, so a test that
 * makes new contacts in a loop clears the group on each pass.
 */
#include "engine/physics/qstep.h"

#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kSolverDt = 0.02f;

class PhysicsSolver : public PhysicsWorldTest {
protected:
    // One contact at p with the static world along normal n.
    dxJointContactGroup* groundContact(dxBody* b, const float* p, const float* n, float depth, float mu)
    {
        // makeTestContacts takes an array of points, so the single point is copied into a one-row
        // array. The null second body stands for the static world.
        const float pos[1][3] = {{p[0], p[1], p[2]}};
        return makeTestContacts(w, group, b, nullptr, 1, pos, n, depth, mu);
    }

    // Runs the solver's set-up phases on the world's awake bodies and joints.
    void prepare(SSolverInstance& s, dxJoint** joints, int nj, dxJoint** contacts, int nc)
    {
        // The array has room for 64 bodies and the loop does not check it, so a test that uses
        // prepare must keep its world at 64 awake bodies or fewer.
        dxBody* bodies[64];
        int nb = 0;
        for (dxBody* b = w->firstActive; b; b = b->nextActive)
            bodies[nb++] = b;
        s.setup(w, bodies, nb, joints, nj, contacts, nc, kSolverDt);
    }
};

TEST_F(PhysicsSolver, FreeFallMatchesTheSemiImplicitUpdate)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* light = makeTestBody(w, 0.0f, 100.0f, 0.0f, 1.0f);
    dxBody* heavy = makeTestBody(w, 5.0f, 100.0f, 0.0f, 7.5f);
    BodySetLinearVel(heavy, 3.0f, 10.0f, 0.0f);
    // The reference runs in double so that its own rounding stays far below the 1e-4 tolerance.
    // Velocity is updated before position: the first step gives v = -0.64 and y = 100 - 0.02 *
    // 0.64 = 99.9872, where the explicit order would leave y at 100.
    double v = 0.0, y = 100.0;
    double hv = 10.0, hy = 100.0, hx = 5.0;
    for (int n = 1; n <= 50; n++) {
        WorldStepFast1(w, kSolverDt, 10);
        v -= 32.0 * kSolverDt;
        y += kSolverDt * v;
        hv -= 32.0 * kSolverDt;
        hy += kSolverDt * hv;
        hx += kSolverDt * 3.0;
        ASSERT_NEAR(light->position[1], y, 1e-4) << "step " << n;
        ASSERT_NEAR(light->linearVel[1], v, 1e-4) << "step " << n;
        ASSERT_NEAR(heavy->position[1], hy, 1e-4) << "step " << n;
        ASSERT_NEAR(heavy->position[0], hx, 1e-4) << "step " << n;
        ASSERT_EQ(light->position[0], 0.0f);
    }
    // lastLinearVel holds the velocity from before the step, so it is higher than the current one
    // by a single step of gravity, 32 * 0.02 = 0.64.
    EXPECT_EQ(light->lastLinearVel[1], light->linearVel[1] + 32.0f * kSolverDt);
}

TEST_F(PhysicsSolver, GravityScaleTimeFactorAndExternalForces)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* floating = makeTestBody(w, 0, 0, 0);
    dxBody* slow = makeTestBody(w, 1, 0, 0);
    dxBody* pushed = makeTestBody(w, 2, 0, 0, 2.0f);
    BodySetGravityScale(floating, 0.0f);
    BodySetTimeFactor(slow, 0.5f);
    BodySetGravityScale(pushed, 0.0f);
    BodyAddExternalForce(pushed, 4.0f, 0.0f, 0.0f);
    WorldStepFast1(w, kSolverDt, 10);
    WorldStepFast1(w, kSolverDt, 10);
    EXPECT_EQ(floating->position[1], 0.0f);
    EXPECT_FLOAT_EQ(slow->linearVel[1], -32.0f * kSolverDt);  // 2 steps at half the time
    // The external force stays from step to step: 2 steps of a = 2.
    EXPECT_FLOAT_EQ(pushed->linearVel[0], 2.0f * 2.0f * kSolverDt);
    EXPECT_EQ(pushed->externalForce[0], 4.0f);
    // Unlike the external force, the ordinary accumulator is empty after a step, so a force meant
    // to last has to be added again before each step.
    EXPECT_EQ(pushed->force[0], 0.0f);
}

TEST_F(PhysicsSolver, SmallVelocitiesSnapAndLimitsClamp)
{
    dxBody* creep = makeTestBody(w, 0, 0, 0);
    // Each component is tested by itself: x and y drop to zero although z keeps the vector longer
    // than 0.02. The values place the linear threshold between 0.009 and 0.02, and the angular one
    // between 0.0005 and 0.002.
    BodySetLinearVel(creep, 0.005f, -0.009f, 0.02f);
    BodySetAngularVel(creep, 0.0005f, 0.0f, 0.002f);
    dxBody* fast = makeTestBody(w, 5, 0, 0);
    BodySetLinearVelLimit(fast, 4.0f);
    BodyAddForce(fast, 1000.0f, -1000.0f, 0.0f);
    BodySetAngularVelLimit(fast, 2.0f);
    // The angular speed is 5, from 3 and 4, against a limit of 2. Scaling by 2/5 gives 1.2 and
    // 1.6, which keeps the axis, hence the check on the 4/3 ratio below.
    fast->angularVel[0] = 3.0f;
    fast->angularVel[1] = 4.0f;
    WorldStepFast1(w, kSolverDt, 10);
    EXPECT_EQ(creep->linearVel[0], 0.0f);
    EXPECT_EQ(creep->linearVel[1], 0.0f);
    EXPECT_FLOAT_EQ(creep->linearVel[2], 0.02f);
    EXPECT_EQ(creep->angularVel[0], 0.0f);
    EXPECT_FLOAT_EQ(creep->angularVel[2], 0.002f);
    // The snap has to come before the position update; otherwise the body would have crept by
    // 0.005 * 0.02 = 0.0001.
    EXPECT_EQ(creep->position[0], 0.0f);
    // The linear limit acts on each axis separately, so both axes reach 4 and the speed is about
    // 5.66, above the limit itself.
    EXPECT_EQ(fast->linearVel[0], 4.0f);
    EXPECT_EQ(fast->linearVel[1], -4.0f);
    float w2 = fast->angularVel[0] * fast->angularVel[0] + fast->angularVel[1] * fast->angularVel[1];
    EXPECT_NEAR(w2, 4.0f, 1e-3f);
    EXPECT_NEAR(fast->angularVel[1] / fast->angularVel[0], 4.0f / 3.0f, 1e-5f);
}

TEST_F(PhysicsSolver, FiniteAndFirstOrderRotationAgreeForSmallSteps)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* b = makeTestBody(w, 5, 0, 0);
    BodySetFiniteRotationMode(b, 1);
    BodySetAngularVel(a, 0.0f, 3.0f, 0.0f);
    BodySetAngularVel(b, 0.0f, 3.0f, 0.0f);
    for (int i = 0; i < 25; i++)
        WorldStepFast1(w, kSolverDt, 10);
    // A free body with a symmetric tensor keeps spinning: 1.5 rad about y.
    EXPECT_NEAR(b->rotation[0], std::cos(1.5), 1e-4);
    // The matrix is stored by rows, so for a turn about y element 0 is the cosine and element 2
    // the sine.
    EXPECT_NEAR(b->rotation[2], std::sin(1.5), 1e-4);
    EXPECT_NEAR(a->rotation[0], std::cos(1.5), 2e-3);
    // A turn about y leaves only the w and y parts of the quaternion, so these two squares must
    // sum to 1. This shows that the quaternion keeps unit length over the 25 steps.
    EXPECT_NEAR(a->quaternion[0] * a->quaternion[0] + a->quaternion[2] * a->quaternion[2], 1.0f, 1e-5f);
}

TEST_F(PhysicsSolver, IterationCountRisesWithJointsFidelityAndBoost)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    {
        SSolverInstance s;
        prepare(s, nullptr, 0, nullptr, 0);
        s.computeUnconstrainedVelocities();
        EXPECT_EQ(s.iterations, 10);
        s.freeMemory();
    }
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, a, nullptr);
    {
        SSolverInstance s;
        prepare(s, &j, 1, nullptr, 0);
        s.computeUnconstrainedVelocities();
        EXPECT_EQ(s.iterations, 20);
        s.freeMemory();
    }
    a->flags |= eBodyFlag_IterationBoost;
    {
        SSolverInstance s;
        prepare(s, &j, 1, nullptr, 0);
        s.computeUnconstrainedVelocities();
        EXPECT_EQ(s.iterations, 100);
        // The boost serves one solve and is then cleared, so the 100 iterations in the next block
        // come from the high fidelity alone.
        EXPECT_FALSE(a->flags & eBodyFlag_IterationBoost);
        s.freeMemory();
    }
    BodySetFidelity(a, eSimFidelity_High);
    {
        SSolverInstance s;
        prepare(s, &j, 1, nullptr, 0);
        s.computeUnconstrainedVelocities();
        EXPECT_EQ(s.iterations, 100);
        s.freeMemory();
    }
}

TEST_F(PhysicsSolver, TallStacksRaiseTheIterationCount)
{
    struct SCase {
        int height;
        int iterations;
    };
    // The count stays at 10 for 12 bodies and first rises at 13, so the first two cases pin both
    // sides of the threshold. The tallest stack of 60 still fits the 64-entry array below.
    for (SCase c : {SCase{12, 10}, SCase{13, 22}, SCase{60, 100}}) {
        dxWorld* sw = WorldCreate();
        dxBody* prev = nullptr;
        const float n[3] = {0, 1, 0};
        for (int i = 0; i < c.height; i++) {
            dxBody* b = makeTestBody(sw, 0.0f, 1.0f + float(i), 0.0f);
            if (prev) {
                // Body i is centred at 1 + i and the one under it at i, so the contact lies
                // halfway, at i + 0.5.
                const float pos[1][3] = {{0.0f, 0.5f + float(i), 0.0f}};
                makeTestContacts(sw, group, b, prev, 1, pos, n, 0.01f, 0.5f);
            }
            prev = b;
        }
        SSolverInstance s;
        dxBody* bodies[64];
        int nb = 0;
        for (dxBody* b = sw->firstActive; b; b = b->nextActive)
            bodies[nb++] = b;
        // No joints or contacts are passed in, so the higher count must come from the bodies and
        // the contacts attached to them, not from the number of rows to solve.
        s.setup(sw, bodies, nb, nullptr, 0, nullptr, 0, kSolverDt);
        s.computeUnconstrainedVelocities();
        EXPECT_EQ(s.iterations, c.iterations) << c.height;
        s.freeMemory();
        // The group outlives this case's world, so its contacts, which are attached to bodies of
        // that world, are cleared before the world is destroyed.
        JointGroupClear(group);
        WorldDestroy(sw);
    }
}

TEST_F(PhysicsSolver, ShallowContactsAreNotCorrectedAndDeepOnesAreCapped)
{
    const float up[3] = {0, 1, 0};
    dxBody* shallow = makeTestBody(w, 0, 0.5f, 0);
    dxBody* deep = makeTestBody(w, 5, -9.5f, 0);
    const float p0[3] = {0, 0, 0}, p1[3] = {5, 0, 0};
    groundContact(shallow, p0, up, 0.03f, 0.0f);
    groundContact(deep, p1, up, 10.0f, 0.0f);
    WorldStepFast1(w, kSolverDt, 10);
    // A depth of 0.03 is tolerated and gives no push at all. Removing the other body's depth of 10
    // in one step would take a speed of 10 / 0.02 = 500, so a result just under 30 shows the cap
    // at work.
    EXPECT_EQ(shallow->linearVel[1], 0.0f);
    EXPECT_LE(deep->linearVel[1], 30.0f);
    EXPECT_GT(deep->linearVel[1], 29.0f);
}

TEST_F(PhysicsSolver, ContactStopsAFallingBodyAndBounceThrowsItBack)
{
    const float up[3] = {0, 1, 0};
    dxBody* plain = makeTestBody(w, 0, 0.5f, 0);
    dxBody* bouncy = makeTestBody(w, 5, 0.5f, 0);
    BodySetLinearVel(plain, 0.0f, -10.0f, 0.0f);
    BodySetLinearVel(bouncy, 0.0f, -10.0f, 0.0f);
    const float p0[3] = {0, 0, 0}, p1[3] = {5, 0, 0};
    groundContact(plain, p0, up, 0.0f, 0.5f);
    dxJointContactGroup* g = groundContact(bouncy, p1, up, 0.0f, 0.5f);
    // The reference points into the joint itself, so the edits reach the solver. The other contact
    // keeps its surface as made and merely stops its body. With a bounce of 0.5 the approach speed
    // of 10 comes back as 5, and turning -10 into +5 takes an impulse of 15 for a unit mass.
    SContactSurface& s = contactGroupJoints(g)->contact.surface;
    s.mode = eSurface_Bounce;
    s.bounce = 0.5f;
    s.bounceVelocity = 0.1f;
    WorldStepFast1(w, kSolverDt, 10);
    EXPECT_NEAR(plain->linearVel[1], 0.0f, 1e-3f);
    EXPECT_NEAR(bouncy->linearVel[1], 5.0f, 1e-2f);
    // The contact's impulses are kept for the next step.
    EXPECT_NEAR(contactGroupJoints(g)->lastImpulses[0], 15.0f, 0.05f);
}

TEST_F(PhysicsSolver, FrictionHoldsUpToMuTimesTheNormalForce)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* held = makeTestBody(w, 0, 0.5f, 0, 1.0f);
    dxBody* sliding = makeTestBody(w, 5, 0.5f, 0, 1.0f);
    for (int step = 0; step < 20; step++) {
        // Contacts at the centres, so that friction makes no torque.
        const float up[3] = {0, 1, 0};
        // These point at the live positions, so each pass places its contacts at the bodies'
        // present centres.
        const float* p0 = held->position;
        const float* p1 = sliding->position;
        groundContact(held, p0, up, 0.0f, 0.5f);
        groundContact(sliding, p1, up, 0.0f, 0.5f);
        // Weight 32, so friction holds up to 16 units of force.
        BodyAddForce(held, 12.0f, 0.0f, 0.0f);
        BodyAddForce(sliding, 24.0f, 0.0f, 0.0f);
        WorldStepFast1(w, kSolverDt, 10);
        JointGroupClear(group);
    }
    EXPECT_NEAR(held->position[0], 0.0f, 1e-3f);
    // The net force is 24 - 16 = 8 on a mass of 1 for 20 * 0.02 = 0.4 seconds, which gives 3.2.
    // The test accepts 20 percent either way, since an iterative solver only approaches the exact
    // friction force.
    EXPECT_GT(sliding->linearVel[0], 20 * kSolverDt * (24.0f - 16.0f) * 0.8f);
    EXPECT_LT(sliding->linearVel[0], 20 * kSolverDt * (24.0f - 16.0f) * 1.2f);
}

TEST_F(PhysicsSolver, StartingImpulsesAndRowLayout)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* b = makeTestBody(w, 1, 0, 0);
    dxJoint* j = JointCreateBall(w, nullptr);
    // The later body is attached first on purpose, so that the index check below can tell sorting
    // from attachment order.
    JointAttach(j, b, a);
    JointSetBallAnchor(j, 0.5f, 0.0f, 0.0f);
    for (int i = 0; i < 3; i++)
        j->lastImpulses[i] = 2.0f;
    const float up[3] = {0, 1, 0}, p[3] = {0, -0.5f, 0};
    dxJointContactGroup* g = groundContact(a, p, up, 0.0f, 1.0f);
    dxJoint* c = contactGroupJoints(g);
    c->lastImpulses[0] = 3.0f;
    c->lastImpulses[1] = -1.0f;

    SSolverInstance s;
    prepare(s, &j, 1, &c, 1);
    // The ball joint gives three rows, and the contact gives three more: one along the normal and
    // two for friction. Joint rows come first, so the contact's impulses start at index 3.
    EXPECT_EQ(s.rowCount, 6);
    EXPECT_EQ(s.jointCount, 2);
    EXPECT_EQ((uintptr_t)s.rows % 128, 0u);
    EXPECT_EQ(sizeof(SSolverRow), 128u);
    EXPECT_EQ(s.memorySize, SSolverInstance::blockSize(2, 1, 1));
    s.computeUnconstrainedVelocities();
    s.computeJacobianArray(0, s.jointCount);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(s.impulses[i], 1.0f);   // half of the joint's
    EXPECT_EQ(s.impulses[3], 3.0f);       // the contact's unchanged
    EXPECT_EQ(s.impulses[4], -1.0f);
    // The lower body index comes first in every row.
    int ia = a->tag, ib = b->tag;
    ASSERT_NE(ia, ib);
    for (int r = 0; r < 3; r++) {
        int first, second;
        // The body indices are stored as integer bits in the fourth float of a vector, so they are
        // copied out with memcpy; reading them as floats would give meaningless values.
        memcpy(&first, &s.rows[r].f[eRow_J1Linear + 3], 4);
        memcpy(&second, &s.rows[r].f[eRow_J1Angular + 3], 4);
        EXPECT_EQ(first, ia < ib ? ia : ib);
        EXPECT_EQ(second, ia < ib ? ib : ia);
    }
    // Batch lengths: the three ball rows form one run, the contact another.
    int batch0, batch1, batch3;
    memcpy(&batch0, &s.rows[0].f[eRow_J2Linear + 3], 4);
    memcpy(&batch1, &s.rows[1].f[eRow_J2Linear + 3], 4);
    memcpy(&batch3, &s.rows[3].f[eRow_J2Linear + 3], 4);
    EXPECT_EQ(batch0, 3);
    // Only the first row of a run carries its length, and a zero marks a row that continues the
    // run.
    EXPECT_EQ(batch1, 0);
    EXPECT_EQ(batch3, 3);
    s.freeMemory();
}

TEST_F(PhysicsSolver, FeedbackAccumulatesEveryStep)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* b = makeTestBody(w, 0, -1.0f, 0);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, b, nullptr);
    JointSetBallAnchor(j, 0.0f, 0.0f, 0.0f);
    // The solver adds to this record and does not reset it, so it must start at zero.
    JointFeedback fb = {};
    JointSetFeedback(j, &fb);
    WorldStepFast1(w, kSolverDt, 10);
    float once = fb.f1[1];
    EXPECT_GT(once, 0.0f);  // the joint holds the body up
    WorldStepFast1(w, kSolverDt, 10);
    // If the second step overwrote the value, it would stay near the first result; adding brings
    // it to about twice that, and 1.5 separates the two.
    EXPECT_GT(fb.f1[1], 1.5f * once);
}

TEST_F(PhysicsSolver, DerivativeCallbackAddsItsForce)
{
    struct SCtx {
        int calls;
        float dt;
    } ctx = {0, 0.0f};
    dxBody* b = makeTestBody(w, 0, 0, 0, 2.0f);
    BodySetNotifyContext(b, &ctx);
    // The lambda captures nothing, so it can be passed as a plain function pointer; its state
    // travels through the notify context. A force of 10 on a mass of 2 gives an acceleration of 5,
    // so one step adds 0.1 to the velocity.
    BodySetDerivativeCallback(b, [](void* c, float* f, float* t, float dt) {
        SCtx* s = (SCtx*)c;
        s->calls++;
        s->dt = dt;
        f[0] = 10.0f;
        t[1] = 0.0f;
    });
    WorldStepFast1(w, kSolverDt, 10);
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.dt, kSolverDt);
    EXPECT_FLOAT_EQ(b->linearVel[0], 5.0f * kSolverDt);
}

TEST_F(PhysicsSolver, ContactWithAnImmovableBodyAndNoSoftnessStaysFinite)
{
    dxBody* wall = makeTestBody(w, 0, 0, 0);
    Mass none;
    // With no mass on one side and the static world on the other, nothing can respond to an
    // impulse. Without softness the row's divisor is then zero, and a plain reciprocal would be
    // infinite.
    MassSetZero(&none);
    BodySetMass(wall, &none);
    const float up[3] = {0, 1, 0}, p[3] = {0, 0, 0};
    dxJointContactGroup* g = groundContact(wall, p, up, 1.0f, 1.0f);
    w->cfm = 0.0f;
    contactGroupJoints(g)->contact.surface.mode = eSurface_SoftCFM;
    WorldStepFast1(w, kSolverDt, 10);
    EXPECT_EQ(wall->linearVel[1], 0.0f);
    // The stored impulses are the starting values for a later solve, so a non-finite one here
    // would carry over into the next step.
    EXPECT_TRUE(std::isfinite(contactGroupJoints(g)->lastImpulses[0]));
}

}  // namespace
