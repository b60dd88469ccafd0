// The collision notification queue, the attack history and the loop's
// start, stop and exit results.
#include "tests/engine/game/processlist_fixture.h"

#include "engine/entity/actor_collide_hooks.h"
#include "engine/game/collisionnotify.h"
#include "engine/game/gameloop.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/frametime.h"

namespace gameloop_test {
namespace {

using Names = std::vector<std::string>;

// Builds a record that the queue accepts by default, since the normal has unit length. The tag
// travels in the contact point's x, so a test can tell which record arrived. No other party is
// set, which the tests use to stand for the world.
SCollisionNotify record(CActor* actor, CVector normal = CVector(0.0f, 1.0f, 0.0f), float tag = 0.0f)
{
    SCollisionNotify n;
    n.result.context.actor = actor;
    n.result.normal = normal;
    n.result.point = CVector(tag, 0.0f, 0.0f);
    return n;
}

TEST_F(GameLoopTest, RecordsOfOneActorArriveTogetherOnceAFrame)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    CLoopActor* b = spawn<CLoopActor>("b");
    // The records of one actor are queued apart, as a, b, a, so grouping them takes more than
    // keeping the queue's order.
    game->queueCollisionNotify(record(a, CVector(0, 1, 0), 1.0f));
    game->queueCollisionNotify(record(b, CVector(0, 1, 0), 2.0f));
    game->queueCollisionNotify(record(a, CVector(1, 0, 0), 3.0f));
    EXPECT_EQ(3, collisionNotifyQueueCount);
    game->processCollisionNotify();

    EXPECT_EQ(0, collisionNotifyQueueCount);
    ASSERT_EQ(2u, a->notified.size());
    ASSERT_EQ(1u, b->notified.size());
    EXPECT_EQ(2.0f, b->notified[0].result.point.x);
    // Receivers are served in address order, which the allocator decides, so the expected log
    // depends on which actor lies lower. The number at the end is how many records came in one
    // delivery.
    const Names expected = (a < b) ? Names{"notify:a:2", "notify:b:1"} : Names{"notify:b:1", "notify:a:2"};
    EXPECT_EQ(expected, gLoopLog);
    // The queue is empty afterwards: a second delivery reaches nobody.
    game->processCollisionNotify();
    EXPECT_EQ(2u, gLoopLog.size());
}

TEST_F(GameLoopTest, QueueDropsBadAndSurplusRecords)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    // A normal must be zero or close to unit length. (0.6, 0.8, 0) has length 1 because 0.36 +
    // 0.64 = 1, a length of 1.0004 is still accepted, and 1.01 and 0.5 are refused.
    struct {
        const char* what;
        SCollisionNotify n;
        bool queued;
    } cases[] = {
        {"no actor", record(nullptr), false},
        {"zero normal", record(a, CVector(0, 0, 0)), true},
        {"unit normal", record(a, CVector(0.6f, 0.8f, 0)), true},
        {"nearly unit", record(a, CVector(0, 1.0004f, 0)), true},
        {"too long", record(a, CVector(0, 1.01f, 0)), false},
        {"too short", record(a, CVector(0, 0.5f, 0)), false},
    };
    for (auto& c : cases) {
        // Read anew for each case, because accepted records stay in the queue and raise the count.
        const int before = collisionNotifyQueueCount;
        game->queueCollisionNotify(c.n);
        EXPECT_EQ(before + (c.queued ? 1 : 0), collisionNotifyQueueCount) << c.what;
    }
    // Three of the cases above were accepted, so five more fill the eight places.
    while (collisionNotifyQueueCount < kMaxCollisionNotifies)
        game->queueCollisionNotify(record(a));
    game->queueCollisionNotify(record(a));  // the ninth is dropped
    EXPECT_EQ(kMaxCollisionNotifies, collisionNotifyQueueCount);
    game->processCollisionNotify();
    // All eight records name the same actor, so they make a single delivery.
    EXPECT_EQ((Names{"notify:a:8"}), gLoopLog);
}

