// The controller monkey: random presses from the shared generator, its
// tweakables, its requests and the ways it switches off.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vartable.h"
#include "engine/game/controller_monkey.h"
#include "engine/math/random.h"
#include "tests/engine/game/controls_fixture.h"

namespace {

// The expected table order, written out separately so that the first test can check controlInfo
// against it. The position is also the bit number in heldMask: A is bit 0, Home bit 6 and DPAD
// Down bit 12.
const int kMonkeyButtons[kMonkeyControlCount] = {
    eButton_A, eButton_B, eButton_1, eButton_2, eButton_Plus, eButton_Minus, eButton_Home,
    eButton_C, eButton_Z, eButton_Left, eButton_Right, eButton_Up, eButton_Down,
};

// Drives the global monkey through real polls with two remotes connected. The switches, the
// weights and the random generator are all shared by the process, so they are put back after each
// test.
class MonkeyTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        resetMonkey();
        monkey().init();
        connect(0);
        connect(1);
        savedRandom = gRandomNumber;
    }
    void TearDown() override
    {
        // The monkey is unhooked before the base fixture takes the controls down. Its switches and
        // weights outlive kill, so they are reset separately.
        monkey().kill();
        resetMonkey();
        gRandomNumber = savedRandom;
        ControlsFixture::TearDown();
    }

    static CControllerMonkey& monkey() { return *gControllerMonkey; }
    static void resetMonkey()
    {
        monkey().active = monkey().defaultAll = monkey().zeroAll = false;
        for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
            info.weight = info.defaultWeight;
    }
    // Writes the table directly, past the tweakables and their range; setWeight goes through the
    // variable table as the developer menu would.
    static void setWeights(int weight)
    {
        for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
            info.weight = weight;
    }
    // The name must carry its number, as in "03: A", because that is how the weight is registered.
    static void setWeight(const char* name, int weight)
    {
        gGVars->set(kControllerMonkeyCategory, name, float(weight), false);
    }
    // One frame in which both remotes deliver a sample.
    static void feedBoth(u32 hold0, u32 hold1)
    {
        // Both samples are queued before the single poll, so one call is one frame for both
        // remotes. A failed assertion here leaves only this helper, not the test that called it.
        KPADStatus s0 = status(hold0), s1 = status(hold1);
        ASSERT_TRUE(WPADControlQueueSample(0, &s0));
        ASSERT_TRUE(WPADControlQueueSample(1, &s1));
        pollControls();
    }
    // The thirteen driven buttons of a slot as a bit set, in table order.
    static unsigned heldMask(int slot)
    {
        // Reads the current state after the monkey has had its turn, so it shows what the game
        // would see, not what the remote sent.
        unsigned mask = 0;
        for (int i = 0; i < kMonkeyControlCount; ++i)
            mask |= (gController[slot].buttons.current[kMonkeyButtons[i]] ? 1u : 0u) << i;
        return mask;
    }

    uint32_t savedRandom = 0;
};

TEST_F(MonkeyTest, TableDrivesThirteenButtonsWithTheirDefaults)
{
    // Home, at index 6, is the one button with default weight 0, so the monkey does not press it
    // unless a developer raises its weight.
    const int defaults[kMonkeyControlCount] = {10, 10, 10, 10, 10, 10, 0, 10, 10, 10, 10, 10, 10};
    for (int i = 0; i < kMonkeyControlCount; ++i) {
        EXPECT_EQ(kMonkeyButtons[i], CControllerMonkey::controlInfo[i].button) << i;
        EXPECT_EQ(defaults[i], CControllerMonkey::controlInfo[i].defaultWeight) << i;
    }
    EXPECT_EQ(eButton_Plus, CControllerMonkey::deactivateButtons[0]);
    EXPECT_EQ(eButton_Minus, CControllerMonkey::deactivateButtons[1]);
}

