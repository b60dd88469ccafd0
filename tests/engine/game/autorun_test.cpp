// The automation mode: the command parser, entering with the whole-file
// check and the recovery file, unattended runs command by command, and the
// log.
#include "tests/engine/game/autorun_fixture.h"

#include "engine/core/strlist.h"
#include "engine/core/vartable.h"
#include "engine/game/autorun.h"
#include "engine/game/devfiles.h"
#include "engine/script/vesko_vm.h"

#include <fstream>
#include <string>

namespace {

// The parser's output copied into standard types, so that EXPECT_EQ can compare and print it.
// After a failed parse only ok carries a result and the other fields stay empty.
struct SParsed {
    bool ok;
    std::string command;
    std::vector<std::string> tags, values;
};

SParsed parse(const std::string& line)
{
    SParsed p;
    // One byte more than the longest command, for the terminating zero. The table below shows the
    // limit: 63 characters parse, 64 do not.
    char command[kAutorunMaxCommandLength + 1];
    CStrList tags, values;
    p.ok = parseBatchCommandLine(line.c_str(), command, tags, values);
    // The command buffer is not initialised here, so it is read only after the parser reports
    // success.
    if (p.ok) {
        p.command = command;
        for (int i = 0; i < tags.count; ++i)
            p.tags.push_back(tags[i]);
        for (int i = 0; i < values.count; ++i)
            p.values.push_back(values[i]);
    }
    return p;
}

TEST(AutorunParseTest, CommandsAndParameters)
{
    struct SCase {
        std::string line;
        bool ok;
        std::string command;
        std::vector<std::string> tags, values;
    };
    // A tag without "=" still gets an empty value, which keeps tags and values paired by index:
    // "x, y=1" gives the values "" and "1". A comma inside quotes belongs to the value, so "p, q"
    // stays whole. Text after the command without a bracket, a missing command or tag, and an
    // unclosed bracket or quote are all refused.
    const SCase cases[] = {
        {"loadLevel(levelname = \"songs\\level.lvl\")", true, "loadLevel", {"levelname"}, {"songs\\level.lvl"}},
        {"foo", true, "foo", {}, {}},
        {"exitGame()", true, "exitGame", {}, {}},
        {"wait ( time = 2.5 )", true, "wait", {"time"}, {"2.5"}},
        {"a(x, y=1 , z=\"p, q\")", true, "a", {"x", "y", "z"}, {"", "1", "p, q"}},
        {"a(y=)", true, "a", {"y"}, {""}},
        {"foo x", false, "", {}, {}},
        {"(x=1)", false, "", {}, {}},
        {"a(x=1", false, "", {}, {}},
        {"a(x=\"open)", false, "", {}, {}},
        {"a(=1)", false, "", {}, {}},
        {std::string(63, 'c'), true, std::string(63, 'c'), {}, {}},
        {std::string(64, 'c'), false, "", {}, {}},
    };
    for (const SCase& c : cases) {
        const SParsed p = parse(c.line);
        EXPECT_EQ(p.ok, c.ok) << c.line;
        // For a line that should fail, the verdict is the whole check. If the parse failed
        // unexpectedly, comparing the empty fields would only add noise to the failure already
        // reported.
        if (!c.ok || !p.ok)
            continue;
        EXPECT_EQ(p.command, c.command) << c.line;
        EXPECT_EQ(p.tags, c.tags) << c.line;
        EXPECT_EQ(p.values, c.values) << c.line;
    }
}

// Too long a tag or value does not fail the parse, unlike too long a command name. 100 characters
// of tag become 63 and 400 of value become 255, quoted or not, and the parameter after a cut value
// is still found.
TEST(AutorunParseTest, LongTagsAndValuesAreCut)
{
    const SParsed p = parse("set(" + std::string(100, 't') + "=" + std::string(400, 'v') + ", q=\"" +
                            std::string(400, 'w') + "\")");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.tags.size(), 2u);
    EXPECT_EQ(p.tags[0], std::string(63, 't'));
    EXPECT_EQ(p.values[0], std::string(255, 'v'));
    EXPECT_EQ(p.values[1], std::string(255, 'w'));
}

using AutorunTest = DevFolderTest;

// The scratch folder starts empty, so entering finds no automation file. The refusal must not
// create a log either, and processing with the mode off gives 0.
TEST_F(AutorunTest, WithoutAnAutomationFileTheModeStaysOff)
{
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_FALSE(exists(kAutorunLogFilename));
    EXPECT_EQ(game->processAutorunFile(), 0);
}

