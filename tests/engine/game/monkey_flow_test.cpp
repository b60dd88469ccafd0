// The controller monkey over many frames: switched on and off mid-run while
// the menus and a level read the remotes, a remote leaving and coming back,
// and a shut-down followed by a second start-up.
#include <cstdint>

#include "engine/core/vartable.h"
#include "engine/game/controller_monkey.h"
#include "engine/math/random.h"
#include "tests/engine/game/controls_fixture.h"

namespace monkey_flow {

// The generator after n draws.
uint32_t afterDraws(uint32_t state, int n)
{
    for (int i = 0; i < n; ++i)
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return state;
}

class MonkeyFlowTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        savedRandom = gRandomNumber;
        gRandomNumber = 12345;
        restoreDefaults();
        gControllerMonkey->init();
        connect(0);
        connect(1);
    }
    void TearDown() override
    {
        gControllerMonkey->kill();
        restoreDefaults();
        gRandomNumber = savedRandom;
        ControlsFixture::TearDown();
    }
    static void restoreDefaults()
    {
        gControllerMonkey->active = gControllerMonkey->defaultAll = gControllerMonkey->zeroAll = false;
        for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
            info.weight = info.defaultWeight;
    }
    static void setSwitch(const char* name, bool on)
    {
        gGVars->set(kControllerMonkeyCategory, name, on ? 1.0f : 0.0f, false);
    }
    // One frame in which both remotes deliver these buttons.
    static void frame(u32 hold0 = 0, u32 hold1 = 0)
    {
        KPADStatus s0 = status(hold0), s1 = status(hold1);
        ASSERT_TRUE(WPADControlQueueSample(0, &s0));
        ASSERT_TRUE(WPADControlQueueSample(1, &s1));
        pollControls();
    }
    static int heldCount(int slot)
    {
        int n = 0;
        for (const SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
            n += gController[slot].buttons.current[info.button] ? 1 : 0;
        return n;
    }

    uint32_t savedRandom = 0;
};

