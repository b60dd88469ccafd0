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

int threadsInUse()
{
    int n = 0;
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        if (VeskoVirtualMachine::getThread(i) && VeskoVirtualMachine::getThread(i)->inUse())
            ++n;
    return n;
}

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
    ASSERT_EQ(2, levelIndex);
    struct SCase {
        const char* key;
        void* object;
    };
    for (const SCase& c : {SCase{"CPrepTestActor Lamp", actor("Lamp")},
                           SCase{"CActorGroup Lights", &prep()->getActorGroups()[0]}}) {
        VeskoExport* entry = VeskoVirtualMachine::findExport(c.key);
        ASSERT_NE(nullptr, entry) << c.key;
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
    ASSERT_TRUE(prep()->gameLoopStart(false, message)) << (const char*)message;
    EXPECT_EQ((Ints{1}), gScriptRecord);
    EXPECT_EQ(1, threadsInUse());
}

TEST_F(LevelScriptTest, ARestartRunsReSetupAndStartsNoNewMain)
{
    addProgram("stage", {{"void setupLevel()", {1}}, {"void reSetupLevel()", {7}}, {"void main()", {9, kStepIdle}}});
    prepare();
    FastString message;
    ASSERT_TRUE(prep()->scriptInitializeLevel(message));
    ASSERT_EQ(1, threadsInUse());

    prep()->setRestarting(true);
    ASSERT_TRUE(ready(true)) << ::testing::PrintToString(items(errors));
    ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
    EXPECT_EQ((Ints{1, 7}), gScriptRecord);
    EXPECT_EQ(0, threadsInUse());
}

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
    addProgram("stage", {{"void setupLevel()", {1, kStepIdle, kStepDivZero, 2}}, {"void main()", {9}}});
    prepare();
    FastString message;
    EXPECT_FALSE(prep()->scriptInitializeLevel(message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ((Ints{1}), gScriptRecord);
    EXPECT_EQ(0, threadsInUse());
}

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
    CEventBase::allowLateBinding = true;
    prep()->activateWarpRoom();
    EXPECT_EQ((Ints{4}), gScriptRecord);
    EXPECT_TRUE(CEventBase::allowLateBinding);
    CEventBase::allowLateBinding = false;

    VeskoVirtualMachine::unloadProgramByName("stage");
    prep()->activateWarpRoom();
    EXPECT_EQ((Ints{4}), gScriptRecord);
}

using LevelScriptDeathTest = LevelScriptTest;

TEST_F(LevelScriptDeathTest, ExportingWithoutTheLevelsSetIsFatal)
{
    addProgram("stage", {});
    CLevelBuilder level;
    level.version(19).setFilename("theset");
    ASSERT_TRUE(loadText("stage.lvl", level.build()));
    FastString message;
    EXPECT_DEATH(prep()->loadLevelScript(message), "CGame::exportGlobalsForScript - set isn't loaded");
}

TEST_F(LevelScriptDeathTest, MissionsAreFatal)
{
    FastString message;
    EXPECT_DEATH(prep()->loadMission("m1", message), "CGameBase::loadMission - missions not yet supported");
}

}  // namespace
}  // namespace level_test
