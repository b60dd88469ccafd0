// The controller poll: start and stop, connections, extensions, dropped
// remotes, rumble, hooks and remotes driven by a script file.
#include <cfloat>
#include <string>
#include <vector>

#include "engine/core/heap.h"
#include "tests/engine/platform/controller_fixture.h"

namespace {

using ControllerPollTest = ControllerFixture;

// The fixture's SetUp has already run initControls, so this test just reads what that call left
// behind.
TEST_F(ControllerPollTest, InitSetsRecordsReaderAndPrivateHeapUp)
{
    for (const SController& c : gController) {
        EXPECT_EQ(kControllerType_None, c.type);
        EXPECT_EQ(kOrientation_Upright, c.orientation);
        EXPECT_EQ(kControllerKind_Default, c.kind);
        EXPECT_EQ(FLT_MAX, c.idleTime);
    }
    EXPECT_EQ(WPAD_STATE_SETUP, WPADGetStatus());
    EXPECT_TRUE(WPADControlIsKPADInitialised());
    for (int chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) {
        // Starting from zero, neither value can match by accident if the getter writes nothing.
        float r = 0, s = 0;
        WPADControlGetAccParam(chan, &r, &s);
        EXPECT_EQ(0.3f, r);
        EXPECT_EQ(0.85f, s);
        WPADControlGetPosParam(chan, &r, &s);
        EXPECT_EQ(0.05f, r);
        EXPECT_EQ(1.0f, s);
        EXPECT_EQ(&vKPADConnectCallback, WPADControlGetConnectCallback(chan));
    }
    // WPAD's work memory comes out of the private heap.
    unsigned long work = reinterpret_cast<unsigned long>(WPADControlGetWorkMemory());
    ASSERT_NE(0ul, work);
    EXPECT_GE(work, wpadHeap.memory);
    EXPECT_LT(work, wpadHeap.memory + kWPADHeapSize);
    EXPECT_EQ(0ul, wpadHeap.memory % kWPADHeapAlignment);
    // A lower bound, because the heap may hold other blocks and rounds sizes up.
    EXPECT_GE(wpadHeap.usedBytes, WPAD_WORK_MEMORY_SIZE);
}

TEST_F(ControllerPollTest, InitWaitsForWPADSetUp)
{
    killControls();
    WPADControlReset();
    WPADControlSetSetupDelay(5);
    WPADControlConnect(0, WPAD_DEV_CORE);
    initControls();
    // The first poll ran after set-up and saw the remote.
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
}

TEST_F(ControllerPollTest, AllocatorServesFromTheHeapAndFreeAnswersZero)
{
    void* block = allocForWPAD(100);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0ul, reinterpret_cast<unsigned long>(block) % kWPADHeapBlockAlignment);
    int used = wpadHeap.usedBytes;
    EXPECT_EQ(0, freeForWPAD(block));
    // The 100-byte request took up 128 bytes after rounding, so that is what freeing it gives
    // back.
    EXPECT_EQ(used - 128, wpadHeap.usedBytes);
    EXPECT_EQ(nullptr, allocForWPAD(kWPADHeapSize + 1));
    // Rounding this size up to a block multiple would wrap round in 32 bits and look like a tiny
    // request, so it has to be refused as it stands.
    EXPECT_EQ(nullptr, allocForWPAD(0xFFFFFFFFu));
    EXPECT_EQ(0, freeForWPAD(nullptr));
    EXPECT_TRUE(wpadHeap.validate());
}

// The connect helper polls once after connecting, so the slot is already filled in when the checks
// begin.
TEST_F(ControllerPollTest, ConnectingARemoteBringsTheSlotUp)
{
    connect(0);
    const SController& c = gController[0];
    EXPECT_EQ(kControllerType_Remote, c.type);
    EXPECT_EQ(1, c.valid);
    EXPECT_EQ(1, gControllerListState);
    CForceFeedback* rumble = gForceFeedback.get(0);
    EXPECT_EQ(0, rumble->controllerIndex);
    EXPECT_EQ(1, rumble->attached);
    EXPECT_EQ(1u, WPADControlGetMotorCommandCount(0));  // switched off on connection
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    EXPECT_FALSE(WPADControlIsDPDEnabled(0));           // the game does not use the pointer
    // Nothing more happens while it stays.
    pollControls();
    // The list state counts slots that come or go, so a poll that finds the same remote again must
    // not step it.
    EXPECT_EQ(1, gControllerListState);
}

