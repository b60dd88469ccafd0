// Flows of the console screens and the remotes over many frames: a HOME
// press during a disc-error screen and the game afterwards, the HOME menu
// closed by HOME and opened again, a disc error while the menu loads, reset
// and power pressed while the menu runs, remotes leaving and coming back
// while they rumble, and the controls started a second time.
#include "engine/file/dosio.h"
#include "engine/platform/controller.h"
#include "engine/platform/discerror.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/forcefeedback.h"
#include "engine/platform/frametime.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"
#include "sdk/dvd/control.h"
#include "sdk/hbm/control.h"
#include "sdk/os/control.h"
#include "sdk/vi/control.h"
#include "sdk/wpad/control.h"
#include "tests/engine/platform/consolescreen_fixture.h"
#include "tests/engine/platform/controller_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

KPADStatus flowSample(u32 hold, u32 trig = 0)
{
    KPADStatus s = {};
    s.hold = hold;
    s.trig = trig;
    s.dev_type = WPAD_DEV_CORE;
    return s;
}

class ConsoleFlowTest : public ConsoleScreenTest {
protected:
    void SetUp() override
    {
        ConsoleScreenTest::SetUp();
        addFile("HomeButton2/homeBtn_ENG.arc", std::string(70, 'E'));
        addFile("HomeButton2/SpeakerSe.arc", std::string(40, 'S'));
        addFile("HomeButton2/home.csv", std::string(12, 'C'));
        addFile("HomeButton2/config.txt", std::string(9, 'c'));
        addFile("HomeButton2/homeBtnIcon.tpl", std::string(48, 'I'));
        addFile("HomeButton2/HomeButtonSe.arc", std::string(130, 's'));
        mountDisc();
        WPADControlConnect(0, WPAD_DEV_CORE);
        pollControls();
    }
    // One game frame: the controller poll of the idle check, then the HOME
    // handler, as the game loop runs them.
    static bool gameFrame(u32 hold)
    {
        KPADStatus s = flowSample(hold);
        WPADControlQueueSample(0, &s);
        pollControls();
        return wiiHandleHomeButton(false, nullptr, nullptr);
    }
    // A retry screen during which HOME is pressed at frame 2 and released at
    // frame 5; the drive recovers at frame `recoverAt`.
    static void discErrorWithHomePress(int recoverAt)
    {
        DVDControlSetDriveStatus(DVD_STATE_RETRY);
        onFrame() = [recoverAt](int frame) {
            if (frame == 2) {
                KPADStatus s = flowSample(WPAD_BUTTON_HOME);
                WPADControlQueueSample(0, &s);
            }
            if (frame == 5) {
                KPADStatus s = flowSample(0);
                WPADControlQueueSample(0, &s);
            }
            if (frame == recoverAt)
                DVDControlSetDriveStatus(DVD_STATE_END);
        };
        checkDVDStatusCode(DVD_STATE_RETRY);
        onFrame() = nullptr;
    }
};

// A HOME press during a disc-error screen shows the icon; once the icon has
// run out the game is back where it was: a menu it allowed opens on the
// next press, a menu it prohibited (before or during the icon) still shows
// the icon.
TEST_F(ConsoleFlowTest, AfterTheDiscScreenIconTheMenuIsAsTheGameLeftIt)
{
    struct Case {
        const char* name;
        bool prohibitBefore;
        bool prohibitDuringIcon;
        bool opens;
    } cases[] = {
        {"allowed", false, false, true},
        {"prohibited before the error", true, false, false},
        {"prohibited while the icon ran", false, true, false},
    };
    for (const Case& c : cases) {
        HBMControlReset();
        homeDisableAlpha = kHomeMenuAllowed;
        if (c.prohibitBefore)
            wiiProhibitHomeMenu();
        // The error lasts 12 frames: the icon is still running when the game
        // takes over again.
        discErrorWithHomePress(12);
        ASSERT_GE(homeDisableAlpha, 0) << c.name;
        ASSERT_LT(homeDisableAlpha, kHomeIconFrames) << c.name;
        if (c.prohibitDuringIcon)
            wiiProhibitHomeMenu();
        for (int frame = 0; frame < kHomeIconFrames; ++frame)
            EXPECT_FALSE(gameFrame(0)) << c.name;
        EXPECT_EQ(c.opens ? kHomeMenuAllowed : kHomeMenuProhibited, homeDisableAlpha) << c.name;

        HBMControlSetScript(HBM_SELECT_HOMEBTN, 2, FALSE);
        EXPECT_EQ(c.opens, gameFrame(WPAD_BUTTON_HOME)) << c.name;
        EXPECT_EQ(c.opens ? 1u : 0u, HBMControlGetState()->createCount) << c.name;
        if (!c.opens) {
            EXPECT_EQ(0, homeDisableAlpha) << c.name;
        }
        gameFrame(0);
        wiiEnableHomeMenu();
    }
}

