// The reset and power sequences: what is stopped, when the screen goes
// black, how long they wait for the game object's consent and the disc
// check, and how the program ends. Each sequence ends the process, so it
// runs in a death test whose hooks write what they see to stderr.
#include "engine/platform/controller.h"
#include "engine/platform/forcefeedback.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"

#include "sdk/dvd/control.h"
#include "sdk/os/control.h"
#include "sdk/vi/control.h"
#include "sdk/wpad/control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// How many asks the test's game object refuses before it consents (a save
// that is still being written), and what the disc check does meanwhile.
int gRefusals;
int gAsks;
OSTime gFirstAsk;
bool gDiscCheckLate;  // the check answers only at the third ask
int gSoundStops;

bool motorOn()
{
    return gForceFeedback.get(0)->motorOn || WPADControlIsMotorOn(0);
}

void reportSoundStop()
{
    ++gSoundStops;
    std::fprintf(stderr, "stopSound motor=%d black=%d\n", motorOn() ? 1 : 0, VIControlGetPendingBlack() ? 1 : 0);
}

bool testCanReset()
{
    ++gAsks;
    if (gAsks == 1)
        gFirstAsk = OSGetTime();
    if (gDiscCheckLate) {
        if (gAsks == 1)
            dvdCheckDiskFlag = false;  // the check has not answered yet
        if (gAsks == 3)
            DVDCheckDiskAsyncCallback(1, nullptr);
    }
    const long long waitedMs = (long long)OSTicksToMilliseconds(OSGetTime() - gFirstAsk);
    std::fprintf(stderr, "ask %d motor=%d black=%d sound=%d waited=%lldms\n", gAsks, motorOn() ? 1 : 0,
                 VIControlIsBlack() ? 1 : 0, gSoundStops, waitedMs);
    return gAsks > gRefusals;
}

// A connected remote rumbling in slot 0, the screen
// lit, nothing pressed and the test hooks installed.
void prepare(int refusals)
{
    VIControlReset();
    WPADControlReset();
    WPADControlConnect(0, WPAD_DEV_CORE);
    gController[0].type = kControllerType_Remote;
    gForceFeedback = CForceFeedbackManager();
    gForceFeedback.attach(0);
    gForceFeedback.toggle(0, 1.0f, 1.0f, 5.0f);
    OSControlSetResetButton(FALSE);
    shouldPowerOff = false;
    gRefusals = refusals;
    gAsks = 0;
    gSoundStops = 0;
    gDiscCheckLate = false;
    gResetHooks.stopSound = reportSoundStop;
    gResetHooks.canReset = testCanReset;
}

// A hook that must not be reached.
bool failIfAsked()
{
    std::fprintf(stderr, "asked\n");
    _exit(3);
}

}  // namespace

TEST(ResetSequenceDeathTest, ResetStopsSoundAndRumbleBlanksAndWaitsForTheSaveBeforeRestarting)
{
    auto reset = [] {
        prepare(2);
        OSControlSetResetButton(TRUE);
        checkTheDamnResetButton2();
    };
    // Sound stops first (the rumble still runs), then the rumble; the screen
    // is black from the first ask; the asks come 100 ms apart on the fake
    // clock, and the console restarts at the first consent.
    EXPECT_EXIT(reset(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART),
                "^stopSound motor=1 black=0\n"
                "ask 1 motor=0 black=1 sound=1 waited=0ms\n"
                "ask 2 motor=0 black=1 sound=1 waited=100ms\n"
                "ask 3 motor=0 black=1 sound=1 waited=200ms\n$");
}

TEST(ResetSequenceDeathTest, ResetWaitsForTheDiscCheckToAnswerWithOrWithoutADisc)
{
    for (bool discPresent : {true, false}) {
        auto reset = [discPresent] {
            prepare(0);
            DVDControlSetDiscPresent(discPresent ? TRUE : FALSE);
            gDiscCheckLate = true;
            OSControlSetResetButton(TRUE);
            checkTheDamnResetButton2();
        };
        EXPECT_EXIT(reset(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART),
                    "ask 2 [^\n]*waited=100ms\nask 3 [^\n]*waited=200ms\n$")
            << (discPresent ? "disc in" : "disc out");
    }
}

TEST(ResetSequenceDeathTest, PowerWaitsForTheSaveWithTheScreenLitThenStopsSoundAndSwitchesOff)
{
    auto power = [] {
        prepare(2);
        OSSetPowerCallback(powerButtonPressedCallback);
        OSControlPressPower();
        checkTheDamnResetButton2();
    };
    // The rumble is left alone; sound stops after the consent.
    EXPECT_EXIT(power(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN),
                "^ask 1 motor=1 black=0 sound=0 waited=0ms\n"
                "ask 2 motor=1 black=0 sound=0 waited=100ms\n"
                "ask 3 motor=1 black=0 sound=0 waited=200ms\n"
                "stopSound motor=1 black=0\n$");
}

TEST(ResetSequenceDeathTest, WithResetHeldAndPowerPendingTheResetSequenceRuns)
{
    auto both = [] {
        prepare(0);
        shouldPowerOff = true;
        OSControlSetResetButton(TRUE);
        checkTheDamnResetButton2();
    };
    EXPECT_EXIT(both(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART),
                "^stopSound motor=1 black=0\nask 1 motor=0 black=1 sound=1 waited=0ms\n$");
}

TEST(ResetSequenceDeathTest, ResetHeldBeforeTheMainProgramStartsRestartsWithoutAGameObject)
{
    // The buffer swap polls from the first frame of the screen set-up, before
    // the game object has installed anything: no sound to stop, and nobody
    // to refuse.
    auto early = [] {
        prepare(0);
        gResetHooks = SResetHooks();
        mainProgramStarted = false;
        OSControlSetResetButton(TRUE);
        checkTheDamnResetButton2();
    };
    EXPECT_EXIT(early(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART), "");
}

TEST(ResetSequenceDeathTest, TheMenuRestartWaitsForConsentButLeavesSoundAndRumbleToTheMenu)
{
    auto menuReset = [] {
        prepare(1);
        gameCubeReset();
    };
    EXPECT_EXIT(menuReset(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART),
                "^ask 1 motor=1 black=1 sound=0 waited=0ms\nask 2 motor=1 black=1 sound=0 waited=100ms\n$");
}

TEST(ResetSequenceDeathTest, TheMenuPowerOffStopsSoundWithoutAskingTheGame)
{
    auto menuPower = [] {
        prepare(0);
        gResetHooks.canReset = failIfAsked;
        wiiPowerOff();
    };
    EXPECT_EXIT(menuPower(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN), "^stopSound motor=1 black=0\n$");
}

TEST(ResetSequence, APollWithNothingPendingTouchesNothing)
{
    prepare(0);
    gResetHooks.canReset = failIfAsked;
    checkTheDamnResetButton2();
    EXPECT_EQ(0, gSoundStops);
    EXPECT_TRUE(motorOn());
    EXPECT_FALSE(VIControlGetPendingBlack());
    // A press released before the poll is not remembered.
    OSControlSetResetButton(TRUE);
    OSControlSetResetButton(FALSE);
    checkTheDamnResetButton2();
    EXPECT_EQ(0, gSoundStops);
    gResetHooks = SResetHooks();
    gForceFeedback = CForceFeedbackManager();
    gController[0].type = kControllerType_None;
    WPADControlReset();
}
