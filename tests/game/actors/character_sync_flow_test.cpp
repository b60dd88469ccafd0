// Two characters syncing over time: a sync ended from one side only (the
// script function accepts a null partner), partners that go away after
// such an end, and a pair synced twice and then re-synced with others.
#include "tests/game/actors/character_anim_fixture.h"

namespace charsyncflow {

using namespace charanimfix;

class CharacterSyncFlow : public CharacterFlowTest {
protected:
    static float frameOf(CCharacter* c) { return c->getModelInstance()->channels[0].frame; }
    // The character is itself again: no partner, its own priority and mode.
    static void expectFree(CCharacter* c, int priority, int mode)
    {
        EXPECT_EQ(nullptr, c->getSyncMaster()) << c->getName();
        EXPECT_EQ(nullptr, c->getSyncSlave()) << c->getName();
        EXPECT_EQ(priority, asActorBase(c)->processPriority) << c->getName();
        EXPECT_EQ(mode, c->physicsMode) << c->getName();
        EXPECT_FALSE(c->characterCollisionDisabled) << c->getName();
        EXPECT_TRUE(c->okToSyncMe()) << c->getName();
    }
};

// The sync ended by naming the slave alone: the master no longer leads it,
// so it leaves the slave's animation alone and may lead someone else; the
// slave, gone later, leaves nothing behind.
TEST_F(CharacterSyncFlow, EndingTheSyncByTheSlaveAloneFreesTheMasterToo)
{
    CAnimTestCharacter* master = make("Leader", 100, 0);
    CAnimTestCharacter* slave = make("Follower", 7, 2);
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "pose10", error)) << (const char*)error;
    master->advanceAnimation(0.2f);
    CCharacter::stopSyncingAnimation(nullptr, slave);
    expectFree(slave, 7, 2);
    expectFree(master, 100, 0);

    // Each plays its own animation now.
    slave->setAnimation(kWalk, 0.0f, 0.0f, 0);
    slave->advanceAnimation(3.0f / 30.0f);
    const float slaveFrame = frameOf(slave);
    for (int i = 0; i < 5; ++i)
        master->advanceAnimation(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(slaveFrame, frameOf(slave));

    CAnimTestCharacter* next = make("Next", 3, 0);
    EXPECT_TRUE(CCharacter::startSyncingAnimation(master, next, "pose10", error)) << (const char*)error;
    EXPECT_EQ(next, master->getSyncSlave());
    drop(slave);
    master->advanceAnimation(0.1f);
    EXPECT_FLOAT_EQ(frameOf(master), frameOf(next));
}

// The sync ended by naming the master alone: its slave is released as well
// (moves and animates itself again, its priority and mode back), and the
// two can go away in either order.
TEST_F(CharacterSyncFlow, EndingTheSyncByTheMasterAloneReleasesItsSlave)
{
    CAnimTestCharacter* master = make("Leader", 100, 0);
    CAnimTestCharacter* slave = make("Follower", 7, 0);
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master, slave, "pose10", error)) << (const char*)error;
    slave->orient = CEulerAngles(0.3f, 1.0f, 0.0f);
    CCharacter::stopSyncingAnimation(master, nullptr);
    expectFree(master, 100, 0);
    expectFree(slave, 7, 0);
    EXPECT_FLOAT_EQ(0.0f, slave->orient.pitch);
    EXPECT_FLOAT_EQ(1.0f, slave->orient.heading);
    const float before = frameOf(slave);
    slave->advanceAnimation(0.2f);
    EXPECT_GT(frameOf(slave), before) << "the released slave animates itself";

    drop(master);
    EXPECT_EQ(nullptr, slave->getSyncMaster());
    slave->spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(nullptr, slave->getSyncMaster());
}

// A pair synced twice keeps what it saved the first time; ended, each
// partner syncs again with someone new, and every release gives back the
// slave's own priority and mode.
TEST_F(CharacterSyncFlow, SyncedTwiceThenReSyncedWithOthersEachGetsItsOwnStateBack)
{
    CAnimTestCharacter* a = make("A", 10, 2);
    CAnimTestCharacter* b = make("B", 20, 0);
    CAnimTestCharacter* c = make("C", 30, 2);
    ASSERT_TRUE(CCharacter::startSyncingAnimation(a, b, "pose10", error)) << (const char*)error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(a, b, "walk", error)) << (const char*)error;
    EXPECT_EQ(11, asActorBase(b)->processPriority);
    EXPECT_EQ(kWalk, b->getModelInstance()->channels[0].animation);
    CCharacter::stopSyncingAnimation(a, b);
    expectFree(b, 20, 0);
    expectFree(a, 10, 2);

    // B leads C; A leads nobody; then B follows A again.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(b, c, "pose10", error)) << (const char*)error;
    EXPECT_EQ(21, asActorBase(c)->processPriority);
    EXPECT_EQ(1, c->physicsMode);
    EXPECT_FALSE(CCharacter::startSyncingAnimation(a, c, "pose10", error));
    EXPECT_EQ(21, asActorBase(c)->processPriority);
    CCharacter::stopSyncingAnimation(b, c);
    expectFree(c, 30, 2);
    ASSERT_TRUE(CCharacter::startSyncingAnimation(a, b, "pose10", error)) << (const char*)error;
    EXPECT_EQ(11, asActorBase(b)->processPriority);
    drop(a);
    expectFree(b, 20, 0);
}

}  // namespace charsyncflow
