// Logical controls: mappings onto buttons, axes, keys and extra inputs of a
// controller slot, press edges, debouncing and the whole-controller queries.
#include <cfloat>

#include "tests/engine/game/controls_fixture.h"

namespace {

// Connects remotes to slots 0 and 1 only. Several tests rely on the higher slots being empty, or
// set such a slot up by hand and put it back.
class LogicalControlsTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        connect(0);
        connect(1);
    }
};

// Edges come from comparing one read with the read before it: up to down is a press, down to down
// is nothing, down to up is a release. Each feed supplies one such read.
TEST_F(LogicalControlsTest, ButtonFollowsReadsWithEdges)
{
    SControlInstance player;
    // map returns the position of the mapping in the instance, and this number is what every later
    // query takes, not the button number.
    int accept = map(player, source(eControlSource_Button, eButton_A));

    feed(0, status(WPAD_BUTTON_A));
    EXPECT_TRUE(player.isPressed(accept));
    EXPECT_TRUE(player.justPressed(accept));
    EXPECT_FALSE(player.justReleased(accept));
    EXPECT_FLOAT_EQ(1.0f, player.getControlState(accept));

    feed(0, status(WPAD_BUTTON_A));
    EXPECT_TRUE(player.isPressed(accept));
    EXPECT_FALSE(player.justPressed(accept));

    feed(0, status(0));
    EXPECT_FALSE(player.isPressed(accept));
    EXPECT_TRUE(player.justReleased(accept));
    EXPECT_FLOAT_EQ(0.0f, player.getControlState(accept));

    // A poll without a new sample leaves the read, and its edges, as they were.
    pollControls();
    EXPECT_TRUE(player.justReleased(accept));
}

TEST_F(LogicalControlsTest, DebounceConsumesOnePress)
{
    SControlInstance player;
    int fire = map(player, source(eControlSource_Button, eButton_B));

    feed(0, status(WPAD_BUTTON_B));
    // The first call takes the edge away, so the second one answers false within the same read.
    EXPECT_TRUE(player.debounce(fire));
    EXPECT_FALSE(player.debounce(fire));
    EXPECT_TRUE(player.isPressed(fire));  // held, only the edge is gone

    feed(0, status(WPAD_BUTTON_B));
    EXPECT_FALSE(player.debounce(fire));  // still held: no new press

    feed(0, status(0));
    EXPECT_FALSE(player.debounce(fire));  // a release is no press
    // Only the release in between makes this a new press; B held through both reads would give no
    // second edge.
    feed(0, status(WPAD_BUTTON_B));
    EXPECT_TRUE(player.debounce(fire));
}

TEST_F(LogicalControlsTest, EachPlayerReadsItsOwnPort)
{
    SControlInstance players[2];
    int accept[2];
    for (int p = 0; p < 2; ++p) {
        players[p].controllerIndex = p;
        // Both players get the same control number for the same button, so controllerIndex alone
        // decides whose remote is read.
        accept[p] = map(players[p], source(eControlSource_Button, eButton_A));
    }

    feed(1, status(WPAD_BUTTON_A));
    EXPECT_FALSE(players[0].isPressed(accept[0]));
    EXPECT_TRUE(players[1].justPressed(accept[1]));

    // A player moved to the other port reads that remote.
    players[1].controllerIndex = 0;
    EXPECT_FALSE(players[1].isPressed(accept[1]));
}

