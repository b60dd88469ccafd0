/*
 * Drives WorldStepFast1 on small hand-built worlds and checks what one or many steps leave behind:
 * island ids, the active list, sleep timers, velocities and contact counts. The fixture joins
 * bodies with ball joints or one-point contacts, then steps the world and empties the contact
 * group. Contacts therefore last for one step, and a test that needs them longer has to make them
 * again before the next one. Sleep is tested by counting steps, so those numbers depend on the
 * step length set below.
 */
#include "engine/physics/stepfast.h"

#include "engine/physics/joint_types.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sleep counts below follow from this value: a timer of 1.0 loses 0.02 per quiet step and so
// lasts about 50 steps.
const float kStepDt = 0.02f;

class PhysicsStepper : public PhysicsWorldTest {
protected:
    dxJoint* ball(dxBody* a, dxBody* b, float x, float y, float z)
    {
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        JointSetBallAnchor(j, x, y, z);
        return j;
    }

    // Makes one contact of zero depth halfway between the two bodies. The normal is +y wherever
    // the bodies lie, so an approach along y is stopped when a is the upper body.
    void touch(dxBody* a, dxBody* b)
    {
        const float n[3] = {0, 1, 0};
        const float p[1][3] = {{0.5f * (a->position[0] + b->position[0]), 0.5f * (a->position[1] + b->position[1]),
                                0.5f * (a->position[2] + b->position[2])}};
        makeTestContacts(w, group, a, b, 1, p, n, 0.0f, 0.5f);
    }

    // The group is cleared after the step because the stepper still needs the contacts while it
    // solves.
    void step()
    {
        WorldStepFast1(w, kStepDt, 10);
        JointGroupClear(group);
    }
};

TEST_F(PhysicsStepper, EmptyWorldStepDoesNothing)
{
    BodyCreate(w);
    // The 5 is a marker. The body was not enabled, so the step has nothing to do and must leave
    // the counter alone; a step with active bodies sets it to 0, as the next test checks.
    w->contactJointCount = 5;
    WorldStepFast1(w, kStepDt, 10);
    EXPECT_EQ(w->contactJointCount, 5);
}

TEST_F(PhysicsStepper, IslandsFollowJointsAndContacts)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* b = makeTestBody(w, 1, 0, 0);
    dxBody* c = makeTestBody(w, 2, 0, 0);
    dxBody* d = makeTestBody(w, 10, 0, 0);
    dxBody* e = makeTestBody(w, 20, 0, 0);
    // Expected islands: a, b and c, linked by a joint and then a contact; d and e, linked by a
    // contact; and lone by itself.
    ball(a, b, 0.5f, 0, 0);
    touch(b, c);
    touch(d, e);
    const float n[3] = {0, 1, 0};
    const float p[1][3] = {{30, 0, 0}};
    dxBody* lone = makeTestBody(w, 30, 0.5f, 0);
    // The second body is null, so this contact ties lone to the static world and must not merge it
    // with another island.
    makeTestContacts(w, group, lone, nullptr, 1, p, n, 0.0f, 0.5f);
    step();
    EXPECT_EQ(a->islandId, b->islandId);
    EXPECT_EQ(b->islandId, c->islandId);
    EXPECT_EQ(d->islandId, e->islandId);
    EXPECT_NE(a->islandId, d->islandId);
    EXPECT_NE(lone->islandId, a->islandId);
    EXPECT_NE(lone->islandId, d->islandId);
    // The active list holds the islands one after the other.
    std::vector<int> ids;
    for (dxBody* x = w->firstActive; x; x = x->nextActive)
        ids.push_back(x->islandId);
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(w->activeCount, 6);
    // Equal neighbours are allowed because bodies of one island share an id; a drop would mean
    // that an island is split or out of order.
    for (size_t i = 1; i < ids.size(); i++)
        EXPECT_GE(ids[i], ids[i - 1]);
    // Contact lists became previous contact lists.
    EXPECT_EQ(BodyGetPrevContactCount(c), 1);
    EXPECT_EQ(c->contacts, nullptr);
    // Joints do not count as contacts: a is held by the ball joint alone.
    EXPECT_EQ(BodyGetPrevContactCount(a), 0);
    EXPECT_EQ(w->contactJointCount, 0);
}