// The icon that the disc screen starts and that runs out inside the screen
// also gives the allowed menu back.
TEST_F(ConsoleFlowTest, AnIconThatRunsOutInsideTheDiscScreenGivesTheMenuBack)
{
    discErrorWithHomePress(70);
    EXPECT_EQ(kHomeIconFrames, homeDisableAlpha);
    EXPECT_FALSE(gameFrame(0));
    EXPECT_EQ(kHomeMenuAllowed, homeDisableAlpha);
    HBMControlSetScript(HBM_SELECT_HOMEBTN, 1, FALSE);
    EXPECT_TRUE(gameFrame(WPAD_BUTTON_HOME));
    wiiEnableHomeMenu();
}

// HOME opens the menu, HOME inside the menu closes it; HOME still held when
// the game resumes opens nothing, a fresh press opens a second menu that
// runs like the first.
TEST_F(ConsoleFlowTest, HomeClosesTheMenuAndOnlyAFreshPressOpensItAgain)
{
    wiiUsePointer = true;
    KPADEnableDPD(0);
    for (int round = 0; round < 2; ++round) {
        events().clear();
        EXPECT_FALSE(gameFrame(0));
        // The press that opens; inside the menu the remote reports HOME again
        // (held, newly pressed), which closes it at the first calculation.
        KPADStatus inMenu = flowSample(WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
        KPADStatus open = flowSample(WPAD_BUTTON_HOME);
        WPADControlQueueSample(0, &open);
        pollControls();
        WPADControlQueueSample(0, &inMenu);
        EXPECT_TRUE(wiiHandleHomeButton(false, nullptr, nullptr)) << round;
        const HBMControlState* hbm = HBMControlGetState();
        EXPECT_EQ((u32)round + 1, hbm->createCount);
        EXPECT_EQ((u32)round + 1, hbm->deleteCount);
        EXPECT_EQ(1u, hbm->calcCount);
        EXPECT_EQ(1, countEvents("soundPause(1)"));
        EXPECT_EQ(1, countEvents("soundPause(0)"));
        EXPECT_EQ(1, countEvents("postHBMFunction"));
        EXPECT_FALSE(soundPaused);
        // The game used the pointer: it stays on.
        EXPECT_TRUE(wiiUsePointer);
        EXPECT_TRUE(WPADControlIsDPDEnabled(0));
        EXPECT_EQ(nullptr, gHomeButtonMem);

        // Still held for a few frames, then released: nothing opens.
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_FALSE(gameFrame(WPAD_BUTTON_HOME)) << round;
        EXPECT_FALSE(gameFrame(0));
        EXPECT_EQ((u32)round + 1, HBMControlGetState()->createCount);
    }
}

// A disc pulled out while the menu reads its files: the disc screen runs
// inside the menu's start, the menu then opens with its files, and sound
// paused by the menu is resumed once, when the menu closes.
TEST_F(ConsoleFlowTest, ADiscErrorWhileTheMenuLoadsLeavesSoundToTheMenu)
{
    DVDControlSetDiscPresent(FALSE);
    int frames = 0;
    onFrame() = [&frames](int frame) {
        ++frames;
        if (frame == 6)
            DVDControlSetDiscPresent(TRUE);
    };
    HBMControlSetScript(HBM_SELECT_HOMEBTN, 3, FALSE);
    EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
    EXPECT_EQ(7, frames);
    const HBMControlState* hbm = HBMControlGetState();
    EXPECT_NE(nullptr, hbm->info.layoutBuf);
    EXPECT_NE(nullptr, hbm->info.configBuf);
    EXPECT_EQ(9u, hbm->info.configBufSize);
    EXPECT_TRUE(hbm->soundDataGiven);
    EXPECT_EQ(3u, hbm->calcCount);
    EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
    EXPECT_EQ(1, countEvents("soundPause(0)"));
    EXPECT_FALSE(soundPaused);
    // Sound comes back only after the menu has gone.
    std::vector<std::string>& e = events();
    size_t resume = 0, post = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] == "soundPause(0)")
            resume = i;
        if (e[i] == "postHBMFunction")
            post = i;
    }
    EXPECT_LT(resume, post);
    EXPECT_EQ(nullptr, gHomeButtonMem);
    EXPECT_EQ(nullptr, hbmDataInfo.layoutBuf);
}