// Calls addController directly, without a poll. It clears the input state of the slot but keeps
// the player's settings, and it returns the list state from before its own step: 7 comes back
// while 8 is stored.
TEST_F(ControllerPollTest, AddControllerKeepsOrientationKindAndThePointerWish)
{
    wiiUsePointer = true;
    SController& c = gController[1];
    c.orientation = 3;
    c.kind = kControllerType_Nunchuk;
    c.pointerOn = true;
    c.axes[4] = 2.0f;
    // The pointer starts switched off, so finding it on afterwards shows that addController
    // enabled it.
    KPADDisableDPD(1);
    gControllerListState = 7;
    EXPECT_EQ(7, addController(1));
    EXPECT_EQ(8, gControllerListState);
    EXPECT_EQ(3, c.orientation);
    EXPECT_EQ(kControllerType_Nunchuk, c.kind);
    EXPECT_TRUE(c.pointerOn);
    EXPECT_TRUE(WPADControlIsDPDEnabled(1));
    EXPECT_EQ(0.0f, c.axes[4]);
    // The general Connected type is set here; the exact one, such as Remote or Nunchuk, comes from
    // a poll that knows the device.
    EXPECT_EQ(kControllerType_Connected, c.type);

    // Without the game's pointer the wish is dropped.
    wiiUsePointer = false;
    addController(1);
    EXPECT_FALSE(c.pointerOn);
    EXPECT_FALSE(WPADControlIsDPDEnabled(1));
    // The second valid call moved the list state from 8 to 9. Indexes outside the slots return
    // that value and do not step it, which the repeated 9 confirms.
    EXPECT_EQ(9, addController(-1));
    EXPECT_EQ(9, addController(kMaxControllers));
}

// The wish for the pointer is kept in the record while the remote is away, but it takes effect on
// connection only if wiiUsePointer is set at that moment.
TEST_F(ControllerPollTest, ReconnectedRemoteGetsThePointerBackOnlyWhenTheGameUsesIt)
{
    wiiUsePointer = true;
    connect(0);
    gController[0].setPointerOn(true);
    WPADControlDisconnect(0);
    pollControls();
    EXPECT_TRUE(gController[0].pointerOn);  // the wish survives
    connect(0);
    EXPECT_TRUE(WPADControlIsDPDEnabled(0));

    wiiUsePointer = false;
    WPADControlDisconnect(0);
    pollControls();
    connect(0);
    EXPECT_FALSE(WPADControlIsDPDEnabled(0));
}

TEST_F(ControllerPollTest, RemotesOnChannelsTwoAndThreeAreDropped)
{
    connect(2);
    connect(3, WPAD_DEV_FREESTYLE);
    EXPECT_FALSE(WPADControlIsConnected(2));
    EXPECT_FALSE(WPADControlIsConnected(3));
    // Exactly one: the poll made while connecting channel 3 does not disconnect channel 2 a second
    // time.
    EXPECT_EQ(1u, WPADControlGetDisconnectCount(2));
    EXPECT_EQ(1u, WPADControlGetDisconnectCount(3));
    EXPECT_EQ(kControllerType_None, gController[2].type);
    EXPECT_EQ(kControllerType_None, gController[3].type);
    // A dropped remote never becomes a controller, so the list state does not move.
    EXPECT_EQ(0, gControllerListState);
}

// Neither remote can be handled while its device is unknown: channel 1 gets no type yet, and
// channel 2 is not dropped yet. Once the devices are set, one poll settles both.
TEST_F(ControllerPollTest, UnidentifiedRemoteWaitsUntilItsDeviceIsKnown)
{
    connect(2, WPAD_DEV_NOT_FOUND);
    connect(1, WPAD_DEV_NOT_FOUND);
    EXPECT_TRUE(WPADControlIsConnected(2));  // dropped only once identified
    EXPECT_EQ(kControllerType_None, gController[1].type);
    WPADControlSetDevice(1, WPAD_DEV_FREESTYLE);
    WPADControlSetDevice(2, WPAD_DEV_CORE);
    pollControls();
    EXPECT_EQ(kControllerType_Nunchuk, gController[1].type);
    EXPECT_FALSE(WPADControlIsConnected(2));
}

