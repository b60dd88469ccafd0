// The editor tools' message box with the real controller poll behind its
// buffer swaps: a box raised while the button that caused it is still held,
// a box over the menus with a direction held, and what the game sees of the
// remote once the box has gone.
#include "tests/engine/game/controls_fixture.h"
#include "tests/engine/game/editor_recorder.h"

#include "engine/platform/deterministic.h"

#include <vector>

namespace editor_controls_flow {

// Each swap of the box polls the remotes, as the real buffer swap does,
// with the next of a scripted list of remote 0's buttons (the last one
// repeats). A box still open after kGiveUpSwaps is closed by force so that
// a fault cannot hang the test.
class CPollingRenderer : public CRecordingEditorRenderer {
public:
    static constexpr int kGiveUpSwaps = 500;
    std::vector<u32> holds;
    bool forced = false;

    void toggle() override
    {
        CRecordingEditorRenderer::toggle();
        const size_t at = size_t(swaps - 1) < holds.size() ? size_t(swaps - 1) : holds.size() - 1;
        KPADStatus s = {};
        s.hold = holds.empty() ? 0 : holds[at];
        s.dev_type = WPAD_DEV_CORE;
        WPADControlQueueSample(0, &s);
        pollControls();
        if (swaps >= kGiveUpSwaps) {
            forced = true;
            keyset[kMessageBoxEnterKey] = 1;
        }
    }
};

class EditorControlsFlowTest : public ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        gEditorToolsRenderer = &renderer;
        gEdFont = reinterpret_cast<const CBitFont*>(&renderer);  // never read by the renderer
        gNonInteractiveMode = false;
        setDeterministicMode(false);  // the box waits for the player
        connect(0);
        accept = map(player, source(eControlSource_Button, eButton_A));
    }
    void TearDown() override
    {
        setDeterministicMode(true);
        gEditorToolsRenderer = nullptr;
        gEdFont = nullptr;
        clearKeyset();
        ControlsFixture::TearDown();
    }
    static bool anyKeyDown()
    {
        for (int code = 0; code < kKeysetSize; ++code)
            if (keyset[code])
                return true;
        return false;
    }

    CPollingRenderer renderer;
    SControlInstance player;
    int accept = 0;
};

TEST_F(EditorControlsFlowTest, AnErrorRaisedWhileAIsHeldWaitsForAFreshPress)
{
    setMenuControlMode(0);
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_A));
    ASSERT_TRUE(player.justPressed(accept));
    // The press leads to an error; A is still held while the box is up,
    // released at the fourth swap and pressed again at the sixth.
    renderer.holds = {WPAD_BUTTON_A, WPAD_BUTTON_A, WPAD_BUTTON_A, 0, 0, WPAD_BUTTON_A};
    gEd->error("Can't load level %s.", "songs\\a.lvl");
    EXPECT_FALSE(renderer.forced);
    EXPECT_EQ(renderer.swaps, 6);
    EXPECT_EQ(getMenuControlMode(), 0);

    // Back in the game with A still held: the confirming press is not a new
    // press of the player's accept control, and no menu key is left behind.
    EXPECT_FALSE(player.debounce(accept));
    feed(0, status(WPAD_BUTTON_A));
    EXPECT_TRUE(player.isPressed(accept));
    EXPECT_FALSE(player.justPressed(accept));
    EXPECT_FALSE(player.debounce(accept));
    EXPECT_FALSE(anyKeyDown());
    feed(0, status(0));
    EXPECT_TRUE(player.justReleased(accept));
}

TEST_F(EditorControlsFlowTest, ABoxOverTheMenusClosesWithBAndLeavesTheHeldDirectionAlone)
{
    setMenuControlMode(1);
    feed(0, status(0));
    feed(0, status(WPAD_BUTTON_LEFT));
    ASSERT_EQ(keyset[eKey_Left], 1);
    keyset[eKey_Left] = 0;  // the menu took it

    // Left stays held through the box; B closes it.
    renderer.holds = {WPAD_BUTTON_LEFT, WPAD_BUTTON_LEFT, WPAD_BUTTON_LEFT | WPAD_BUTTON_B};
    gEd->warning("Unable to get ready for level '%s'", "b");
    EXPECT_FALSE(renderer.forced);
    EXPECT_EQ(renderer.swaps, 3);
    EXPECT_EQ(getMenuControlMode(), 1);
    EXPECT_FALSE(anyKeyDown());

    // The menu sees no left until the direction is pressed again, and B
    // released afterwards is no Escape.
    for (int i = 0; i < 60; ++i) {
        feed(0, status(WPAD_BUTTON_LEFT));
        ASSERT_FALSE(anyKeyDown()) << i;
    }
    feed(0, status(0));
    EXPECT_FALSE(anyKeyDown());
    feed(0, status(WPAD_BUTTON_LEFT));
    EXPECT_EQ(keyset[eKey_Left], 1);
}

TEST_F(EditorControlsFlowTest, TwoBoxesInARowEachWantTheirOwnPress)
{
    setMenuControlMode(0);
    feed(0, status(0));
    // The first box is closed by A; A is held when the second box opens.
    renderer.holds = {0, WPAD_BUTTON_A};
    gEd->warning("first");
    ASSERT_EQ(renderer.swaps, 2);
    renderer.swaps = 0;
    renderer.holds = {WPAD_BUTTON_A, WPAD_BUTTON_A, 0, WPAD_BUTTON_A};
    gEd->error("second");
    EXPECT_FALSE(renderer.forced);
    EXPECT_EQ(renderer.swaps, 4);
}

}  // namespace editor_controls_flow
