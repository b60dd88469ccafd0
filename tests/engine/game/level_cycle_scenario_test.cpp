// Levels over a session: one level played for some frames, stopped,
// unloaded and another one played; a level restarted in mid-play; a load
// that fails after a level was played. What a player would notice is
// checked: which script runs, which actors, heroes, groups and
// cinematics exist, and what the script sees.
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/entity/entity_handle.h"
#include "engine/game/actorgroup.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/level_builder.h"

namespace level_test {
namespace {

using Ints = std::vector<int>;
using Strings = std::vector<std::string>;

// A test goes through load and ready, play, gameLoopStop, and then unloadLevel or another load.
// The script's marks gather in gScriptRecord, which neither loadArena() nor play() clears, so a
// test clears it between levels to see only the new marks.
class LevelCycleTest : public LevelPrepTest {
protected:
    void SetUp() override
    {
        LevelPrepTest::SetUp();
        installCinematSystem();
        addProgram("global", {});
        // Each level's main records its mark once a frame, for ever.
        addProgram("stage", {{"void setupLevel()", {1}},
                             {"void reSetupLevel()", {7}},
                             {"void main()", {10, kStepIdleForever}}});
        // The marks differ for each level and function (1, 7 and 10 for the stage, 2 and 20 for
        // the arena), so one recorded number tells which level's code ran and which function.
        addProgram("arena", {{"void setupLevel()", {2}}, {"void main()", {20, kStepIdleForever}}});
    }

    // Loads and readies the arena: actors Speaker and Drum, Drum the hero,
    // the group "Band" of both.
    void loadArena()
    {
        // The hero is the second actor on purpose of the checks below: a hero list that merely
        // took the first actor would hold Speaker and fail.
        CLevelBuilder level;
        level.version(19)
            .setFilename("theset")
            .actor("Speaker", "CPrepTestActor")
            .actor("Drum", "CPrepTestActor")
            .hero(0, "Drum")
            .group("Band", {"Speaker", "Drum"});
        ASSERT_TRUE(loadText("arena.lvl", level.build())) << (const char*)error;
        ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
    }

    // Starts the loop and runs `frames` script steps.
    void play(int frames)
    {
        FastString message;
        // The loop has to be started before it is let go. The first argument is false for a fresh
        // start; the restart tests pass true here and do not go through this helper.
        ASSERT_TRUE(prep()->gameLoopStart(false, message)) << (const char*)message;
        prep()->gameLoopGo(false, false);
        run(frames);
    }
    void run(int frames)
    {
        // One call is one script step, so a main that marks once a frame adds exactly `frames`
        // marks.
        for (int i = 0; i < frames; ++i)
            prep()->processScript();
    }
};

TEST_F(LevelCycleTest, ALevelPlayedStoppedAndUnloadedGivesWayToTheNext)
{
    // An ASSERT inside a helper returns only from that helper. The wrapper stops the test as well,
    // which would otherwise go on with a level that is not loaded.
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    ASSERT_NO_FATAL_FAILURE(play(3));
    // The set-up marks once, then main marks once for each of the three steps: 1, 10, 10, 10.
    EXPECT_EQ((Ints{1, 10, 10, 10}), gScriptRecord);
    FastString message;
    // The cinematic is left playing so that gameLoopStop has one to end. The stop brings the
    // active count to zero; the check after unloadLevel is the one for the cinematic objects
    // themselves.
    ASSERT_TRUE(prep()->playCinemat("intro", message)) << (const char*)message;
    prep()->gameLoopStop(false);
    EXPECT_EQ(0, prep()->getActiveCinematCount());
    game->unloadLevel();
    EXPECT_TRUE(gLiveCinemats.empty());

    gScriptRecord.clear();
    ASSERT_NO_FATAL_FAILURE(loadArena());
    ASSERT_NO_FATAL_FAILURE(play(2));
    // Only the new level's script runs: its set-up, then its main.
    EXPECT_EQ((Ints{2, 20, 20}), gScriptRecord);

    // The new level's objects, and nothing of the old one, are visible.
    EXPECT_EQ((Strings{"Speaker", "Drum"}), actorNames());
    EXPECT_EQ(nullptr, game->findActorByName("Lamp"));
    // Exports are looked up by type and name together, so the actor and the group of the old level
    // are each asked for under their full "type name" key.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CPrepTestActor Lamp"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CActorGroup Lights"));
    VeskoExport* band = VeskoVirtualMachine::findExport("CActorGroup Band");
    ASSERT_NE(nullptr, band);
    // The stage's own Lamp export has index 2 too, as the restart test checks. The arena thus
    // takes the place the stage's program gave up, and the index does not climb from level to
    // level.
    EXPECT_EQ(2, band->programIndex);
    // A negative index means that no program has that name.
    EXPECT_LT(VeskoVirtualMachine::findProgramByName("stage"), 0);
    ASSERT_EQ(1, gHeroCount);
    EXPECT_EQ(game->findActorByName("Drum"), gHeroList[0]);
    ASSERT_EQ(1, game->getActorGroups().n());
    EXPECT_EQ(2, game->getActorGroups()[0].n());
    EXPECT_EQ(0, game->getCinematCount());
    // "intro" belonged to the stage level; the arena has no cinematics, so the name that played
    // before must now be refused.
    EXPECT_FALSE(prep()->playCinemat("intro", message));
}

// There is no unloadLevel call here: the load itself must clear the old level away, after the loop
// was stopped.
TEST_F(LevelCycleTest, LoadingTheNextLevelOverAPlayedOneUnloadsItFirst)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    ASSERT_NO_FATAL_FAILURE(play(2));
    prep()->gameLoopStop(false);

