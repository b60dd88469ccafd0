// The level's script programs: exports into the level's program, loading
// once, the set-up entry points run to completion, the main thread, the
// restart entry point, failures and the loop's script exceptions.
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/game/actorgroup.h"
#include "engine/platform/ptrword.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/level_builder.h"

#include <cstdio>

namespace level_test {
namespace {

using Ints = std::vector<int>;

// Looks at each of the kVeskoMaxThreads slots; a slot without a thread object counts as free.
int threadsInUse()
{
    int n = 0;
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        if (VeskoVirtualMachine::getThread(i) && VeskoVirtualMachine::getThread(i)->inUse())
            ++n;
    return n;
}

// Only "global" is written here. A test adds its own "stage" before calling prepare(), since
// preparation loads that program and fails without it.
class LevelScriptTest : public LevelPrepTest {
protected:
    void SetUp() override
    {
        LevelPrepTest::SetUp();
        addProgram("global", {{"void shared()", {50}}});
    }
    // Loads the level "stage" with one actor and a group, and prepares it.
    void prepare()
    {
        // An ASSERT that fails here ends prepare() but not the test that called it, so later
        // checks in that test may fail as well.
        CLevelBuilder level;
        level.version(19).setFilename("theset").actor("Lamp", "CPrepTestActor").group("Lights", {"Lamp"});
        ASSERT_TRUE(loadText("stage.lvl", level.build())) << (const char*)error;
        ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
    }
};

TEST_F(LevelScriptTest, TheLevelProgramSeesActorsSetObjectsAndGroups)
{
    addProgram("stage", {});
    prepare();
    const int levelIndex = VeskoVirtualMachine::findProgramByName("stage");
    // Position 2, after the natives at 0 and "global" at 1.
    ASSERT_EQ(2, levelIndex);
    struct SCase {
        const char* key;
        void* object;
    };
    for (const SCase& c : {SCase{"CPrepTestActor Lamp", actor("Lamp")},
                           SCase{"CActorGroup Lights", &prep()->getActorGroups()[0]}}) {
        VeskoExport* entry = VeskoVirtualMachine::findExport(c.key);
        ASSERT_NE(nullptr, entry) << c.key;
        // An export holds an object as a 32-bit word, so the pointer goes through the same
        // ptrToWord() conversion before it is compared.
        EXPECT_EQ(static_cast<int32_t>(ptrToWord(c.object)), entry->value) << c.key;
        EXPECT_EQ(levelIndex, entry->programIndex) << c.key;
    }
    for (const char* key : {"CRoom Hall", "CRoom Stage", "CPortalLight Sun"}) {
        VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        EXPECT_EQ(levelIndex, entry->programIndex) << key;
    }
    // Nothing of the level goes into "global".
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CBreaker Hall"));
}

// A level below a folder under "world": its program is read from beside the
// level, known by its base name, sees the level's globals, runs its entry
// points, unloads with the level, and loads again.
TEST_F(LevelScriptTest, ALevelInASubFolderLoadsRunsAndUnloadsItsScript)
{
    addFile("world/songs/stage.vesko", buildLevelProgram("stage", {{"void __stage_init()", {5}},
                                                                   {"void setupLevel()", {6}},
                                                                   {"void unLoadActiveSoundBanks()", {7}}}));
    // The second round repeats everything after an unload. Finding the program at position 2 again
    // shows that the first round left nothing behind in the table.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        gScriptRecord.clear();
        CLevelBuilder level;
        level.version(19).setFilename("theset").actor("Lamp", "CPrepTestActor");
        ASSERT_TRUE(loadText("songs/stage.lvl", level.build())) << (const char*)error;
        ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
        // The lookup accepts the name with its folder, though the program itself is stored as
        // plain "stage".
        const int position = VeskoVirtualMachine::findProgramByName("songs\\stage");
        ASSERT_EQ(2, position);
        EXPECT_STREQ("stage", VeskoVirtualMachine::getProgram(position)->name);
        EXPECT_STREQ("global", VeskoVirtualMachine::getProgram(position)->parentName);
        const VeskoExport* lamp = VeskoVirtualMachine::findExport("CPrepTestActor Lamp");
        ASSERT_NE(nullptr, lamp);
        EXPECT_EQ(VeskoVirtualMachine::getProgram(position)->index, lamp->programIndex);
        EXPECT_EQ((Ints{5}), gScriptRecord);  // the initialisation function ran
        FastString message;
        ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
        // Preparation records 5 through the initialisation function, setupLevel() adds 6 only when
        // the level is initialised, and unloading adds 7. Comparing the list after each stage pins
        // each entry point to its moment.
        EXPECT_EQ((Ints{5, 6}), gScriptRecord);
        prep()->unloadLevel();
        EXPECT_EQ((Ints{5, 6, 7}), gScriptRecord);
        EXPECT_EQ(-1, VeskoVirtualMachine::findProgramByName("stage"));
        EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CPrepTestActor Lamp"));
    }
}

// Entry points run in the program that owns them, found by its index even
// when an earlier program was unloaded and the table positions moved.
TEST_F(LevelScriptTest, EntryPointsRunInTheProgramOfTheirIndex)
{
    FastString message;
    mount();
    // Created before "global" and "stage", so "spare" takes an earlier place and pushes both one
    // further along.
    ASSERT_NE(nullptr, VeskoVirtualMachine::createProgram("spare", "", message));
    addProgram("stage", {{"void setupLevel()", {6}}});
    prepare();
    // Closes the gap in the table: "stage" moves from position 3 to 2, while its index stays 3.
    // Code that used the index as a position would now pick the wrong program.
    VeskoVirtualMachine::unloadProgramByName("spare");
    const VeskoExport* setup = VeskoVirtualMachine::findExport("void setupLevel()");
    ASSERT_NE(nullptr, setup);
    VeskoProgram* owner = VeskoVirtualMachine::findProgramByIndex(setup->programIndex);
    ASSERT_NE(nullptr, owner);
    EXPECT_STREQ("stage", owner->name);
    // The table position of "stage" is no longer its index.
    EXPECT_EQ(2, VeskoVirtualMachine::findProgramByName("stage"));
    EXPECT_EQ(3, owner->index);
    ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
    EXPECT_EQ((Ints{6}), gScriptRecord);
}

// The file is deleted after the first load, so the second call can succeed only through the
// program already in memory. "GLOBAL" also shows that the name is matched without regard to case.
TEST_F(LevelScriptTest, ALoadedProgramIsNotReadAgain)
{
    mount();
    FastString message;
    ASSERT_TRUE(prep()->loadScript("global", message)) << (const char*)message;
    std::remove((root + "/world/global.vesko").c_str());
    EXPECT_TRUE(prep()->loadScript("GLOBAL", message));
    EXPECT_FALSE(prep()->loadScript("absent", message));
    EXPECT_STREQ("Can't open 'absent.vesko'", (const char*)message);
}

// The exact wording of the loader's message is left open. The text must start with the two outer
// sentences, continue after them, and not say "Can't open", because the file exists and is
// rejected for its content.
TEST_F(LevelScriptTest, ABrokenProgramFileFailsWithTheLoadersMessage)
{
    addFile("world/stage.vesko", "not a program\n");
    CLevelBuilder level;
    level.version(19).setFilename("theset");
    ASSERT_TRUE(loadText("stage.lvl", level.build()));
    EXPECT_FALSE(ready());
    ASSERT_EQ(1, errors.count);
    const std::string text = errors[0];
    const std::string prefix = "Can't load level script.  Can't load script 'stage'.  ";
    EXPECT_EQ(0u, text.find(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size()) << text;
    EXPECT_EQ(std::string::npos, text.find("Can't open")) << text;
}

// Three idle steps split setupLevel() into four slices, and all of them run inside one
// scriptInitializeLevel() call. The set-up thread is then released, so the one thread in use is
// main's. It has been started but has not run, which is why 9 is not recorded yet.
TEST_F(LevelScriptTest, SetupRunsToCompletionOverSeveralSlicesAndMainStarts)
{
    addProgram("stage", {{"void setupLevel()", {1, kStepIdle, 2, kStepIdle, kStepIdle, 3}},
                         {"void main()", {9, kStepIdle}}});
    prepare();
    FastString message;
    ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
    EXPECT_EQ((Ints{1, 2, 3}), gScriptRecord);
    ASSERT_EQ(1, threadsInUse());
    VeskoExport* main = VeskoVirtualMachine::findExport("void main()");
    ASSERT_NE(nullptr, main);
    // A function export's value is its start address, which identifies the thread as the one
    // running main().
    EXPECT_EQ(main->value, VeskoVirtualMachine::getThread(0)->startAddress);
    EXPECT_EQ(VeskoVirtualMachine::getProgram(1), VeskoVirtualMachine::getThread(0)->program);
    // The main thread runs with the loop's ticks.
    prep()->processScript();
    EXPECT_EQ((Ints{1, 2, 3, 9}), gScriptRecord);
}

TEST_F(LevelScriptTest, TheLoopStartRunsSetupAndStartsMain)
{
    addProgram("stage", {{"void setupLevel()", {1}}, {"void main()", {9}}});
    prepare();
    FastString message;
    // The loop start runs the same script set-up as scriptInitializeLevel(). The record holds no
    // 9, because main() is started here but gets its first slice later.
    ASSERT_TRUE(prep()->gameLoopStart(false, message)) << (const char*)message;
    EXPECT_EQ((Ints{1}), gScriptRecord);
    EXPECT_EQ(1, threadsInUse());
}

// The first initialisation records 1 and leaves main's thread waiting. After the restart
// reSetupLevel() adds 7 in place of another 1, and no thread is in use any more, so the old main
// is gone and none has replaced it.
TEST_F(LevelScriptTest, ARestartRunsReSetupAndStartsNoNewMain)
{
    addProgram("stage", {{"void setupLevel()", {1}}, {"void reSetupLevel()", {7}}, {"void main()", {9, kStepIdle}}});
    prepare();
    FastString message;
    ASSERT_TRUE(prep()->scriptInitializeLevel(message));
    ASSERT_EQ(1, threadsInUse());

    // The game's flag and the argument of ready() are separate inputs, and a restart sets both.
    prep()->setRestarting(true);
    ASSERT_TRUE(ready(true)) << ::testing::PrintToString(items(errors));
    ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
    EXPECT_EQ((Ints{1, 7}), gScriptRecord);
    EXPECT_EQ(0, threadsInUse());
}

// The program has nothing but its default initialisation function. Missing setupLevel() and main()
// do not count as an error.
TEST_F(LevelScriptTest, ALevelWithoutEntryPointsRunsNoThread)
{
    addProgram("stage", {});
    prepare();
    FastString message;
    EXPECT_TRUE(prep()->scriptInitializeLevel(message));
    EXPECT_TRUE(gScriptRecord.empty());
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(LevelScriptTest, AFailingSetupFailsWithTheMachinesMessageAndStartsNoMain)
{
    // The first slice records 1 and idles, and the division fails the thread in a later slice. The
    // 2 is never reached, so a failure after the first slice must be noticed too.
    addProgram("stage", {{"void setupLevel()", {1, kStepIdle, kStepDivZero, 2}}, {"void main()", {9}}});
    prepare();
    FastString message;
    EXPECT_FALSE(prep()->scriptInitializeLevel(message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ((Ints{1}), gScriptRecord);
    EXPECT_EQ(0, threadsInUse());
}

// The steps jump back to the start of the function, so 1 is recorded again on each pass and the
// test compares no list of values. The call has to give up by itself, release the thread and leave
// main() unstarted.
TEST_F(LevelScriptTest, ASetupThatNeverEndsFailsInsteadOfHanging)
{
    addProgram("stage", {{"void setupLevel()", {1, kStepIdleForever}}, {"void main()", {9}}});
    prepare();
    FastString message;
    EXPECT_FALSE(prep()->scriptInitializeLevel(message));
    EXPECT_STREQ("The script entry point did not complete.", (const char*)message);
    EXPECT_EQ(0, threadsInUse());
}

TEST_F(LevelScriptTest, OnlyTheFirstScriptExceptionIsKept)
{
    FastString first("first");
    FastString second("second");
    // The second report is dropped while the first is pending. Clearing makes room again, so the
    // same text is accepted on the next report.
    prep()->reportScriptException(first);
    prep()->reportScriptException(second);
    EXPECT_TRUE(prep()->hasScriptException());
    EXPECT_STREQ("first", (const char*)prep()->getScriptExceptionText());
    prep()->clearScriptException();
    prep()->reportScriptException(second);
    EXPECT_STREQ("second", (const char*)prep()->getScriptExceptionText());
}

TEST_F(LevelScriptTest, WarpRoomActivationCallsTheScriptWhenItExists)
{
    addProgram("stage", {{"void activateWarpRoom()", {4}}});
    prepare();
    // Set to true beforehand so that the check after the call shows the flag is left as it was
    // found. It is static, so it is put back to false for the tests that follow.
    CEventBase::allowLateBinding = true;
    prep()->activateWarpRoom();
    EXPECT_EQ((Ints{4}), gScriptRecord);
    EXPECT_TRUE(CEventBase::allowLateBinding);
    CEventBase::allowLateBinding = false;

    // Takes the entry point away with its program. The second activation must then do nothing, and
    // the record still holds a single 4.
    VeskoVirtualMachine::unloadProgramByName("stage");
    prep()->activateWarpRoom();
    EXPECT_EQ((Ints{4}), gScriptRecord);
}

using LevelScriptDeathTest = LevelScriptTest;

// Loading the text does not load the set; that happens in ready(), which is left out on purpose.
// Calling loadLevelScript() directly then reaches the export step with no set loaded. EXPECT_DEATH
// runs the call in a child process, so the test program itself goes on.
TEST_F(LevelScriptDeathTest, ExportingWithoutTheLevelsSetIsFatal)
{
    addProgram("stage", {});
    CLevelBuilder level;
    level.version(19).setFilename("theset");
    ASSERT_TRUE(loadText("stage.lvl", level.build()));
    FastString message;
    EXPECT_DEATH(prep()->loadLevelScript(message), "CGame::exportGlobalsForScript - set isn't loaded");
}

// Needs no level or program, because loadMission() ends the process whatever mission is named.
TEST_F(LevelScriptDeathTest, MissionsAreFatal)
{
    FastString message;
    EXPECT_DEATH(prep()->loadMission("m1", message), "CGameBase::loadMission - missions not yet supported");
}

}  // namespace
}  // namespace level_test