TEST_F(GameLoopTest, QueueFillsTheOtherPartysVelocityFromItsBody)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    CLoopActor* withBody = spawn<CLoopActor>("b");
    CLoopActor* withoutBody = spawn<CLoopActor>("c");
    // A made-up address that is only compared and never dereferenced.
    static dxBody* const kBody = reinterpret_cast<dxBody*>(0x1000);
    withBody->body = kBody;
    // The hook is global, so the old one is kept and put back once the records are queued.
    const auto saved = gActorCollideHooks.bodyLastPointVel;
    // Passes the contact point's x through, so the result shows both which body and which point
    // were asked for. A different body gives 99s, which cannot be mistaken for a right answer.
    gActorCollideHooks.bodyLastPointVel = [](dxBody* body, const CVector& point) {
        return body == kBody ? CVector(point.x, 7.0f, 0.0f) : CVector(99.0f, 99.0f, 99.0f);
    };
    // The notified actor's own geom has a body too: its velocity is not the
    // other party's.
    SCollisionNotify hit = record(a, CVector(0, 1, 0), 3.0f);
    hit.result.context.geom = reinterpret_cast<dxGeom*>(0x2000);
    hit.other.actor = withBody;
    // A wrong value set on purpose: the queue has to overwrite it, with the body's velocity or
    // with zero.
    hit.otherVelocity = CVector(9, 9, 9);
    SCollisionNotify bodiless = record(a, CVector(0, 1, 0), 4.0f);
    bodiless.other.actor = withoutBody;
    bodiless.otherVelocity = CVector(9, 9, 9);
    SCollisionNotify world = record(a, CVector(0, 1, 0), 5.0f);
    world.otherVelocity = CVector(9, 9, 9);
    game->queueCollisionNotify(hit);
    game->queueCollisionNotify(bodiless);
    game->queueCollisionNotify(world);
    // Can go back before the checks because the velocity is worked out when a record is queued,
    // not when it is delivered.
    gActorCollideHooks.bodyLastPointVel = saved;
    // The contact point's x was 3, so the stub's answer for the other party's body is (3, 7, 0).
    EXPECT_EQ(3.0f, collisionNotifyQueueList[0].otherVelocity.x);
    EXPECT_EQ(7.0f, collisionNotifyQueueList[0].otherVelocity.y);
    // An other actor without a body and no other actor at all both give zero, not the 9s the
    // caller left.
    EXPECT_EQ(0.0f, collisionNotifyQueueList[1].otherVelocity.lengthSq());
    EXPECT_EQ(0.0f, collisionNotifyQueueList[2].otherVelocity.lengthSq());
    // Empties the queue without delivering, so these records do not reach the next test.
    game->resetCollisionNotifyQueue();
}

TEST_F(GameLoopTest, ClearedRecordsAreNotDelivered)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    CLoopActor* b = spawn<CLoopActor>("b");
    EXPECT_FALSE(game->removeActorFromCollisionNotifyQueue(a));  // empty queue
    game->queueCollisionNotify(record(a));
    game->queueCollisionNotify(record(b));
    game->queueCollisionNotify(record(a));
    // Null matches no record, and the return value says whether something was removed.
    EXPECT_FALSE(game->removeActorFromCollisionNotifyQueue(nullptr));
    // One call has to clear both of a's records, which lie on either side of b's.
    EXPECT_TRUE(game->removeActorFromCollisionNotifyQueue(a));
    game->processCollisionNotify();
    EXPECT_EQ((Names{"notify:b:1"}), gLoopLog);
}

TEST_F(GameLoopTest, DestroyedActorsRecordsAreDropped)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    CLoopActor* b = spawn<CLoopActor>("b");
    game->queueCollisionNotify(record(a));
    game->queueCollisionNotify(record(b));
    // Deleting the actor must take its records along, or the delivery would call into a freed
    // object.
    deleteActor(a);
    game->processCollisionNotify();
    EXPECT_EQ((Names{"notify:b:1"}), gLoopLog);
}

// A receiver's handler (a trigger's or a damage event) deletes an actor that
// a later record names as the other party: that record arrives with no
// other actor rather than a pointer to the freed one.
TEST_F(GameLoopTest, ActorDeletedDuringDeliveryLeavesNoOtherPartyBehind)
{
    CLoopActor* x = spawn<CLoopActor>("x");
    CLoopActor* y = spawn<CLoopActor>("y");
    CLoopActor* doomed = spawn<CLoopActor>("doomed");
    // Records are delivered in address order: the lower actor deletes.
    CLoopActor* first = x < y ? x : y;
    CLoopActor* second = x < y ? y : x;
    // Makes this actor's handler delete the victim during its own delivery, while the second
    // record is still waiting.
    first->notifyVictim = doomed;
    SCollisionNotify toFirst = record(first);
    SCollisionNotify toSecond = record(second);
    toSecond.other.actor = doomed;
    game->queueCollisionNotify(toFirst);
    game->queueCollisionNotify(toSecond);
    game->processCollisionNotify();

    ASSERT_EQ(1u, second->notified.size());
    EXPECT_EQ(nullptr, second->notified[0].other.actor);
    // The name is noted at the time of delivery, so the empty string shows that the other party
    // was already gone when the handler ran.
    EXPECT_EQ((Names{""}), second->otherNames);
    EXPECT_EQ(nullptr, game->findActorByName("doomed"));
}

