// Actor base scenarios over many frames: a moving platform carrying riders
// and their attached props while actors are deleted, disabled and enabled
// again; resting relations that loop back on themselves; a level saved,
// torn down and rebuilt from the saved states; and handles that outlive
// their actors while slots are reused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/entity/entity_handle.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/entity/actor_lookup_fixture.h"

namespace actor_test {
namespace {

void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class ActorScenarioTest : public ActorLookupTest {
protected:
    // One frame of the platform: it slides 1 unit along x. A rider that the
    // base carries along is warped, which ends its resting, so its floor
    // probe (here: the riders list) puts it back on the platform each frame.
    void stepPlatform(CActorBase* platform, const std::vector<CActorBase*>& riders = {})
    {
        ++world.frame;
        const CVector to = platform->pos + CVector(1.0f, 0.0f, 0.0f);
        platform->setPos(&to, nullptr);
        for (CActorBase* r : riders) r->restOnActor(asActor(platform), r->restPart);
    }

    std::vector<uint8_t> save(CActorBase* actor)
    {
        COutStreamMemory out;
        actor->saveState(out);
        return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.getLength());
    }

    void load(CActorBase* actor, const std::vector<uint8_t>& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(actor->loadState(in, error)) << static_cast<const char*>(error);
    }

    static int countChildren(const CActorBase* parent)
    {
        int n = 0;
        for (CActor* c = parent->firstAttachedChild; c; c = asActorBase(c)->nextAttachedSibling) ++n;
        return n;
    }
    static int countRiders(const CActorBase* support)
    {
        int n = 0;
        for (CActor* r = support->firstRestingActor; r; r = asActorBase(r)->nextRestingActor) ++n;
        return n;
    }
};

TEST_F(ActorScenarioTest, APlatformCarriesRidersAndTheirPropsWhileActorsComeAndGo)
{
    CTestActor* platform = makeReady("Platform");
    CTestActor* dancer = makeReady("Dancer");
    CTestActor* backup = makeReady("Backup");
    CTestActor* fan = makeReady("Fan");
    const CVector dancerAt(0.0f, 1.0f, 2.0f), backupAt(0.0f, 1.0f, -2.0f), fanAt(0.0f, 3.0f, 2.0f);
    dancer->setPos(&dancerAt, nullptr);
    backup->setPos(&backupAt, nullptr);
    fan->setPos(&fanAt, nullptr);
    dancer->attachActor(asActor(fan));
    dancer->restOnActor(asActor(platform), 0);
    backup->restOnActor(asActor(platform), 1);
    const CEntityHandleBase dancerHandle(dancer);

    for (int i = 0; i < 5; ++i) stepPlatform(platform, {dancer, backup});
    expectNear(dancer->pos, CVector(5.0f, 1.0f, 2.0f));
    expectNear(backup->pos, CVector(5.0f, 1.0f, -2.0f));
    expectNear(fan->pos, CVector(5.0f, 3.0f, 2.0f));  // follows its parent

    // The dancer is deleted mid-ride: the fan stays where it is, unattached,
    // and the platform keeps carrying the backup dancer alone.
    deleteActor(asActor(dancer));
    EXPECT_EQ(nullptr, dancerHandle.ptr());
    EXPECT_EQ(nullptr, fan->attachParent);
    EXPECT_EQ(1, countRiders(platform));
    for (int i = 0; i < 3; ++i) stepPlatform(platform, {backup});
    expectNear(backup->pos, CVector(8.0f, 1.0f, -2.0f));
    expectNear(fan->pos, CVector(5.0f, 3.0f, 2.0f));

    // Disabling the platform drops the backup dancer; once enabled again
    // the platform moves alone until the dancer steps back on.
    platform->enable(false);
    EXPECT_EQ(nullptr, backup->restingOn);
    EXPECT_EQ(-1, platform->bspNode);
    EXPECT_EQ(0u, world.soundObjects.count(platform));
    platform->enable(true);
    EXPECT_GE(platform->bspNode, 0);
    EXPECT_EQ(1u, world.soundObjects.count(platform));
    stepPlatform(platform);
    expectNear(backup->pos, CVector(8.0f, 1.0f, -2.0f));
    backup->restOnActor(asActor(platform), 1);
    stepPlatform(platform, {backup});
    expectNear(backup->pos, CVector(9.0f, 1.0f, -2.0f));

    // Tearing the level down gives back every sound object and list entry.
    while (world.head) deleteActor(world.head);
    EXPECT_TRUE(world.soundObjects.empty());
    EXPECT_EQ(nullptr, world.tail);
}

// Resting relations that lead back to the mover would make every move come
// back round (the base moves a mover twice; riders that keep riding would
// recurse without end), so resting on an actor one carries is refused.
TEST_F(ActorScenarioTest, RestingOnAnActorOneCarriesIsRefused)
{
    CTestActor* a = makeReady("CrateA");
    CTestActor* b = makeReady("CrateB");
    CTestActor* c = makeReady("CrateC");
    CTestActor* hat = makeReady("Hat");
    b->restOnActor(asActor(a), 0);
    c->restOnActor(asActor(b), 0);
    a->attachActor(asActor(hat));
    struct SCase {
        CTestActor* support;
        const char* what;
    } cases[] = {{b, "direct rider"}, {c, "rider of a rider"}, {hat, "attached child"}};
    for (const SCase& k : cases) {
        a->restOnActor(asActor(k.support), 0);
        EXPECT_EQ(nullptr, a->restingOn) << k.what;
    }
    const CVector to(2.0f, 0.0f, 0.0f);
    a->setPos(&to, nullptr);
    expectNear(a->pos, CVector(2.0f, 0.0f, 0.0f));
    expectNear(b->pos, CVector(2.0f, 0.0f, 0.0f));
    expectNear(hat->pos, CVector(2.0f, 0.0f, 0.0f));
    // Resting on an unrelated actor still works.
    CTestActor* floor = makeReady("Floor");
    a->restOnActor(asActor(floor), 0);
    EXPECT_EQ(asActor(floor), a->restingOn);
}

TEST_F(ActorScenarioTest, StickyRidersInALoopAreRefusedAndMoveOnce)
{
    // Before the refusal this recursed until the stack ran out.
    CStickyRider* riders[3];
    const char* names[3] = {"RiderA", "RiderB", "RiderC"};
    for (int i = 0; i < 3; ++i) {
        riders[i] = new CStickyRider;
        std::snprintf(riders[i]->name, sizeof riders[i]->name, "%s", names[i]);
        riders[i]->addToEndOfList(&world.head, &world.tail);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(riders[i]->setupGracefully(error, warnings));
    }
    riders[1]->restOnActor(asActor(riders[0]), 0);
    riders[2]->restOnActor(asActor(riders[1]), 0);
    riders[0]->restOnActor(asActor(riders[2]), 0);
    EXPECT_EQ(nullptr, riders[0]->restingOn);
    for (int frame = 1; frame <= 3; ++frame) {
        const CVector to(float(frame), 0.0f, 0.0f);
        riders[0]->setPos(&to, nullptr);
        for (CStickyRider* r : riders) expectNear(r->pos, to);
    }
}

TEST_F(ActorScenarioTest, ARiderThatPicksUpItsSupportMovesOnce)
{
    // A dancer standing on a crate picks the crate up: the crate becomes the
    // dancer's child while the dancer still rests on it.
    CTestActor* crate = makeReady("Crate");
    CTestActor* dancer = makeReady("Dancer");
    const CVector dancerAt(0.0f, 1.0f, 0.0f);
    dancer->setPos(&dancerAt, nullptr);
    dancer->restOnActor(asActor(crate), 0);
    dancer->attachActor(asActor(crate));
    EXPECT_EQ(nullptr, dancer->restingOn);  // the dancer steps off the crate
    EXPECT_EQ(asActor(dancer), crate->attachParent);
    const CVector to(3.0f, 1.0f, 0.0f);
    dancer->setPos(&to, nullptr);
    expectNear(dancer->pos, CVector(3.0f, 1.0f, 0.0f));
    expectNear(crate->pos, CVector(3.0f, 0.0f, 0.0f));
}

// A level restart sets the same actors up a second time while they are
// attached, processing, filed and registered with the sound layer.
TEST_F(ActorScenarioTest, ASecondSetUpKeepsOneAttachmentAndOneFiling)
{
    CTestActor* dancer = makeReady("Dancer");
    dancer->hasHand = true;
    dancer->handOffset = CVector(0.0f, 2.0f, 0.0f);
    CTestActor* fan = makeReady("Fan");
    CTestActor* ghost = makeReady("Ghost");
    dancer->attachActorToTag(asActor(fan), "hand", false);
    ghost->enable(false);
    fan->startProcessing();
    dancer->warpToEulerAngles(CVector(4.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    expectNear(fan->pos, CVector(4.0f, 2.0f, 0.0f));

    for (int restart = 0; restart < 2; ++restart) {
        ++world.frame;
        for (CTestActor* a : {dancer, fan, ghost}) {
            DynamicString error;
            CStrList warnings;
            ASSERT_TRUE(a->setupGracefully(error, warnings)) << a->name;
        }
        EXPECT_EQ(1, countChildren(dancer));
        EXPECT_EQ(asActor(dancer), fan->attachParent);
        EXPECT_STREQ("hand", (const char*)fan->attachedToTagName);
        expectNear(fan->pos, CVector(4.0f, 2.0f, 0.0f));
        EXPECT_FALSE(fan->actorFlags & kActorFlagProcessing);
        EXPECT_GE(fan->bspNode, 0);
        EXPECT_FALSE(ghost->isEnabled());
        EXPECT_EQ(-1, ghost->bspNode);
        EXPECT_EQ(0u, world.soundObjects.count(ghost));
        EXPECT_EQ(2u, world.soundObjects.size());
    }
    // The parent still carries its child after the restarts.
    dancer->warpToEulerAngles(CVector(6.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    expectNear(fan->pos, CVector(6.0f, 2.0f, 0.0f));
}

// A level is saved, torn down and built again from its level data; loading
// the saved states (twice, as a retry after a failed restore would) rebuilds
// the attachments and resting relations exactly once.
TEST_F(ActorScenarioTest, ALevelRebuiltFromSavedStatesRestoresItsRelationsOnce)
{
    CTestActor* stage = makeReady("Stage");
    CTestActor* dancer = makeReady("Dancer");
    CTestActor* fan = makeReady("Fan");
    CTestActor* hat = makeReady("Hat");
    dancer->hasHand = true;
    dancer->handOffset = CVector(0.5f, 1.5f, 0.0f);
    dancer->warpToEulerAngles(CVector(1.0f, 2.0f, 0.0f), CEulerAngles(0.0f, 0.5f, 0.0f));
    dancer->restOnActor(asActor(stage), 3);
    dancer->attachActorToTag(asActor(fan), "hand", false);
    const CVector hatAt(1.0f, 4.0f, 0.0f);
    hat->setPos(&hatAt, nullptr);
    dancer->attachActor(asActor(hat));
    hat->enable(false);
    for (int i = 0; i < 4; ++i) stepPlatform(stage, {dancer});

    const char* names[] = {"Stage", "Dancer", "Fan", "Hat"};
    std::vector<std::vector<uint8_t>> states;
    std::vector<CVector> places;
    for (const char* n : names) {
        CActorBase* a = static_cast<CActorBase*>(findListed(n));
        states.push_back(save(a));
        places.push_back(a->pos);
    }

    while (world.head) deleteActor(world.head);
    EXPECT_TRUE(world.soundObjects.empty());

    // The level again, actors in level order, then the saved states.
    std::vector<CTestActor*> rebuilt;
    for (const char* n : names) rebuilt.push_back(makeReady(n));
    rebuilt[1]->hasHand = true;
    rebuilt[1]->handOffset = CVector(0.5f, 1.5f, 0.0f);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < rebuilt.size(); ++i) load(rebuilt[i], states[i]);

    CTestActor* newStage = rebuilt[0];
    CTestActor* newDancer = rebuilt[1];
    CTestActor* newFan = rebuilt[2];
    CTestActor* newHat = rebuilt[3];
    for (size_t i = 0; i < rebuilt.size(); ++i) expectNear(rebuilt[i]->pos, places[i]);
    EXPECT_EQ(asActor(newStage), newDancer->restingOn);
    EXPECT_EQ(3, newDancer->restPart);
    EXPECT_EQ(1, countRiders(newStage));
    EXPECT_EQ(2, countChildren(newDancer));
    EXPECT_EQ(asActor(newDancer), newFan->attachParent);
    EXPECT_STREQ("hand", (const char*)newFan->attachedToTagName);
    EXPECT_EQ(asActor(newDancer), newHat->attachParent);
    EXPECT_FALSE(newHat->isEnabled());
    EXPECT_EQ(0u, world.soundObjects.count(newHat));
    EXPECT_EQ(-1, newHat->bspNode);
    EXPECT_TRUE(newDancer->isEnabled());

    // The rebuilt relations work: the stage carries the dancer, the dancer
    // carries both children.
    stepPlatform(newStage);
    expectNear(newDancer->pos, places[1] + CVector(1.0f, 0.0f, 0.0f));
    expectNear(newFan->pos, places[2] + CVector(1.0f, 0.0f, 0.0f));
    expectNear(newHat->pos, places[3] + CVector(1.0f, 0.0f, 0.0f));
}

// Actors created and deleted over many frames (spawned effects, recycled
// props): handles of deleted actors never come back to life even though
// their slots are reused, and the table ends as it started.
TEST_F(ActorScenarioTest, HandlesOfDeletedActorsStayDeadWhileSlotsAreReused)
{
    const int liveBefore = CEntityHandleBase::getFactory()->getLiveCount();
    std::vector<CEntityHandleBase> dead;
    std::vector<CActor*> alive;
    for (int frame = 0; frame < 50; ++frame) {
        ++world.frame;
        for (int i = 0; i < 3; ++i) {
            CActor* a = createActorOfType("CTestActor", CVector(float(frame), 0.0f, float(i)));
            ASSERT_NE(nullptr, a);
            alive.push_back(a);
        }
        // Delete the oldest two each frame; the newest live on for a while.
        for (int i = 0; i < 2 && !alive.empty(); ++i) {
            dead.emplace_back(asActorBase(alive.front()));
            deleteActor(alive.front());
            alive.erase(alive.begin());
        }
        for (const CEntityHandleBase& h : dead) ASSERT_EQ(nullptr, h.ptr()) << "frame " << frame;
        for (CActor* a : alive) {
            CEntity* e = asActorBase(a);
            ASSERT_EQ(e, CEntityHandleBase(e).ptr());
            ASSERT_EQ(e, NetHActor(e).getPtr());
        }
    }
    EXPECT_EQ(liveBefore + int(alive.size()), CEntityHandleBase::getFactory()->getLiveCount());
    EXPECT_EQ(alive.size(), listedActors().size());
    while (world.head) deleteActor(world.head);
    EXPECT_EQ(liveBefore, CEntityHandleBase::getFactory()->getLiveCount());
    for (const CEntityHandleBase& h : dead) EXPECT_EQ(nullptr, h.ptr());
}

}  // namespace
}  // namespace actor_test