TEST_F(LogicalControlsTest, NoControllerOrBadMappingAnswersNothing)
{
    SControlInstance player;
    int good = map(player, source(eControlSource_Button, eButton_A));
    // Each count is one past the last valid index, the closest wrong value and the one an
    // off-by-one check would let through.
    int badButton = map(player, source(eControlSource_Button, kControllerButtonCount));
    int badAxis = map(player, source(eControlSource_Axis, kControllerAxisCount));
    int badKey = map(player, source(eControlSource_Key, -1));
    int badExtra = map(player, source(eControlSource_Extra, kControllerExtraCount));
    int badAxisButton = map(player, axisButton(kControllerAxisCount + 1000, true, true));
    // A is held down during all the checks, so a negative answer comes from the bad mapping or
    // port and not from an idle remote.
    feed(0, status(WPAD_BUTTON_A));

    // The last two are not bad mappings but control numbers without any mapping: one before the
    // first and one past the last.
    for (int control : {badButton, badAxis, badKey, badExtra, badAxisButton, -1, player.mappings.n()}) {
        SCOPED_TRACE(control);
        EXPECT_FLOAT_EQ(0.0f, player.getControlState(control));
        EXPECT_FALSE(player.isPressed(control));
        EXPECT_FALSE(player.justPressed(control));
        EXPECT_FALSE(player.justReleased(control));
        EXPECT_FALSE(player.debounce(control));
    }

    // No port, a port beyond the records, or an empty slot.
    for (int port : {-1, kMaxControllers, 1000, 5}) {
        SCOPED_TRACE(port);
        player.controllerIndex = port;
        EXPECT_FALSE(player.isPressed(good));
        EXPECT_FALSE(player.justPressed(good));
        EXPECT_FALSE(player.debounce(good));
        EXPECT_FLOAT_EQ(0.0f, player.getControlState(good));
        // There is no result to compare: the call just has to cope with a port that has no
        // controller.
        player.debounceAll();
    }
    // isPressed looks at the held state, so the good mapping answers again as soon as the port is
    // valid, without another feed.
    player.controllerIndex = 0;
    EXPECT_TRUE(player.isPressed(good));
}

TEST_F(LogicalControlsTest, AxisReadsItsValueAndInverts)
{
    SControlInstance player;
    SControlMapping tilt = source(eControlSource_Axis, eAxis_AccX);
    // invertSlot picks the entry of the player's invertAxis that flips this axis. With slot 1,
    // setting invertAxis[1] turns 0.5 into -0.5.
    tilt.invertSlot = 1;
    int inverted = map(player, tilt);
    // source() leaves invertSlot at -1, so this second mapping of the same axis keeps reading 0.5
    // while the first one is flipped.
    int sameAgain = map(player, source(eControlSource_AxisAlt, eAxis_AccX));
    SControlMapping never = source(eControlSource_Axis, eAxis_AccX);
    // Slot 2 matches neither of the two flags set below, so the value stays 0.5 even with both on.
    never.invertSlot = 2;
    int neverInverted = map(player, never);

    feed(0, status(0, {0.5f, -0.25f, 0.0f}));
    EXPECT_FLOAT_EQ(0.5f, player.getControlState(inverted));
    player.invertAxis[1] = true;
    EXPECT_FLOAT_EQ(-0.5f, player.getControlState(inverted));
    EXPECT_FLOAT_EQ(0.5f, player.getControlState(sameAgain));
    EXPECT_FLOAT_EQ(0.5f, player.getControlState(neverInverted));
    player.invertAxis[0] = true;
    EXPECT_FLOAT_EQ(0.5f, player.getControlState(neverInverted));

    // An axis is no button.
    EXPECT_FALSE(player.isPressed(inverted));
    EXPECT_FALSE(player.justPressed(inverted));
    EXPECT_FALSE(player.justReleased(inverted));
    // Debouncing a plain axis answers true although nothing was pressed, and it leaves the value
    // alone. An axis used as a button behaves differently: there the answer follows the press and
    // the axis is zeroed.
    EXPECT_TRUE(player.debounce(inverted));
    EXPECT_FLOAT_EQ(-0.5f, player.getControlState(inverted));
}

