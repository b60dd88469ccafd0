// The renderer's entries in the framework's seam tables, as the program's
// start-up fills them: no test hooks.
#include "tests/engine/render/render_fixture.h"

#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/render_services.h"
#include "engine/render/texture.h"

namespace {

class RenderServicesTest : public RenderTest {};

TEST_F(RenderServicesTest, TheFrameworkDrawsThroughTheRenderer)
{
    installRenderServices();
    EXPECT_EQ(&CMini3D::toggle, gGameVideoSystems.swapBuffers);
    EXPECT_EQ(&CMini3D::kill, gGameBaseSystems.killMini3D);
    ASSERT_NE(nullptr, gGameBaseSystems.initMini3D);

    // The overlay draws with the white texture, which level set-up caches.
    if (!slotList)
        initTexture(kTextureTableSize);
    CMini3D::cache2DTextures();
    const int frame = gFrameNumber;
    gGameVideoSystems.beginScene();
    gGameVideoSystems.setFullScreenWindow();
    gGameOverlaySystems.setColor(0xFF00FF00u);
    gGameOverlaySystems.boxFill(0, 0, 3, 3);
    gGameVideoSystems.endScene();
    gGameVideoSystems.swapBuffers();
    EXPECT_EQ(frame + 1, gFrameNumber);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_EQ(0x00FF00FFu, GXControlGetDraw(0)->vertices[0].color);
    EXPECT_EQ(0xFF00FF00u, gGameOverlaySystems.getColor());

    float x1, y1, x2, y2;
    gGameOverlaySystems.getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(640.0f, x2);
    gGameOverlaySystems.setBlendEnable(true);
    EXPECT_TRUE(gGameOverlaySystems.getBlendEnable());
    gGameOverlaySystems.setBlendEnable(false);

    gConsoleScreenHooks.setQuickClear(true);
    EXPECT_TRUE(getQuickClear());
    gConsoleScreenHooks.setQuickClear(false);
    EXPECT_FALSE(gConsoleScreenHooks.getQuickClear());
    gConsoleScreenHooks.reInit(false);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    gConsoleScreenHooks.setLockTo30Hz(false);
    EXPECT_FALSE(gLockTo30Hz);
    gConsoleScreenHooks.setLockTo30Hz(true);
    EXPECT_TRUE(gConsoleScreenHooks.getLockTo30Hz());
    CMini3D::resetTextureCache();
}

}  // namespace