TEST_F(MonkeyTest, RegistersItsTweakables)
{
    const char* switches[] = {"00: Active", "01: Default All", "02: Zero All"};
    for (const char* name : switches) {
        // The three switches are not persistent but the weights below are: a saved setting can
        // bring back weights, never a running monkey.
        CGlobalVariable* v = gGVars->findMember(kControllerMonkeyCategory, name);
        ASSERT_NE(nullptr, v) << name;
        EXPECT_EQ(eGlobalVarType_Bool, v->type) << name;
        EXPECT_FALSE(v->isPersistent()) << name;
    }
    EXPECT_EQ(&monkey().active, gGVars->findMember(kControllerMonkeyCategory, "00: Active")->pointer);
    for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo) {
        CGlobalVariable* v = gGVars->findMember(kControllerMonkeyCategory, info.name);
        ASSERT_NE(nullptr, v) << info.name;
        // The variable points at the weight itself, so a change in the menu counts from the next
        // read without any copying.
        EXPECT_EQ(&info.weight, v->pointer) << info.name;
        EXPECT_EQ(eGlobalVarType_Int, v->type);
        EXPECT_TRUE(v->isPersistent());
        EXPECT_FLOAT_EQ(0.0f, v->minimum);
        EXPECT_FLOAT_EQ(100.0f, v->maximum);
        EXPECT_FLOAT_EQ(1.0f, v->step);
    }
    // Numbers 00 to 02 are the switches and 03 to 15 the thirteen weights, so this is the last one
    // registered.
    EXPECT_NE(nullptr, gGVars->findMember(kControllerMonkeyCategory, "15: DPAD Down"));
    EXPECT_EQ(nullptr, gGVars->findMember(kControllerMonkeyCategory, "16: Nothing"));
}

TEST_F(MonkeyTest, OffItLeavesTheRemoteAlone)
{
    // An unchanged generator proves that no draw was made. This matters because the game shares
    // the generator: an idle monkey must not shift anyone else's random numbers.
    uint32_t before = gRandomNumber;
    feedBoth(WPAD_BUTTON_A, 0);
    EXPECT_EQ(before, gRandomNumber);
    EXPECT_EQ(1u, heldMask(0));
    EXPECT_EQ(0u, heldMask(1));
}

TEST_F(MonkeyTest, SwitchedOnThroughItsTweakablePressesButtons)
{
    gGVars->set(kControllerMonkeyCategory, "00: Active", 1.0f, false);
    ASSERT_TRUE(monkey().active);
    setWeights(100);
    // The generator is not seeded here, so the bounds below are loose: thirteen draws at 100 in
    // 101 hold about 12.9 buttons on average, and up to three misses are allowed.
    uint32_t before = gRandomNumber;
    feedBoth(0, 0);
    EXPECT_NE(before, gRandomNumber);
    // Weight 100 holds a button unless the draw is 100 (one chance in 101).
    EXPECT_GE(__builtin_popcount(heldMask(0)), 10);
    EXPECT_GE(__builtin_popcount(heldMask(1)), 10);
}

TEST_F(MonkeyTest, ZeroWeightsReleaseEverythingWhateverTheRemoteDoes)
{
    monkey().active = true;
    // A button is held when its draw from 0 to 100 is below its weight. No draw is below 0, so
    // weight 0 always releases.
    setWeights(0);
    const u32 holds[] = {WPAD_BUTTON_A | WPAD_BUTTON_1 | WPAD_BUTTON_HOME | WPAD_BUTTON_LEFT | WPAD_BUTTON_UP,
                         WPAD_BUTTON_2 | WPAD_BUTTON_Z | WPAD_BUTTON_C | WPAD_BUTTON_PLUS | WPAD_BUTTON_DOWN, 0,
                         WPAD_BUTTON_B | WPAD_BUTTON_MINUS | WPAD_BUTTON_RIGHT};
    for (u32 hold : holds) {
        // Cleared on each pass so that an edge found below comes from this read and not from an
        // earlier one.
        std::memset(gController[0].pressed, 0, sizeof(gController[0].pressed));
        feedBoth(hold, hold);
        EXPECT_EQ(0u, heldMask(0)) << hold;
        EXPECT_EQ(0u, heldMask(1)) << hold;
        // The remote's own press edges are still recorded.
        if (hold & WPAD_BUTTON_A) {
            EXPECT_EQ(1, gController[0].pressed[eButton_A]);
        }
        if (hold & WPAD_BUTTON_DOWN) {
            EXPECT_EQ(1, gController[0].pressed[eButton_Down]);
        }
    }
    // No single entry in holds has both PLUS and MINUS, so the switch-off combination never
    // occurs.
    EXPECT_TRUE(monkey().active);
}