TEST_F(ControllerPollTest, UnpluggingTheNunchukClearsItsAxes)
{
    connect(0, WPAD_DEV_FREESTYLE);
    EXPECT_EQ(kControllerType_Nunchuk, gController[0].type);
    KPADStatus s = status(WPAD_BUTTON_Z, {0.0f, -1.0f, 0.0f});
    s.ex_status.fs.stick = {0.5f, 0.5f};
    s.ex_status.fs.acc = {1.0f, 1.0f, 1.0f};
    s.ex_status.fs.acc_speed = 0.5f;
    feed(0, s);
    const float* a = gController[0].axes;
    EXPECT_EQ(0.5f, a[eAxis_StickX]);
    EXPECT_EQ(1.0f, a[eAxis_NunchukAccX]);

    WPADControlSetDevice(0, WPAD_DEV_CORE);
    // Feeds the very same sample again, stick values included. What differs is the device on the
    // channel, so the zeros below come from the unplugging and not from the data.
    feed(0, s);
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
    for (int axis : {0, 1, 5, 6, 7, 11, 12, 13, 18, 19, 20})
        EXPECT_EQ(0.0f, a[axis]) << axis;
    // The remote's own acceleration survives, so the clearing is limited to the nunchuk's axes.
    EXPECT_EQ(-1.0f, a[eAxis_AccY]);
}

// Plugging a classic controller in turns Upright into Classic, and unplugging it turns that back.
// Any other setting, such as 3 on slot 1, is the player's choice and passes through both changes
// untouched.
TEST_F(ControllerPollTest, ClassicControllerSwitchesOnlyTheUprightOrientation)
{
    connect(0, WPAD_DEV_CLASSIC);
    EXPECT_EQ(kControllerType_Classic, gController[0].type);
    EXPECT_EQ(kOrientation_Classic, gController[0].orientation);
    WPADControlSetDevice(0, WPAD_DEV_CORE);
    pollControls();
    EXPECT_EQ(kOrientation_Upright, gController[0].orientation);

    connect(1);
    gController[1].orientation = 3;
    WPADControlSetDevice(1, WPAD_DEV_CLASSIC);
    pollControls();
    EXPECT_EQ(3, gController[1].orientation);
    WPADControlSetDevice(1, WPAD_DEV_FREESTYLE);
    pollControls();
    EXPECT_EQ(3, gController[1].orientation);
}

TEST_F(ControllerPollTest, ARemoteThatGoesIsForgottenButForItsSettings)
{
    connect(1, WPAD_DEV_FREESTYLE);
    SController& c = gController[1];
    feed(1, status(WPAD_BUTTON_A, {0.0f, 1.0f, 0.0f}));
    c.orientation = 2;
    c.kind = kControllerType_Nunchuk;
    c.pointerOn = true;
    c.idleTime = 4.0f;
    // Ten seconds of rumble, so the motor is certain to be running when the remote goes.
    gForceFeedback.toggle(1, 1.0f, 0.0f, 10.0f);
    ASSERT_TRUE(WPADControlIsMotorOn(1));
    // Counted here so that the check below sees just the commands sent because of the
    // disconnection.
    u32 commands = WPADControlGetMotorCommandCount(1);
    int listState = gControllerListState;

    WPADControlDisconnect(1);
    pollControls();
    EXPECT_EQ(kControllerType_None, c.type);
    EXPECT_EQ(listState + 1, gControllerListState);
    EXPECT_EQ(commands + 1, WPADControlGetMotorCommandCount(1));  // switched off before clearing
    EXPECT_FALSE(gForceFeedback.get(1)->motorOn);
    EXPECT_EQ(1u, WPADControlGetKPADResetCount());
    // Input state is cleared from here on, while orientation, kind, pointer wish and idle time
    // keep the values set above.
    EXPECT_EQ(0, c.buttons.current[eButton_A]);
    EXPECT_EQ(0.0f, c.axes[eAxis_AccY]);
    EXPECT_EQ(0, c.valid);
    EXPECT_EQ(2, c.orientation);
    EXPECT_EQ(kControllerType_Nunchuk, c.kind);
    EXPECT_TRUE(c.pointerOn);
    EXPECT_EQ(4.0f, c.idleTime);
    // An empty slot stays empty quietly.
    pollControls();
    EXPECT_EQ(listState + 1, gControllerListState);
    EXPECT_EQ(1u, WPADControlGetKPADResetCount());
}

