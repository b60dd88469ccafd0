// Menu control mode: d-pad and buttons turned into menu keys with auto-
// repeat, the Flash player's share of the poll, and the keyboard accessor.
#include <vector>

#include "sdk/dvd/control.h"
#include "tests/engine/game/controls_fixture.h"

namespace {

// Feeds remote samples through the controller poll and checks what lands in the keyset table,
// where a key stays set until something zeroes it. A press writes its key at once, a held
// direction writes it again when its repeat timer runs out, and the slot that did it is noted in
// gLastControllerToPushMenuControls. The menu mode has to be set before feeding, because without
// it the poll writes no keys. The variables below record calls to the Flash hooks and outlive a
// single test, so SetUp resets them.
int sFlashFrames = 0;
std::vector<int> sFlashClearedSlots;

class MenuControlsTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        sFlashFrames = 0;
        sFlashClearedSlots.clear();
        // The drive status is global and decides whether Flash gets the input, so each test starts
        // from a state in which it does.
        DVDControlSetDriveStatus(DVD_STATE_END);
        connect(0);
        connect(1);
    }
    void TearDown() override
    {
        // One test ends with the cover open; without this the state would carry over into the
        // tests that follow.
        DVDControlSetDriveStatus(DVD_STATE_END);
        ControlsFixture::TearDown();
    }
    // Called only by the tests that watch Flash. The lambdas capture nothing, so their results go
    // to the file-level variables.
    static void installFlash()
    {
        gFlashInputHooks.handleAllControllerInput = [] { ++sFlashFrames; };
        gFlashInputHooks.clearControllerInput = [](int slot) { sFlashClearedSlots.push_back(slot); };
    }
    // Menu keys a consumer takes from the table after a poll.
    static bool take(int key)
    {
        bool down = keyset[key] != 0;
        // Zeroing the entry makes the next true mean a new write; otherwise a repeat could not be
        // told from the first press.
        keyset[key] = 0;
        return down;
    }
};

TEST_F(MenuControlsTest, HeldDirectionRepeatsAfterADelay)
{
    videoDeltaT = 1.0f / 32.0f;
    setMenuControlMode(1);
    feed(0, status(0));  // an idle frame arms the repeat delay

    std::vector<int> keyFrames;
    // The pressed frame counts too, so frame 11 is the twelfth: 12/32 = 0.375 s is the first step
    // past 0.35 s. Later gaps are 4 frames, as 3/32 = 0.094 s falls short of 0.1 s. The overshoot
    // is not carried over, or some gaps would be 3.
    for (int frame = 0; frame < 40; ++frame) {
        feed(0, status(WPAD_BUTTON_LEFT));
        if (take(eKey_Left))
            keyFrames.push_back(frame);
        EXPECT_EQ(0, keyset[eKey_Right]);
    }
    // At once, after 0.35 s of frames (11.2 frames of 1/32 s), then every
    // 0.1 s (3.2 frames).
    EXPECT_EQ((std::vector<int>{0, 11, 15, 19, 23, 27, 31, 35, 39}), keyFrames);
    EXPECT_EQ(0, gLastControllerToPushMenuControls);

    feed(0, status(0));
    EXPECT_FALSE(take(eKey_Left));
    feed(0, status(WPAD_BUTTON_DOWN));
    EXPECT_TRUE(take(eKey_Down));
    EXPECT_FALSE(take(eKey_Up));
}

TEST_F(MenuControlsTest, SixtyFramesASecondRepeatPattern)
{
    // The same at the console's frame rate: keys near 0, 0.35, 0.45, 0.55 s.
    setMenuControlMode(1);
    feed(1, status(0));
    std::vector<int> keyFrames;
    // 36 frames are 0.6 s, enough for the repeat near 0.55 s but not for one near 0.65 s, hence
    // four keys.
    for (int frame = 0; frame < 36; ++frame) {
        feed(1, status(WPAD_BUTTON_UP));
        if (take(eKey_Up))
            keyFrames.push_back(frame);
    }
    ASSERT_EQ(4u, keyFrames.size());
    EXPECT_EQ(0, keyFrames[0]);
    // The +1 counts the pressed frame itself. 0.35 s is 21 frames and 0.1 s is 6, both right on a
    // frame boundary, so rounding may move a key by one frame and the checks allow for it.
    EXPECT_NEAR(0.35f, (keyFrames[1] + 1) * kFrame, 1.5f * kFrame);
    EXPECT_NEAR(6, keyFrames[2] - keyFrames[1], 1);
    EXPECT_NEAR(6, keyFrames[3] - keyFrames[2], 1);
    EXPECT_EQ(1, gLastControllerToPushMenuControls);
}

