// The overlay follows the game loop only while enabled, steps and draws
// the HUD container only while active, and puts back every render state
// its draw changes.
#include "game/ui/overlay.h"

#include "engine/game/gamebase.h"
#include "engine/game/keys.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "engine/render/mini3d.h"
#include "tests/game/ui_hud/hud_fixture.h"

namespace {

// A game object whose loop flag the test sets.
class COverlayTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    void setLoopRunning(bool running) { loopRunning = running ? 1 : 0; }
};

// Services that hand the overlay a probe HUD with one control.
class CHudServices : public CFakeUIGameServices {
public:
    // The raw pointer stays in made so that the tests can inspect the HUD the overlay asked for.
    // Nothing in this class deletes it.
    FlashHudContainerBase* createHudContainer() override
    {
        made = new CProbeHud("Hud.swf", {{"Beat.swf", true}});
        return made;
    }
    // The render tests take this count as their evidence that the overlay's draw went ahead, since
    // the probe draws nothing they could look at.
    void renderInputDetectionDebug() override { ++debugRenders; }
    CProbeHud* made = nullptr;
    int debugRenders = 0;
};

// The font lives outside the fixture because the hook installed in SetUp is a lambda without
// captures, which can reach it only through static storage.
CBitFont sTestHudFont;

class OverlayTest : public HudTest {
protected:
    // The order matters: the services must be installed before the overlay is initialised, because
    // init asks them for the HUD container. The old game pointer and font hooks are saved before
    // they are replaced, so that TearDown can restore them.
    void SetUp() override
    {
        HudTest::SetUp();
        setUIGameServices(&hudServices);
        savedGame = gGameBase;
        game.reset(new COverlayTestGame);
        savedFonts = gFontGameHooks;
        gFontGameHooks.hudFont = [] { return &sTestHudFont; };
        // The font is shared by the tests of this file, and the render test leaves it at 1.75, so
        // its scale is set afresh here.
        sTestHudFont.setScale(1.0f);
        start();
        overlay.reset(new COverlay);
        overlay->init();
        // A fatal failure in SetUp makes the test framework skip the test body, so the bodies can
        // use made without checking it for null.
        ASSERT_NE(nullptr, hudServices.made);
    }
    // Undoes SetUp from the inside out: the overlay goes first, while the font hooks and the game
    // object it may use are still in place, and the base fixture goes last.
    void TearDown() override
    {
        overlay.reset();
        gFontGameHooks = savedFonts;
        game.reset();
        gGameBase = savedGame;
        HudTest::TearDown();
    }
    // Null as long as the HUD has made no control, so tests that step the overlay check it before
    // reading the update count.
    CProbeControl* control() const { return hudServices.made->made.empty() ? nullptr : hudServices.made->made[0]; }

    CHudServices hudServices;
    CGameBase* savedGame = nullptr;
    std::unique_ptr<COverlayTestGame> game;
    SFontGameHooks savedFonts;
    std::unique_ptr<COverlay> overlay;
};

// After init the overlay is enabled but not active. Becoming active takes a loop start, which the
// next test covers.
TEST_F(OverlayTest, InitBuildsAnActiveTreeAndInitialisesTheHud)
{
    EXPECT_TRUE(overlay->isEnabled());
    EXPECT_FALSE(overlay->isActive());
    EXPECT_EQ(hudServices.made, overlay->getHudContainer());
    EXPECT_TRUE(hudServices.made->isInitialised());
    EXPECT_EQ(CHudElement::eActive, overlay->getRoot().getState());
    EXPECT_EQ(2, overlay->getRoot().getChildCount());
}

TEST_F(OverlayTest, ADisabledOverlayIgnoresTheGameLoop)
{
    overlay->setEnable(false);
    overlay->onGameLoopStart();
    EXPECT_FALSE(overlay->isActive());
    EXPECT_FALSE(hudServices.made->isStarted());

    overlay->setEnable(true);
    overlay->onGameLoopStart();
    EXPECT_TRUE(overlay->isActive());
    ASSERT_TRUE(hudServices.made->isStarted());
    const CVector at = overlay->getRoot().getModel().getModelPosition();
    EXPECT_FLOAT_EQ(1000.0f, at.z);
    EXPECT_FLOAT_EQ(0.05f, overlay->getRoot().getModel().getSpin().heading);

    // Disabling does not itself deactivate a started overlay. It makes the overlay deaf to pause
    // and stop as well, so the HUD stays started through both calls.
    overlay->setEnable(false);
    overlay->onGameLoopPause();
    overlay->onGameLoopStop();
    EXPECT_TRUE(overlay->isActive());
    EXPECT_TRUE(hudServices.made->isStarted());
}

