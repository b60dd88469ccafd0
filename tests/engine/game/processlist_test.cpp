// The frame lists and the process list: who is processed, in what order,
// and what happens to actors that leave range or the level.
#include "tests/engine/game/processlist_fixture.h"

#include "engine/game/gameloop_systems.h"
#include "engine/game/processlist.h"

#include <algorithm>

namespace gameloop_test {
namespace {

using Names = std::vector<std::string>;


// The hero has the largest number, 500, and still leads, so its place does not come from its
// priority. The others are spawned as 100, 50, 75 and expected as 50, 75, 100, which rules out
// plain spawn order.
TEST_F(GameLoopTest, ProcessListRunsHeroesFirstThenActorsByPriority)
{
    gPresetRoomDistance[0] = 0.0f;
    CCharacter* hero = spawn<CCharacter>("hero", 500);
    makeHero(hero);
    spawn<CLoopActor>("p100", 100);
    spawn<CLoopActor>("p50", 50);
    spawn<CLoopActor>("p75", 75);
    buildFrame();
    EXPECT_EQ((Names{"hero", "p50", "p75", "p100"}), processNames());

    // Building the frame has already logged the starts; clearing leaves only the walk's own
    // entries.
    gLoopLog.clear();
    game->processActorProcessList();
    EXPECT_EQ((Names{"process:hero", "process:p50", "process:p75", "process:p100"}), gLoopLog);
}

// Three full frames give two starts in all: the second and third add only process entries, because
// an actor that is already processing is not started again.
TEST_F(GameLoopTest, EachActorIsStartedOnceAndProcessedOncePerFrame)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    spawn<CLoopActor>("a");
    for (int frame = 0; frame < 3; ++frame) {
        buildFrame();
        game->processActorProcessList();
    }
    // Ordinary actors start as they are found, the near characters once the
    // list is put together.
    EXPECT_EQ((Names{"start:a", "start:hero", "process:hero", "process:a", "process:hero", "process:a",
                     "process:hero", "process:a"}),
              gLoopLog);
}

// Which actors enter the list, by their flags, radius and rooms.
struct SRangeCase {
    // Serves as the actor's name, as the key to find it in the process list and as the failure
    // message, so it must differ from case to case.
    const char* what;
    uint32_t flagsOn;
    // Removed after flagsOn is added, so a bit set in both ends up off.
    uint32_t flagsOff;
    std::vector<int> rooms;
    float radius;
    // Whether the actor is expected in the process list after one frame.
    bool processed;
};

// The radius is inclusive: 250 away with radius 250 is in, 300 away is out until the radius grows
// to 400. One near room is enough, so rooms 5, 2 and 1 pass through room 1 at 100. Always
// processing overrides distance and missing rooms, but not a missing wish to be processed.
TEST_F(GameLoopTest, FlagsRadiusAndRoomsDecideWhoIsProcessed)
{
    // Room 1 is 100 away, room 2 300 away, room 3 exactly 250 away, room 4
    // far but seen by a game view, room 5 out of reach.
    gPresetRoomDistance[1] = 100.0f;
    gPresetRoomDistance[2] = 300.0f;
    gPresetRoomDistance[3] = 250.0f;
    gPresetRoomDistance[4] = 5000.0f;
    // Room 4 is 5000 away and its actor has a radius of 10, so only the view can bring that actor
    // in.
    gViewRooms = {4};
    const SRangeCase cases[] = {
        {"near", 0, 0, {1}, 250.0f, true},
        {"beyondRadius", 0, 0, {2}, 250.0f, false},
        {"atRadius", 0, 0, {3}, 250.0f, true},
        {"largeRadius", 0, 0, {2}, 400.0f, true},
        {"anyRoomNear", 0, 0, {5, 2, 1}, 250.0f, true},
        {"seenByView", 0, 0, {4}, 10.0f, true},
        {"noRooms", 0, 0, {}, 250.0f, false},
        {"alwaysFar", kActorFlagAlwaysProcess, 0, {5}, 0.0f, true},
        {"alwaysNoRooms", kActorFlagAlwaysProcess, 0, {}, 0.0f, true},
        {"notWanting", 0, kActorFlagWantsProcessing, {1}, 250.0f, false},
        {"notWantingAlways", kActorFlagAlwaysProcess, kActorFlagWantsProcessing, {1}, 250.0f, false},
    };
    // A hero is needed because the process list is not rebuilt without one. Its own room is out of
    // reach, yet the distances come from the presets alone.
    CCharacter* hero = spawn<CCharacter>("hero", 100, {5});
    makeHero(hero);
    for (const SRangeCase& c : cases) {
        CLoopActor* a = spawn<CLoopActor>(c.what, 100, c.rooms);
        base(a)->actorFlags = (base(a)->actorFlags | c.flagsOn) & ~c.flagsOff;
        base(a)->processRadius = c.radius;
    }
    buildFrame();
    const Names names = processNames();
    for (const SRangeCase& c : cases) {
        // Looks only for presence; the order of the list is not checked here.
        const bool listed = std::find(names.begin(), names.end(), c.what) != names.end();
        EXPECT_EQ(c.processed, listed) << c.what;
    }
}

TEST_F(GameLoopTest, ActorLeavingRangeIsStoppedAndDropped)
{
    gPresetRoomDistance[0] = 0.0f;
    gPresetRoomDistance[1] = 0.0f;
    // The hero stands in room 1, so moving room 0 away later affects only "a".
    makeHero(spawn<CCharacter>("hero", 100, {1}));
    CLoopActor* a = spawn<CLoopActor>("a");
    buildFrame();
    // Without this the test could pass with an actor that had never been started.
    ASSERT_TRUE(base(a)->actorFlags & kActorFlagProcessing);

    gLoopLog.clear();
    // Takes effect in the next buildFrame, where the distances are reset and measured again.
    gPresetRoomDistance[0] = 1000.0f;
    buildFrame();
    EXPECT_EQ((Names{"stop:a"}), gLoopLog);
    EXPECT_FALSE(base(a)->actorFlags & kActorFlagProcessing);
    EXPECT_EQ((Names{"hero"}), processNames());
}

// Room 0 moves to 1000, which would stop "a" if the list were rebuilt, as in the test above. With
// no hero the call returns with the old list whole and nobody started or stopped.
TEST_F(GameLoopTest, WithoutHeroesTheProcessListKeepsItsContent)
{
    gPresetRoomDistance[0] = 0.0f;
    CCharacter* hero = spawn<CCharacter>("hero");
    makeHero(hero);
    spawn<CLoopActor>("a");
    buildFrame();
    ASSERT_EQ((Names{"hero", "a"}), processNames());

    gHeroList[0] = nullptr;
    gHeroCount = 0;
    gPresetRoomDistance[0] = 1000.0f;
    gLoopLog.clear();
    // Only this step is run, so the content that is kept comes from the earlier frame.
    game->buildActorProcessList();
    EXPECT_EQ((Names{"hero", "a"}), processNames());
    EXPECT_TRUE(gLoopLog.empty());
}

TEST_F(GameLoopTest, DisabledActorsAreNotInTheSetAndNotProcessed)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    CLoopActor* off = spawn<CLoopActor>("off");
    base(off)->createStatus = kCreateStatusDisabled;
    CLoopActor* hidden = spawn<CLoopActor>("hidden");
    // Being renderable decides the drawable list only; the actor is still processed.
    base(hidden)->actorFlags &= ~uint32_t(kActorFlagRenderable);
    buildFrame();
    EXPECT_EQ((Names{"hero", "hidden"}), processNames());
    const SGameBaseActorLists& l = game->getActorLists();
    // The hero and "hidden"; "off" is not counted.
    EXPECT_EQ(2, l.setCount);
    ASSERT_EQ(1, l.drawableCount);  // the hero; "hidden" is not renderable
    EXPECT_STREQ("hero", base(l.drawable[0])->getName());
}