TEST_F(AutorunTest, AWaitCountsDownGameLoopTimeThenTheGameExits)
{
    writeLines(kAutorunFilename, {"wait(time=2.5)", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_TRUE(game->isInAutorunMode());
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "Please do not delete this file\n1");
    // The wait only counts down while the loop is marked as running, and each call then takes off
    // one frame time, here a full second.
    game->setLoop(true, 1.0f);
    // This call starts the wait with all 2.5 s still to go. The next two leave 1.5 and 0.5, and
    // the fourth uses up the rest and goes straight on to exitGame, so no extra frame is spent
    // between the commands.
    EXPECT_EQ(game->processAutorunFile(), 1);
    EXPECT_EQ(game->processAutorunFile(), 1);  // 1.5 s left
    EXPECT_EQ(game->processAutorunFile(), 1);  // 0.5 s left
    EXPECT_EQ(game->processAutorunFile(), 8);
    EXPECT_FALSE(game->isInAutorunMode());
    // With the mode now off, a further call runs nothing and repeats the result that ended the
    // run.
    EXPECT_EQ(game->processAutorunFile(), 8);
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");
    const std::string log = readText(kAutorunLogFilename);
    // Position 0 means that the log begins with this text, not merely that it contains it.
    EXPECT_EQ(log.find("Autorun log opened "), 0u);
    EXPECT_NE(log.find("Source code revision: "), std::string::npos);
    EXPECT_NE(log.find("autorun.txt(1) : Processing command 'wait'\n"), std::string::npos);
    EXPECT_NE(log.find("autorun.txt(2) : Processing command 'exitGame'\n"), std::string::npos);
    EXPECT_EQ(logCount("Autorun log closed "), 1);
}

TEST_F(AutorunTest, WithoutARunningLoopAWaitEndsAtOnce)
{
    writeLines(kAutorunFilename, {"wait(time=5)", "loadLevel(levelname=next)"});
    ASSERT_TRUE(game->enterAutorunMode());
    game->setLoop(false, 1.0f);
    // A single call passes the wait and runs the next line, hence 2 for the loaded level and not 1
    // for a wait. Otherwise a wait reached outside a level would have no frame time to count down.
    EXPECT_EQ(game->processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "next");
}

TEST_F(AutorunTest, LevelsLoadAndUnloadAndCommentsAndEmptyLinesCount)
{
    writeLines(kAutorunFilename, {"// a run of two levels", "", "loadLevel(levelname = \"songs\\level.lvl\") // go",
                                  "unloadLevel()", "   ", "LOADLEVEL(LevelName=second)"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "songs\\level.lvl");
    // The index counts the lines consumed, not the commands: a comment, an empty line and the
    // loadLevel make 3. This keeps the line numbers in the log equal to those in the file.
    EXPECT_EQ(game->getAutorunIndex(), 3);
    EXPECT_EQ(game->processAutorunFile(), 3);
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_EQ(game->getAutorunIndex(), 4);
    // The line of blanks is passed over within this call, and the command and its tag match
    // although their case differs from the usual spelling.
    EXPECT_EQ(game->processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "second");
    EXPECT_EQ(game->processAutorunFile(), 0);  // the end of the file stops the mode
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(logCount("\tLoading level->songs\\level.lvl\n"), 1);
    EXPECT_EQ(logCount("\tLevel Unloaded\n\n"), 1);
}

TEST_F(AutorunTest, AParameterErrorStopsTheModeWithMinusOne)
{
    writeLines(kAutorunFilename, {"unloadLevel(x=1)", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    // The exitGame on the second line would have given 8, so -1 also shows that the run stopped at
    // the bad line.
    EXPECT_EQ(game->processAutorunFile(), -1);
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(logCount("Expecting no parameter for command 'unloadLevel'.\n"), 1);
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");
}

// Runs each command directly, without entering the mode or reading an automation file. The results
// fall into groups: -1 is an error that stops a run, 0 lets it go on although the command did
// nothing useful, and exitGame still gives 8 despite its unwanted parameter.
TEST_F(AutorunTest, CommandErrorsAndTheirMessages)
{
    struct SCase {
        const char* line;
        int result;
        std::vector<std::string> messages;
    };
    const SCase cases[] = {
        {"loadLevel()", -1, {"Expecting 1 parameter for command 'loadLevel'.\n"}},
        {"loadLevel(name=x)", -1, {"Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n"}},
        {"wait(time=soon)", -1, {"Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n"}},
        {"wait(t=1)", -1, {"Invalid tag. Syntax is 'wait(time=<seconds>'.\n"}},
        {"skipFirstMIP(value=x)", -1, {"Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n"}},
        {"skipFirstMIP()", -1, {"Expecting 1 parameter for command 'skipFirstMIP'.\n"}},
        {"call()", -1, {"Expecting 1 parameter for command 'call'.\n", "Syntax is call(signature=void *()).\n"}},
        {"call(sig=x)", -1, {"Invalid token 'sig' in command 'call'.\n", "Syntax is call(signature=void *()).\n"}},
        {"call(signature=\"int f()\")", -1, {"Function prototype needs to match 'void *(@* *)'.\n"}},
        {"call(signature=\"void missing()\")", -1, {"Failed to function 'void missing()' in script.\n"}},
        {"dumpProfile", 0, {"dumpProfile requested, but ENABLE_PROFILE is not defined!\n"}},
        {"setReportTime(x=1)", 0, {"setReportTime command is only supported on XBOX2 or W32 platforms."}},
        {"dumpMemoryReport(a=1, b=2)", 0,
         {"Expecting no more than 1 parameter for command 'dumpMemoryReport'.\n",
          "Syntax is dumpMemoryReport([filename=<filename>]).\n"}},
        {"dumpMemoryUsageSummary(file=x)", 0,
         {"Invalid token 'file' in command 'dumpMemoryUsageSummary'.\n",
          "Syntax is dumpMemoryUsageSummary([filename=<filename>]).\n"}},
        {"dumpMemoryUsageDetail", 0,
         {"dumpMemoryUsageDetail command is only supported when __MEMDBG__ is defined. Command ignored.\n"}},
        {"exitGame(now=1)", 8, {"Expecting no parameters for command 'exitGame'.\n", "Syntax is exitGame().\n"}},
        {"noSuchCommand", -1, {}},
    };
    // The call cases look up functions in the script machine, so it has to be up before the loop
    // starts.
    VeskoVirtualMachine::init();
    for (const SCase& c : cases) {
        // Emptying the log before each case makes every count below belong to that case alone.
        writeText(kAutorunLogFilename, "");
        const SParsed p = parse(c.line);
        ASSERT_TRUE(p.ok) << c.line;
        // The command takes the engine's own string lists, so the copies that parse returned are
        // put back into that form, in the same order to keep each tag with its value.
        CStrList tags, values;
        for (const std::string& t : p.tags)
            tags.add(t.c_str());
        for (const std::string& v : p.values)
            values.add(v.c_str());
        EXPECT_EQ(game->executeAutorunCommand(p.command.c_str(), tags, values), c.result) << c.line;
        for (const std::string& m : c.messages)
            EXPECT_EQ(logCount(m), 1) << c.line << " / " << m;
        // A case without messages demands an untouched log: an unknown command gives -1 and writes
        // nothing itself.
        if (c.messages.empty()) {
            EXPECT_EQ(readText(kAutorunLogFilename), "") << c.line;
        }
    }
    VeskoVirtualMachine::kill();
}

// Has an empty body because the test needs only a function that is exported as native.
void nativeThing(void*) {}

TEST_F(AutorunTest, CallRefusesNativeFunctions)
{
    VeskoVirtualMachine::init();
    // The signature has the accepted void form, so the refusal below comes from the function being
    // native and not from a prototype mismatch.
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void nativeThing()", nativeThing);
    writeLines(kAutorunFilename, {"call(signature=\"void nativeThing()\")"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), -1);
    EXPECT_EQ(logCount("Failed call to Native Vesko function void nativeThing(). 'call' may only be used with "
                       "script functions.\n"),
              1);
    VeskoVirtualMachine::kill();
}

TEST_F(AutorunTest, AScriptCallHoldsTheRunUntilItsThreadEnds)
{
    VeskoVirtualMachine::init();
    char error[256] = {};
    // The address 0x100 serves as a mark: the thread found later must start there, which ties it
    // to this export.
    ASSERT_NE(VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Code, "void go()", 0x100, error), nullptr) << error;
    writeLines(kAutorunFilename, {"call(signature=\"void go()\")", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    // The first call starts the thread and gives 1. Later calls give 4 for as long as that thread
    // lives, and the exitGame on the next line is not reached until it is gone.
    EXPECT_EQ(game->processAutorunFile(), 1);
    // The call does not tell which thread it started, so the slots are searched for the first one
    // in use. The machine was just initialised and the test starts no thread of its own.
    int slot = -1;
    for (int i = 0; i < 32 && slot < 0; ++i)
        if (VeskoVirtualMachine::getThread(i)->inUse())
            slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(VeskoVirtualMachine::getThread(slot)->startAddress, 0x100);
    EXPECT_EQ(game->processAutorunFile(), 4);  // still running
    EXPECT_EQ(game->processAutorunFile(), 4);
    VeskoVirtualMachine::killThread(slot);  // the function has returned
    EXPECT_EQ(game->processAutorunFile(), 8);
    VeskoVirtualMachine::kill();
}

TEST_F(AutorunTest, SetGlobalVariableStoresByTypeAndGoesOnAfterErrors)
{
    int count = 1;
    float speed = 1.0f;
    bool shown = false;
    // The table is given the addresses of these locals, so a value set by a command lands directly
    // in them. They must be removed again before the function returns, or the table would keep
    // pointers to dead variables.
    ASSERT_NE(gGVars->insertInt("Autorun", "Count", &count, 0, 100, 1), nullptr);
    ASSERT_NE(gGVars->insertFloat("Autorun", "Speed", &speed, 0.0f, 10.0f, 0.1f, eUnitDimension_None), nullptr);
    ASSERT_NE(gGVars->insertBool("Autorun", "Shown", &shown), nullptr);
    writeLines(kAutorunFilename, {
                                     "setGlobalVariable(label=a, category=b, value=c)",
                                     "setGlobalVariable(category=Autorun, label=Count, value=42)",
                                     "setGlobalVariable(category=autorun, label=speed, value=2.5)",
                                     "setGlobalVariable(category=Autorun, label=Shown, value=yes)",
                                     "setGlobalVariable(category=Autorun, label=Count, value=many)",
                                     "setGlobalVariable(category=Autorun, label=Shown, value=maybe)",
                                     "setGlobalVariable(category=Autorun, label=Missing, value=1)",
                                     "setGlobalVariable(category=Autorun, label=Count)",
                                     "exitGame()",
                                 });
    ASSERT_TRUE(game->enterAutorunMode());
    // One call runs all nine lines, since neither a stored value nor a failed setGlobalVariable
    // ends the call. The first line fails because its tags are in the wrong order, although all
    // three are present.
    EXPECT_EQ(game->processAutorunFile(), 8);
    // The later value "many" was rejected without touching the 42 stored before it, and "maybe"
    // likewise leaves Shown true. Speed was found although its category and label were written in
    // lower case.
    EXPECT_EQ(count, 42);
    EXPECT_EQ(speed, 2.5f);
    EXPECT_TRUE(shown);
    EXPECT_EQ(logCount("Parse error. Possibly a spelling mistake.\n"), 1);
    // Logged twice, for the line with the tags out of order and for the one with only two
    // parameters.
    EXPECT_EQ(logCount("Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n"), 2);
    EXPECT_EQ(logCount("Failed to parse value parameter value='many'. Required to be a int.\n"), 1);
    EXPECT_EQ(logCount("Failed to parse value parameter value='maybe'. Required to be either 'yes' or 'no'.\n"), 1);
    EXPECT_EQ(logCount("Failed to find global variable by name 'Missing'.\n"), 1);
    EXPECT_EQ(logCount("Expecting 3 parameters for command 'setGlobalVariable'.\n"), 1);
    for (const char* name : {"Count", "Speed", "Shown"})
        gGVars->remove("Autorun", name);
}

TEST_F(AutorunTest, SkipFirstMipSetsTheRendererSwitch)
{
    // The switch is a global that outlives the test, so its old value is put back at the end.
    const bool saved = gForceSkipFirstMIP;
    writeLines(kAutorunFilename, {"skipFirstMIP(value=1)", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), 8);
    EXPECT_TRUE(gForceSkipFirstMIP);
    gForceSkipFirstMIP = saved;
}

TEST_F(AutorunTest, TheRecoveryFileSkipsTheLinesACrashedRunConsumed)
{
    const std::vector<std::string> lines = {"loadLevel(levelname=a)", "loadLevel(levelname=b)",
                                            "loadLevel(levelname=c)", "loadLevel(levelname=d)"};
    writeLines(kAutorunFilename, lines);
    // The number says how many lines to skip. With 3, the run starts at the fourth line and loads
    // d, and entering writes 4 at once, so a crash from here on would skip that line as well.
    writeText(kAutorunRecoveryLogFilename, "Please do not delete this file\n3");
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->recovering(), 1);
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "Please do not delete this file\n4");
    EXPECT_EQ(game->processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "d");
    game->exitAutorunMode();
    EXPECT_EQ(game->recovering(), 0);

    // Now all four lines count as consumed. Nothing is left to run, so entering fails, but it also
    // clears the recovery file.
    writeText(kAutorunRecoveryLogFilename, "Please do not delete this file\n4");
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_EQ(logCount("Failed to execute autorun file.\n"), 1);
    EXPECT_EQ(readText(kAutorunRecoveryLogFilename), "");  // the next start begins at the top

    // 9 lies beyond the end of the four-line file, which is reported differently from 4, where the
    // skipping ends exactly at the last line.
    writeText(kAutorunRecoveryLogFilename, "Please do not delete this file\n9");
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_EQ(logCount("Failed to recover. Skipping autorun.\n"), 1);

    // Text that is not a number skips nothing: the mode is entered and the run begins at index 0.
    writeText(kAutorunRecoveryLogFilename, "Please do not delete this file\nrubbish");
    EXPECT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->getAutorunIndex(), 0);
}

TEST_F(AutorunTest, TheWholeFileIsCheckedOnEntry)
{
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "foo x", "exitGame()"});
    // The first line is valid, yet the mode is refused because of the second. A bad line is thus
    // found before any command has run, not halfway through an unattended run.
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_FALSE(game->isInAutorunMode());
    EXPECT_EQ(logCount("autorun.txt(2) : Syntax error.\n"), 1);

    writeLines(kAutorunFilename, {"exitGame()", std::string(1500, 'x')});
    EXPECT_FALSE(game->enterAutorunMode());
    EXPECT_EQ(logCount("autorun.txt(2) : Failed to read from file.\n"), 1);

    writeText(kAutorunFilename, "");
    EXPECT_FALSE(game->enterAutorunMode());
    // The log keeps growing from one attempt to the next, so a count of 1 shows that the syntax
    // and read errors above did not write this message; it comes from the empty file.
    EXPECT_EQ(logCount("Failed to execute autorun file.\n"), 1);
}