TEST_F(ControllerPollTest, AFrameWithoutASampleKeepsThePreviousValues)
{
    connect(0);
    feed(0, status(WPAD_BUTTON_B, {0.0f, 1.0f, 0.0f}));
    feed(0, status(WPAD_BUTTON_B, {0.0f, 0.5f, 0.0f}));
    // The change axis is previous minus new: 1.0 - 0.5 = 0.5. If the empty polls below read the
    // same values once more, it would fall to 0.
    EXPECT_FLOAT_EQ(0.5f, gController[0].axes[eAxis_AccChangeY]);
    pollControls();
    pollControls();
    EXPECT_FLOAT_EQ(0.5f, gController[0].axes[eAxis_AccChangeY]);
    EXPECT_FLOAT_EQ(0.5f, gController[0].axes[eAxis_AccY]);
    EXPECT_EQ(1, gController[0].buttons.current[eButton_B]);
}

TEST_F(ControllerPollTest, OnlyTheFirstTwoSlotsAreRead)
{
    // A slot 2 record marked connected by hand is still never read.
    gController[2].type = kControllerType_Remote;
    WPADControlConnect(2, WPAD_DEV_NOT_FOUND);  // connected but never identified: not dropped
    KPADStatus s = status(WPAD_BUTTON_A);
    WPADControlQueueSample(2, &s);
    pollControls();
    EXPECT_EQ(0, gController[2].buttons.current[eButton_A]);
    // The sample still waits in the queue, so the poll did not even fetch it, let alone discard it
    // after reading.
    EXPECT_EQ(1u, WPADControlGetQueuedSampleCount(2));
}

// Two separate conditions make pollControls return without effect: the disable flag, and a WPAD
// library that is not running. The remote connected under the flag is not lost; the first poll
// after the flag is cleared picks it up.
TEST_F(ControllerPollTest, DisabledPollingAndAStoppedLibraryDoNothing)
{
    disableControlPolling = true;
    connect(0);
    EXPECT_EQ(kControllerType_None, gController[0].type);
    disableControlPolling = false;
    pollControls();
    EXPECT_EQ(kControllerType_Remote, gController[0].type);

    killControls();
    WPADControlReset();  // library stopped
    WPADControlConnect(1, WPAD_DEV_CORE);
    pollControls();
    EXPECT_EQ(kControllerType_None, gController[1].type);
    // TearDown calls killControls, so the controls are started again first.
    initControls();
}

TEST_F(ControllerPollTest, HooksRunAroundTheReadsAndTheConnectCallbackIsForwarded)
{
    // Static so that lambdas without captures can reach it; cleared because it would keep its
    // entries if the test ran again in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    gControllerHooks.updateIdleControlTimers = [] { calls.push_back("idle"); };
    gControllerHooks.processMenuControls = [] { calls.push_back("menu"); };
    gControllerHooks.controllerMonkeyProcess = [](SController&) { calls.push_back("read"); };
    gControllerHooks.controllerConnect = [](int chan, int reason) {
        calls.push_back("connect " + std::to_string(chan) + " " + std::to_string(reason));
    };
    WPADControlConnect(1, WPAD_DEV_CORE);
    KPADStatus s = status(0);
    WPADControlQueueSample(1, &s);
    pollControls();
    WPADControlDisconnect(1);
    // The connect entries come straight from the WPAD callback: the first is there before the
    // poll, and the last one without any poll after it. Within the poll the idle timers run before
    // the reads and the menu after them. One "read" appears because a single slot had a sample.
    EXPECT_EQ((std::vector<std::string>{"connect 1 0", "idle", "read", "menu", "connect 1 -1"}), calls);
}