// Power pressed while the menu runs: ignored by the menu before the game
// has started (the next reset poll acts on it), obeyed at once after.
TEST_F(ConsoleFlowTest, PowerDuringTheMenuBeforeTheGameStartsWaitsForThePoll)
{
    const bool started = mainProgramStarted;
    mainProgramStarted = false;
    shouldPowerOff = true;
    HBMControlSetScript(HBM_SELECT_HOMEBTN, 4, FALSE);
    EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
    EXPECT_EQ(4u, HBMControlGetState()->calcCount);
    EXPECT_TRUE(shouldPowerOff);
    EXPECT_EXIT(checkTheDamnResetButton2(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN), "");
    shouldPowerOff = false;
    mainProgramStarted = started;
}

TEST_F(ConsoleFlowTest, PowerOrResetDuringTheMenuEndsTheProgramThere)
{
    auto powerInMenu = [] {
        mainProgramStarted = true;
        HBMControlSetScript(HBM_SELECT_HOMEBTN, 5, FALSE);
        gConsoleScreenHooks.soundProcess = [] {
            if (HBMControlGetState()->calcCount == 2)
                shouldPowerOff = true;
        };
        wiiHandleHomeButton(true, nullptr, nullptr);
        std::fprintf(stderr, "menu returned\n");
    };
    EXPECT_EXIT(powerInMenu(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN), "^$");

    auto resetInMenu = [] {
        HBMControlSetScript(HBM_SELECT_HOMEBTN, 5, FALSE);
        gResetHooks = SResetHooks();
        gConsoleScreenHooks.soundProcess = [] {
            if (HBMControlGetState()->calcCount == 3)
                OSControlSetResetButton(TRUE);
        };
        wiiHandleHomeButton(true, nullptr, nullptr);
        std::fprintf(stderr, "menu returned\n");
    };
    EXPECT_EXIT(resetInMenu(), testing::ExitedWithCode(OS_EXIT_CODE_RESTART), "^$");
}

int gFlowAsks = 0;

// Reset or power pressed on the eighth frame of a no-disc screen, while a
// save keeps the game from consenting for two asks and a remote rumbles.
TEST_F(ConsoleFlowTest, ResetOrPowerDuringADiscScreenWaitForTheSaveThenEndTheProgram)
{
    struct Case {
        bool reset;
        int exitCode;
        const char* output;
    } cases[] = {
        // Sound stops first, then the rumble, then the screen goes black.
        {true, OS_EXIT_CODE_RESTART,
         "^stop motor=1\nask 1 motor=0 black=1\nask 2 motor=0 black=1\nask 3 motor=0 black=1\n$"},
        // Power leaves the rumble alone and blanks only after consent.
        {false, OS_EXIT_CODE_SHUTDOWN,
         "^ask 1 motor=1 black=0\nask 2 motor=1 black=0\nask 3 motor=1 black=0\nstop motor=1\n$"},
    };
    for (const Case& c : cases) {
        auto run = [&c] {
            gFlowAsks = 0;
            gForceFeedback.toggle(0, 1.0f, 0.0f, 30.0f);
            gResetHooks.stopSound = [] {
                std::fprintf(stderr, "stop motor=%d\n", WPADControlIsMotorOn(0) ? 1 : 0);
            };
            gResetHooks.canReset = [] {
                const int motor = WPADControlIsMotorOn(0) ? 1 : 0;
                std::fprintf(stderr, "ask %d motor=%d black=%d\n", ++gFlowAsks, motor, VIControlIsBlack() ? 1 : 0);
                return gFlowAsks > 2;
            };
            const bool reset = c.reset;
            DVDControlSetDiscPresent(FALSE);
            onFrame() = [reset](int frame) {
                if (frame == 7) {
                    if (reset)
                        OSControlSetResetButton(TRUE);
                    else
                        powerButtonPressedCallback();
                }
            };
            checkDVDStatusCode(DVD_STATE_NO_DISK);
            std::fprintf(stderr, "screen returned\n");
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(c.exitCode), c.output) << c.reset;
    }
}

// ---- Remotes over time ---------------------------------------------------------

class RemoteFlowTest : public ControllerFixture {
protected:
    static u32 motorCommands() { return WPADControlGetMotorCommandCount(0); }
    static void polls(int n)
    {
        for (int i = 0; i < n; ++i)
            pollControls();
    }
};