    // Cleared just before the load, so the deletions seen below can only come from loading the
    // arena.
    gPrepTrace.clear();
    gScriptRecord.clear();
    ASSERT_NO_FATAL_FAILURE(loadArena());
    EXPECT_EQ((Strings{"delete Lamp", "delete Door"}), traced("delete "));
    EXPECT_TRUE(gLiveCinemats.empty());
    EXPECT_LT(VeskoVirtualMachine::findProgramByName("stage"), 0);
    ASSERT_NO_FATAL_FAILURE(play(2));
    EXPECT_EQ((Ints{2, 20, 20}), gScriptRecord);
    EXPECT_EQ((Strings{"Speaker", "Drum"}), actorNames());
    EXPECT_EQ(1, game->getActorGroups().n());
    EXPECT_EQ(game->findActorByName("Drum"), gHeroList[0]);
}

// A restart keeps an order: stop the loop, set the restarting flag, ready with true, start with
// true, then clear the flag. No load or unload takes place, so the actors must live through it.
TEST_F(LevelCycleTest, ARestartInMidPlayKeepsTheLevelAndRunsItsReSetup)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    ASSERT_NO_FATAL_FAILURE(play(2));
    FastString message;
    ASSERT_TRUE(prep()->playCinemat("intro", message));
    // Set to a value other than zero so that the reset checked at the end can be seen.
    prep()->setLetterboxMode(1);
    prep()->gameLoopStop(false);

    gPrepTrace.clear();
    gScriptRecord.clear();
    prep()->setRestarting(true);
    ASSERT_TRUE(ready(true)) << ::testing::PrintToString(items(errors));
    FastString startMessage;
    ASSERT_TRUE(prep()->gameLoopStart(true, startMessage)) << (const char*)startMessage;
    prep()->setRestarting(false);
    // Three steps give a main left over from before the restart the chance to show itself, as it
    // would add a 10 for each of them. gameLoopGo is not called here, unlike in play().
    run(3);

    // The re-set-up ran and the old main is gone: nothing records per frame.
    EXPECT_EQ((Ints{7}), gScriptRecord);
    EXPECT_EQ((Strings{"setup Lamp", "setup Door"}), traced("setup "));
    EXPECT_TRUE(traced("delete ").empty());
    // The same actors, hero, group and cinematic; per-level screen state reset.
    EXPECT_EQ((Strings{"Lamp", "Door"}), actorNames());
    ASSERT_EQ(1, gHeroCount);
    EXPECT_EQ(game->findActorByName("Lamp"), gHeroList[0]);
    ASSERT_EQ(1, game->getActorGroups().n());
    // find gives the member's position: Lamp, the same object as before, is still first in the
    // group.
    EXPECT_EQ(0, game->getActorGroups()[0].find(game->findActorByName("Lamp")));
    EXPECT_EQ(0, prep()->getLetterboxMode());
    EXPECT_TRUE(prep()->playCinemat("intro", message)) << (const char*)message;
    VeskoExport* lamp = VeskoVirtualMachine::findExport("CPrepTestActor Lamp");
    ASSERT_NE(nullptr, lamp);
    EXPECT_EQ(2, lamp->programIndex);
}

