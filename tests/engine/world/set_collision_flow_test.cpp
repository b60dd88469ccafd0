// World collision over a level's life: queries that have been answered once
// (so the rooms' triangle lists are cached) keep answering what the set
// shows after a script switches a part, a breaker breaks or is fixed, and
// the set's state is reset for the next level; and levels played on a set
// give back all their memory when it is unloaded.
#include <gtest/gtest.h>

#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "engine/entity/damage_info.h"
#include "tests/engine/world/breaker_fixture.h"

namespace setcollisionflow {

using namespace breakerfixture;

// The crate without stages: intact (0) and one piece (1).
HostVector<SBreakerPart> plainCrate()
{
    return {logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2)),
            logicalPart(4, 0, kCrateCentre, CVector(1, 1, 1))};
}

class SetCollisionFlow : public BreakerSetTest
{
protected:
    // Whether a ball of half a foot resting on the crate's top at (x, z)
    // touches the world (the floor lies 2 feet below it).
    static bool touchesAt(float x, float z)
    {
        const CVector centre(x, 2.3f, z);
        const float radius = 0.5f;
        CCollisionInfo q;
        q.setPrimitiveType(eCollisionPrimitive_Sphere);
        q.prim.sphere.setup(centre, radius);
        q.bounds.setToPoint(centre);
        q.bounds.expand(radius);
        q.updateIntersectT(radius * radius);
        q.purpose = 1;
        return gPortalSet->collisionDetection(q) != 0;
    }

    // The number of things a ball at the crate's top damages.
    static int damageAtCrateTop(float strength)
    {
        const CVector centre(19.5f, 2.3f, 19.5f);
        const float radius = 0.5f;
        CCollisionInfo q;
        q.setPrimitiveType(eCollisionPrimitive_Sphere);
        q.prim.sphere.setup(centre, radius);
        q.bounds.setToPoint(centre);
        q.bounds.expand(radius);
        q.updateIntersectT(radius * radius);
        SDamageInfo damage;
        damage.strength = strength;
        damage.attackId = ++attack;
        return gPortalSet->damageWorld(q, damage, nullptr, nullptr);
    }
    static inline int attack = 0;

    // One level on the crate set: scene start, frames with the crate broken and
    // its pieces flying, a gate switched, then the same set reused for a second
    // level started mid-flight.
    void playLevels(const SSet& set)
    {
        ASSERT_TRUE(load(set));
        for (int level = 0; level < 2; ++level) {
            FastString error;
            ASSERT_TRUE(gPortalSet->initScene(error)) << (const char*)error;
            ASSERT_NE(nullptr, gPortalSet->fogPos);
            SDamageInfo kill;
            kill.strength = 100;
            kill.notify.result.point = kCrateCentre;
            gPortalSet->breakers[0].getHurt(kill);
            gPortalSet->rooms[0].enableParts("floor", 0);
            for (int frame = 0; frame < 10; ++frame) {
                gPortalSet->process(1.0f / 30.0f);
                gPortalSet->processQueuedEnableRoomParts();
            }
            EXPECT_GT(gPortalSet->activeChunkCount, 0);
            gPortalSet->resetState();
            EXPECT_EQ(0, gPortalSet->activeChunkCount);
        }
        gPortalSet->unload();
        EXPECT_EQ(nullptr, gPortalSet->fogPos);
    }
};

const float kCrateX = 19.5f, kCrateZ = 19.5f;

// Bytes held in both general heaps.
int heapBytesInUse()
{
    return gOurHeap.usedBytes + gOurMem2Heap.usedBytes;
}

bool isOffFlag(uint32_t flags) { return (flags & kPartFlag_Off) != 0; }

