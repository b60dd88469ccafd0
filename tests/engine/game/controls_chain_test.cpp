// Scripted remotes drive the whole chain: remote script -> controller poll ->
// controller records -> logical controls, menu keys and idle timers.
#include <cstring>
#include <string>

#include "tests/engine/game/controls_fixture.h"

namespace {

class ControlsChainTest : public ControlsFixture {
protected:
    void TearDown() override
    {
        WPADControlUnloadScript();
        ControlsFixture::TearDown();
    }
    static void load(const std::string& text)
    {
        char error[256] = "";
        ASSERT_TRUE(WPADControlLoadScriptText(text.data(), static_cast<u32>(text.size()), error, sizeof(error)))
            << error;
    }
    // One frame of the game: the clock moves on and the idle check polls.
    static void frame()
    {
        OSControlAdvanceFakeTime(WPAD_SCRIPT_FRAME_TICKS);
        pollControls();
    }
};

TEST_F(ControlsChainTest, TwoPlayersFromARemoteScript)
{
    load("WPADSCRIPT 1\n"
         "0 0 connect core\n"
         "0 1 connect nunchuk\n"
         "1 0 sample acc=0,-1,0\n"
         "1 1 sample stick=0.5,-1 nacc=0,-1,0\n"
         "2 0 sample buttons=A acc=0,-1,0\n"
         "2 1 sample buttons=Z stick=0.5,-1 nacc=0,-1,0\n"
         "3 0 sample buttons=A acc=0,-1,0\n"
         "3 1 sample stick=0,0 nacc=0,-1,0\n"
         "4 0 sample acc=0,-1,0\n"
         "5 0 disconnect\n");
    SControlInstance players[2];
    int accept[2], fire[2], steer[2];
    for (int p = 0; p < 2; ++p) {
        players[p].controllerIndex = p;
        accept[p] = map(players[p], source(eControlSource_Button, eButton_A));
        fire[p] = map(players[p], source(eControlSource_Button, eButton_Z));
        steer[p] = map(players[p], source(eControlSource_Axis, eAxis_StickY));
    }

    pollControls();  // frame 0: both remotes connect
    EXPECT_EQ(kControllerType_Remote, gController[0].type);
    EXPECT_EQ(kControllerType_Nunchuk, gController[1].type);

    frame();  // 1
    EXPECT_FALSE(players[0].isPressed(accept[0]));
    EXPECT_FLOAT_EQ(1.0f, players[1].getControlState(steer[1]));  // stick Y is negated

    frame();  // 2
    EXPECT_TRUE(players[0].justPressed(accept[0]));
    EXPECT_TRUE(players[1].justPressed(fire[1]));
    EXPECT_FALSE(players[1].isPressed(accept[1]));
    EXPECT_FALSE(players[0].isPressed(fire[0]));
    int slot = -1;
    EXPECT_TRUE(wasButtonPressedOnAnyController(eButton_A, &slot));
    EXPECT_EQ(0, slot);
    EXPECT_FALSE(players[0].debounce(accept[0]));  // the query consumed the edge

    frame();  // 3
    EXPECT_TRUE(players[0].isPressed(accept[0]));
    EXPECT_FALSE(players[0].justPressed(accept[0]));
    EXPECT_TRUE(players[1].justReleased(fire[1]));
    EXPECT_FLOAT_EQ(0.0f, players[1].getControlState(steer[1]));

    frame();  // 4
    EXPECT_TRUE(players[0].justReleased(accept[0]));

    frame();  // 5: remote 0 goes; its player reads nothing
    EXPECT_EQ(kControllerType_None, gController[0].type);
    EXPECT_FALSE(players[0].justReleased(accept[0]));
    EXPECT_FLOAT_EQ(0.0f, players[0].getControlState(accept[0]));
}

TEST_F(ControlsChainTest, MenuKeysAndIdleTimeFromARemoteScript)
{
    // Remote 0 holds the d-pad down from frame 2 to frame 40, presses A at
    // frame 45 and then rests face up on a table (no acceleration).
    std::string script = "WPADSCRIPT 1\n0 0 connect core\n";
    for (int f = 1; f <= 60; ++f) {
        std::string buttons = f >= 2 && f <= 40 ? "buttons=DOWN " : (f == 45 ? "buttons=A " : "");
        std::string acc = f <= 45 ? "acc=0,-1,0" : "acc=0,0,0";
        script += std::to_string(f) + " 0 sample " + buttons + acc + "\n";
    }
    load(script);
    setMenuControlMode(1);
    pollControls();

    int downKeys = 0, enterKeys = 0;
    for (int f = 1; f <= 60; ++f) {
        frame();
        downKeys += gKey.debounce(eKey_Down);
        enterKeys += gKey.debounce(eKey_Enter);
        if (f == 45) {
            EXPECT_EQ(0, gLastControllerToPushMenuControls);
        }
    }
    // 39 frames held: at once, at 21 frames (0.35 s) and every 6 frames after.
    EXPECT_GE(downKeys, 4);
    EXPECT_LE(downKeys, 5);
    EXPECT_EQ(1, enterKeys);
    // The read of frame 46 still saw the acceleration change; idle since.
    EXPECT_NEAR(14 * kFrame, gController[0].idleTime, 1e-4f);
    EXPECT_NEAR(14 * kFrame, getMinIdleControlTimer(), 1e-4f);
}

}  // namespace