TEST_F(AutorunTest, AnAutomationFileThatDisappearsStopsTheRun)
{
    writeLines(kAutorunFilename, {"loadLevel(levelname=a)", "loadLevel(levelname=b)"});
    ASSERT_TRUE(game->enterAutorunMode());
    EXPECT_EQ(game->processAutorunFile(), 2);
    // An empty list leaves an empty file in place of the old one. The run fails on the next call
    // because it goes back to the file for each further command and keeps no copy of the lines.
    writeLines(kAutorunFilename, {});
    EXPECT_EQ(game->processAutorunFile(), -1);
    EXPECT_EQ(logCount("autorun.txt(1) : Failed to read from file"), 1);
    EXPECT_FALSE(game->isInAutorunMode());
}

TEST_F(AutorunTest, MemoryReportsGoToTheirFileButNeverOutsideTheFolder)
{
    // The level name becomes part of the default report name, "mem_stage.txt", which the command
    // without a parameter uses.
    game->setLevelName("stage");
    writeLines(kAutorunFilename, {"dumpMemoryReport(filename=report.txt)", "dumpMemoryReport(filename=../out.txt)",
                                  "dumpMemoryReport", "exitGame()"});
    ASSERT_TRUE(game->enterAutorunMode());
    // Two of the three reports cannot be created, yet the run still reaches exitGame: a failed
    // report is logged and passed over.
    EXPECT_EQ(game->processAutorunFile(), 8);
    const std::string report = readText("report.txt");
    const size_t summary = report.find("Largest available block: ");
    const size_t detailed = report.find("\n-- Memory 1 Stats");
    ASSERT_NE(summary, std::string::npos);
    ASSERT_NE(detailed, std::string::npos);
    EXPECT_LT(summary, detailed);
    // Looks at the place the name would lead to if it were simply joined to the folder, since the
    // logged refusal alone would not prove that nothing was written there.
    EXPECT_FALSE(std::ifstream(folder + "/../out.txt").good());
    EXPECT_EQ(logCount("Failed to create file '../out.txt' for command 'dumpMemoryReport'.\n"), 1);
    // The default name lies in a folder that does not exist here.
    EXPECT_EQ(logCount("Failed to create file 'automation\\mem_stage.txt' for command 'dumpMemoryReport'.\n"), 1);
}

}  // namespace