TEST_F(PhysicsStepper, SleepingBodyJointedToAnAwakeOneIsSolvedInTheSameStep)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1.0f, 0.0f, 0.0f);
    ball(a, b, 0.5f, 0.0f, 0.0f);
    BodyEnable(a);
    // Enabling a also wakes its jointed partner, so b is put back to sleep afterwards.
    BodyDisable(b);
    ASSERT_FALSE(BodyIsEnabled(b));
    step();
    EXPECT_TRUE(BodyIsEnabled(b));
    EXPECT_EQ(a->islandId, b->islandId);
    // Had b been woken without being solved, its height would still be exactly 0 after this step.
    EXPECT_LT(b->position[1], 0.0f);
}

TEST_F(PhysicsStepper, LockedBodiesNeverJoinAnIsland)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* locked = makeTestBody(w, 0, -1.0f, 0);
    BodyLock(locked);
    BodySetLinearVel(a, 0.0f, -5.0f, 0.0f);
    touch(a, locked);
    step();
    EXPECT_FALSE(BodyIsEnabled(locked));
    EXPECT_EQ(w->activeCount, 1);
    // Exact equality is intended: the contact must give the locked body no velocity at all, not
    // just a small one.
    EXPECT_EQ(locked->linearVel[1], 0.0f);
    // The locked body acted as static ground.
    EXPECT_NEAR(a->linearVel[1], 0.0f, 1e-3f);
}

TEST_F(PhysicsStepper, ASleepingBodyReachedThroughAContactWakesWithItsJointedPartners)
{
    dxBody* s1 = BodyCreate(w);
    dxBody* s2 = BodyCreate(w);
    BodySetPosition(s1, 0.0f, -1.0f, 0.0f);
    BodySetPosition(s2, 1.0f, -1.0f, 0.0f);
    ball(s1, s2, 0.5f, -1.0f, 0.0f);
    dxBody* mover = makeTestBody(w, 0, 0, 0);
    BodySetLinearVel(mover, 0.0f, -3.0f, 0.0f);
    // The wake has to travel two links: from mover through the contact to s1, then through the
    // joint to s2.
    touch(mover, s1);
    step();
    EXPECT_TRUE(BodyIsEnabled(s1));
    EXPECT_TRUE(BodyIsEnabled(s2));
    EXPECT_EQ(w->activeCount, 3);
    EXPECT_EQ(s1->islandId, mover->islandId);
    EXPECT_EQ(s2->islandId, mover->islandId);
    // No gravity is set here, so a downward speed means that s1 took part of the mover's push in
    // the very step that woke it.
    EXPECT_LT(s1->linearVel[1], 0.0f);
}

TEST_F(PhysicsStepper, QuietIslandSleepsAsAWholeOnTheFiftyFirstStep)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* b = makeTestBody(w, 1, 0, 0);
    dxBody* c = makeTestBody(w, 2, 0, 0);
    ball(a, b, 0.5f, 0, 0);
    ball(b, c, 1.5f, 0, 0);
    // The timer of a is not set here; the loop checks that it stays equal to b's, since the island
    // counts down as one.
    BodySetAutoDisableTimerToMax(b);
    BodySetAutoDisableTimerToMax(c);
    for (int i = 1; i <= 50; i++) {
        step();
        ASSERT_EQ(w->activeCount, 3) << "step " << i;
        ASSERT_EQ(a->autoDisableTimer, b->autoDisableTimer);
    }
    // Fifty float subtractions of 0.02 from 1.0 leave a tiny positive rest instead of 0, which is
    // why sleep comes on step 51.
    EXPECT_GT(a->autoDisableTimer, 0.0f);
    EXPECT_LT(a->autoDisableTimer, 1e-4f);
    step();
    EXPECT_EQ(w->activeCount, 0);
    for (dxBody* x : {a, b, c}) {
        EXPECT_FALSE(BodyIsEnabled(x));
        EXPECT_EQ(x->autoDisableTimer, 0.0f);
    }

    // Touching one body wakes every body of the island.
    BodyEnable(c);
    EXPECT_EQ(w->activeCount, 3);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(b));
    step();
    EXPECT_EQ(w->activeCount, 3);
    // Waking through c must also have refilled a's timer: 1.0 less one step is 0.98. A timer left
    // at 0 would not give this value.
    EXPECT_EQ(a->autoDisableTimer, 1.0f - kStepDt);
}