TEST_F(GameLoopTest, AttackDamagesAnActorOnceUntilItIsForgotten)
{
    game->resetActorAttackHistory();
    CLoopActor* a = spawn<CLoopActor>("a");
    CLoopActor* b = spawn<CLoopActor>("b");
    // The history is keyed by actor and attack together. A repeat of the pair (a, 1) is refused,
    // while (b, 1) and (a, 2) are new.
    EXPECT_TRUE(game->actorDamagedByAttack(a, 1));
    EXPECT_FALSE(game->actorDamagedByAttack(a, 1));
    EXPECT_TRUE(game->actorDamagedByAttack(b, 1));
    EXPECT_TRUE(game->actorDamagedByAttack(a, 2));
    // 400 further pairs push the first out of the ring.
    for (int id = 100; id < 100 + kActorDamageHistorySize; ++id)
        EXPECT_TRUE(game->actorDamagedByAttack(b, id));
    // The oldest pair has been overwritten, so the same attack counts as new. The protection lasts
    // only as long as the ring is.
    EXPECT_TRUE(game->actorDamagedByAttack(a, 1));
    game->resetActorAttackHistory();
    // The reset also moves the write position back to the start.
    EXPECT_EQ(0, actorDamageHistoryPtr);
    EXPECT_TRUE(game->actorDamagedByAttack(b, 100));
}

// Needs no fixture, because the decision is a free function of four flags. Restart wins over
// quitting, and quitting the level or the program wins over the menu: all four set gives a
// restart, and quitLevel with menu gives the quit.
TEST(GameLoopExit, FrameResultsFollowTheExitsInOrder)
{
    struct {
        bool restart, quitLevel, quitProgram, menu;
        CGameBase::EGameLoopResult result;
        int value;
    } cases[] = {
        {false, false, false, false, CGameBase::eGameLoopContinue, 0},
        {true, false, false, false, CGameBase::eGameLoopRestart, 1},
        {false, false, false, true, CGameBase::eGameLoopInGameMenu, 2},
        {false, true, false, false, CGameBase::eGameLoopQuitLevel, 3},
        {false, false, true, false, CGameBase::eGameLoopQuitLevel, 3},
        {true, true, true, true, CGameBase::eGameLoopRestart, 1},
        {false, true, false, true, CGameBase::eGameLoopQuitLevel, 3},
    };
    for (const auto& c : cases) {
        const CGameBase::EGameLoopResult r = gameLoopExitResult(c.restart, c.quitLevel, c.quitProgram, c.menu);
        EXPECT_EQ(c.result, r);
        // Pins the numbers as well as the names, so reordering the enumeration fails here.
        EXPECT_EQ(c.value, int(r));
    }
}

TEST_F(GameLoopTest, StartClearsTheFrameStateAndStopEndsIt)
{
    CLoopActor* a = spawn<CLoopActor>("a");
    // A video and a collision record are queued beforehand, so that the start has something to
    // clear.
    game->queueVideo("intro", 0);
    game->queueCollisionNotify(record(a));
    // Static because the lambda captures nothing and can reach only variables with static storage.
    // It is zeroed separately, since the initializer runs only once if the test is repeated in one
    // process.
    static int physicsStops = 0;
    physicsStops = 0;
    gGameLoopSystems.stopPhysics = [] { ++physicsStops; };

    FastString error;
    ASSERT_TRUE(game->gameLoopStart(false, error));
    EXPECT_TRUE(game->isLoopRunning());
    EXPECT_EQ(0, game->getQueuedVideoCount());
    EXPECT_EQ(0, collisionNotifyQueueCount);
    EXPECT_EQ(1, game->getActorLists().setCount);
    // Going switches the menu control mode to 0, and the stop below puts it back to 1.
    game->gameLoopGo(false, false);
    EXPECT_EQ(0, menuControlMode);

    game->gameLoopStop(false);
    EXPECT_FALSE(game->isLoopRunning());
    EXPECT_EQ(1, physicsStops);
    EXPECT_EQ(1, menuControlMode);
    EXPECT_EQ(0, game->getActorLists().nearCount);
}

TEST_F(GameLoopTest, FrameStepsAfterPhysicsRebuildTheLists)
{
    static float postFxTime = 0.0f;
    postFxTime = 0.0f;
    gGameLoopSystems.processPostProcessFx = [](float dt) { postFxTime = dt; };
    CLoopActor* a = spawn<CLoopActor>("a");
    game->simStepPostPhysics();
    // The same value is handed on without arithmetic, so an exact float comparison is right.
    EXPECT_EQ(game->getFrameTime(), postFxTime);
    EXPECT_EQ(1, game->getActorLists().setCount);
    // Disabling is checked after the next step, whose rebuild of the lists leaves the actor out.
    game->enableActor(a, false);
    game->simStepPostPhysics();
    EXPECT_EQ(0, game->getActorLists().setCount);
}

}  // namespace
}  // namespace gameloop_test
