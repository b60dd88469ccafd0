// Logical controls and the menu keys over a run: keys held while the menus
// hand over to a level and back, and controls remapped or moved to another
// remote while their button is held.
#include "tests/engine/game/controls_fixture.h"

namespace controls_scenario {

class ControlsScenarioTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        connect(0);
        connect(1);
    }
    static bool anyMenuKeyDown()
    {
        for (int key : {int(eKey_Up), int(eKey_Left), int(eKey_Right), int(eKey_Down), int(eKey_Enter),
                        int(eKey_Escape), int(eKey_Plus)})
            if (keyset[key])
                return true;
        return false;
    }
};

TEST_F(ControlsScenarioTest, KeysHeldWhileTheMenusHandOverToALevelAreNotLeftDown)
{
    // The loading screen runs the menu mode; the player holds B, A and left
    // as the level starts.
    setMenuControlMode(1);
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_B | WPAD_BUTTON_A | WPAD_BUTTON_LEFT));
    ASSERT_EQ(keyset[eKey_Escape], 1);
    ASSERT_EQ(keyset[eKey_Enter], 1);
    ASSERT_EQ(keyset[eKey_Left], 1);
    setMenuControlMode(0);
    for (int i = 0; i < 10; ++i)
        feed(0, status(WPAD_BUTTON_B | WPAD_BUTTON_A | WPAD_BUTTON_LEFT));
    // Let go in the level, the keys are up: nothing pauses the song or
    // skips its cinematic later on.
    for (int i = 0; i < 120; ++i)
        feed(0, status(0));
    EXPECT_FALSE(gKey.debounce(eKey_Escape));
    EXPECT_FALSE(gKey.debounce(eKey_Enter));
    EXPECT_FALSE(anyMenuKeyDown());

    // The pause menu: a fresh B is an Escape again, and so is a B held into
    // the next menu once it is let go and pressed again.
    setMenuControlMode(1);
    feed(0, status(WPAD_BUTTON_B));
    EXPECT_TRUE(gKey.debounce(eKey_Escape));
    setMenuControlMode(0);
    setMenuControlMode(1);
    feed(0, status(WPAD_BUTTON_B));
    EXPECT_FALSE(gKey.debounce(eKey_Escape));
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_B));
    EXPECT_TRUE(gKey.debounce(eKey_Escape));

    // Between two menu modes the keys stay as the translation left them.
    feed(0, status(WPAD_BUTTON_A));
    setMenuControlMode(2);
    EXPECT_EQ(keyset[eKey_Enter], 1);
}

TEST_F(ControlsScenarioTest, AControlRemappedOrMovedWhileItsButtonIsHeld)
{
    SControlInstance player, other;
    const int accept = map(player, source(eControlSource_Button, eButton_A));
    const int fire = map(other, source(eControlSource_Button, eButton_A));
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_A));
    ASSERT_TRUE(player.justPressed(accept));

    // The options screen remaps accept to B while A is held: accept follows
    // B at once, and A's press is left to whoever else reads A.
    player.mappings[accept] = source(eControlSource_Button, eButton_B);
    EXPECT_FALSE(player.isPressed(accept));
    EXPECT_FALSE(player.debounce(accept));
    feed(0, status(WPAD_BUTTON_A));
    EXPECT_FALSE(player.justPressed(accept));
    EXPECT_FALSE(player.justReleased(accept));
    EXPECT_TRUE(other.debounce(fire));
    EXPECT_FALSE(other.debounce(fire));
    feed(0, status(WPAD_BUTTON_A | WPAD_BUTTON_B));
    EXPECT_TRUE(player.justPressed(accept));
    EXPECT_TRUE(player.debounce(accept));

    // The player moves to remote 1 while remote 0 still holds both: remote
    // 1's state only, and remote 0's edges untouched.
    feed(1, status(0));
    player.controllerIndex = 1;
    EXPECT_FALSE(player.isPressed(accept));
    feed(1, status(WPAD_BUTTON_B));
    EXPECT_TRUE(player.justPressed(accept));
    EXPECT_EQ(gController[0].buttons.current[eButton_B], 1);

    // A mapping moved out of range mid-press answers nothing, and back in
    // range reads the button as it is.
    player.mappings[accept].index = kControllerButtonCount;
    EXPECT_FALSE(player.isPressed(accept));
    EXPECT_FALSE(player.debounce(accept));
    EXPECT_EQ(player.getControlState(accept), 0.0f);
    player.mappings[accept].index = eButton_B;
    EXPECT_TRUE(player.isPressed(accept));
    player.controllerIndex = -1;
    EXPECT_FALSE(player.isPressed(accept));
}

}  // namespace controls_scenario