TEST_F(PhysicsStepper, OneMovingBodyKeepsItsWholeIslandAwake)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    dxBody* b = makeTestBody(w, 1, 0, 0);
    dxBody* other = makeTestBody(w, 10, 0, 0);
    ball(a, b, 0.5f, 0, 0);
    for (int i = 0; i < 60; i++) {
        BodySetAngularVel(a, 0.0f, 0.0f, 0.0f);
        BodySetLinearVel(a, 0.0f, 0.0f, 1.2f);
        BodySetLinearVel(b, 0.0f, 0.0f, 1.2f);
        // Lowering the timers first proves that the step itself refills them to 1.0. The 60 rounds
        // also outlast the 51 steps that the unconnected quiet body needs to fall asleep.
        a->autoDisableTimer = b->autoDisableTimer = 0.5f;
        step();
        ASSERT_EQ(a->autoDisableTimer, 1.0f);
        ASSERT_EQ(b->autoDisableTimer, 1.0f);
    }
    EXPECT_FALSE(BodyIsEnabled(other));
    EXPECT_TRUE(BodyIsEnabled(a));
}

TEST_F(PhysicsStepper, InputNextFrameSleepsSooner)
{
    dxBody* a = makeTestBody(w, 0, 0, 0);
    BodyInputNextFrame(a);
    int steps = 0;
    // The limit of 100 ends the loop if the body stays awake. The expected 46 steps fit a timer
    // starting near 0.9: 0.9 / 0.02 is 45, plus the step that finds it used up.
    while (BodyIsEnabled(a) && steps < 100) {
        step();
        steps++;
    }
    EXPECT_EQ(steps, 46);
}

TEST_F(PhysicsStepper, StackOfBoxesOnTheGroundSettlesAndSleepsTogether)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* lower = BodyCreate(w);
    dxBody* upper = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(lower, &m);
    BodySetMass(upper, &m);
    BodySetPosition(lower, 0.0f, 0.5f, 0.0f);
    BodySetPosition(upper, 0.0f, 1.5f, 0.0f);
    BodyEnable(lower);
    BodyEnable(upper);
    // Holds the zero-based step at which the stack slept and also ends the loop. If the stack
    // stays awake it remains -1 and fails the check after the loop.
    int sleptAt = -1;
    for (int i = 0; i < 400 && sleptAt < 0; i++) {
        const float n[3] = {0, 1, 0};
        if (BodyIsEnabled(lower)) {
            // Depth below the ground plane y = 0 for a box of half height 0.5: a centre at 0.48
            // gives 0.02. The four contacts sit under the corners.
            float d = 0.5f - lower->position[1];
            if (d > 0.0f) {
                float p[4][3] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
                makeTestContacts(w, group, lower, nullptr, 4, p, n, d, 0.8f);
            }
            // Unit boxes touch when their centres are 1 apart. With centres at 0.49 and 1.47 the
            // gap is -0.02, so contacts of depth 0.02 are placed at y = 0.99, the lower box's top
            // face.
            float gap = (upper->position[1] - lower->position[1]) - 1.0f;
            if (gap < 0.0f) {
                float y = lower->position[1] + 0.5f;
                float p[4][3] = {{-0.5f, y, -0.5f}, {0.5f, y, -0.5f}, {-0.5f, y, 0.5f}, {0.5f, y, 0.5f}};
                makeTestContacts(w, group, upper, lower, 4, p, n, -gap, 0.8f);
            }
        }
        step();
        EXPECT_EQ(BodyIsEnabled(lower), BodyIsEnabled(upper));
        if (!BodyIsEnabled(lower))
            sleptAt = i;
    }
    // Index 50 is the 51st step, the earliest at which bodies quiet from the start would sleep, so
    // the stack must have moved first.
    EXPECT_GT(sleptAt, 50);
    EXPECT_NEAR(lower->position[1], 0.5f, 0.06f);
    EXPECT_NEAR(upper->position[1], 1.5f, 0.12f);
}

}  // namespace
