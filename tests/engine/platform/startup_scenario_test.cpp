// The program started twice in one process: each run brings the controls
// up, plays frames with a remote and a loading thread, and shuts down; the
// second run starts from what the first gave back.
#include "engine/core/heap.h"
#include "engine/platform/controller.h"
#include "engine/platform/forcefeedback.h"
#include "engine/platform/frametime.h"
#include "engine/platform/rezuv.h"
#include "sdk/os/control.h"
#include "sdk/wpad/control.h"

#include <gtest/gtest.h>

#include <atomic>

namespace startup_scenario {

struct SRunRecord {
    int presses = 0;
    int framesWithMotor = 0;
    bool loaderRan = false;
    bool staticDataValid = false;
    int mem2UsedAtEnd = 0;
    int mem2BlocksAtEnd = 0;
};

SRunRecord gRun;
std::atomic<bool> gLoaderDone{false};

// A loading thread: takes and returns memory as a loader would.
int loaderMain(void*)
{
    for (int i = 0; i < 50; ++i) {
        char* block = new char[1000 + i * 16];
        block[0] = 1;
        delete[] block;
    }
    gLoaderDone = true;
    return 0;
}

int takenSlots()
{
    int n = 0;
    for (const SThreadData& s : threadList)
        n += s.stack != nullptr;
    return n;
}

// The game: controls up, a loader, thirty frames of a remote pressing A on
// every fourth frame with rumble for the first half second, shut-down.
int gameMain(int, char**)
{
    gRun = SRunRecord();
    gRun.staticDataValid = gIsStaticDataValid;
    initControls();
    WPADControlConnect(0, WPAD_DEV_CORE);
    pollControls();
    gLoaderDone = false;
    createThread(loaderMain, nullptr);
    gForceFeedback.toggle(0, 1.0f, 0.0f, 0.5f);
    for (int frame = 0; frame < 30; ++frame) {
        KPADStatus s = {};
        s.hold = frame % 4 == 1 ? WPAD_BUTTON_A : 0;
        s.acc = {0.0f, 0.0f, 1.0f};
        s.dev_type = WPAD_DEV_CORE;
        WPADControlQueueSample(0, &s);
        idleCheck();
        if (gController[0].pressed[eButton_A] == 1)
            ++gRun.presses;
        gController[0].pressed[eButton_A] = 0;
        gRun.framesWithMotor += WPADControlIsMotorOn(0) ? 1 : 0;
    }
    for (int i = 0; i < 100000 && takenSlots() > 0; ++i) {
        OSYieldThread();
        idleCheck();
    }
    gRun.loaderRan = gLoaderDone && takenSlots() == 0;
    killControls();
    WPADControlDisconnect(0);
    gRun.mem2UsedAtEnd = gOurMem2Heap.usedBytes;
    gRun.mem2BlocksAtEnd = gOurMem2Heap.usedBlocks;
    return 0;
}

// Both runs see the same game: the remote and its presses, the rumble for
// its half second, the loader started and reclaimed; and the second starts
// with as much memory as the first, since the first gave everything back.
TEST(StartUpScenario, ASecondRunAfterShutDownIsLikeTheFirst)
{
    const BOOL fakeClock = OSControlIsFakeClock();
    OSControlUseFakeClock(TRUE);
    WPADControlReset();
    deltaT = kInitialDeltaT;
    SPlatformStartup startup = {};
    startup.mainProgram = gameMain;

    testing::internal::CaptureStdout();  // allocates its own records first
    const int blocksBefore = gOurMem2Heap.usedBlocks;
    EXPECT_EQ(platformMain(startup), 0);
    const SRunRecord first = gRun;
    const int largestFirst = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    EXPECT_EQ(platformMain(startup), 0);
    const SRunRecord second = gRun;
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(first.staticDataValid);
    EXPECT_FALSE(gIsStaticDataValid);
    EXPECT_EQ(first.presses, 8);  // frames 1, 5, ... 29
    EXPECT_EQ(first.framesWithMotor, 15);  // half a second at 30 frames a second
    EXPECT_TRUE(first.loaderRan);
    EXPECT_EQ(first.mem2BlocksAtEnd, blocksBefore);

    EXPECT_TRUE(second.staticDataValid);
    EXPECT_EQ(second.presses, first.presses);
    EXPECT_EQ(second.framesWithMotor, first.framesWithMotor);
    EXPECT_TRUE(second.loaderRan);
    // Every block is back; the aligned block of the remotes' heap leaves its
    // alignment gap with the block before it once, not once a run.
    EXPECT_EQ(second.mem2BlocksAtEnd, blocksBefore);
    EXPECT_EQ(second.mem2UsedAtEnd, first.mem2UsedAtEnd);
    EXPECT_EQ(gLargestAvailableMemoryBlockAtProgramStartupMem2, largestFirst);
    // The process is the tests' own: start-up state goes back for the others.
    WPADControlReset();
    mainProgramStarted = false;
    OSControlUseFakeClock(fakeClock);
}

}  // namespace startup_scenario