TEST_F(LogicalControlsTest, AxisUsedAsButtonCrossesItsThreshold)
{
    // One row holds the axis value of the previous read and of this one, then the expected
    // answers. With only the positive side on, 10 to 70 is a press, 70 to 70 is a hold and 70 to
    // 10 is a release.
    struct Case {
        bool positive, negative;
        float before, now;
        bool pressed, justPressed, justReleased;
    };
    const Case cases[] = {
        {false, true, -10.0f, -70.0f, true, true, false},   // crosses down
        {false, true, -70.0f, -70.0f, true, false, false},  // stays down
        {false, true, -70.0f, -10.0f, false, false, true},  // comes back
        {false, true, 10.0f, 70.0f, false, false, false},   // wrong side
        {true, false, 10.0f, 70.0f, true, true, false},
        {true, false, 70.0f, 70.0f, true, false, false},
        {true, false, 70.0f, 10.0f, false, false, true},
        {true, false, 10.0f, 64.0f, false, false, false},   // 64 itself is not above
        {true, true, -10.0f, -70.0f, true, false, false},   // edges follow the positive side
        {false, false, 10.0f, 70.0f, false, false, false},  // no side counts
    };
    // The records are written directly instead of through feed, so both the previous and the
    // current value are exactly those of the row.
    SController& c = gController[0];
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.positive << k.negative << " " << k.before << " -> " << k.now);
        // A fresh instance per row keeps the mappings of earlier rows out.
        SControlInstance player;
        int control = map(player, axisButton(eAxis_PointerX, k.positive, k.negative));
        c.previousAxes[eAxis_PointerX] = k.before;
        c.axes[eAxis_PointerX] = k.now;
        // The queries have to come before the debounce at the end of the loop, which zeroes a
        // pressed axis and would change their answers.
        EXPECT_EQ(k.pressed, player.isPressed(control));
        EXPECT_FLOAT_EQ(k.pressed ? 1.0f : 0.0f, player.getControlState(control));
        EXPECT_EQ(k.justPressed, player.justPressed(control));
        EXPECT_EQ(k.justReleased, player.justReleased(control));
        // Debouncing a pressed axis button zeroes the axis.
        EXPECT_EQ(k.pressed, player.debounce(control));
        EXPECT_FLOAT_EQ(k.pressed ? 0.0f : k.now, c.axes[eAxis_PointerX]);
    }
}

TEST_F(LogicalControlsTest, KeysPairsAndExtraInputs)
{
    SController& c = gController[0];
    SControlInstance player;
    int key = map(player, source(eControlSource_Key, 30));
    int pair = map(player, keyPair(75, 77));
    // Both key numbers lie outside the key table, so the pair has to read 0 instead of indexing
    // with them.
    int badPair = map(player, keyPair(-5, 900));
    int extra = map(player, source(eControlSource_Extra, 3));

    c.keys.current[30] = 1;
    // Key edges share the pressed array with the buttons and start behind them, so key 30 has its
    // edge at kControllerButtonCount + 30. Its held state is kept apart, in keys.current.
    c.pressed[kControllerButtonCount + 30] = 1;
    EXPECT_TRUE(player.isPressed(key));
    EXPECT_TRUE(player.justPressed(key));
    EXPECT_TRUE(player.debounce(key));
    EXPECT_EQ(0, c.pressed[kControllerButtonCount + 30]);
    EXPECT_FALSE(player.debounce(key));

    struct PairCase {
        int negative, positive;
        float state;
    };
    // The state is the positive key minus the negative key: 0 - 1 gives -1, and both held cancel
    // out to 0. A pair is never "pressed", even at 1 or -1.
    for (const PairCase& k : {PairCase{0, 0, 0.0f}, PairCase{1, 0, -1.0f}, PairCase{0, 1, 1.0f}, PairCase{1, 1, 0.0f}}) {
        c.keys.current[75] = k.negative;
        c.keys.current[77] = k.positive;
        EXPECT_FLOAT_EQ(k.state, player.getControlState(pair));
        EXPECT_FALSE(player.isPressed(pair));
    }
    EXPECT_FLOAT_EQ(0.0f, player.getControlState(badPair));
    // A key pair has nothing to debounce.
    c.pressed[kControllerButtonCount + 75] = 1;
    EXPECT_TRUE(player.debounce(pair));
    EXPECT_EQ(1, c.pressed[kControllerButtonCount + 75]);

    // Extra inputs have no entry set in pressed here: their edges follow from the two states.
    // Current 1 with previous 0 is a press, current 0 with previous 1 a release.
    c.extras.current[3] = 1;
    EXPECT_TRUE(player.isPressed(extra));
    EXPECT_TRUE(player.justPressed(extra));
    EXPECT_FLOAT_EQ(1.0f, player.getControlState(extra));
    c.extras.previous[3] = 1;
    c.extras.current[3] = 0;
    EXPECT_TRUE(player.justReleased(extra));
    // The input is up by now and debounce still answers true, as it does for a pair or a plain
    // axis.
    EXPECT_TRUE(player.debounce(extra));
}

