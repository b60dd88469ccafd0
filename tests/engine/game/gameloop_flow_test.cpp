// The game loop's actor steps over many frames, in the order the game's
// own loop runs them: the script step (here: whatever the test does to
// the actors), the process list, its walk, the collision deliveries and
// the rebuild after physics. Actors are disabled, enabled, deleted and
// made heroes between and during frames.
#include "tests/engine/game/processlist_fixture.h"

#include "engine/entity/actorbase_hooks.h"
#include "engine/game/collisionnotify.h"

#include <algorithm>
#include <functional>

namespace gameloop_test {
namespace {

using Names = std::vector<std::string>;

// A valid record for the actor, with an upward normal.
SCollisionNotify hitOn(CActor* actor)
{
    SCollisionNotify n;
    n.result.context.actor = actor;
    n.result.normal = CVector(0.0f, 1.0f, 0.0f);
    return n;
}

// Filing into the BSP puts an actor into room 0, as the set would.
void fileIntoRoomZero(CActor* actor)
{
    CActorBase* b = asActorBase(actor);
    b->bspNode = 0;
    b->roomCount = 1;
    b->rooms[0] = 0;
}

class GameLoopFlowTest : public GameLoopTest {
protected:
    void SetUp() override
    {
        GameLoopTest::SetUp();
        gActorBspHooks.putActorIntoBsp = fileIntoRoomZero;
        gPresetRoomDistance[0] = 0.0f;
        FastString error;
        ASSERT_TRUE(game->gameLoopStart(false, error));
    }
    void TearDown() override
    {
        GameLoopTest::TearDown();
        gActorBspHooks = SActorBspHooks{};
    }
    // One frame; `script` runs where the level script would.
    Names frame(const std::function<void()>& script = {})
    {
        gLoopLog.clear();
        if (script)
            script();
        game->buildActorProcessList();
        game->processActorProcessList();
        game->processCollisionNotify();
        game->simStepPostPhysics();
        return gLoopLog;
    }
    void wantsProcessing(CActor* actor) { base(actor)->actorFlags |= kActorFlagWantsProcessing; }
    bool processing(CActor* actor) const { return base(actor)->actorFlags & kActorFlagProcessing; }
};

TEST_F(GameLoopFlowTest, AnActorDisabledByTheScriptIsNotRunAgainUntilEnabled)
{
    CCharacter* hero = spawn<CCharacter>("hero");
    makeHero(hero);
    CLoopActor* a = spawn<CLoopActor>("a");
    for (CActor* actor : {static_cast<CActor*>(hero), static_cast<CActor*>(a)})
        wantsProcessing(actor);
    game->buildActiveSetActorList();
    game->buildCharacterList();
    // Ordinary actors start as they are met, the near characters after.
    EXPECT_EQ((Names{"start:a", "start:hero", "process:hero", "process:a"}), frame());

    // The script disables the actor: it stops at once and is not started
    // or run again in this frame or the next ones.
    EXPECT_EQ((Names{"stop:a", "process:hero"}), frame([&] { game->enableActor(a, false); }));
    EXPECT_FALSE(processing(a));
    EXPECT_EQ((Names{"process:hero"}), frame());
    EXPECT_FALSE(processing(a));

    // Enabled again, it joins once the lists are rebuilt after physics, and
    // is started afresh.
    EXPECT_EQ((Names{"process:hero"}), frame([&] { game->enableActor(a, true); }));
    EXPECT_EQ((Names{"start:a", "process:hero", "process:a"}), frame());
}

TEST_F(GameLoopFlowTest, ActorsComeAndGoOverFramesWithoutStaleEntries)
{
    CCharacter* hero = spawn<CCharacter>("hero");
    makeHero(hero);
    CLoopActor* a = spawn<CLoopActor>("a", 10);
    CLoopActor* b = spawn<CLoopActor>("b", 20);
    CLoopActor* c = spawn<CLoopActor>("c", 30);
    for (CActor* actor : {static_cast<CActor*>(hero), static_cast<CActor*>(a), static_cast<CActor*>(b),
                          static_cast<CActor*>(c)})
        wantsProcessing(actor);
    game->buildActiveSetActorList();
    game->buildCharacterList();
    frame();

    // a deletes b while it runs, and reports a collision with c.
    a->victim = b;
    Names log = frame([&] { game->queueCollisionNotify(hitOn(c)); });
    EXPECT_EQ((Names{"process:hero", "process:a", "process:c", "notify:c:1"}), log);
    EXPECT_EQ((Names{"process:hero", "process:a", "process:c"}), frame());
    EXPECT_EQ((Names{"hero", "a", "c"}), processNames());

    // A new actor listed in mid-level joins by its priority once the lists
    // are rebuilt after physics.
    CLoopActor* d = spawn<CLoopActor>("d", 15);
    wantsProcessing(d);
    EXPECT_EQ((Names{"process:hero", "process:a", "process:c"}), frame());
    EXPECT_EQ((Names{"start:d", "process:hero", "process:a", "process:d", "process:c"}), frame());

    // The hero goes: the list is kept as it was, without the deleted ones.
    gHeroList[0] = nullptr;
    gHeroCount = 0;
    deleteActor(hero);
    EXPECT_EQ((Names{"process:a", "process:d"}), frame([&] { deleteActor(c); }));

    // The loop stops and starts again: the collision queue starts empty.
    game->queueCollisionNotify(hitOn(d));
    game->gameLoopStop(false);
    FastString error;
    ASSERT_TRUE(game->gameLoopStart(false, error));
    makeHero(a);
    Names again = frame();
    EXPECT_EQ(0, static_cast<int>(std::count(again.begin(), again.end(), "notify:d:1")));
}

TEST_F(GameLoopFlowTest, AnActorThatDespawnsItselfStopsAndStartsAgainWhenReused)
{
    CCharacter* hero = spawn<CCharacter>("hero");
    makeHero(hero);
    CLoopActor* shot = spawn<CLoopActor>("shot", 10);
    CLoopActor* after = spawn<CLoopActor>("after", 20);
    base(shot)->actorFlags |= kActorFlagDynamic;
    for (CActor* actor : {static_cast<CActor*>(hero), static_cast<CActor*>(shot), static_cast<CActor*>(after)})
        wantsProcessing(actor);
    game->buildActiveSetActorList();
    game->buildCharacterList();
    frame();

    // It hits something and goes back to the recycler in its own step: it
    // is stopped there and then, and waits without running.
    shot->despawnSelf = true;
    EXPECT_EQ((Names{"process:hero", "process:shot", "stop:shot", "process:after"}), frame());
    EXPECT_FALSE(processing(shot));
    EXPECT_EQ(shot, game->getFirstRecycledActor());
    EXPECT_EQ((Names{"process:hero", "process:after"}), frame());

    // Reused, it is started afresh once the lists take it in.
    EXPECT_EQ(shot, game->getActorFromTransientRecycler("CLoopActor"));
    frame();
    EXPECT_EQ((Names{"start:shot", "process:hero", "process:shot", "process:after"}), frame());
}

TEST_F(GameLoopFlowTest, AnActorDespawnedByAnotherInTheWalkDoesNotRunAfterwards)
{
    CCharacter* hero = spawn<CCharacter>("hero");
    makeHero(hero);
    CLoopActor* first = spawn<CLoopActor>("first", 10);
    CLoopActor* target = spawn<CLoopActor>("target", 20);
    base(target)->actorFlags |= kActorFlagDynamic;
    for (CActor* actor : {static_cast<CActor*>(hero), static_cast<CActor*>(first), static_cast<CActor*>(target)})
        wantsProcessing(actor);
    game->buildActiveSetActorList();
    game->buildCharacterList();
    frame();

    // "first" runs before "target" and sends it back to the recycler; the
    // contact "target" had this frame is not delivered to it any more.
    gLoopLog.clear();
    game->queueCollisionNotify(hitOn(target));
    game->buildActorProcessList();
    game->despawnDynamicActor(target);
    game->processActorProcessList();
    game->processCollisionNotify();
    game->simStepPostPhysics();
    EXPECT_EQ((Names{"stop:target", "process:hero", "process:first"}), gLoopLog);
    EXPECT_FALSE(processing(target));
}

}  // namespace
}  // namespace gameloop_test
