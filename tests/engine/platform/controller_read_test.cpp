// Turning KPAD statuses into controller records: buttons, d-pad
// orientation, axes, pointer, freeze combination, edges and histories.
#include <cfloat>
#include <cstring>
#include <set>
#include <vector>

#include "tests/engine/platform/controller_fixture.h"

namespace {

// Hands statuses straight to readController for slot 0, with no poll or queue in between, so a
// test controls exactly which samples the record sees and in which order.
class ControllerReadTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        c().clear();
        // No remote is connected in these tests, so the slot gets its type by hand. The settings
        // follow clear() so that they hold whatever it resets.
        c().type = kControllerType_Remote;
        c().kind = kControllerKind_Default;
        c().orientation = kOrientation_Upright;
    }
    static SController& c() { return gController[0]; }
    // Takes the status by value, so a temporary can be passed although readController wants a
    // pointer.
    static void read(KPADStatus s) { readController(0, &s); }
    // Returns the whole set of held buttons, so a comparison catches an unexpected extra button as
    // well as a missing one.
    static std::set<int> downButtons()
    {
        std::set<int> down;
        for (int i = 0; i < kControllerButtonCount; ++i) {
            if (c().buttons.current[i])
                down.insert(i);
        }
        return down;
    }
};

TEST_F(ControllerReadTest, HoldBitsMapToButtonIndexes)
{
    // A, B, 1 and 2 each set two button indexes, the other bits one. The final case holds nothing
    // and must leave the set empty.
    const struct {
        u32 bit;
        std::set<int> buttons;
    } cases[] = {
        {WPAD_BUTTON_A, {eButton_A, eButton_A2}},   {WPAD_BUTTON_B, {eButton_B, eButton_B2}},
        {WPAD_BUTTON_1, {eButton_1, eButton_12}},   {WPAD_BUTTON_2, {eButton_2, eButton_22}},
        {WPAD_BUTTON_PLUS, {eButton_Plus}},          {WPAD_BUTTON_MINUS, {eButton_Minus}},
        {WPAD_BUTTON_HOME, {eButton_Home}},          {WPAD_BUTTON_Z, {eButton_Z}},
        {WPAD_BUTTON_C, {eButton_C}},                {WPAD_BUTTON_LEFT, {eButton_Left}},
        {WPAD_BUTTON_RIGHT, {eButton_Right}},        {WPAD_BUTTON_UP, {eButton_Up}},
        {WPAD_BUTTON_DOWN, {eButton_Down}},          {0, {}},
    };
    for (const auto& tc : cases) {
        // Starting from an empty record makes each held button a fresh press, which the pressed
        // check below relies on.
        c().clear();
        c().type = kControllerType_Remote;
        c().orientation = kOrientation_Upright;
        read(status(tc.bit));
        EXPECT_EQ(tc.buttons, downButtons()) << std::hex << tc.bit;
        for (int b : tc.buttons)
            EXPECT_EQ(1, c().pressed[b]) << b;
    }
}

TEST_F(ControllerReadTest, DpadFollowsTheOrientation)
{
    // Physical LEFT, RIGHT, UP, DOWN -> logical index, by orientation.
    const struct {
        int orientation;
        int fromLeft, fromRight, fromUp, fromDown;
    } cases[] = {
        {1, eButton_Left, eButton_Right, eButton_Up, eButton_Down},
        {2, eButton_Down, eButton_Up, eButton_Left, eButton_Right},
        {3, eButton_Right, eButton_Left, eButton_Down, eButton_Up},
        {4, eButton_Up, eButton_Down, eButton_Right, eButton_Left},
        {5, eButton_Left, eButton_Right, eButton_Up, eButton_Down},
        {0, eButton_Left, eButton_Right, eButton_Up, eButton_Down},
    };
    for (const auto& tc : cases) {
        const u32 bits[4] = {WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN};
        const int expected[4] = {tc.fromLeft, tc.fromRight, tc.fromUp, tc.fromDown};
        for (int i = 0; i < 4; ++i) {
            c().clear();
            c().orientation = tc.orientation;
            read(status(bits[i]));
            // The exact set also proves that the unrotated direction is not reported next to the
            // rotated one.
            EXPECT_EQ(std::set<int>{expected[i]}, downButtons()) << "orientation " << tc.orientation << " bit " << i;
        }
    }
}