TEST_F(LogicalControlsTest, DebounceAllClearsEveryEdgeOfItsController)
{
    SControlInstance player;
    // The player is moved to slot 1 and both slots are filled, so slot 0 shows that only the
    // player's own controller is cleared.
    player.controllerIndex = 1;
    for (int i = 0; i < kControllerInputCount; ++i)
        gController[0].pressed[i] = gController[1].pressed[i] = 1;
    player.debounceAll();
    for (int i = 0; i < kControllerInputCount; ++i) {
        ASSERT_EQ(0, gController[1].pressed[i]) << i;
        ASSERT_EQ(1, gController[0].pressed[i]) << i;
    }
}

TEST_F(LogicalControlsTest, AnyButtonIgnoresHomeAndTilt)
{
    // A value no slot can have, to show that a failed query leaves the output untouched.
    int slot = -7;
    feed(0, status(WPAD_BUTTON_HOME, {2.0f, 2.0f, 2.0f}));
    // Makes sure the strong acceleration really raised a tilt edge; otherwise the next check would
    // pass without testing that tilt is ignored.
    ASSERT_EQ(1, gController[0].pressed[eButton_TiltX]);
    EXPECT_FALSE(wasAnyButtonPressedOnAnyController(&slot));
    EXPECT_EQ(-7, slot);
    // Every edge looked at is consumed, the ignored ones are not.
    EXPECT_EQ(1, gController[0].pressed[eButton_Home]);

    feed(1, status(WPAD_BUTTON_2));
    EXPECT_TRUE(wasAnyButtonPressedOnAnyController(&slot));
    EXPECT_EQ(1, slot);
    // It stops at the first edge: the second copy of 2 is still pending.
    EXPECT_EQ(0, gController[1].pressed[eButton_2]);
    EXPECT_EQ(1, gController[1].pressed[eButton_22]);
    // The slot pointer may be null. This call takes the pending eButton_22, the second entry that
    // the one physical button sets, and after it nothing is left.
    EXPECT_TRUE(wasAnyButtonPressedOnAnyController(nullptr));
    EXPECT_FALSE(wasAnyButtonPressedOnAnyController(nullptr));
}

TEST_F(LogicalControlsTest, ButtonOnAnyControllerTakesTheFirstSlot)
{
    feed(0, status(WPAD_BUTTON_1));
    feed(1, status(WPAD_BUTTON_1));
    int slot = -1;
    // Slots are searched upwards from 0 and each call takes one edge, so the same button held on
    // two remotes answers twice, first with slot 0 and then with slot 1.
    EXPECT_TRUE(wasButtonPressedOnAnyController(eButton_1, &slot));
    EXPECT_EQ(0, slot);
    EXPECT_TRUE(wasButtonPressedOnAnyController(eButton_1, &slot));
    EXPECT_EQ(1, slot);
    EXPECT_FALSE(wasButtonPressedOnAnyController(eButton_1, &slot));
    EXPECT_FALSE(wasButtonPressedOnAnyController(-1, &slot));
    EXPECT_FALSE(wasButtonPressedOnAnyController(kControllerButtonCount, &slot));

    // PLUS falls back to the keyboard's PLUS, which names no slot.
    slot = -1;
    gController[1].pressed[32] = 1;
    EXPECT_TRUE(wasButtonPressedOnAnyController(eButton_Plus, &slot));
    EXPECT_EQ(-1, slot);
    // The keyboard edge is consumed like a button's, although the caller learns no slot from it.
    EXPECT_EQ(0, gController[1].pressed[32]);
    // Empty slots are never looked at.
    gController[5].pressed[eButton_A] = 1;
    EXPECT_FALSE(wasButtonPressedOnAnyController(eButton_A, &slot));
}