// The control's update count carries the proof: 1 after the first step, still 1 after a step while
// paused, 2 after the restart, and still 2 once the loop flag is cleared although the overlay
// remains active.
TEST_F(OverlayTest, PausingStopsTheHudsUpdatesAndDrawsUntilTheNextStart)
{
    game->setLoopRunning(true);
    overlay->onGameLoopStart();
    overlay->process(0.1f);
    ASSERT_NE(nullptr, control());
    EXPECT_EQ(1, control()->updates);

    overlay->onGameLoopPause();
    EXPECT_FALSE(overlay->isActive());
    overlay->process(0.1f);
    EXPECT_EQ(1, control()->updates);
    GFlashControlClearLog();
    overlay->render();
    EXPECT_EQ(0, hudServices.made->isStarted());

    overlay->onGameLoopStart();
    overlay->process(0.1f);
    EXPECT_EQ(2, control()->updates);

    // Outside a running loop nothing steps.
    game->setLoopRunning(false);
    overlay->process(0.1f);
    EXPECT_EQ(2, control()->updates);
}

TEST_F(OverlayTest, TheDebugKeyFlipsTheHudWhileTheLoopRuns)
{
    game->setLoopRunning(true);
    overlay->onGameLoopStart();
    // This permission is a global that outlives the fixture, so the test restores it itself.
    const bool savedAllow = gAllowEditorMouseAndKeyboardInput;
    gAllowEditorMouseAndKeyboardInput = true;
    keyset[COverlay::kToggleKey] = 1;
    overlay->process(0.1f);
    EXPECT_FALSE(overlay->isActive());
    // The count is still 0, so the key is handled before the HUD is stepped within the same
    // process call. For the same reason the second flip already brings the count to 1.
    EXPECT_EQ(0, control()->updates);
    keyset[COverlay::kToggleKey] = 1;
    overlay->process(0.1f);
    EXPECT_TRUE(overlay->isActive());
    EXPECT_EQ(1, control()->updates);
    gAllowEditorMouseAndKeyboardInput = savedAllow;
}

// The loop is never stopped here: releaseAssets alone has to deactivate the overlay and shut the
// HUD down. The container object outlives the call, as it is still queried, but its control is
// gone.
TEST_F(OverlayTest, ReleasingAssetsStopsTheHudLoop)
{
    overlay->onGameLoopStart();
    overlay->releaseAssets();
    EXPECT_FALSE(overlay->isActive());
    EXPECT_FALSE(hudServices.made->isInitialised());
    EXPECT_EQ(0, CProbeControl::sLive);
}

TEST_F(OverlayTest, RenderPutsBackEveryStateItChanges)
{
    game->setLoopRunning(true);
    // Both passes matter, because render changes state even while the HUD is paused: the debug
    // draw is expected in the second pass too.
    for (bool active : {true, false}) {
        overlay->onGameLoopStart();
        if (!active)
            overlay->onGameLoopPause();
        // The eight values differ from one another, so a state put back from the wrong saved value
        // would show up as well as one not put back at all.
        CMini3D::setOpacity(0.25f);
        CMini3D::setSrcBlend(4);
        CMini3D::setDestBlend(5);
        CMini3D::blendFlag = 0;
        CMini3D::polyFlag = 0x40;
        CMini3D::fogFlag = 1;
        CMini3D::setMultiTextureBlend(7);
        sTestHudFont.setScale(1.75f);
        // The counter runs on through both passes, so the check is against its value just before
        // the draw.
        const int drawsBefore = hudServices.debugRenders;
        overlay->render();
        EXPECT_EQ(drawsBefore + 1, hudServices.debugRenders);
        float a, r, g, b;
        CMini3D::getARGB(&a, &r, &g, &b);
        EXPECT_FLOAT_EQ(0.25f, a) << active;
        EXPECT_EQ(4, CMini3D::srcBlend) << active;
        EXPECT_EQ(5, CMini3D::destBlendFlag) << active;
        EXPECT_EQ(0, CMini3D::blendFlag) << active;
        EXPECT_EQ(0x40, CMini3D::polyFlag) << active;
        EXPECT_EQ(1, CMini3D::fogFlag) << active;
        EXPECT_EQ(7, CMini3D::mtb) << active;
        EXPECT_FLOAT_EQ(1.75f, sTestHudFont.scale) << active;
    }
    // These states are static and would leak into later tests, so they are set back by hand. The
    // blend flag is already 0 at this point.
    CMini3D::setOpacity(1.0f);
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
}

// Three draws differ in one condition at a time: loop off, loop on with the HUD cheat set, then
// the cheat cleared. The last one, which counts 1, shows that the zeros before it came from those
// conditions.
TEST_F(OverlayTest, NothingIsDrawnOutsideTheLoopOrWithTheHudSwitchedOff)
{
    overlay->onGameLoopStart();
    overlay->render();
    EXPECT_EQ(0, hudServices.debugRenders);
    game->setLoopRunning(true);
    game->setCheat(CGameBase::kCheatHudDisable, 1);
    overlay->render();
    EXPECT_EQ(0, hudServices.debugRenders);
    game->setCheat(CGameBase::kCheatHudDisable, 0);
    overlay->render();
    EXPECT_EQ(1, hudServices.debugRenders);
}

}  // namespace