// The active set is cached behind a change flag that buildFrame leaves cleared. Code that writes
// createStatus directly must call markActorListChanged, or the old set stays in use.
TEST_F(GameLoopTest, ActorListIsRebuiltOnlyAfterAChange)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    CLoopActor* a = spawn<CLoopActor>("a");
    buildFrame();
    EXPECT_FALSE(game->isActorListChanged());

    // Turning the actor off without telling the game base changes nothing yet.
    base(a)->createStatus = kCreateStatusDisabled;
    game->buildActiveSetActorList();
    // Still 2, the hero and "a", because the flag was not set.
    EXPECT_EQ(2, game->getActorLists().setCount);
    game->markActorListChanged();
    game->buildActiveSetActorList();
    EXPECT_EQ(1, game->getActorLists().setCount);
}

// A live character goes with the near characters, ahead of ordinary actors, so "alive" with
// priority 1000 precedes "dead" with 10. A dead state of 2 takes "dead" out of that group, and it
// is then sorted against "prop" by number, 10 before 20.
TEST_F(GameLoopTest, DeadCharactersAreOrdinaryActorsSortedByPriority)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    CCharacter* dead = spawn<CCharacter>("dead", 10);
    dead->deadState = 2;
    spawn<CLoopActor>("prop", 20);
    CCharacter* alive = spawn<CCharacter>("alive", 1000);
    base(alive)->pos = CVector(5.0f, 0.0f, 0.0f);
    buildFrame();
    EXPECT_EQ((Names{"hero", "alive", "dead", "prop"}), processNames());
}