TEST_F(MenuControlsTest, ButtonsBecomeKeys)
{
    setMenuControlMode(1);
    struct Case {
        u32 bit;
        int key;
    };
    for (const Case& k : {Case{WPAD_BUTTON_PLUS, eKey_Plus}, Case{WPAD_BUTTON_A, eKey_Enter},
                          Case{WPAD_BUTTON_B, eKey_Escape}}) {
        SCOPED_TRACE(k.key);
        // No slot has this number, so a 1 afterwards must come from this press and not from the
        // previous case.
        gLastControllerToPushMenuControls = -1;
        feed(1, status(k.bit));
        EXPECT_EQ(1, keyset[k.key]);
        EXPECT_EQ(1, gLastControllerToPushMenuControls);
        feed(1, status(k.bit));  // held: nothing new
        EXPECT_EQ(1, keyset[k.key]);
        // Nothing takes the key in this test, so the zero after the release is written by the poll
        // itself.
        feed(1, status(0));
        EXPECT_EQ(0, keyset[k.key]);
    }
    // Buttons without a menu key write nothing.
    gLastControllerToPushMenuControls = -1;
    feed(0, status(WPAD_BUTTON_1 | WPAD_BUTTON_2 | WPAD_BUTTON_HOME | WPAD_BUTTON_MINUS));
    for (int i = 0; i < kKeysetSize; ++i)
        ASSERT_EQ(0, keyset[i]) << i;
    EXPECT_EQ(-1, gLastControllerToPushMenuControls);
}

TEST_F(MenuControlsTest, OffModeWritesNoKeys)
{
    // The mode is left as the fixture starts it. Flash is installed to show that the poll does not
    // call it in this mode either.
    installFlash();
    feed(0, status(WPAD_BUTTON_PLUS | WPAD_BUTTON_RIGHT | WPAD_BUTTON_A));
    for (int i = 0; i < kKeysetSize; ++i)
        ASSERT_EQ(0, keyset[i]) << i;
    EXPECT_EQ(0, sFlashFrames);
    EXPECT_EQ(-1, gLastControllerToPushMenuControls);
}

TEST_F(MenuControlsTest, FlashTakesInputUnlessADiscScreenIsUp)
{
    installFlash();
    setMenuControlMode(1);
    pollControls();
    EXPECT_EQ(1, sFlashFrames);
    for (s32 state : {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR}) {
        DVDControlSetDriveStatus(state);
        pollControls();
        EXPECT_EQ(1, sFlashFrames) << state;
    }
    // An open cover does not keep the input from Flash, so the single poll in feed() takes the
    // count from 1 to 2.
    DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    feed(0, status(WPAD_BUTTON_A));
    EXPECT_EQ(2, sFlashFrames);
    EXPECT_EQ(1, keyset[eKey_Enter]);  // the keys are written all the same
}

TEST_F(MenuControlsTest, ClearInputHoldsADirectionUntilPressedAgain)
{
    installFlash();
    setMenuControlMode(1);
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_RIGHT));
    EXPECT_TRUE(take(eKey_Right));

    // The Flash hook is called once for each of the eight slots in order, not just for the two
    // connected remotes.
    clearInput();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), sFlashClearedSlots);
    // 60 frames far outlast the 0.35 s delay, so a direction that was merely waiting for its
    // repeat would show up here.
    for (int frame = 0; frame < 60; ++frame) {
        feed(0, status(WPAD_BUTTON_RIGHT));
        ASSERT_FALSE(take(eKey_Right)) << frame;
    }
    // It takes a sample without the direction to lift the block; the next press then reports at
    // once.
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_RIGHT));
    EXPECT_TRUE(take(eKey_Right));
}

TEST_F(MenuControlsTest, ChangingTheModeForgetsDirections)
{
    setMenuControlMode(1);
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_LEFT));
    EXPECT_TRUE(take(eKey_Left));
    EXPECT_EQ(-1, menuX[0]);

    setMenuControlMode(1);  // the same mode keeps them
    EXPECT_EQ(-1, menuX[0]);
    setMenuControlMode(2);
    EXPECT_EQ(2, getMenuControlMode());
    // With direction and timer back at zero, the held left looks like a fresh press to the next
    // poll. clearInput() does the opposite and holds it back.
    EXPECT_EQ(0, menuX[0]);
    EXPECT_FLOAT_EQ(0.0f, menuRepeatTimer[0]);
    // The held direction is reported again at once.
    feed(0, status(WPAD_BUTTON_LEFT));
    EXPECT_TRUE(take(eKey_Left));
}

