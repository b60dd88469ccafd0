// Stepping a world with values a running game meets now and then: a body
// gone NaN beside healthy ones, zero and huge steps, bodies without mass,
// joints to the body itself or to a destroyed body, thousands of contacts.
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace step_extremes_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class StepExtremes : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        WorldSetGravity(w, 0, -32, 0);
    }
    // A box of half size 0.5 resting on the ground at x (as a sphere's mass).
    dxBody* groundBox(float x) { return makeTestBody(w, x, 0.49f, 0, 1.0f, 0.5f); }
    // Four contacts of b resting on a below it (normal up, from a to b).
    void stackOn(dxBody* b, dxBody* a)
    {
        const float y = 0.5f * (a->position[1] + b->position[1]);
        const float pos[4][3] = {{-0.4f, y, -0.4f}, {0.4f, y, -0.4f}, {-0.4f, y, 0.4f}, {0.4f, y, 0.4f}};
        const float n[3] = {0, 1, 0};
        makeTestContacts(w, group, b, a, 4, pos, n, 0.02f, 0.8f);
    }
};

// A body whose state went non-finite, resting on a healthy box and jointed
// to a third body: one step must leave both neighbours finite, and the box
// must stay where it rests.
TEST_F(StepExtremes, NonFiniteBodyDoesNotPoisonItsNeighbours)
{
    struct SCase {
        const char* name;
        void (*spoil)(dxBody*);
    };
    const SCase cases[] = {
        {"NaN linear velocity", [](dxBody* b) { b->linearVel[1] = kNaN; }},
        {"NaN angular velocity", [](dxBody* b) { b->angularVel[0] = kNaN; }},
        {"NaN position", [](dxBody* b) { b->position[0] = kNaN; }},
        {"infinite position", [](dxBody* b) { b->position[1] = kInf; }},
        {"NaN force", [](dxBody* b) { BodyAddForce(b, kNaN, 0, 0); }},
        {"infinite torque", [](dxBody* b) { BodyAddTorque(b, 0, kInf, 0); }},
        {"NaN inverse mass", [](dxBody* b) { b->invMass = kNaN; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxBody* below = groundBox(0);
        dxBody* bad = makeTestBody(w, 0, 1.48f, 0);
        dxBody* hanging = makeTestBody(w, 5, 5, 0);
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, hanging, bad);
        JointSetBallAnchor(j, 2.5f, 3, 0);
        c.spoil(bad);
        for (int s = 0; s < 3; s++) {
            stackOn(bad, below);
            stepBoxOnGround(w, group, below, 0.5f, 0.02f);
            ASSERT_TRUE(bodyFinite(below)) << "step " << s;
            ASSERT_TRUE(bodyFinite(hanging)) << "step " << s;
            // The joint's carried impulses stay usable for the next step.
            for (int k = 0; k < 6; k++)
                ASSERT_TRUE(std::isfinite(j->lastImpulses[k]));
        }
        EXPECT_NEAR(below->position[1], 0.49f, 0.02f);
        JointDestroy(j);
        BodyDestroy(below);
        BodyDestroy(bad);
        BodyDestroy(hanging);
    }
}

// Healthy bodies step exactly as before next to a non-finite one that shares
// nothing with them.
TEST_F(StepExtremes, NonFiniteBodyInAnotherIslandChangesNothing)
{
    dxBody* alone = groundBox(0);
    std::vector<float> heights;
    for (int s = 0; s < 5; s++) {
        stepBoxOnGround(w, group, alone, 0.5f, 0.02f);
        heights.push_back(alone->position[1]);
    }
    BodyDestroy(alone);

    dxBody* good = groundBox(0);
    dxBody* bad = groundBox(10);
    bad->linearVel[0] = kNaN;
    for (int s = 0; s < 5; s++) {
        stepBoxOnGround(w, group, good, 0.5f, 0.02f);
        EXPECT_EQ(good->position[1], heights[s]) << "step " << s;
    }
}

// Step lengths a caller may pass straight to the world: nothing turns into
// NaN, and a step of no time (or not a number) moves nothing.
TEST_F(StepExtremes, OddStepLengthsKeepBodiesFinite)
{
    struct SCase {
        float dt;
        bool still;
    };
    const SCase cases[] = {{0.0f, true}, {kNaN, true}, {kInf, true}, {-0.02f, false},
                           {1e-30f, false}, {1e6f, false}, {-kInf, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.dt);
        dxBody* a = groundBox(0);
        dxBody* b = makeTestBody(w, 0, 2, 0);
        BodySetLinearVel(b, 1, 2, 3);
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        JointSetBallAnchor(j, 0, 1.5f, 0);
        stepBoxOnGround(w, group, a, 0.5f, c.dt);
        EXPECT_TRUE(bodyFinite(a));
        EXPECT_TRUE(bodyFinite(b));
        if (c.still) {
            EXPECT_EQ(b->position[0], 0.0f);
            EXPECT_EQ(b->position[1], 2.0f);
        }
        JointDestroy(j);
        BodyDestroy(a);
        BodyDestroy(b);
    }
}

// Mass records with zero, negative, tiny and huge values on a jointed box
// standing on the ground: the step stays finite.
TEST_F(StepExtremes, OddMassesKeepBodiesFinite)
{
    struct SCase {
        const char* name;
        void (*make)(Mass*);
    };
    const SCase cases[] = {
        {"zero", [](Mass* m) { MassSetZero(m); }},
        {"negative", [](Mass* m) { MassSetSphereTotal(m, -1, 0.5f); }},
        {"point mass, no inertia", [](Mass* m) { MassSetBoxTotal(m, 1, 0, 0, 0); }},
        {"negative after adjust", [](Mass* m) {
             MassSetBoxTotal(m, 1, 1, 1, 1);
             MassAdjust(m, -1);
         }},
        {"tiny", [](Mass* m) { MassSetSphereTotal(m, 1e-30f, 0.5f); }},
        {"huge", [](Mass* m) { MassSetSphereTotal(m, 1e30f, 0.5f); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxBody* a = groundBox(0);
        Mass m;
        c.make(&m);
        BodySetMass(a, &m);
        dxBody* b = makeTestBody(w, 0, 2, 0);
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        JointSetBallAnchor(j, 0, 1.5f, 0);
        for (int s = 0; s < 10; s++)
            stepBoxOnGround(w, group, a, 0.5f, 0.02f);
        EXPECT_TRUE(bodyFinite(a));
        EXPECT_TRUE(bodyFinite(b));
        JointDestroy(j);
        BodyDestroy(a);
        BodyDestroy(b);
    }
}

// A massless body on the ground in a world without constraint softness: the
// rows it makes cannot be solved and must stay inert.
TEST_F(StepExtremes, MasslessBodyWithoutSoftnessStaysFinite)
{
    WorldSetCFM(w, 0);
    dxBody* a = groundBox(0);
    Mass m;
    MassSetZero(&m);
    BodySetMass(a, &m);
    for (int s = 0; s < 5; s++)
        stepBoxOnGround(w, group, a, 0.5f, 0.02f);
    EXPECT_TRUE(bodyFinite(a));
}

// Every joint type attached between a body and itself, and to a body that
// was destroyed while the joint stayed: stepping neither crashes nor spreads
// NaN, and the joint to the dead body no longer names it.
TEST_F(StepExtremes, JointsToSelfAndToDestroyedBody)
{
    dxJoint* (*const makers[])(dxWorld*, dxJointGroup*) = {
        JointCreateBall,   JointCreateHinge, JointCreateSlider, JointCreateUniversal,
        JointCreateHinge2, JointCreateFixed, JointCreateAMotor, JointCreateLMotor};
    for (int k = 0; k < (int)(sizeof makers / sizeof makers[0]); k++) {
        SCOPED_TRACE(k);
        dxBody* a = makeTestBody(w, 0, 5, 0);
        dxBody* c = makeTestBody(w, 3, 5, 0);
        dxJoint* self = makers[k](w, nullptr);
        JointAttach(self, a, a);
        dxJoint* dead = makers[k](w, nullptr);
        dxBody* gone = makeTestBody(w, 3, 6, 0);
        JointAttach(dead, c, gone);
        BodyDestroy(gone);
        EXPECT_EQ(JointGetBody(dead, 1), nullptr);
        for (int s = 0; s < 10; s++)
            WorldStepFast1(w, 0.02f, 0);
        EXPECT_TRUE(bodyFinite(a));
        EXPECT_TRUE(bodyFinite(c));
        JointDestroy(self);
        JointDestroy(dead);
        BodyDestroy(a);
        BodyDestroy(c);
    }
}

// Thousands of contacts in one step (far more than an arena holds): the
// stacked boxes rest, nothing goes non-finite, the groups are reusable.
TEST_F(StepExtremes, ThousandsOfContactsInOneStep)
{
    const int kCount = 6000;
    dxBody* a = groundBox(0);
    dxBody* b = makeTestBody(w, 0, 1.48f, 0);
    std::vector<float> pos(3 * kCount);
    for (int i = 0; i < kCount; i++) {
        pos[3 * i] = (i % 77) * 0.01f - 0.4f;
        pos[3 * i + 1] = 0;
        pos[3 * i + 2] = (i % 91) * 0.01f - 0.4f;
    }
    const float n[3] = {0, 1, 0};
    for (int s = 0; s < 4; s++) {
        makeTestContacts(w, group, a, nullptr, kCount, (const float(*)[3])pos.data(), n, 0.01f, 0.8f);
        makeTestContacts(w, group, b, a, kCount / 2, (const float(*)[3])pos.data(), n, 0.01f, 0.8f);
        WorldStepFast1(w, 0.02f, 0);
        JointGroupClear(group);
        ASSERT_TRUE(bodyFinite(a));
        ASSERT_TRUE(bodyFinite(b));
        EXPECT_EQ(w->contactJointCount, 0);
    }
    EXPECT_NEAR(a->position[1], 0.49f, 0.01f);
    EXPECT_GT(b->position[1], a->position[1]);
}

}  // namespace step_extremes_test