TEST_F(MonkeyTest, ReplaysFromASeedWithIndependentDrawsPerRemote)
{
    // The expected masks are worked out first with the same iRand and the same seed, then two runs
    // through real polls must match them. Forty frames give 80 masks, remote 0 at even positions
    // and remote 1 at odd ones.
    const uint32_t seed = 0x2468ACE;
    const int frames = 40;
    monkey().active = true;
    setWeight("03: A", 50);
    setWeight("09: Home", 30);
    setWeight("15: DPAD Down", 90);

    // What the draws must give: per frame remote 0 then remote 1, thirteen
    // draws each in table order.
    gRandomNumber = seed;
    std::vector<unsigned> expected;
    for (int f = 0; f < frames * 2; ++f) {
        unsigned mask = 0;
        // The comparison is strict: weight 50 holds the button for draws 0 to 49, which is 50 of
        // 101 values. A draw is made even for a weight of 0, otherwise the later buttons would get
        // different numbers.
        for (int i = 0; i < kMonkeyControlCount; ++i)
            mask |= (iRand(0, 100) < CControllerMonkey::controlInfo[i].weight ? 1u : 0u) << i;
        expected.push_back(mask);
    }
    // Comparing the end state as well shows that the polls made exactly these 80 * 13 = 1040 draws
    // and none besides.
    const uint32_t expectedEnd = gRandomNumber;

    // The second run starts with the buttons the first one left held, so equal results show that
    // earlier states do not affect the draws.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        gRandomNumber = seed;
        std::vector<unsigned> seen;
        for (int f = 0; f < frames; ++f) {
            feedBoth(0, 0);
            seen.push_back(heldMask(0));
            seen.push_back(heldMask(1));
        }
        EXPECT_EQ(expected, seen);
        EXPECT_EQ(expectedEnd, gRandomNumber);
    }
    // If both remotes shared one set of draws, every pair would be equal; more than 20 of the 40
    // must differ.
    int differ = 0;
    for (int f = 0; f < frames; ++f)
        differ += expected[2 * f] != expected[2 * f + 1];
    EXPECT_GT(differ, frames / 2);
}

TEST_F(MonkeyTest, DpadDownGivesADirectionOnlyWhereItsPressBegins)
{
    monkey().active = true;
    setWeights(0);
    setWeight("15: DPAD Down", 100);
    gRandomNumber = 12345;
    // Nothing is held before the first read, so the first held frame counts as the start of a
    // press.
    int previousHeld = 0;
    int begun = 0;
    for (int f = 0; f < 300; ++f) {
        SCOPED_TRACE(f);
        feedBoth(0, 0);
        const SController& c = gController[0];
        int held = c.buttons.current[eButton_Down];
        if (held && !previousHeld) {
            ++begun;
            EXPECT_EQ(1, c.directionY);
            EXPECT_EQ(1, c.directionYEvent);
        } else {
            // While Down stays held the direction falls back to 0; it is given for a single read
            // and does not repeat. A release gives none either.
            EXPECT_EQ(0, c.directionY);
            if (previousHeld) {
                EXPECT_EQ(0, c.directionYEvent);
            }
        }
        EXPECT_EQ(0, c.directionX);
        previousHeld = held;
    }
    EXPECT_GE(begun, 2);  // the first press, and again after a draw of 100
}

TEST_F(MonkeyTest, MenuModeSeesTheMonkeysDirections)
{
    monkey().active = true;
    setWeights(0);
    setWeight("12: DPAD Left", 100);
    setMenuControlMode(1);
    // With a fixed seed the draw for Left is the same on every run, so the rare draw of 100 cannot
    // make the test fail now and then.
    gRandomNumber = 99;
    feedBoth(0, 0);
    EXPECT_TRUE(gKey.debounce(eKey_Left));
}

TEST_F(MonkeyTest, OnlyTheRealPlusAndMinusSwitchItOff)
{
    monkey().active = true;
    setWeights(0);
    setWeight("07: +", 100);
    setWeight("08: -", 100);
    // The monkey itself presses both buttons nearly every frame here. It stays on because the
    // switch-off looks at what the remote sends, not at the states the monkey wrote.
    for (int f = 0; f < 30; ++f)
        feedBoth(0, 0);
    EXPECT_TRUE(monkey().active);
    // Either button is enough, since one of the two may have drawn 100 on the last frame.
    EXPECT_EQ(1, gController[0].buttons.current[eButton_Plus] | gController[0].buttons.current[eButton_Minus]);

    feedBoth(WPAD_BUTTON_PLUS, WPAD_BUTTON_MINUS);  // one each on two remotes
    EXPECT_TRUE(monkey().active);
    feedBoth(0, WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS);
    EXPECT_FALSE(monkey().active);
    // Off, the remote's own states stand.
    uint32_t before = gRandomNumber;
    feedBoth(0, 0);
    EXPECT_EQ(0u, heldMask(0));
    EXPECT_EQ(before, gRandomNumber);
}