TEST_F(GameLoopTest, NearCharacterTableKeepsTheNearestCharacters)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    // 23 characters fill the table with the hero, the last the farthest.
    for (int i = 0; i < kMaxNearCharacters - 1; ++i) {
        // The temporary string lives until the end of this statement, and spawn copies the name
        // into the actor, so the pointer is not used afterwards.
        CCharacter* c = spawn<CCharacter>(("c" + std::to_string(i)).c_str());
        // Positions run from 10 for "c0" to 32 for "c22", which makes "c22" the first to be pushed
        // out.
        base(c)->pos = CVector(10.0f + float(i), 0.0f, 0.0f);
    }
    CCharacter* nearer = spawn<CCharacter>("nearer");
    base(nearer)->pos = CVector(1.0f, 0.0f, 0.0f);
    // Kept out of the first frame, then enabled to compete for a table that is already full.
    base(nearer)->createStatus = kCreateStatusDisabled;
    CCharacter* farAway = spawn<CCharacter>("far");
    base(farAway)->pos = CVector(100.0f, 0.0f, 0.0f);
    buildFrame();
    Names names = processNames();
    EXPECT_EQ(size_t(kMaxNearCharacters), names.size());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "c22"));
    // At 100 it is farther than "c22" at 32, so it finds no place. It does not fall back to the
    // ordinary actors either.
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "far"));

    // A nearer character takes the farthest entry, which is stopped; the
    // one that found no room is left alone.
    base(nearer)->createStatus = kCreateStatusEnabled;
    // Needed because the status was written directly; otherwise the next frame would reuse the set
    // without "nearer".
    game->markActorListChanged();
    gLoopLog.clear();
    buildFrame();
    names = processNames();
    EXPECT_EQ(size_t(kMaxNearCharacters), names.size());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "nearer"));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "c22"));
    // The exact log also shows that "far" was neither started nor stopped, and that the stop comes
    // before the start.
    EXPECT_EQ((Names{"stop:c22", "start:nearer"}), gLoopLog);
}

TEST_F(GameLoopTest, ProcessingMarksTheSimActorAndSkipsIdleActors)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    CLoopActor* a = spawn<CLoopActor>("a");
    buildFrame();
    // Cleared after the list was built, so "a" is still listed but idle when the walk reaches it.
    base(a)->actorFlags &= ~uint32_t(kActorFlagProcessing);
    gLoopLog.clear();
    game->processActorProcessList();
    EXPECT_EQ((Names{"process:hero"}), gLoopLog);
    // The current actor is cleared once the walk is over, so nothing points at the last one
    // processed.
    EXPECT_EQ(nullptr, gSimActor);
}