TEST_F(MenuControlsTest, EmptyAndKeyboardSlotsAreSkipped)
{
    setMenuControlMode(1);
    // Slots 4 to 7 are never probed, so they keep what the test writes.
    gController[4].directionXEvent = -1;             // an empty slot
    gController[5].type = kControllerType_Keyboard;  // keyboard-driven
    // Both slots carry an event that would leave a key and a slot number behind if the poll did
    // not skip them.
    gController[5].directionYEvent = 1;
    pollControls();
    EXPECT_EQ(0, keyset[eKey_Left]);
    EXPECT_EQ(0, keyset[eKey_Down]);
    EXPECT_EQ(-1, gLastControllerToPushMenuControls);
    gController[4].clear();
    gController[5].clear();
}

TEST_F(MenuControlsTest, PauseAndBackThroughTheKeyAccessor)
{
    setMenuControlMode(1);
    feed(0, status(WPAD_BUTTON_PLUS | WPAD_BUTTON_B));
    EXPECT_TRUE(gKey.debounce(eKey_Plus));
    // debounce() takes the key as it reads it, so a second call finds nothing.
    EXPECT_FALSE(gKey.debounce(eKey_Plus));
    EXPECT_TRUE(gKey.debounce(eKey_Escape));

    // Without editor input the accessor answers nothing and changes nothing.
    gAllowEditorMouseAndKeyboardInput = false;
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_A));
    EXPECT_FALSE(gKey.debounce(eKey_Enter));
    // The flag gates the accessor, not the poll: Enter was still written, and it waits in the
    // table until the accessor may take it.
    EXPECT_EQ(1, keyset[eKey_Enter]);
    gAllowEditorMouseAndKeyboardInput = true;
    EXPECT_TRUE(gKey.debounce(eKey_Enter));

    // Just below the table, one past its last index and far beyond it: such codes must be refused
    // before they index keyset.
    for (int code : {-1, kKeysetSize, 100000})
        EXPECT_FALSE(gKey.debounce(code)) << code;
}

TEST_F(MenuControlsTest, KeyAccessorModifiersAndScanMask)
{
    struct Case {
        int key;
        bool ctrl, alt;
    };
    for (const Case& k : {Case{eKey_Ctrl, true, false}, Case{eKey_RightCtrl, true, false},
                          Case{eKey_Alt, false, true}, Case{eKey_RightAlt, false, true}, Case{eKey_Enter, false, false}}) {
        // Without this the modifier from the previous case would still be down and spoil the false
        // expectations.
        clearKeyset();
        keyset[k.key] = 1;
        EXPECT_EQ(k.ctrl, gKey.pressedCtrl()) << k.key;
        EXPECT_EQ(k.alt, gKey.pressedAlt()) << k.key;
    }

    gKey.allowExtendedKeys(true);
    EXPECT_EQ(kKeyScanMaskExtended, keyScanMask);
    gKey.allowExtendedKeys(false);
    EXPECT_EQ(kKeyScanMaskBasic, keyScanMask);
    // The override wins over the argument: asking for the basic mask still gives the extended one.
    overrideExtendedKeysSetting = true;
    gKey.allowExtendedKeys(false);
    EXPECT_EQ(kKeyScanMaskExtended, keyScanMask);

    // The head is moved off the tail so that the buffer looks filled; clear() empties it by making
    // the two equal.
    keyBufferHead = 3;
    gKey.clear();
    EXPECT_EQ(keyBufferTail, keyBufferHead);

    gAllowEditorMouseAndKeyboardInput = false;
    keyset[eKey_Ctrl] = 1;
    EXPECT_FALSE(gKey.pressedCtrl());
    // With the override gone, an accepted call would set the basic mask. The extended mask left
    // from above shows that the call was ignored.
    overrideExtendedKeysSetting = false;
    gKey.allowExtendedKeys(false);
    EXPECT_EQ(kKeyScanMaskExtended, keyScanMask);
    keyBufferHead = 3;
    gKey.clear();
    EXPECT_EQ(3, keyBufferHead);
    // The refused clear() left the head at 3, so it is put back by hand.
    keyBufferHead = 0;
}

}  // namespace