TEST_F(LogicalControlsTest, DebounceAllControlsAndClearInput)
{
    feed(0, status(WPAD_BUTTON_A | WPAD_BUTTON_LEFT));
    // LEFT raises a direction event besides its button edge; clearInput has to remove both kinds.
    ASSERT_EQ(-1, gController[0].directionXEvent);
    keyset[eKey_Enter] = 1;
    // A key edge lies beyond the buttons. debounceAllControls leaves it pending, unlike
    // debounceAll of a player, which clears every input of its slot.
    gController[0].pressed[kControllerButtonCount + 4] = 1;  // a key edge

    debounceAllControls();
    EXPECT_EQ(0, gController[0].pressed[eButton_A]);
    EXPECT_EQ(1, keyset[eKey_Enter]);  // menu mode is off
    EXPECT_EQ(1, gController[0].pressed[kControllerButtonCount + 4]);
    // With menu mode on, the same call also clears the menu keys, so the Enter that survived the
    // first call is gone after the second.
    setMenuControlMode(1);
    debounceAllControls();
    EXPECT_EQ(0, keyset[eKey_Enter]);

    mouseB = mouseWheel = 3;
    // Moves the head away from the tail so that the buffer is not empty; clearInput empties it by
    // making the two equal again.
    keyBufferHead = 5;
    keyset[eKey_Escape] = 1;
    feed(0, status(WPAD_BUTTON_B | WPAD_BUTTON_UP));
    clearInput();
    EXPECT_EQ(0, mouseB);
    EXPECT_EQ(0, mouseWheel);
    EXPECT_EQ(keyBufferTail, keyBufferHead);
    EXPECT_EQ(0, keyset[eKey_Escape]);
    EXPECT_EQ(0, gController[0].pressed[eButton_B]);
    EXPECT_EQ(0, gController[0].directionXEvent);
    EXPECT_EQ(0, gController[0].directionYEvent);
}

TEST_F(LogicalControlsTest, IdleTimersGrowWithTheFrameTime)
{
    resetIdleControlTimers();
    // Each poll adds this frame time to the timers, so the two polls below give 2 * 0.5 = 1.0
    // everywhere, the empty slot 2 included.
    videoDeltaT = 0.5f;
    gController[5].type = kControllerType_Keyboard;  // never probed
    pollControls();
    pollControls();
    EXPECT_FLOAT_EQ(1.0f, gKeyboardIdleTimer);
    EXPECT_FLOAT_EQ(1.0f, gMouseIdleTimer);
    EXPECT_FLOAT_EQ(1.0f, gControllerChangedTimer);
    EXPECT_FLOAT_EQ(1.0f, gController[2].idleTime);
    // A keyboard slot has no idle time of its own to measure: it shows the keyboard's timer.
    EXPECT_FLOAT_EQ(gKeyboardIdleTimer, gController[5].idleTime);
    EXPECT_FLOAT_EQ(1.0f, getMinIdleControlTimer());

    // A read with input makes its remote active again.
    feed(0, status(WPAD_BUTTON_A));
    EXPECT_FLOAT_EQ(0.0f, gController[0].idleTime);
    // The smallest timer counts, so one active remote makes the whole set read 0 while the others
    // stay idle.
    EXPECT_FLOAT_EQ(0.0f, getMinIdleControlTimer());

    resetIdleControlTimers();
    EXPECT_FLOAT_EQ(0.0f, gKeyboardIdleTimer);
    EXPECT_FLOAT_EQ(0.0f, gController[7].idleTime);
    // Slot 5 was given its type by hand, so it is also emptied by hand.
    gController[5].type = kControllerType_None;
}

TEST_F(LogicalControlsTest, IdleTimeStartsAtTheLargestFloat)
{
    // Slots never reset keep their start value; growing it keeps it finite.
    gController[6].idleTime = FLT_MAX;
    // One frame is far too small against the largest float: the sum rounds back to FLT_MAX and
    // does not become infinite.
    updateIdleControlTimers();
    EXPECT_EQ(FLT_MAX, gController[6].idleTime);
}

