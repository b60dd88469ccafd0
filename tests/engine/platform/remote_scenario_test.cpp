// A remote played over many frames by a game that consumes its edges each
// frame: frames without samples, the four-button freeze, a remote that
// leaves while a button is held and comes back holding it.
#include "tests/engine/platform/controller_fixture.h"

#include <vector>

namespace remote_scenario {

class RemoteScenarioTest : public ControllerFixture {
protected:
    // What the game has seen of one button: edges it consumed.
    struct SSeen {
        int presses = 0;
        int releases = 0;
    };

    // One frame: a sample when given (none: KPAD has nothing new), the poll,
    // then the game reads and clears the edge slots of every button.
    void frame(const KPADStatus* sample)
    {
        if (sample) {
            ASSERT_TRUE(WPADControlQueueSample(0, sample));
        }
        pollControls();
        SController& c = gController[0];
        for (int b = 0; b < kControllerButtonCount; ++b) {
            if (c.pressed[b] == 1)
                ++seen[b].presses;
            else if (c.pressed[b] == 0 && lastState[b] == 1 && c.buttons.current[b] == 0)
                ++seen[b].releases;
            lastState[b] = c.buttons.current[b];
            c.pressed[b] = -1;  // consumed
        }
    }

    SSeen seen[kControllerButtonCount];
    int lastState[kControllerButtonCount] = {};
};

// A is pressed three times in all; repeated frames without a sample, and the
// freeze held with A inside it, neither invent nor lose an edge, and the
// other freeze buttons are never reported at all.
TEST_F(RemoteScenarioTest, EdgesSurviveMissingSamplesAndTheFreeze)
{
    connect(0);
    for (int b = 0; b < kControllerButtonCount; ++b)
        gController[0].pressed[b] = -1;
    const KPADVec still = {0.0f, 0.0f, 1.0f};
    const KPADStatus a = status(WPAD_BUTTON_A, still);
    const KPADStatus none = status(0, still);
    const KPADStatus freeze = status(kFreezeButtons, still);
    // A held across a frame without a sample is one press, not two.
    const KPADStatus* script[] = {&a,    nullptr, &a,      &none,   nullptr, &a,    nullptr, nullptr,
                                  &none, &freeze, nullptr, &freeze, &none,   &a,    &none,   nullptr};
    for (const KPADStatus* sample : script)
        frame(sample);

    EXPECT_EQ(seen[eButton_A].presses, 3);
    EXPECT_EQ(seen[eButton_A].releases, 3);
    for (int b : {int(eButton_B), int(eButton_Plus), int(eButton_Minus), int(eButton_B2)})
        EXPECT_EQ(seen[b].presses, 0) << "button " << b;
    EXPECT_EQ(gController[0].buttons.current[eButton_A], 0);
    // The history ring of A holds press, release, press, release.
    const SInputHistory& h = gController[0].buttons.history[eButton_A];
    for (int i = 0; i < kInputHistoryLength; ++i)
        EXPECT_EQ(h.state[(h.newest + i) % kInputHistoryLength], i % 2 == 0 ? 0 : 1) << i;
}

// A remote that leaves with A and left held, and comes back still holding
// them, reports one fresh press of each and a fresh direction: the game sees
// the buttons again, and nothing of the old connection is left pending.
TEST_F(RemoteScenarioTest, ARemoteReturningWithButtonsHeldReportsThemOnce)
{
    connect(0);
    for (int b = 0; b < kControllerButtonCount; ++b)
        gController[0].pressed[b] = -1;
    const KPADVec still = {0.0f, 0.0f, 1.0f};
    const KPADStatus held = status(WPAD_BUTTON_A | WPAD_BUTTON_LEFT, still);
    frame(&held);
    frame(&held);
    ASSERT_EQ(gController[0].directionXEvent, -1);
    gController[0].directionXEvent = 0;
    EXPECT_EQ(seen[eButton_A].presses, 1);

    WPADControlDisconnect(0);
    frame(nullptr);
    EXPECT_EQ(kControllerType_None, gController[0].type);
    for (int b = 0; b < kControllerButtonCount; ++b) {
        EXPECT_EQ(gController[0].buttons.current[b], 0) << b;
        lastState[b] = 0;
    }
    frame(nullptr);

    WPADControlConnect(0, WPAD_DEV_CORE);
    frame(&held);
    frame(&held);
    frame(nullptr);
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
    EXPECT_EQ(seen[eButton_A].presses, 2);
    EXPECT_EQ(seen[eButton_Left].presses, 2);
    EXPECT_EQ(gController[0].directionXEvent, -1);
    EXPECT_EQ(gController[0].directionX, -1);
}

}  // namespace remote_scenario
