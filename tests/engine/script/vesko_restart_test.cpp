// The script machine stops and starts again in one process: a stop releases
// the programs and threads of the run before (their destructors run), a
// second stop or a stop of a machine never started does nothing, and the
// machine after a restart loads and runs the same program as the first.
#include "engine/script/event_command.h"
#include "tests/engine/script/script_test_util.h"

#include <cstring>

namespace {

class ScriptRestart : public ScriptTest {
protected:
    // "void holder(int)" records its argument, makes a local with a
    // recording destructor (value 7) and idles; afterwards it records the
    // argument plus 100.
    VeskoProgram* loadHolder()
    {
        TestProgram p;
        p.text.addExport('C', 0, "void holder(int)");
        p.code.emit(eOp_MOV, vStack(64), vStack(-4));
        p.callNative(kRecordKey, 64);
        const int ctr = p.code.emit(eOp_CTR, vStack(16), vZero(), vImm32(0));
        p.callNative(kIdleKey, 64);
        p.code.emit(eOp_ADDI, vStack(64), vStack(-4), vImm(100));
        p.callNative(kRecordKey, 64);
        p.code.emit(eOp_RET);
        p.addRecordingDestructor(ctr, 7);
        return load("holder", p.build("holder"));
    }
    // Starts holder(argument) on a thread of `program` and runs it to its idle.
    int startHolder(int argument, VeskoProgram* program)
    {
        FastString error;
        const int slot = VeskoVirtualMachine::createThread("void holder(int)", 4, program, error);
        EXPECT_GE(slot, 0) << (const char*)error;
        if (slot < 0) return slot;
        std::memcpy(VeskoVirtualMachine::getThread(slot)->stack, &argument, 4);
        EXPECT_EQ(eProcessTick_Idle, VeskoVirtualMachine::processThreadSynchronously(slot, error))
            << (const char*)error;
        return slot;
    }
    // Runs a whole session: the program, one thread it owns and one thread
    // without a program, both waiting in their idle.
    void play()
    {
        gRecorded.clear();
        VeskoProgram* program = loadHolder();
        ASSERT_NE(nullptr, program);
        startHolder(1, program);
        startHolder(2, nullptr);
        EXPECT_EQ((std::vector<int>{1, 2}), gRecorded);
        VeskoVirtualMachine::beginTick(1.0f / 30.0f);
        FastString error;
        EXPECT_GE(VeskoVirtualMachine::processTick(error), 0) << (const char*)error;
        // Each ran on from its idle and released its local.
        EXPECT_EQ((std::vector<int>{1, 2, 101, 7, 102, 7}), gRecorded);
        gRecorded.clear();
        startHolder(3, program);
        startHolder(4, nullptr);
        gRecorded.clear();
    }
};

TEST_F(ScriptRestart, StopReleasesTheRunAndASecondStartRunsTheSameProgram)
{
    play();
    VeskoVirtualMachine::kill();
    // The program's waiting thread released its local; the destructor of
    // the thread without a program went with the program's code (it meets
    // a return, as after any unload).
    EXPECT_EQ((std::vector<int>{7}), gRecorded);
    EXPECT_FALSE(VeskoVirtualMachine::isInitialized());
    EXPECT_EQ(0, VeskoVirtualMachine::getProgramCount());
    EXPECT_EQ(0, VeskoVirtualMachine::getExportCount());
    EXPECT_EQ(nullptr, VeskoVirtualMachine::getThread(0));

    VeskoVirtualMachine::init();
    exportTestNatives();
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("void holder(int)"));
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        EXPECT_FALSE(VeskoVirtualMachine::getThread(i)->inUse()) << i;
    play();
}

TEST_F(ScriptRestart, StoppingTwiceOrWithoutAStartDoesNothing)
{
    VeskoVirtualMachine::kill();
    VeskoVirtualMachine::kill();
    EXPECT_FALSE(VeskoVirtualMachine::isInitialized());
    VeskoVirtualMachine::init();
    exportTestNatives();
    play();
    VeskoVirtualMachine::kill();
    gRecorded.clear();
    VeskoVirtualMachine::kill();
    EXPECT_TRUE(gRecorded.empty());
    VeskoVirtualMachine::init();
    exportTestNatives();
    play();
}

TEST_F(ScriptRestart, AStartOverARunningMachineReleasesItFirst)
{
    play();
    VeskoVirtualMachine::init();
    EXPECT_EQ((std::vector<int>{7}), gRecorded);
    exportTestNatives();
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
    play();
}

TEST_F(ScriptRestart, AProgramUnloadedAndLoadedAgainRuns)
{
    play();
    ASSERT_TRUE(VeskoVirtualMachine::unloadProgramByName("holder"));
    EXPECT_EQ((std::vector<int>{7}), gRecorded);  // its own thread only
    VeskoVirtualMachine::killAllThreads();
    play();
}

}  // namespace