TEST_F(ControllerReadTest, RemoteAndNunchukAxes)
{
    // Gives nearly every input its own value, so an axis filled from the wrong source would show
    // up.
    KPADStatus s = status(0, {0.1f, -1.0f, 0.2f}, WPAD_DEV_FREESTYLE);
    s.acc_speed = 0.4f;
    s.ex_status.fs.stick = {0.5f, 0.75f};
    s.ex_status.fs.acc = {0.3f, 0.6f, -0.9f};
    s.ex_status.fs.acc_speed = 0.25f;
    s.dpd_valid_fg = 2;
    s.pos = {-0.5f, 0.125f};
    s.dist = 1.75f;
    read(s);
    const float* a = c().axes;
    EXPECT_FLOAT_EQ(0.5f, a[eAxis_StickX]);
    // The stick's vertical axis is stored negated, and the stick fills a second pair of axes as
    // well. Acceleration and pointer keep their signs.
    EXPECT_FLOAT_EQ(-0.75f, a[eAxis_StickY]);
    EXPECT_FLOAT_EQ(0.5f, a[eAxis_Stick2X]);
    EXPECT_FLOAT_EQ(-0.75f, a[eAxis_Stick2Y]);
    EXPECT_FLOAT_EQ(0.1f, a[eAxis_AccX]);
    EXPECT_FLOAT_EQ(-1.0f, a[eAxis_AccY]);
    EXPECT_FLOAT_EQ(0.2f, a[eAxis_AccZ]);
    EXPECT_FLOAT_EQ(0.3f, a[eAxis_NunchukAccX]);
    EXPECT_FLOAT_EQ(0.6f, a[eAxis_NunchukAccY]);
    EXPECT_FLOAT_EQ(-0.9f, a[eAxis_NunchukAccZ]);
    EXPECT_FLOAT_EQ(0.25f, a[eAxis_NunchukAccSpeed]);
    EXPECT_FLOAT_EQ(0.4f, a[eAxis_AccSpeed]);
    EXPECT_FLOAT_EQ(-0.5f, a[eAxis_PointerX]);
    EXPECT_FLOAT_EQ(0.125f, a[eAxis_PointerY]);
    EXPECT_FLOAT_EQ(1.75f, a[eAxis_PointerDistance]);
    EXPECT_EQ(2, c().pointerStatus);
    for (int v : c().pointerValid)
        EXPECT_EQ(1, v);
    // The change axes: previous minus new.
    EXPECT_FLOAT_EQ(-0.1f, a[eAxis_AccChangeX]);
    EXPECT_FLOAT_EQ(1.0f, a[eAxis_AccChangeY]);
    EXPECT_FLOAT_EQ(-0.3f, a[eAxis_NunchukAccChangeX]);

    KPADStatus t = s;
    t.acc = {0.5f, -0.5f, 0.0f};
    t.ex_status.fs.acc = {0.0f, 0.0f, 0.1f};
    // The position and distance copied from s are still in the status, so the zeros expected below
    // come from this flag alone.
    t.dpd_valid_fg = 0;
    read(t);
    // Against the first sample: 0.1 - 0.5 = -0.4 here, and for the nunchuk's Z axis below -0.9 -
    // 0.1 = -1.0.
    EXPECT_FLOAT_EQ(-0.4f, a[eAxis_AccChangeX]);
    EXPECT_FLOAT_EQ(-0.5f, a[eAxis_AccChangeY]);
    EXPECT_FLOAT_EQ(0.2f, a[eAxis_AccChangeZ]);
    EXPECT_FLOAT_EQ(0.3f, a[eAxis_NunchukAccChangeX]);
    EXPECT_FLOAT_EQ(0.6f, a[eAxis_NunchukAccChangeY]);
    EXPECT_FLOAT_EQ(-1.0f, a[eAxis_NunchukAccChangeZ]);
    EXPECT_FLOAT_EQ(0.1f, c().previousAxes[eAxis_AccX]);
    // Pointer lost.
    EXPECT_EQ(0.0f, a[eAxis_PointerX]);
    EXPECT_EQ(0.0f, a[eAxis_PointerY]);
    EXPECT_EQ(0.0f, a[eAxis_PointerDistance]);
    for (int v : c().pointerValid)
        EXPECT_EQ(0, v);
    // Axes from 21 upwards are not written by a read.
    for (int i = 21; i < kControllerAxisCount; ++i)
        EXPECT_EQ(0.0f, a[i]);
}

