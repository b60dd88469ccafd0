// A joint group used round after round: joints of every type made in
// varying numbers, some of their bodies destroyed in between, the group
// emptied, cleared and filled again, and the world stepped with what is left.
#include "engine/physics/joint.h"

#include "engine/physics/joint_types.h"
#include "engine/physics/object_stack.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef dxJoint* (*JointMaker)(dxWorld*, dxJointGroup*);
const JointMaker kRoundMakers[] = {JointCreateBall,  JointCreateHinge, JointCreateSlider, JointCreateUniversal,
                                   JointCreateHinge2, JointCreateFixed, JointCreateAMotor, JointCreateLMotor};

int roundNodeCount(dxBody* b)
{
    int n = 0;
    for (dxJointNode* node = b->firstJoint; node; node = node->next)
        n++;
    return n;
}

int roundJointListLength(dxWorld* w)
{
    int n = 0;
    for (dxJoint* j = w->firstJoint; j; j = j->next)
        n++;
    return n;
}

} // namespace

TEST(PhysicsJointGroupRounds, RoundsOfEveryTypeEmptyCleanlyAcrossReusedArenas)
{
    dxWorld* w = WorldCreate();
    // A small first arena on each stack: most rounds spill into on-demand ones.
    dxJointGroup* g = JointGroupCreate(400);
    dxJoint* freeJoint = JointCreateBall(w, nullptr);  // stays through every round

    const int kRounds[] = {150, 3, 90, 0, 1, 240, 17};
    int round = 0;
    for (int count : kRounds) {
        SCOPED_TRACE(round++);
        std::vector<dxBody*> bodies;
        for (int i = 0; i < 4; i++)
            bodies.push_back(makeTestBody(w, (float)i, 2.0f, 0.0f));
        JointAttach(freeJoint, bodies[0], nullptr);

        std::vector<dxJoint*> made;
        for (int i = 0; i < count; i++) {
            dxJoint* j = kRoundMakers[(i + round) % 8](w, g);
            JointAttach(j, bodies[i % 4], (i % 3) ? bodies[(i + 1) % 4] : nullptr);
            made.push_back(j);
        }
        EXPECT_EQ(g->jointCount, count);
        EXPECT_EQ(w->jointCount, count + 1);
        EXPECT_EQ(roundJointListLength(w), count + 1);

        // A destroyed body takes its joints' references along; they stay
        // in the world until the group is emptied.
        dxBody* gone = bodies[3];
        BodyDestroy(gone);
        bodies.pop_back();
        for (dxJoint* j : made) {
            EXPECT_NE(j->node[0].body, gone);
            EXPECT_NE(j->node[1].body, gone);
        }
        // The rest still steps.
        WorldStepFast1(w, 0.02f, 1);

        JointGroupEmpty(g);
        EXPECT_EQ(g->jointCount, 0);
        EXPECT_EQ(w->jointCount, 1);
        EXPECT_EQ(roundJointListLength(w), 1);
        EXPECT_EQ(w->firstJoint, freeJoint);
        // Only the free joint's node is left.
        EXPECT_EQ(roundNodeCount(bodies[0]), 1);
        for (size_t i = 1; i < bodies.size(); i++)
            EXPECT_EQ(roundNodeCount(bodies[i]), 0);

        // Now and then a clear in between (the stack flips once more).
        if (round % 2)
            JointGroupClear(g);
        JointAttach(freeJoint, nullptr, nullptr);
        for (dxBody* b : bodies)
            BodyDestroy(b);
        EXPECT_EQ(w->bodyCount, 0);
        EXPECT_EQ(w->activeCount, 0);
    }
    JointDestroy(freeJoint);
    EXPECT_EQ(w->jointCount, 0);
    JointGroupDestroy(g);
    WorldDestroy(w);
}