TEST_F(MonkeyTest, FourButtonFreezeDoesNotSwitchItOff)
{
    monkey().active = true;
    const u32 freeze = WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS | WPAD_BUTTON_A | WPAD_BUTTON_B;
    uint32_t before = gRandomNumber;
    // Only remote 0 delivers a sample, so the unchanged generator also shows that remote 1 got no
    // draws in this poll.
    KPADStatus s = status(freeze);
    ASSERT_TRUE(WPADControlQueueSample(0, &s));
    pollControls();
    EXPECT_TRUE(monkey().active);
    EXPECT_EQ(before, gRandomNumber);  // not called for a frozen read

    // The same two buttons without A and B no longer freeze the read, so it reaches the monkey and
    // switches it off.
    KPADStatus s2 = status(WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS);
    ASSERT_TRUE(WPADControlQueueSample(0, &s2));
    pollControls();
    EXPECT_FALSE(monkey().active);
}

TEST_F(MonkeyTest, RequestsAreHandledAtTheNextRead)
{
    struct Case {
        bool defaultAll, zeroAll;
        int expectedA, expectedHome;
    };
    // In the third case both requests are pending and the defaults win: A ends at 10, not 0. Home
    // is 0 either way, as that is its default.
    for (const Case& k : {Case{true, false, 10, 0}, Case{false, true, 0, 0}, Case{true, true, 10, 0}}) {
        SCOPED_TRACE(testing::Message() << k.defaultAll << k.zeroAll);
        // 55 is neither a default nor 0, so a weight that was left untouched cannot pass for a
        // handled request.
        setWeights(55);
        monkey().active = true;
        if (k.defaultAll)
            gGVars->set(kControllerMonkeyCategory, "01: Default All", 1.0f, false);
        if (k.zeroAll)
            gGVars->set(kControllerMonkeyCategory, "02: Zero All", 1.0f, false);
        EXPECT_EQ(55, CControllerMonkey::controlInfo[0].weight);  // not before the read

        uint32_t before = gRandomNumber;
        feedBoth(0, 0);
        EXPECT_FALSE(monkey().active);
        EXPECT_FALSE(monkey().defaultAll);
        EXPECT_FALSE(monkey().zeroAll);
        EXPECT_EQ(k.expectedA, CControllerMonkey::controlInfo[0].weight);
        EXPECT_EQ(k.expectedHome, CControllerMonkey::controlInfo[6].weight);
        // The read that handles a request switches the monkey off before any draw, for both
        // remotes.
        EXPECT_EQ(before, gRandomNumber);
    }
    // A request also takes effect while the monkey is off.
    setWeights(55);
    // The loop left the monkey off. The last weight in the table is the one checked, so the
    // request has to reach the end of it.
    monkey().zeroAll = true;
    feedBoth(0, 0);
    EXPECT_EQ(0, CControllerMonkey::controlInfo[12].weight);
}

TEST_F(MonkeyTest, HomeIsNeverPressedWithTheDefaults)
{
    monkey().active = true;
    gRandomNumber = 777;
    int presses = 0;
    // Weight 10 holds a button for draws 0 to 9, so twelve buttons over 500 frames give about 12 *
    // 500 * 10 / 101 = 594 held states, well inside the bounds of 400 and 800.
    for (int f = 0; f < 500; ++f) {
        feedBoth(0, 0);
        ASSERT_EQ(0, gController[0].buttons.current[eButton_Home]) << f;
        ASSERT_EQ(0, gController[1].pressed[eButton_Home]) << f;
        presses += __builtin_popcount(heldMask(0));
    }
    // About one frame in ten for each of the twelve others.
    EXPECT_GT(presses, 400);
    EXPECT_LT(presses, 800);
}

TEST_F(MonkeyTest, ItsPressesAreNoActivity)
{
    monkey().active = true;
    setWeights(100);
    // Below any idle time, so the first read passes even if the time is still 0.
    float last = -1.0f;
    for (int f = 0; f < 10; ++f) {
        feedBoth(0, 0);
        EXPECT_GT(gController[0].idleTime, last) << f;
        last = gController[0].idleTime;
    }
    // Ten reads without a reset add up to about ten frames; a single reset on the way would leave
    // less than nine.
    EXPECT_GT(last, 9 * kFrame);
}

TEST_F(MonkeyTest, KillUnhooksItFromTheReads)
{
    EXPECT_NE(nullptr, gControllerHooks.controllerMonkeyProcess);
    // TearDown calls kill again after this, so a second call has to be harmless.
    monkey().kill();
    EXPECT_EQ(nullptr, gControllerHooks.controllerMonkeyProcess);
    // Being active is not enough: with the hook gone the poll has no way to reach the monkey, and
    // even full weights hold nothing.
    monkey().active = true;
    setWeights(100);
    feedBoth(0, 0);
    EXPECT_EQ(0u, heldMask(0));
    monkey().process(nullptr);  // no record, no work
}

}  // namespace
