/*
 * Checks how joints enter and leave the world's joint list and the bodies' node lists, and how
 * joint groups and the object stacks beneath them hand out and reuse memory. The fixture makes a
 * fresh world for each of its tests, and its two counters walk the links by hand, so a broken list
 * shows up even where a stored count looks right. Tests that make a group destroy it in their own
 * body, before teardown destroys the fixture's world. The last test drives an object stack alone,
 * without a world.
 */
#include "engine/physics/joint.h"

#include "engine/physics/joint_types.h"
#include "engine/physics/object_stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class PhysicsJointGroup : public testing::Test {
protected:
    void SetUp() override { w = WorldCreate(); }
    void TearDown() override { WorldDestroy(w); }

    // Each joint attached to the body adds one node here, so a joint that a detach left behind
    // shows up as an excess.
    int nodeCount(dxBody* b)
    {
        int n = 0;
        for (dxJointNode* node = b->firstJoint; node; node = node->next)
            n++;
        return n;
    }
    int worldJointListLength()
    {
        int n = 0;
        for (dxJoint* j = w->firstJoint; j; j = j->next)
            n++;
        // Every walk also checks the stored count. A mismatch is reported but does not stop the
        // test, and the walked length is returned.
        EXPECT_EQ(n, w->jointCount);
        return n;
    }

    dxWorld* w = nullptr;
};

TEST_F(PhysicsJointGroup, CreationFillsTheBaseRecord)
{
    struct SCase {
        dxJoint* (*create)(dxWorld*, dxJointGroup*);
        int type;
    };
    const SCase cases[] = {{JointCreateBall, 1},      {JointCreateHinge, 3}, {JointCreateSlider, 4},
                           {JointCreateUniversal, 6}, {JointCreateHinge2, 7}, {JointCreateFixed, 8},
                           {JointCreateAMotor, 9},    {JointCreateLMotor, 10}};
    for (const SCase& c : cases) {
        dxJoint* j = c.create(w, nullptr);
        EXPECT_EQ(JointGetType(j), c.type);
        EXPECT_EQ(j->world, w);
        // -1 means no override: the joint then leaves the world's own erp and cfm in force.
        EXPECT_EQ(j->erpOverride, -1.0f);
        EXPECT_EQ(j->cfmOverride, -1.0f);
        EXPECT_EQ(j->node[0].joint, j);
        EXPECT_EQ(j->node[1].joint, j);
        EXPECT_EQ(j->lastImpulses[5], 0.0f);
        EXPECT_TRUE(JointIsEnabled(j));
        // The two-body flag is masked out because some types, such as Hinge2, set it at creation.
        // Any other flag must start clear.
        EXPECT_EQ(j->flags & ~(uint32_t)eJointFlag_TwoBodies, 0u);
        // A new joint goes to the head of the world's list.
        EXPECT_EQ(w->firstJoint, j);
    }
    EXPECT_EQ(worldJointListLength(), 8);
}

TEST_F(PhysicsJointGroup, AttachWithANullFirstBodyIsReversed)
{
    dxBody* b = BodyCreate(w);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, nullptr, b);
    EXPECT_TRUE(j->flags & eJointFlag_Reversed);
    // The only body moves into node 0 and the flag records the swap. JointGetBody undoes it, so
    // index 0 gives null and index 1 gives b, as the caller passed them. Indices other than 0 and
    // 1 give null.
    EXPECT_EQ(j->node[0].body, b);
    EXPECT_EQ(j->node[1].body, nullptr);
    EXPECT_EQ(JointGetBody(j, 0), nullptr);
    EXPECT_EQ(JointGetBody(j, 1), b);
    EXPECT_EQ(JointGetBody(j, 2), nullptr);
    EXPECT_EQ(JointGetBody(j, -1), nullptr);
    EXPECT_EQ(nodeCount(b), 1);

    // Attaching again detaches first and clears the reversed flag.
    dxBody* c = BodyCreate(w);
    JointAttach(j, b, c);
    EXPECT_FALSE(j->flags & eJointFlag_Reversed);
    EXPECT_EQ(JointGetBody(j, 0), b);
    EXPECT_EQ(JointGetBody(j, 1), c);
    EXPECT_EQ(nodeCount(b), 1);
    EXPECT_EQ(nodeCount(c), 1);
    // The node in a body's list names the body at the joint's other end, so walking the list leads
    // straight to the neighbours.
    EXPECT_EQ(b->firstJoint->body, c);
    EXPECT_EQ(c->firstJoint->body, b);

    JointAttach(j, nullptr, nullptr);
    EXPECT_EQ(nodeCount(b), 0);
    EXPECT_EQ(nodeCount(c), 0);
}

TEST_F(PhysicsJointGroup, AttachingAcrossALockUnlocksButDoesNotEnable)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* free = BodyCreate(w);
    JointAttach(JointCreateBall(w, nullptr), a, b);
    BodyLock(a);
    // The joint between a and b carries the lock from a to b. Without that the checks below would
    // prove nothing, hence the ASSERT.
    ASSERT_TRUE(BodyIsLocked(b));
    JointAttach(JointCreateHinge(w, nullptr), free, b);
    EXPECT_FALSE(BodyIsLocked(a));
    EXPECT_FALSE(BodyIsLocked(b));
    EXPECT_FALSE(BodyIsEnabled(a));
    EXPECT_FALSE(BodyIsEnabled(b));
}

TEST_F(PhysicsJointGroup, AreConnectedExcludingIgnoresTheGivenType)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    JointAttach(JointCreateHinge(w, nullptr), a, b);
    EXPECT_EQ(AreConnectedExcluding(a, b, eJointType_Contact), 1);
    EXPECT_EQ(AreConnectedExcluding(b, a, eJointType_Contact), 1);
    // The hinge is the one joint between a and b, so leaving hinges out leaves no connection.
    EXPECT_EQ(AreConnectedExcluding(a, b, eJointType_Hinge), 0);
    EXPECT_EQ(AreConnectedExcluding(a, c, eJointType_Contact), 0);
}