TEST_F(MonkeyFlowTest, ASoakRunThroughMenusAndALevelSwitchedOnAndOff)
{
    setMenuControlMode(1);
    frame();
    // Off: the generator is left alone.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(gRandomNumber, 12345u);

    // On from the developer menu: 13 draws per remote per frame, through 300
    // menu frames.
    setSwitch("00: Active", true);
    bool seen[2][kControllerButtonCount] = {};
    bool menuKeys[kKeysetSize] = {};
    for (int i = 0; i < 300; ++i) {
        const uint32_t before = gRandomNumber;
        frame();
        ASSERT_EQ(gRandomNumber, afterDraws(before, 26)) << i;
        for (int slot = 0; slot < 2; ++slot)
            for (const SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
                seen[slot][info.button] |= gController[slot].buttons.current[info.button] != 0;
        for (int key : {int(eKey_Left), int(eKey_Right), int(eKey_Up), int(eKey_Down), int(eKey_Plus)}) {
            menuKeys[key] |= keyset[key] != 0;
            keyset[key] = 0;  // the menus take their keys
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        for (const SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
            EXPECT_EQ(seen[slot][info.button], info.button != eButton_Home) << slot << " " << info.name;
        // Its presses are no activity: the idle time ran on all the while.
        EXPECT_GT(gController[slot].idleTime, 300 * kFrame * 0.99f) << slot;
    }
    for (int key : {int(eKey_Left), int(eKey_Right), int(eKey_Up), int(eKey_Down), int(eKey_Plus)})
        EXPECT_TRUE(menuKeys[key]) << key;
    EXPECT_GE(gLastControllerToPushMenuControls, 0);

    // A level: the menu keys stop, the monkey goes on.
    setMenuControlMode(0);
    clearKeyset();
    for (int i = 0; i < 100; ++i) {
        const uint32_t before = gRandomNumber;
        frame();
        ASSERT_EQ(gRandomNumber, afterDraws(before, 26)) << i;
    }
    for (int code = 0; code < kKeysetSize; ++code)
        ASSERT_EQ(keyset[code], 0) << code;

    // PLUS and MINUS held on remote 1 switch it off in its read; remote 0,
    // read first, still had its draws in that poll.
    uint32_t before = gRandomNumber;
    frame(0, WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS);
    EXPECT_FALSE(gControllerMonkey->active);
    EXPECT_EQ(gRandomNumber, afterDraws(before, 13));
    // The next read hands both remotes back: what the monkey held is released.
    before = gRandomNumber;
    frame();
    EXPECT_EQ(gRandomNumber, before);
    EXPECT_EQ(heldCount(0), 0);
    EXPECT_EQ(heldCount(1), 0);
    EXPECT_EQ(gController[0].directionX, 0);
    EXPECT_EQ(gController[0].directionY, 0);

    // On again: the weights kept their values; "02: Zero All" switches it off
    // at the next read and leaves every weight 0, so switching on again
    // holds nothing.
    setSwitch("00: Active", true);
    frame();
    EXPECT_TRUE(gControllerMonkey->active);
    setSwitch("02: Zero All", true);
    before = gRandomNumber;
    frame();
    EXPECT_FALSE(gControllerMonkey->active);
    EXPECT_FALSE(gControllerMonkey->zeroAll);
    EXPECT_EQ(gRandomNumber, before);
    setSwitch("00: Active", true);
    for (int i = 0; i < 50; ++i) {
        frame(WPAD_BUTTON_A, 0);
        ASSERT_EQ(heldCount(0), 0) << i;
        ASSERT_EQ(heldCount(1), 0) << i;
    }
    // "01: Default All" brings the defaults back, and the monkey off.
    setSwitch("01: Default All", true);
    frame();
    EXPECT_FALSE(gControllerMonkey->active);
    for (const SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
        EXPECT_EQ(info.weight, info.defaultWeight) << info.name;
}

TEST_F(MonkeyFlowTest, ARemoteThatLeavesMidRunGetsNoDrawsUntilItIsBack)
{
    setSwitch("00: Active", true);
    frame();
    WPADControlDisconnect(1);
    pollControls();
    for (int i = 0; i < 10; ++i) {
        KPADStatus s = status(0);
        ASSERT_TRUE(WPADControlQueueSample(0, &s));
        const uint32_t before = gRandomNumber;
        pollControls();
        ASSERT_EQ(gRandomNumber, afterDraws(before, 13)) << i;
    }
    EXPECT_EQ(gController[1].type, kControllerType_None);
    connect(1);
    const uint32_t before = gRandomNumber;
    frame();
    EXPECT_EQ(gRandomNumber, afterDraws(before, 26));
}

TEST_F(MonkeyFlowTest, ASecondStartUpBeginsWithTheMonkeyOffButKeepsItsWeights)
{
    setSwitch("00: Active", true);
    for (const SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
        gGVars->set(kControllerMonkeyCategory, info.name, 0.0f, false);
    gGVars->set(kControllerMonkeyCategory, "15: DPAD Down", 100.0f, false);
    frame();
    // A request still pending when the program shuts down.
    setSwitch("02: Zero All", true);

    // Shut-down: no read reaches the monkey until the controls start again.
    gControllerMonkey->kill();
    killControls();
    uint32_t before = gRandomNumber;
    pollControls();
    EXPECT_EQ(gRandomNumber, before);

    // A second start-up in this process, in the game base's order: the
    // monkey is off, as at the first start, and the remotes are the
    // player's.
    initControls();
    gControllerMonkey->init();
    connect(0);
    connect(1);
    EXPECT_FALSE(gControllerMonkey->active);
    EXPECT_FALSE(gControllerMonkey->zeroAll);
    for (int i = 0; i < 30; ++i) {
        frame(WPAD_BUTTON_A, 0);
        ASSERT_EQ(gRandomNumber, before) << i;
        ASSERT_EQ(heldCount(0), 1) << i;
        ASSERT_EQ(heldCount(1), 0) << i;
    }

    // Switched on again, it has the weights the developer set.
    setSwitch("00: Active", true);
    frame();
    EXPECT_NE(gRandomNumber, before);
    EXPECT_EQ(CControllerMonkey::controlInfo[12].weight, 100);
    // Down is held on the read in which the press begins, and gives the menu
    // direction of that read.
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(heldCount(slot), gController[slot].buttons.current[eButton_Down]) << slot;
        if (gController[slot].buttons.current[eButton_Down]) {
            EXPECT_EQ(gController[slot].directionY, 1) << slot;
        }
    }
    // The tweakables were registered again, not twice.
    int actives = 0;
    for (int i = 0; i < kMaxGlobalVariables; ++i) {
        const CGlobalVariable& v = gGVars->getVariable(i);
        if (v.pointer == &gControllerMonkey->active)
            ++actives;
    }
    EXPECT_EQ(actives, 1);
}

}  // namespace monkey_flow
