// The automation mode as the game drives it: called from the start-up loop
// and once a frame while a level runs, across level loads and unloads, with
// waits and script calls cut short by a level ending, runs that crash and
// start again, and a file that goes bad in the middle of a run.
#include "tests/engine/game/autorun_fixture.h"

#include "engine/core/vartable.h"
#include "engine/game/autorun.h"
#include "engine/game/controller_monkey.h"
#include "engine/platform/controller.h"
#include "engine/script/vesko_vm.h"

#include <string>
#include <vector>

namespace autorun_flow {

// A frame length that counts waits down exactly.
constexpr float kFrame = 0.125f;

class AutorunFlowTest : public DevFolderTest {
protected:
    // The results of processAutorunFile called once a frame while a level's
    // loop runs, up to and including the first one that ends the level's
    // loop (load, unload, exit or error) or the end of the file.
    std::vector<int> runLevelFrames(int maxFrames = 100)
    {
        std::vector<int> results;
        game->setLoop(true, kFrame);
        for (int i = 0; i < maxFrames && game->isInAutorunMode(); ++i) {
            const int result = game->processAutorunFile();
            results.push_back(result);
            if (result != eAutorun_Wait && result != eAutorun_CallStarted)
                break;
        }
        game->setLoop(false, kFrame);
        return results;
    }
    // A "crash": the game object goes away without leaving the mode, and the
    // program starts again.
    void restartProgram()
    {
        delete game;
        game = new CAutorunGame;
    }
};

TEST_F(AutorunFlowTest, AnUnattendedSoakRunDrivesTheMonkeyThroughTwoLevelsAndExits)
{
    gControllerMonkey->init();
    writeLines(kAutorunFilename, {
                                     "// soak test",
                                     "setGlobalVariable(category=CControllerMonkey, label=15: DPAD Down, value=100)",
                                     "setGlobalVariable(category=CControllerMonkey, label=\"00: Active\", value=yes)",
                                     "loadLevel(levelname=\"songs\\first.lvl\")",
                                     "wait(time=0.5)",
                                     "unloadLevel()",
                                     "",
                                     "loadLevel(levelname=second)",
                                     "wait(time=0.25)",
                                     "setGlobalVariable(category=CControllerMonkey, label=02: Zero All, value=yes)",
                                     "dumpMemoryReport(filename=soak_mem.txt)",
                                     "exitGame()",
                                 });
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "Please do not delete this file\n1");

    // The start-up loop: the monkey goes on, then the first level loads.
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "songs\\first.lvl");
    EXPECT_TRUE(gControllerMonkey->active);
    EXPECT_EQ(CControllerMonkey::controlInfo[12].weight, 100);

    // The level's frames: the wait takes 0.5 s of loop time, then the level
    // is unloaded.
    EXPECT_EQ(runLevelFrames(), (std::vector<int>{1, 1, 1, 1, eAutorun_UnloadLevel}));
    // Back in the start-up loop, the second level.
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "second");
    EXPECT_EQ(runLevelFrames(), (std::vector<int>{1, 1, eAutorun_ExitGame}));
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_ExitGame);

    // The monkey meets the request at the next read of a remote.
    SController remote;
    remote.type = kControllerType_Remote;
    gControllerMonkey->process(&remote);
    EXPECT_FALSE(gControllerMonkey->active);
    EXPECT_EQ(CControllerMonkey::controlInfo[12].weight, 0);

    EXPECT_NE(readText("soak_mem.txt").find("-- Memory 1 Stats"), std::string::npos);
    // Every command in the log with its line, empty and comment lines counted.
    const int commandLines[] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
    for (int line : commandLines)
        EXPECT_EQ(logCount("autorun.txt(" + std::to_string(line) + ") : Processing command"), 1) << line;
    EXPECT_EQ(logCount("Processing command"), 10);
    EXPECT_EQ(logCount("\tLoading level->songs\\first.lvl\n"), 1);
    EXPECT_EQ(logCount("\tLevel Unloaded\n"), 1);
    EXPECT_EQ(logCount("Autorun log closed"), 1);
    // A run that ends normally starts at the top next time.
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");

    gControllerMonkey->kill();
    gControllerMonkey->active = gControllerMonkey->zeroAll = gControllerMonkey->defaultAll = false;
    for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
        info.weight = info.defaultWeight;
}

