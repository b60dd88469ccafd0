/*
 * Checks the start-up sequence, the end of a frame, and the reset and power buttons. Two fakes are
 * passed to platformMain in place of screen set-up and the game. They log their calls in gSteps
 * and check the start-up flags from inside the sequence, where these still have their intermediate
 * values. The button tests that end the process run as death tests, so the exit code shows which
 * button was obeyed.
 */
#include "engine/math/random.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/wiirend.h"

#include "sdk/os/control.h"
#include "sdk/vi/control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gSteps;
unsigned gSeedSeen;

void fakeSetupScreen()
{
    gSteps += "screen;";
    EXPECT_TRUE(gIsStaticDataValid);
    EXPECT_FALSE(mainProgramStarted);
}

int fakeMainProgram(int count, char** args)
{
    gSteps += "main;";
    EXPECT_EQ(count, 0);
    // The game gets the global argv itself, and the loop below requires its first 256 entries to
    // be null.
    EXPECT_EQ(args, argv);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(args[i], nullptr);
    EXPECT_TRUE(gIsStaticDataValid);
    EXPECT_TRUE(mainProgramStarted);
    EXPECT_EQ(mainThreadHandle, OSGetCurrentThread());
    gSeedSeen = gRandomNumber;
    // The power button's callback is installed: it only sets the flag.
    OSControlPressPower();
    EXPECT_TRUE(shouldPowerOff);
    // The flag outlives this test, and checkTheDamnResetButton2 would act on it in a later test of
    // the same process.
    shouldPowerOff = false;
    return 7;
}

TEST(StartUp, RunsTheSequenceAndHandsOverToTheGame)
{
    // A multiple of 51, because the engine clock divides ticks by 51: the start time and the
    // random seed must both come out as exactly 123456.
    OSControlSetFakeTime(OSTime(51) * 123456);
    gSteps.clear();
    SPlatformStartup startup;
    startup.setupScreen = fakeSetupScreen;
    startup.mainProgram = fakeMainProgram;
    testing::internal::CaptureStdout();
    // The result is 0 although the fake game returned 7, so the game's own return value is not
    // passed on.
    EXPECT_EQ(platformMain(startup), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Starting up the application...\n");
    EXPECT_EQ(gSteps, "screen;main;");
    EXPECT_EQ(gcStartTime, 123456u);
    EXPECT_EQ(gSeedSeen, 123456u);
    EXPECT_FALSE(gIsStaticDataValid);
    EXPECT_TRUE(mainProgramStarted);
    EXPECT_GT(gLargestAvailableMemoryBlockAtProgramStartupMem2, 0x8000);
    EXPECT_GT(gLargestAvailableMemoryBlockAtProgramStartup, 0x8000);
    OSControlSetFakeTime(0);
}

int endAtOnce(void*)
{
    return 0;
}

TEST(FrameEnd, ToggleCountsFramesReclaimsThreadsAndWaitsForARetrace)
{
    setupScreen();
    FastString error;
    ASSERT_TRUE(CMini3D::setAcceleration(error));
    const int frames = gFrameNumber;
    const u32 retraces = VIGetRetraceCount();
    // This thread is run to its end without calling idleCheck, so it is toggle that has to give
    // its slot back. The loop over threadList checks that.
    OSThread* t = createThread(endAtOnce, nullptr);
    while (!OSIsThreadTerminated(t))
        OSYieldThread();
    CMini3D::toggle();
    EXPECT_EQ(gFrameNumber, frames + 1);
    // Locked to 30 Hz: two retraces per frame.
    const u32 afterFrame = VIGetRetraceCount();
    EXPECT_GE(afterFrame, retraces + 1);
    for (const SThreadData& s : threadList)
        EXPECT_EQ(s.stack, nullptr);
    // Without the back end the frame still counts but nothing is presented.
    CMini3D::restoreVideoMode();
    CMini3D::toggle();
    EXPECT_EQ(gFrameNumber, frames + 2);
    EXPECT_EQ(VIGetRetraceCount(), afterFrame + 1);
}

TEST(ResetButtonDeathTest, AHeldResetBlanksTheScreenAndRestartsAtTheNextFrame)
{
    // Runs in the death test's child process, so neither the held button nor the exit reaches the
    // other tests.
    auto press = [] {
        setupScreen();
        FastString error;
        CMini3D::setAcceleration(error);
        CMini3D::toggle();  // nothing held: the frame ends normally
        OSControlSetResetButton(TRUE);
        CMini3D::toggle();
    };
    EXPECT_EXIT(press(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART), "");
}

TEST(ResetButtonDeathTest, ThePowerButtonSwitchesOffAndResetWinsOverIt)
{
    auto power = [] {
        // Pressing power acts through the installed callback, so this has to come before the
        // press.
        OSSetPowerCallback(powerButtonPressedCallback);
        OSControlPressPower();
        checkTheDamnResetButton2();
    };
    EXPECT_EXIT(power(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN), "");
    // Both requests are pending in the same check, and the exit code tells which one was obeyed.
    auto both = [] {
        shouldPowerOff = true;
        OSControlSetResetButton(TRUE);
        checkTheDamnResetButton2();
    };
    EXPECT_EXIT(both(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART), "");
}

TEST(ResetButton, NothingHappensWhileNothingIsPressed)
{
    VIControlReset();
    checkTheDamnResetButton2();
    checkTheDamnResetButton();
    EXPECT_FALSE(VIControlIsBlack());
    // The disc check's callback only records that the check finished.
    dvdCheckDiskFlag = false;
    DVDCheckDiskAsyncCallback(1, nullptr);
    EXPECT_TRUE(dvdCheckDiskFlag);
}

}  // namespace
