// The overlay as the program runs it: the game's start-up initialises it,
// the song level's loop start activates it with the HUD model placed, the
// loop's stop takes it down, and its cursor textures load with the level.
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "game/ui/overlay.h"
#include "tests/game/demo_startup.h"

namespace {

class OverlayStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("art/ui/cursorActive.tex"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(OverlayStartup, TheSongLoopActivatesTheOverlayAndItsStopTakesItDown)
{
    EXPECT_TRUE(gOverlay->isEnabled());
    EXPECT_EQ(CHudElement::eActive, gOverlay->getRoot().getState());
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    textureStruct cursor = namedTexture("ui\\cursorActive.tga");
    EXPECT_TRUE(CMini3D::isTextureInCache(&cursor));

    gGame.setFrameLimit(5);
    gGame.restartFrameCount();
    gGame.playLoop();
    const CHudModel& model = gOverlay->getRoot().getModel();
    EXPECT_FLOAT_EQ(1000.0f, model.getModelPosition().z);
    EXPECT_FLOAT_EQ(0.05f, model.getSpin().heading);
    EXPECT_FALSE(gOverlay->isActive());
}

}  // namespace