TEST_F(GameLoopTest, ActorDestroyedDuringTheWalkIsNotProcessed)
{
    gPresetRoomDistance[0] = 0.0f;
    makeHero(spawn<CCharacter>("hero"));
    CLoopActor* killer = spawn<CLoopActor>("killer", 10);
    CLoopActor* doomed = spawn<CLoopActor>("doomed", 20);
    spawn<CLoopActor>("after", 30);
    buildFrame();
    // Set after the frame is built, so "doomed" is already in the list, right behind "killer",
    // when it is deleted.
    killer->victim = doomed;
    gLoopLog.clear();
    game->processActorProcessList();
    // The walk passes over the deleted actor and goes on to "after".
    EXPECT_EQ((Names{"process:hero", "process:killer", "process:after"}), gLoopLog);
    // Drops from 4 to 3 before any rebuild, so the deletion itself takes the actor out of the set
    // list.
    EXPECT_EQ(3, game->getActorLists().setCount);
    buildFrame();
    EXPECT_EQ((Names{"hero", "killer", "after"}), processNames());
}

TEST_F(GameLoopTest, SetListSortsWindAndWaterActorsAndFilesEveryActor)
{
    spawn<CWindActor>("wind");
    spawn<CWaterActorBase>("water");
    CCharacter* c = spawn<CCharacter>("char");
    base(c)->createStatus = kCreateStatusDisabled;
    game->buildSetActorList();
    const SGameBaseActorLists& l = game->getActorLists();
    EXPECT_EQ(3, l.setCount);  // disabled actors too
    EXPECT_EQ(1, l.windCount);
    EXPECT_EQ(1, l.waterCount);
    EXPECT_EQ(1, l.characterCount);
    EXPECT_EQ(0, l.triggerCount);
    // This list holds disabled actors too, so the flag stays set and the next active set is built
    // afresh.
    EXPECT_TRUE(game->isActorListChanged());
}

TEST_F(GameLoopTest, TooManyWaterActorsIsFatal)
{
    // The loop runs to kMaxWaterActors inclusive, one actor more than fits. The death test runs
    // the statement in a child process, so these actors do not exist in the test itself.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= kMaxWaterActors; ++i)
                spawn<CWaterActorBase>("w");
            game->buildSetActorList();
        },
        "Too many water actors in the set\\.");
}

TEST_F(GameLoopTest, WindComesFromTheFirstWindActorOrTheGlobalOne)
{
    CVector v;
    // SetUp leaves no global wind function installed, so there is no source at all.
    EXPECT_FALSE(game->getWindVel(CVector(0, 0, 0), &v));

    // Static so that the lambda below can use it without a capture, and assigned separately so
    // that a repeated run does not keep the pointer of an earlier one.
    static CWindActor* global = nullptr;
    global = spawn<CWindActor>("global");
    global->wind = CVector(0.0f, 0.0f, 9.0f);
    gGameLoopSystems.getGlobalWind = [] { return static_cast<CActor*>(global); };
    game->buildCharacterList();  // the set is empty: the global actor answers
    ASSERT_TRUE(game->getWindVel(CVector(0, 0, 0), &v));
    EXPECT_EQ(9.0f, v.z);

    CWindActor* first = spawn<CWindActor>("first");
    first->wind = CVector(1.0f, 0.0f, 0.0f);
    CWindActor* second = spawn<CWindActor>("second");
    second->wind = CVector(2.0f, 0.0f, 0.0f);
    // Off the list, it no longer counts as a wind actor of the set, so "first" leads the rebuilt
    // list.
    game->removeActorFromList(global);
    game->buildSetActorList();
    // Two distant points get the same answer: the choice goes by list order, not by position.
    for (const CVector& point : {CVector(0, 0, 0), CVector(500, -3, 7)}) {
        ASSERT_TRUE(game->getWindVel(point, &v));
        EXPECT_EQ(1.0f, v.x);
    }
    // TearDown deletes only listed actors, so this one must be deleted by hand.
    deleteActor(global);
}

}  // namespace
}  // namespace gameloop_test