TEST_F(LevelCycleTest, PlayingTheSameLevelManyTimesDoesNotGrowTheScriptTables)
{
    // The first round only sets the count to compare with. It is read while the level is loaded,
    // so exports that an unload left behind would make a later round's count larger.
    int exports = -1;
    for (int round = 0; round < 4; ++round) {
        gScriptRecord.clear();
        ASSERT_NO_FATAL_FAILURE(loadStageLevel());
        ASSERT_NO_FATAL_FAILURE(play(2));
        EXPECT_EQ((Ints{1, 10, 10}), gScriptRecord) << round;
        if (round == 0)
            exports = VeskoVirtualMachine::getExportCount();
        EXPECT_EQ(exports, VeskoVirtualMachine::getExportCount()) << round;
        prep()->gameLoopStop(false);
        game->unloadLevel();
    }
}

// Two counts are held on to: the live handles before the load, which must come back after the
// unload, and those of the loaded level, which each restart must neither raise nor lower.
TEST_F(LevelCycleTest, RepeatedRestartsLeaveNothingBehindOnceTheLevelGoes)
{
    const int handlesBefore = CEntityHandleBase::getFactory()->getLiveCount();
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    const int handlesLoaded = CEntityHandleBase::getFactory()->getLiveCount();
    ASSERT_NO_FATAL_FAILURE(play(1));
    for (int restart = 0; restart < 3; ++restart) {
        prep()->gameLoopStop(false);
        prep()->setRestarting(true);
        ASSERT_TRUE(ready(true)) << ::testing::PrintToString(items(errors));
        FastString message;
        ASSERT_TRUE(prep()->gameLoopStart(true, message)) << (const char*)message;
        prep()->setRestarting(false);
        run(1);
        EXPECT_EQ(handlesLoaded, CEntityHandleBase::getFactory()->getLiveCount()) << restart;
        // The program count must stay at 3 as well: a restart that added the level's program a
        // second time would show up here.
        EXPECT_EQ(3, VeskoVirtualMachine::getProgramCount()) << restart;
    }
    prep()->gameLoopStop(false);
    game->unloadLevel();
    EXPECT_EQ(handlesBefore, CEntityHandleBase::getFactory()->getLiveCount());
    EXPECT_TRUE(gLiveCinemats.empty());
}

TEST_F(LevelCycleTest, AFailedLoadAfterAPlayedLevelLeavesNothingAndTheNextLoadWorks)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    ASSERT_NO_FATAL_FAILURE(play(2));
    prep()->gameLoopStop(false);
    game->unloadLevel();

    // A level whose section file is missing fails part-way.
    CLevelBuilder broken;
    // The actor, hero and group are written ahead of the section list, so they have been read by
    // the time the section "nowhere" cannot be found, and the failed load has something to undo.
    broken.version(19)
        .setFilename("theset")
        .actor("Early", "CPrepTestActor")
        .hero(0, "Early")
        .group("Some", {"Early"})
        .section("a", "nowhere");
    EXPECT_FALSE(loadText("broken.lvl", broken.build()));
    EXPECT_TRUE(actorNames().empty());
    EXPECT_EQ(0, gHeroCount);
    EXPECT_EQ(0, game->getActorGroups().n());
    EXPECT_EQ(0, game->getLevelSectionCount());
    EXPECT_STREQ("", game->getLevelName());

    gScriptRecord.clear();
    ASSERT_NO_FATAL_FAILURE(loadArena());
    ASSERT_NO_FATAL_FAILURE(play(1));
    EXPECT_EQ((Ints{2, 20}), gScriptRecord);
    EXPECT_EQ((Strings{"Speaker", "Drum"}), actorNames());
    for (const char* name : {"Speaker", "Drum"})
        EXPECT_EQ(0, actor(name)->levelSection) << name;
}

}  // namespace
}  // namespace level_test