TEST_F(AutorunFlowTest, ACrashedRunStartsOneLineFurtherOnEachTimeUntilItGivesUp)
{
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "loadLevel(levelname=b)", "loadLevel(levelname=c)"});
    // Each start crashes in the level it loaded.
    const char* const expected[] = {"a", "b", "c"};
    for (const char* level : expected) {
        ASSERT_TRUE(game->enterAutorunMode()) << level;
        ASSERT_EQ(game->processAutorunFile(), eAutorun_LoadLevel) << level;
        EXPECT_STREQ(gLevelToLoad, level);
        restartProgram();
    }
    // Nothing is left to skip to: the mode stays off once, and the start
    // after that runs the file from the top again.
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_EQ(logCount("Failed to execute autorun file.\n"), 1);
    restartProgram();
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "a");

    // A crash after the second command of a run still moves on by one line
    // only: the recovery file is written when the run starts.
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "b");
    restartProgram();
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "b");
    // This run finishes: the file ends, the mode stops with 0.
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_EQ(game->processAutorunFile(), eAutorun_Continue);
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");
}

TEST_F(AutorunFlowTest, AWaitCutShortByTheLevelEndingDoesNotHoldTheRun)
{
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "wait(time=100)", "loadLevel(levelname=b)"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    // Three frames of the long wait, then the player quits the level.
    EXPECT_EQ(runLevelFrames(3), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(game->isInAutorunMode());
    // The start-up loop does not wait.
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "b");
}

TEST_F(AutorunFlowTest, AScriptCallWhoseLevelIsUnloadedDoesNotHoldTheRun)
{
    writeLines(kAutorunFilename, {"call(signature=\"void go()\")", "loadLevel(levelname=next)"});
    char error[256] = {};
    VeskoVirtualMachine::init();
    ASSERT_NE(VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Code, "void go()", 0x100, error), nullptr) << error;
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(runLevelFrames(3), (std::vector<int>{1, eAutorun_CallStarted, eAutorun_CallStarted}));

    // The level unloads: the script machine starts afresh, and the next
    // level's own threads take the freed slots.
    VeskoVirtualMachine::kill();
    VeskoVirtualMachine::init();
    FastString threadError;
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(VeskoVirtualMachine::createThread(0x200, 0, nullptr, threadError), 0) << i;
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    EXPECT_STREQ(gLevelToLoad, "next");
    // The level's threads were left alone.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(VeskoVirtualMachine::getThread(i)->inUse()) << i;
    VeskoVirtualMachine::kill();
}

TEST_F(AutorunFlowTest, AFileThatGoesBadMidRunStopsTheRunOnce)
{
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "wait(time=0.25)", "loadLevel(levelname=b)",
                                  "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
    // While the level waits, the file is rewritten with a line too long to
    // read where the run goes on.
    game->setLoop(true, kFrame);
    EXPECT_EQ(game->processAutorunFile(), eAutorun_Wait);
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "wait(time=0.25)", std::string(2000, 'x'), "exitGame()"});
    EXPECT_EQ(game->processAutorunFile(), eAutorun_Wait);
    EXPECT_EQ(game->processAutorunFile(), eAutorun_Error);
    EXPECT_EQ(logCount("autorun.txt(3) : Failed to read next command.\n"), 1);
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");
    // Later frames find the mode off and read nothing more.
    const std::string log = readText(kAutorunLogFilename);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(game->processAutorunFile(), eAutorun_Wait);
    EXPECT_EQ(readText(kAutorunLogFilename), log);
    EXPECT_STREQ(gLevelToLoad, "");
    game->setLoop(false, kFrame);
}

TEST_F(AutorunFlowTest, ALineOfTheLongestLengthReadsTheSameWithEitherLineEnd)
{
    // "loadLevel(levelname=a)" followed by a comment up to 1023 characters.
    std::string longest = "loadLevel(levelname=a) //";
    longest += std::string(size_t(kAutorunMaxLineLength) - longest.size(), 'x');
    ASSERT_EQ(longest.size(), 1023u);
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        restartProgram();
        writeText(kAutorunFilename, longest + end + "exitGame()" + end);
        ASSERT_TRUE(game->enterAutorunMode());
        EXPECT_EQ(game->processAutorunFile(), eAutorun_LoadLevel);
        EXPECT_STREQ(gLevelToLoad, "a");
        EXPECT_EQ(game->processAutorunFile(), eAutorun_ExitGame);

        // One character more is too long either way.
        restartProgram();
        writeText(kAutorunFilename, longest + "x" + end + "exitGame()" + end);
        EXPECT_FALSE(game->enterAutorunMode());
    }
    EXPECT_EQ(logCount("autorun.txt(1) : Failed to read from file.\n"), 2);
}

}  // namespace autorun_flow