TEST_F(ControllerPollTest, RumbleRunsForItsDurationThenRepeatsTheOffCommand)
{
    connect(0);
    deltaT = 6553;  // about 0.1 s
    gForceFeedback.toggle(0, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    EXPECT_TRUE(gForceFeedback.get(0)->motorOn);
    EXPECT_FLOAT_EQ(1.0f, gForceFeedback.get(0)->remainingTime);
    // A weak request leaves the motor running and sets the time.
    gForceFeedback.toggle(0, 0.2f, 0.0f, 1.0f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    EXPECT_FLOAT_EQ(1.0f, gForceFeedback.get(0)->remainingTime);
    int polls = 0;
    // The limit of 100 ends the loop if the motor never stops, so the test fails instead of
    // hanging.
    while (WPADControlIsMotorOn(0) && polls < 100) {
        pollControls();
        ++polls;
    }
    // Ten frames add up to 65530/65535 s, a hair under one second, so the motor is still on after
    // the tenth.
    EXPECT_EQ(11, polls);  // 1 s of 6553/65535 s frames runs out on the 11th
    EXPECT_FALSE(gForceFeedback.get(0)->motorOn);
    EXPECT_FLOAT_EQ(kRumbleRepeatOff, gForceFeedback.get(0)->remainingTime);
    u32 commands = WPADControlGetMotorCommandCount(0);
    for (int i = 0; i < 12; ++i)
        pollControls();
    // Five frames make 32765/65535 s, just short of half a second, so a repeat falls on the sixth
    // poll and twelve polls give two.
    EXPECT_EQ(commands + 2, WPADControlGetMotorCommandCount(0));  // every half second
}

TEST_F(ControllerPollTest, RumbleRequestsForMissingSlotsAreIgnored)
{
    // A request needs an attached slot with a valid index; anything else must neither crash nor
    // send a motor command.
    gForceFeedback.toggle(0, 1.0f, 1.0f, 1.0f);  // nothing connected, unattached
    gForceFeedback.toggle(-1, 1.0f, 1.0f, 1.0f);
    gForceFeedback.toggle(8, 0.0f, 0.0f, 1.0f);
    gForceFeedback.toggle(100, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(nullptr, gForceFeedback.get(8));
    EXPECT_EQ(0u, WPADControlGetMotorCommandCount(0));
    // An unattached record accepts a stop, but has no slot to stop.
    CForceFeedback loose;
    loose.toggle(0.0f, 0.0f, 2.0f);
    // The requested 2 seconds are not stored, since there is no slot to which the stop could
    // apply.
    EXPECT_EQ(0.0f, loose.remainingTime);
    // Strengths below the minimum on a stopped motor start nothing.
    connect(0);
    // The two strengths are judged separately: 0.29 and 0.1 would add up to 0.39 and still start
    // nothing, while 0.3 in the second one alone is enough below.
    gForceFeedback.toggle(0, 0.29f, 0.1f, 1.0f);
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    gForceFeedback.toggle(0, 0.0f, 0.3f, 1.0f);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    gForceFeedback.toggle(0, 0.0f, 0.0f, 1.0f);
    EXPECT_FALSE(WPADControlIsMotorOn(0));
}

TEST_F(ControllerPollTest, KillStopsRumbleClearsRecordsAndReleasesTheHeap)
{
    connect(0);
    gForceFeedback.toggle(0, 1.0f, 1.0f, 5.0f);
    killControls();
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    EXPECT_FLOAT_EQ(0.3f, gForceFeedback.get(0)->remainingTime);
    EXPECT_EQ(kControllerType_None, gController[0].type);
    EXPECT_EQ(0, gController[0].orientation);
    // Without its records the private heap is gone, so the two calls below must cope without it.
    EXPECT_EQ(nullptr, wpadHeap.records);
    // WPAD still runs and may still call its allocator pair.
    EXPECT_EQ(nullptr, allocForWPAD(64));
    // This pointer still refers to the released heap; the call has to answer 0 without treating it
    // as a live block.
    EXPECT_EQ(0, freeForWPAD(WPADControlGetWorkMemory()));
    initControls();
}

TEST_F(ControllerPollTest, ScriptedRemotesReachTheRecordsFrameByFrame)
{
    // After the header, a line gives the frame, the channel, the event and its values. Frames
    // match the calls of the frame lambda below.
    const char script[] =
        "WPADSCRIPT 1\n"
        "0 0 connect nunchuk\n"
        "0 0 sample buttons=A+UP acc=0,-1,0 stick=0.5,1 nacc=0,0,-1 pos=0.25,-0.5 dist=2\n"
        "1 1 connect classic\n"
        "1 1 sample buttons=PLUS acc=0.3,0,0\n"
        "2 0 sample acc=0,-0.5,0 pos=0.25,-0.5 dist=2\n"
        "3 2 connect core\n"
        "4 0 extension core\n"
        "4 0 sample acc=0,-0.5,0\n"
        "5 1 disconnect\n";
    char error[256] = "";
    // The size leaves out the terminating zero that sizeof counts.
    ASSERT_TRUE(WPADControlLoadScriptText(script, sizeof(script) - 1, error, sizeof(error))) << error;
    // Polls first and moves the clock afterwards, so the first call sees the events of frame 0.
    auto frame = [] {
        pollControls();
        OSControlAdvanceFakeTime(WPAD_SCRIPT_FRAME_TICKS);
    };
    frame();  // 0
    // A reference to the live record, so the later checks through p0 see what the latest frame
    // left.
    const SController& p0 = gController[0];
    EXPECT_EQ(kControllerType_Nunchuk, p0.type);
    EXPECT_EQ(1, p0.buttons.current[eButton_A]);
    EXPECT_EQ(1, p0.pressed[eButton_A]);
    EXPECT_EQ(1, p0.buttons.current[eButton_Up]);
    EXPECT_EQ(-1, p0.directionY);
    EXPECT_EQ(-1.0f, p0.axes[eAxis_AccY]);
    EXPECT_EQ(0.5f, p0.axes[eAxis_StickX]);
    // The script gives 1 for the stick's vertical axis; the record holds it with the sign turned
    // round.
    EXPECT_EQ(-1.0f, p0.axes[eAxis_StickY]);
    EXPECT_EQ(-1.0f, p0.axes[eAxis_NunchukAccZ]);
    // This frame's sample was read before the new remote's pointer was
    // switched off.
    EXPECT_EQ(0.25f, p0.axes[eAxis_PointerX]);

    frame();  // 1
    const SController& p1 = gController[1];
    EXPECT_EQ(kControllerType_Classic, p1.type);
    EXPECT_EQ(kOrientation_Classic, p1.orientation);
    EXPECT_EQ(1, p1.buttons.current[eButton_Plus]);
    // Tilt compares component times magnitude: 0.3 * 0.3 = 0.09 is above the threshold.
    EXPECT_EQ(1, p1.buttons.current[eButton_TiltX]);
    EXPECT_EQ(2, gControllerListState);

    frame();  // 2
    // Previous minus new: -1 - (-0.5) = -0.5.
    EXPECT_FLOAT_EQ(-0.5f, p0.axes[eAxis_AccChangeY]);
    EXPECT_EQ(0, p0.buttons.current[eButton_A]);
    EXPECT_EQ(0, p0.pressed[eButton_A]);
    EXPECT_EQ(0.0f, p0.axes[eAxis_PointerX]);  // the game has the pointer off
    EXPECT_EQ(0, p0.pointerValid[0]);

    frame();  // 3: a third remote is dropped at once
    EXPECT_FALSE(WPADControlIsConnected(2));
    EXPECT_EQ(kControllerType_None, gController[2].type);

    frame();  // 4
    EXPECT_EQ(kControllerType_Remote, p0.type);
    EXPECT_EQ(0.0f, p0.axes[eAxis_StickX]);
    // The sample repeats the -0.5 of frame 2, so the change is zero even though the nunchuk was
    // unplugged in this frame.
    EXPECT_FLOAT_EQ(0.0f, p0.axes[eAxis_AccChangeY]);

    frame();  // 5
    EXPECT_EQ(kControllerType_None, p1.type);
    // Slot 0 came, slot 1 came and slot 1 went. The dropped third remote and the unplugged nunchuk
    // do not count.
    EXPECT_EQ(3, gControllerListState);
    EXPECT_EQ(WPADControlGetScriptEventCount(), WPADControlGetScriptEventsApplied());
}

TEST_F(ControllerPollTest, PointerReachesTheRecordWhenTheGameUsesIt)
{
    wiiUsePointer = true;
    // The wish is set before the remote exists; the connection below then switches the pointer on.
    gController[0].setPointerOn(true);
    connect(0);
    KPADStatus s = status(0);
    s.dpd_valid_fg = 1;
    s.pos = {0.25f, -0.5f};
    s.dist = 2.0f;
    feed(0, s);
    EXPECT_EQ(0.25f, gController[0].axes[eAxis_PointerX]);
    EXPECT_EQ(-0.5f, gController[0].axes[eAxis_PointerY]);
    EXPECT_EQ(2.0f, gController[0].axes[eAxis_PointerDistance]);
    EXPECT_EQ(1, gController[0].pointerStatus);
}

using ControllerPollDeathTest = ControllerFixture;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The controls are
// stopped first so that the start inside the block has to ask for its heap again.
TEST_F(ControllerPollDeathTest, InitWithoutMemoryIsFatal)
{
    killControls();
    EXPECT_EXIT(
        {
            // Use up MEM2 so the heap block cannot be had.
            for (int size = 1 << 24; size >= 64; size /= 2) {
                while (ourMalloc2(size)) {
                }
            }
            initControls();
        },
        ::testing::ExitedWithCode(1), "Can't allocate memory for the wpad, there's big trouble.");
    initControls();
}

}  // namespace