// Whether the nunchuk is used depends on both the chosen kind and the reported device. Kind
// Nunchuk accepts it and kind Remote refuses it; the default kind goes by the device, so
// WPAD_DEV_CORE leaves the axes at zero in spite of the stick data.
TEST_F(ControllerReadTest, NunchukIsIgnoredWithoutItsDeviceTypeOrWithAnotherKind)
{
    KPADStatus s = status(0, {}, WPAD_DEV_FREESTYLE);
    s.ex_status.fs.stick = {1.0f, 1.0f};
    s.ex_status.fs.acc = {1.0f, 1.0f, 1.0f};
    c().kind = kControllerType_Nunchuk;
    read(s);
    EXPECT_EQ(1.0f, c().axes[eAxis_StickX]);
    c().kind = kControllerType_Remote;
    read(s);
    EXPECT_EQ(0.0f, c().axes[eAxis_StickX]);
    EXPECT_EQ(0.0f, c().axes[eAxis_NunchukAccX]);
    c().kind = kControllerKind_Default;
    s.dev_type = WPAD_DEV_CORE;
    read(s);
    EXPECT_EQ(0.0f, c().axes[eAxis_StickX]);
    // The read before had already zeroed the axis, so previous minus new is 0 - 0.
    EXPECT_EQ(0.0f, c().axes[eAxis_NunchukAccChangeX]);
}