TEST_F(PhysicsJointGroup, DestroyFreesOnlyFreeJoints)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxJointGroup* g = JointGroupCreate(0);
    dxJoint* grouped = JointCreateBall(w, g);
    dxJoint* free = JointCreateBall(w, nullptr);
    JointAttach(grouped, a, b);
    JointAttach(free, a, b);
    EXPECT_TRUE(grouped->flags & eJointFlag_InGroup);
    EXPECT_EQ(g->jointCount, 1);
    // A grouped joint's memory belongs to its group, so this call has no effect: both joints stay
    // listed. Destroying the group is what detaches it.
    JointDestroy(grouped);
    EXPECT_EQ(worldJointListLength(), 2);
    EXPECT_EQ(nodeCount(a), 2);
    JointDestroy(free);
    EXPECT_EQ(worldJointListLength(), 1);
    EXPECT_EQ(nodeCount(a), 1);
    EXPECT_EQ(a->firstJoint->joint, grouped);
    JointGroupDestroy(g);
    EXPECT_EQ(worldJointListLength(), 0);
    EXPECT_EQ(nodeCount(a), 0);
    EXPECT_EQ(nodeCount(b), 0);
}

TEST_F(PhysicsJointGroup, EmptyDetachesEveryJointAcrossArenas)
{
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxJointGroup* g = JointGroupCreate(0);
    // Hinges of several sizes span more than one 16 KB arena.
    std::vector<dxJoint*> made;
    for (int i = 0; i < 200; i++) {
        // Motors and hinges are mixed so that the allocator must keep 16-byte alignment across
        // differing sizes. Odd i attach to both bodies, even i to a alone, which puts 200 nodes on
        // a and 100 on b.
        dxJoint* j = (i % 3 == 0) ? JointCreateAMotor(w, g) : JointCreateHinge(w, g);
        JointAttach(j, a, (i % 2) ? b : nullptr);
        EXPECT_EQ((uintptr_t)j % 16, 0u);
        made.push_back(j);
    }
    ASSERT_NE(g->current->first, g->current->last);
    EXPECT_EQ(worldJointListLength(), 200);
    EXPECT_EQ(nodeCount(a), 200);
    // Emptying switches to the group's other stack, so the old joints can still be read afterwards
    // to see that they were detached. That reading has to come before the group is destroyed.
    dxObjectStack* before = g->current;
    JointGroupEmpty(g);
    EXPECT_EQ(g->jointCount, 0);
    EXPECT_NE(g->current, before);
    EXPECT_EQ(worldJointListLength(), 0);
    EXPECT_EQ(nodeCount(a), 0);
    EXPECT_EQ(nodeCount(b), 0);
    for (dxJoint* j : made)
        EXPECT_EQ(j->node[0].body, nullptr);
    JointGroupDestroy(g);
}

TEST_F(PhysicsJointGroup, ClearAlternatesStacksSoTheLastStepStaysReadable)
{
    // Clear serves contact blocks, which are in no world or body list.
    dxJointGroup* g = JointGroupCreate(4096);
    EXPECT_EQ(g->stackA->first->size, 4096);
    float* first = (float*)g->current->alloc(64);
    first[0] = 7.0f;
    JointGroupClear(g);
    float* second = (float*)g->current->alloc(64);
    EXPECT_NE(second, first);
    EXPECT_EQ(first[0], 7.0f);
    JointGroupClear(g);
    float* third = (float*)g->current->alloc(64);
    EXPECT_EQ(third, first);  // the memory of two clears ago is reused
    JointGroupDestroy(g);
}

TEST_F(PhysicsJointGroup, WorldDestroyDeactivatesGroupedJoints)
{
    dxWorld* other = WorldCreate();
    dxBody* a = BodyCreate(other);
    dxJointGroup* g = JointGroupCreate(0);
    dxJoint* j = JointCreateBall(other, g);
    JointAttach(j, a, nullptr);
    // The world goes first on purpose. The joint's memory is the group's and outlives it, so its
    // world pointer has to be nulled for the later group destroy to know there is no list to
    // unlink from.
    WorldDestroy(other);
    EXPECT_EQ(j->world, nullptr);
    JointGroupDestroy(g);  // must not touch the dead world
}

TEST(PhysicsObjectStack, LargeObjectsGetAnArenaOfTheirOwn)
{
    dxObjectStack s;
    s.init();
    s.preAlloc(64);
    void* small = s.alloc(16);
    // The first object starts right behind the arena's header.
    EXPECT_EQ((char*)small - (char*)s.first, kObjectArenaHeaderSize);
    // 20000 bytes cannot fit the first arena, so a second one is chained on, large enough for its
    // header plus the object.
    void* big = s.alloc(20000);
    ASSERT_NE(s.last, s.first);
    EXPECT_GE(s.last->size, kObjectArenaHeaderSize + 20000);
    EXPECT_LE(s.last->used, s.last->size);
    // Writes every byte handed out, up to the end of the object.
    memset(big, 0xab, 20000);
    s.reset();
    EXPECT_EQ(s.last, s.first);
    // After a reset, an object too big for the reused arena gets a new one.
    s.alloc(40);
    void* bigger = s.alloc(30000);
    EXPECT_LE(s.last->used, s.last->size);
    memset(bigger, 0xcd, 30000);

    s.rewind();
    EXPECT_EQ(s.current(), (char*)s.first + kObjectArenaHeaderSize);
    s.freeAll();
    EXPECT_EQ(s.first, nullptr);
}

}  // namespace