// A rumbling remote with a Nunchuk leaves and comes back with a Classic
// Controller: the motor is stopped as it goes, the game's settings survive,
// and rumble works on the new connection with its own timing.
TEST_F(RemoteFlowTest, ARumblingRemoteLeavesAndComesBackWithAnotherExtension)
{
    connect(0, WPAD_DEV_FREESTYLE);
    gController[0].orientation = 3;
    const int listState = gControllerListState;
    KPADStatus s = status(WPAD_BUTTON_A, {0.2f, 0.9f, 0.1f}, WPAD_DEV_FREESTYLE);
    s.ex_status.fs.stick = {0.5f, 0.25f};
    feed(0, s);
    EXPECT_EQ(0.5f, gController[0].axes[eAxis_StickX]);

    gForceFeedback.toggle(0, 0.8f, 0.0f, 2.0f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    polls(10);
    EXPECT_TRUE(gForceFeedback.get(0)->motorOn);

    const u32 before = motorCommands();
    WPADControlDisconnect(0);
    pollControls();
    EXPECT_EQ(kControllerType_None, gController[0].type);
    EXPECT_EQ(listState + 1, gControllerListState);
    EXPECT_FALSE(gForceFeedback.get(0)->motorOn);
    EXPECT_EQ(before + 1, motorCommands());  // the stop as it goes
    EXPECT_EQ(3, gController[0].orientation);
    EXPECT_EQ(kControllerKind_Default, gController[0].kind);
    EXPECT_EQ(0.0f, gController[0].axes[eAxis_StickX]);
    EXPECT_EQ(0, gController[0].buttons.current[eButton_A]);
    // Requests while it is away reach no motor.
    gForceFeedback.toggle(0, 1.0f, 1.0f, 3.0f);
    polls(40);
    EXPECT_EQ(before + 1, motorCommands());

    connect(0, WPAD_DEV_CLASSIC);
    EXPECT_EQ(kControllerType_Classic, gController[0].type);
    EXPECT_EQ(3, gController[0].orientation);  // only upright switches
    EXPECT_EQ(listState + 2, gControllerListState);
    // The stop as it joins, and the poll's repeat of it (its time was 0).
    EXPECT_EQ(before + 3, motorCommands());
    EXPECT_FALSE(WPADControlIsMotorOn(0));

    // 0.1 s of rumble: the poll's 2184/65535 s frames stop it at the fourth.
    gForceFeedback.toggle(0, 0.5f, 0.0f, 0.1f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    polls(3);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    pollControls();
    EXPECT_FALSE(WPADControlIsMotorOn(0));

    // The Classic Controller comes off: a plain remote, orientation kept.
    WPADControlSetDevice(0, WPAD_DEV_CORE);
    pollControls();
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
    EXPECT_EQ(3, gController[0].orientation);
    EXPECT_EQ(listState + 2, gControllerListState);
}

// Both remotes: the second leaves and returns while the first plays on; the
// first's record and rumble are not touched.
TEST_F(RemoteFlowTest, TheSecondRemoteComingAndGoingLeavesTheFirstAlone)
{
    connect(0);
    connect(1, WPAD_DEV_FREESTYLE);
    gForceFeedback.toggle(0, 1.0f, 0.0f, 1.0f);
    for (int frame = 0; frame < 6; ++frame) {
        KPADStatus s = status(frame % 2 ? WPAD_BUTTON_B : 0, {0.0f, 1.0f, 0.0f});
        ASSERT_TRUE(WPADControlQueueSample(0, &s));
        if (frame == 2)
            WPADControlDisconnect(1);
        if (frame == 4)
            WPADControlConnect(1, WPAD_DEV_CORE);
        pollControls();
        EXPECT_EQ(frame % 2, gController[0].buttons.current[eButton_B]) << frame;
        EXPECT_EQ(frame % 2, gController[0].pressed[eButton_B]) << frame;
    }
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
    EXPECT_EQ(kControllerType_Remote, gController[1].type);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    EXPECT_FALSE(WPADControlIsMotorOn(1));
}

// The controls stopped and started again in one process, with a remote
// still connected and rumbling: the second start is like the first.
TEST_F(RemoteFlowTest, ASecondStartOfTheControlsBehavesLikeTheFirst)
{
    connect(0, WPAD_DEV_FREESTYLE);
    gController[0].orientation = 2;
    gForceFeedback.toggle(0, 1.0f, 0.0f, 4.0f);
    ASSERT_TRUE(WPADControlIsMotorOn(0));
    const int listState = gControllerListState;

    killControls();
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    EXPECT_EQ(kControllerType_None, gController[0].type);

    initControls();
    EXPECT_EQ(kControllerType_Nunchuk, gController[0].type);
    EXPECT_EQ(kOrientation_Upright, gController[0].orientation);
    EXPECT_EQ(kControllerKind_Default, gController[0].kind);
    EXPECT_EQ(listState + 1, gControllerListState);
    void* block = allocForWPAD(256);
    EXPECT_NE(nullptr, block);
    freeForWPAD(block);

    gForceFeedback.toggle(0, 0.6f, 0.0f, 0.2f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    polls(6);  // 6 frames come to 0.19995 s
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    pollControls();
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    KPADStatus s = status(WPAD_BUTTON_1, {0.0f, 0.0f, 1.0f}, WPAD_DEV_FREESTYLE);
    feed(0, s);
    EXPECT_EQ(1, gController[0].buttons.current[eButton_1]);
    EXPECT_EQ(1, gController[0].pressed[eButton_1]);
}

}  // namespace