TEST_F(ControllerReadTest, FourButtonCombinationFreezesAllButTheStick)
{
    KPADStatus s = status(WPAD_BUTTON_A, {0.0f, -1.0f, 0.0f}, WPAD_DEV_FREESTYLE);
    s.ex_status.fs.stick = {0.5f, 0.5f};
    read(s);
    // HOME is added to the combination to show that a button outside it is ignored too while
    // frozen.
    KPADStatus frozen = status(kFreezeButtons | WPAD_BUTTON_HOME, {1.0f, 1.0f, 1.0f}, WPAD_DEV_FREESTYLE);
    frozen.ex_status.fs.stick = {-1.0f, -1.0f};
    read(frozen);
    // The stick is neither kept at 0.5 nor moved to the new -1; a freeze sets it to zero.
    EXPECT_EQ(0.0f, c().axes[eAxis_StickX]);
    EXPECT_EQ(0.0f, c().axes[eAxis_StickY]);
    // Acceleration and buttons still come from the first read.
    EXPECT_EQ(-1.0f, c().axes[eAxis_AccY]);
    EXPECT_EQ(std::set<int>({eButton_A, eButton_A2}), downButtons());
    // Three of the four are no freeze.
    read(status(WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS | WPAD_BUTTON_A, {1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(1.0f, c().axes[eAxis_AccX]);
}

TEST_F(ControllerReadTest, ErrorOrNullStatusChangesNothing)
{
    // Puts known values in the record. An acceleration of 0.1 gives 0.1 * 0.1 = 0.01, too little
    // for a tilt button, so the set below holds just the two A indexes.
    read(status(WPAD_BUTTON_A, {0.0f, 0.1f, 0.0f}));
    // Differs from the first status in both button and acceleration, so a read that slipped
    // through would change the record.
    KPADStatus bad = status(WPAD_BUTTON_B, {1.0f, 0.0f, 0.0f});
    for (s8 err : {kNoSampleError, s8(WPAD_ERR_NO_CONTROLLER), s8(WPAD_ERR_BUSY)}) {
        bad.wpad_err = err;
        read(bad);
    }
    readController(0, nullptr);
    readController(-1, &bad);
    readController(kMaxControllers, &bad);
    EXPECT_EQ(std::set<int>({eButton_A, eButton_A2}), downButtons());
    EXPECT_EQ(0.1f, c().axes[eAxis_AccY]);
}

TEST_F(ControllerReadTest, TiltButtonsNeedComponentTimesMagnitudeAboveThreshold)
{
    // The magnitude is that of the whole vector. For (0, 1, 1) it is about 1.41, which puts both Y
    // and Z over the threshold; for (-1, 0, 0) the product is -1. The first two cases place the
    // threshold between 0.04 and 0.09.
    const struct {
        KPADVec acc;
        std::set<int> down;
    } cases[] = {
        {{0.3f, 0.0f, 0.0f}, {eButton_TiltX}},   // 0.09
        {{0.2f, 0.0f, 0.0f}, {}},                // 0.04
        {{-1.0f, 0.0f, 0.0f}, {}},               // negative never tilts
        {{0.0f, 1.0f, 1.0f}, {eButton_TiltY, eButton_TiltZ}},
    };
    for (const auto& tc : cases) {
        c().clear();
        read(status(0, tc.acc));
        EXPECT_EQ(tc.down, downButtons()) << tc.acc.x << "," << tc.acc.y << "," << tc.acc.z;
    }
}

TEST_F(ControllerReadTest, DirectionEventsAreStoredOnlyOnChange)
{
    read(status(WPAD_BUTTON_LEFT | WPAD_BUTTON_DOWN));
    EXPECT_EQ(-1, c().directionX);
    EXPECT_EQ(1, c().directionY);
    EXPECT_EQ(-1, c().directionXEvent);
    EXPECT_EQ(1, c().directionYEvent);
    // The event fields are not cleared by a read, so a consumer resets them; a direction that is
    // merely held must not set them again.
    c().directionXEvent = c().directionYEvent = 0;  // consumed
    read(status(WPAD_BUTTON_LEFT | WPAD_BUTTON_DOWN));
    EXPECT_EQ(0, c().directionXEvent);
    EXPECT_EQ(0, c().directionYEvent);
    read(status(WPAD_BUTTON_RIGHT | WPAD_BUTTON_LEFT));  // left wins
    // LEFT is still held, so the horizontal direction stays -1 and nothing changed.
    EXPECT_EQ(0, c().directionXEvent);
    EXPECT_EQ(0, c().directionY);
    // Letting go of DOWN returns the direction to 0, which is stored as state but not as an event.
    EXPECT_EQ(0, c().directionYEvent);
    read(status(WPAD_BUTTON_RIGHT | WPAD_BUTTON_UP));
    EXPECT_EQ(1, c().directionXEvent);
    EXPECT_EQ(-1, c().directionYEvent);
    // The direction went from -1 straight to 1, and the old value is kept next to the new one.
    EXPECT_EQ(-1, c().previousDirectionX);
}

TEST_F(ControllerReadTest, EdgesRecordPressesAndReleases)
{
    read(status(WPAD_BUTTON_B));
    EXPECT_EQ(1, c().pressed[eButton_B]);
    // -7 is a value no read would write, so finding it again proves that pressed is left alone
    // while the state stays the same.
    c().pressed[eButton_B] = -7;  // consumers clear; prove it is not rewritten while held
    read(status(WPAD_BUTTON_B));
    EXPECT_EQ(-7, c().pressed[eButton_B]);
    read(status(0));
    EXPECT_EQ(0, c().pressed[eButton_B]);
    // The previous array holds the state of the read before, so a release shows as previous 1 with
    // current 0.
    EXPECT_EQ(1, c().buttons.previous[eButton_B]);
    EXPECT_EQ(0, c().buttons.current[eButton_B]);
}

TEST_F(ControllerReadTest, IdleTimeResetsOnAnyInput)
{
    c().idleTime = 5.0f;
    // With no button and no acceleration the time stays exactly 5: a read does not advance it, it
    // can only reset it.
    read(status(0));
    EXPECT_EQ(5.0f, c().idleTime);
    read(status(0, {0.0f, 0.06f, 0.0f}));  // gravity alone counts
    EXPECT_EQ(0.0f, c().idleTime);
    c().idleTime = 5.0f;
    read(status(WPAD_BUTTON_HOME, {0.0f, 0.06f, 0.0f}));
    EXPECT_EQ(0.0f, c().idleTime);
    c().idleTime = 5.0f;
    // A button with no acceleration at all is enough.
    read(status(WPAD_BUTTON_UP));
    EXPECT_EQ(0.0f, c().idleTime);
}

TEST_F(ControllerReadTest, MonkeySeesEveryReadRecord)
{
    // Static so that the lambda needs no capture; emptied because it lasts beyond one run of the
    // test.
    static std::vector<SController*> seen;
    seen.clear();
    gControllerHooks.controllerMonkeyProcess = [](SController& r) { seen.push_back(&r); };
    read(status(0));
    KPADStatus bad = status(0);
    bad.wpad_err = kNoSampleError;
    read(bad);
    // The failed sample is not reported, so the hook runs once for two reads.
    ASSERT_EQ(1u, seen.size());
    // The hook receives the slot's own record and not a copy, so it can change the input.
    EXPECT_EQ(&c(), seen[0]);
}

// ---- Records ----------------------------------------------------------------

TEST(ControllerRecordTest, ConstructionResetsHistoriesAndClearsTheRest)
{
    SController r;
    EXPECT_EQ(0, r.type);
    EXPECT_EQ(FLT_MAX, r.idleTime);
    // A history is a ring of four entries, 0 to 3, that is filled downwards. It starts at 3, so
    // the first change lands in entry 2.
    EXPECT_EQ(3, r.buttons.history[0].newest);
    EXPECT_EQ(3, r.keys.history[255].newest);
    EXPECT_EQ(3, r.extras.history[7].newest);
    EXPECT_FALSE(r.isPointerOn());
    r.setPointerOn(true);
    EXPECT_TRUE(r.isPointerOn());
}

TEST(ControllerRecordTest, SetButtonStateStepsTheHistoryRingOnChanges)
{
    SController r;
    r.setButtonState(eButton_A, 1);
    SInputHistory& h = r.buttons.history[eButton_A];
    EXPECT_EQ(2, h.newest);
    EXPECT_EQ(1, h.state[2]);
    EXPECT_EQ(1, r.pressed[eButton_A]);
    // Marks the entry, so that a step or a reset by the next call would be noticed.
    h.duration[2] = 0.5f;
    // A change is judged against previous, which setButtonState does not update. The test copies
    // the state over by hand, both here and in the loop below.
    r.buttons.previous[eButton_A] = 1;
    r.setButtonState(eButton_A, 1);  // no change against previous
    EXPECT_EQ(2, h.newest);
    EXPECT_EQ(0.5f, h.duration[2]);
    for (int state : {0, 1, 0}) {
        r.buttons.previous[eButton_A] = r.buttons.current[eButton_A];
        r.setButtonState(eButton_A, state);
    }
    EXPECT_EQ(3, h.newest);  // 2 -> 1 -> 0 -> wraps to 3
    EXPECT_EQ(0, h.state[3]);
    // An entry gets a fresh duration when the ring moves on to it.
    EXPECT_EQ(0.0f, h.duration[3]);
    // The older entry still holds the press that came before the last release.
    EXPECT_EQ(1, h.state[0]);
}

TEST(ControllerRecordTest, SetButtonStateIgnoresIndexesOutsideTheButtons)
{
    SController r;
    SController before = r;
    for (int input : {-1, kControllerButtonCount, 100, 255, 256, 400})
        r.setButtonState(input, 1);
    // Compares the records byte by byte, so a stray write into the keys, extras or axes would show
    // as well.
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof(r)));
}

TEST(ControllerRecordTest, ResetStateKeepsHomeOnly)
{
    SController r;
    for (int b : {eButton_A, eButton_Home}) {
        r.setButtonState(b, 1);
        // Brings previous in line with the press, as if the buttons had been held since an earlier
        // read.
        r.buttons.previous[b] = 1;
    }
    r.keys.current[10] = 1;
    // Key edges share the pressed array with the buttons and follow them, so key 10 sits at
    // kControllerButtonCount + 10.
    r.pressed[kControllerButtonCount + 10] = 1;
    r.extras.current[2] = 1;
    r.axes[5] = 1.0f;
    r.directionX = r.directionXEvent = r.previousDirectionY = 1;
    r.idleTime = 9.0f;
    r.resetState();
    EXPECT_EQ(0, r.buttons.current[eButton_A]);
    EXPECT_EQ(0, r.pressed[eButton_A]);
    EXPECT_EQ(3, r.buttons.history[eButton_A].newest);
    EXPECT_EQ(1, r.buttons.current[eButton_Home]);
    EXPECT_EQ(1, r.pressed[eButton_Home]);
    // Home keeps its history along with its state: entry 2 from the press, where A is back at the
    // initial 3.
    EXPECT_EQ(2, r.buttons.history[eButton_Home].newest);
    EXPECT_EQ(0, r.keys.current[10]);
    EXPECT_EQ(0, r.pressed[kControllerButtonCount + 10]);
    EXPECT_EQ(0, r.extras.current[2]);
    EXPECT_EQ(0.0f, r.axes[5]);
    EXPECT_EQ(0, r.directionX);
    EXPECT_EQ(0, r.directionXEvent);
    EXPECT_EQ(0, r.previousDirectionY);
    // The reset counts as activity and gives 0, unlike construction, which starts the idle time at
    // FLT_MAX.
    EXPECT_EQ(0.0f, r.idleTime);
}

}  // namespace