TEST_F(LogicalControlsTest, DoubleTapWithinTheWindow)
{
    // Has to be set before the feeds, since every read is timed with the frame time in force when
    // it arrives.
    videoDeltaT = 0.05f;
    const u32 plan[] = {WPAD_BUTTON_A, WPAD_BUTTON_A, 0, 0, WPAD_BUTTON_A, WPAD_BUTTON_A};
    for (u32 hold : plan)
        feed(0, status(hold));
    // A press of 0.1 s, a release of 0.1 s and a second press held 0.05 s.
    EXPECT_TRUE(isDoubleTapped(gController[0], eButton_A, 0.3f));
    // The tap took 0.1 + 0.1 + 0.05 = 0.25 s, which fits into the 0.3 s window but not into 0.2 s.
    EXPECT_FALSE(isDoubleTapped(gController[0], eButton_A, 0.2f));
    EXPECT_FALSE(isDoubleTapped(gController[0], eButton_B, 10.0f));
    EXPECT_FALSE(isDoubleTapped(gController[0], -1, 10.0f));
    EXPECT_FALSE(isDoubleTapped(gController[0], kControllerButtonCount, 10.0f));

    // With A up, even a 10 s window finds no double tap: the second press has to be held at the
    // time of the query.
    feed(0, status(0));
    EXPECT_FALSE(isDoubleTapped(gController[0], eButton_A, 10.0f));  // not down now
    // One press after a long release is no double tap either.
    feed(1, status(WPAD_BUTTON_A));
    EXPECT_FALSE(isDoubleTapped(gController[1], eButton_A, 10.0f));
}

TEST(InputHelpersTest, NullzoneRescalesOutsideTheZone)
{
    struct Case {
        float value, zone, result;
    };
    // Outside the zone the rest of the range is stretched back to 0..1 and the sign is kept: (0.5
    // - 0.2) / (1 - 0.2) = 0.375. A zone of 1 or more leaves no range and gives 0, where the
    // formula would divide by zero at 1. A zone of 0 or below returns the value unchanged.
    const Case cases[] = {
        {0.5f, 0.2f, 0.375f}, {0.1f, 0.2f, 0.0f},  {-0.5f, 0.2f, -0.375f}, {-0.1f, 0.2f, 0.0f},
        {1.0f, 0.2f, 1.0f},   {0.7f, 1.0f, 0.0f},  {0.7f, 2.0f, 0.0f},     {0.7f, 0.0f, 0.7f},
        {-0.7f, -1.0f, -0.7f}, {0.0f, 0.5f, 0.0f},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(k.result, applyNullzone(k.value, k.zone)) << k.value << " in " << k.zone;
}

TEST(InputHelpersTest, CircleToSquare)
{
    struct Case {
        float x, y, squareX, squareY;
    };
    // The vector is scaled by its length over its larger component, so the rim of the circle lands
    // on the rim of the square. For (-0.6, 0.3) that is 0.67082 / 0.6 = 1.118, giving (-0.67082,
    // 0.33541). Results stop at 1, as for (2, 2), and a zero vector stays zero.
    const Case cases[] = {
        {0.7071f, 0.7071f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f},   {0.00005f, 0.0f, 0.00005f, 0.0f},
        {1.0f, 0.0f, 1.0f, 0.0f},       {0.0f, -0.5f, 0.0f, -0.5f}, {-0.6f, 0.3f, -0.67082f, 0.33541f},
        {2.0f, 2.0f, 1.0f, 1.0f},
    };
    for (const Case& k : cases) {
        // circleToSquare rewrites its arguments in place, so it works on copies and the failure
        // message can still name the input.
        float x = k.x, y = k.y;
        circleToSquare(x, y);
        EXPECT_NEAR(k.squareX, x, 1e-4f) << k.x << "," << k.y;
        EXPECT_NEAR(k.squareY, y, 1e-4f) << k.x << "," << k.y;
    }
}

}  // namespace