TEST_F(SetCollisionFlow, ABreakersCollisionFollowsItsStateOnceTheWorldWasQueried)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(plainCrate())})));
    CBreaker& crate = breaker();
    // Standing on the crate fills the lists of its leaves.
    ASSERT_TRUE(touchesAt(kCrateX, kCrateZ));

    // Broken down to nothing, the crate's top no longer holds anyone.
    crate.setCurrentDamage(100);
    ASSERT_TRUE(isOffFlag(crateCollision().flags));
    EXPECT_FALSE(touchesAt(kCrateX, kCrateZ));

    // Fixed by the script, it stands again.
    crate.resetState();
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));

    // Switched off and on by its master switch.
    crate.setMasterEnableSwitch(false);
    EXPECT_FALSE(touchesAt(kCrateX, kCrateZ));
    crate.setMasterEnableSwitch(true);
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));

    // Broken in play, then the same set reused for the next level.
    SDamageInfo kill;
    kill.strength = 100;
    kill.notify.result.point = kCrateCentre;
    crate.getHurt(kill);
    EXPECT_FALSE(touchesAt(kCrateX, kCrateZ));
    gPortalSet->resetState();
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));
}

TEST_F(SetCollisionFlow, ADamagedBreakerSwitchedOffTakesNoMoreDamage)
{
    // Intact, then stages of levels 0 and 1: half damage leaves stage 1
    // standing and the intact part's collision off.
    ASSERT_TRUE(load(crateSet({crateBreaker({logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2)),
                                             logicalPart(2, 0, kCrateCentre, CVector(2, 2, 2)),
                                             logicalPart(2, 1, kCrateCentre, CVector(2, 1.5f, 2))})})));
    CBreaker& crate = breaker();
    crate.setCurrentDamage(50);
    ASSERT_TRUE(isOffFlag(crateCollision().flags));
    EXPECT_EQ(1, damageAtCrateTop(10));

    // The script takes the crate out of play: blows no longer reach it.
    crate.setMasterEnableSwitch(false);
    EXPECT_EQ(0, damageAtCrateTop(10));
    crate.setMasterEnableSwitch(true);
    EXPECT_EQ(1, damageAtCrateTop(10));
}

TEST_F(SetCollisionFlow, APartAScriptSwitchedOffIsSolidAgainWhenTheSetIsReused)
{
    SSet set = crateSet({});
    // The crate's collision part is a gate that scripts open by name.
    set.rooms[0].collisionParts[1].name = "gate";
    set.rooms[0].collisionParts[1].flags = kPartFlag_Switchable;
    ASSERT_TRUE(load(set));
    CRoom& yard = gPortalSet->rooms[0];
    ASSERT_TRUE(touchesAt(kCrateX, kCrateZ));

    // Level one opens the gate; the switch lands at the frame's step.
    EXPECT_EQ(1, yard.enableParts("GATE", 0));
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_FALSE(touchesAt(kCrateX, kCrateZ));

    // Level two reuses the set: every part is on again, and solid.
    gPortalSet->resetState();
    EXPECT_FALSE(isOffFlag(yard.collisionParts[1].flags));
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));

    // A switch queued but not yet run when the set is unloaded is dropped;
    // the set loaded next starts with its parts as the file has them.
    EXPECT_EQ(1, yard.enableParts("gate", 0));
    gPortalSet->unload();
    gPortalSet->processQueuedEnableRoomParts();
    ASSERT_TRUE(load(set));
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_TRUE(touchesAt(kCrateX, kCrateZ));
}

TEST_F(SetCollisionFlow, LevelsPlayedOnASetGiveBackEverythingWhenItIsUnloaded)
{
    SSet set = crateSet({crateBreaker(plainCrate())});
    set.settings.volFogEnabled = 1;
    set.settings.volFogCount = 50;
    set.rooms[0].collisionParts[0].flags = kPartFlag_Switchable;
    // The first round fills what lives for the whole run (material and
    // texture caches, pools); later rounds must come back to the same use.
    playLevels(set);
    const int baseline = heapBytesInUse();
    for (int round = 0; round < 3; ++round) {
        playLevels(set);
        EXPECT_EQ(baseline, heapBytesInUse()) << round;
    }
}

}  // namespace setcollisionflow
