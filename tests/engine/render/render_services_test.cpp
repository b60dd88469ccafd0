// The renderer's entries in the framework's seam tables, as the program's
// start-up fills them: no test hooks.
#include "tests/engine/render/render_fixture.h"

#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/render_services.h"
#include "engine/render/texture.h"
#include "tests/engine/render/texture_fixture.h"

namespace {

class RenderServicesTest : public RenderTest {};

// Goes through the tables only, so an entry left unset or joined to the wrong function shows up
// here. One frame is drawn in the order the framework uses: begin, window, colour, box, end, swap.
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
    // The swap is what advances the frame number, by one; beginScene and endScene do not.
    EXPECT_EQ(frame + 1, gFrameNumber);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // The overlay takes its colour as ARGB and the vertex holds RGBA: FF 00 FF 00 becomes 00 FF 00
    // FF, which is opaque green both times. getColor gives back the ARGB form.
    EXPECT_EQ(0x00FF00FFu, GXControlGetDraw(0)->vertices[0].color);
    EXPECT_EQ(0xFF00FF00u, gGameOverlaySystems.getColor());

    float x1, y1, x2, y2;
    gGameOverlaySystems.getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(640.0f, x2);
    gGameOverlaySystems.setBlendEnable(true);
    EXPECT_TRUE(gGameOverlaySystems.getBlendEnable());
    gGameOverlaySystems.setBlendEnable(false);

    gConsoleScreenHooks.setQuickClear(true);
    // Set through the hook but read through the renderer's own function, which shows that both use
    // the same switch.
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

namespace {

TEST_F(RenderServicesTest, TheHomeMenuGetsBackTheWindowAlphaReferenceAndFlags)
{
    installRenderServices();
    // The working defaults, given back at the end for the tests after.
    float w1, h1, w2, h2;
    CMini3D::getWindow(&w1, &h1, &w2, &h2);
    // CMini3D::polyFlag and gPolyFlag are two separate variables. Both are saved, overwritten and
    // checked on their own, with different values so that a mix-up would show.
    const int defaultAlphaRef = CMini3D::alphaRef;
    const int defaultPolyFlag = CMini3D::polyFlag;
    const int defaultRenderFlags = gPolyFlag;

    CMini3D::setWindow(10, 20, 300, 200);
    CMini3D::setAlphaRef(77);
    CMini3D::polyFlag = 0x40;
    gPolyFlag = 0x1E8;
    gConsoleScreenHooks.saveRenderState();

    // What the menu and the back end's re-initialisation leave behind.
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setAlphaRef(0);
    CMini3D::polyFlag = 0;
    gPolyFlag = 0;
    // Comes before the restore, as when the menu closes: restoring first would let the
    // re-initialisation overwrite the states just put back.
    gConsoleScreenHooks.reInit(true);
    gConsoleScreenHooks.restoreRenderState();

    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(10.0f, x1);
    EXPECT_EQ(20.0f, y1);
    EXPECT_EQ(300.0f, x2);
    EXPECT_EQ(200.0f, y2);
    // The integer bounds follow the window.
    EXPECT_EQ(299, ::winX2);
    EXPECT_EQ(77, CMini3D::alphaRef);
    EXPECT_EQ(0x40, CMini3D::polyFlag);
    EXPECT_EQ(0x1E8, gPolyFlag);

    CMini3D::setWindow(w1, h1, w2, h2);
    CMini3D::setAlphaRef(defaultAlphaRef);
    CMini3D::polyFlag = defaultPolyFlag;
    gPolyFlag = defaultRenderFlags;
}

// The console screens find their pictures in the texture cache by name.
class ScreenTextureTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        installRenderServices();
    }
    // Encodes a 16 by 8 gradient as a texture file in memory. The check is an EXPECT because the
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    static HostBytes picture()
    {
        CTexBuilder b;
        HostString error;
        EXPECT_TRUE(encodeConsoleTexture(gradientImage(16, 8, false), 17, 0, b, error)) << error;
        return b.build();
    }
    // The table's slot of a name, or null.
    static STextureEntry* slotOf(const char* name)
    {
        textureStruct t;
        t.setName(name);
        return findSlot(&t);
    }
};

TEST_F(ScreenTextureTest, LoadingCachesTheTextureAndGivesTheTablesGXObject)
{
    addFile("art/strap.tex", picture());
    mountDisc();
    // Without the load flag a texture that is on the disc but not cached gives null, and the
    // failed search adds no slot.
    EXPECT_EQ(nullptr, gConsoleScreenHooks.findTexture("strap.tga", false));
    EXPECT_EQ(nullptr, slotOf("strap.tga"));

    const GXTexObj* object = gConsoleScreenHooks.findTexture("strap.tga", true);
    ASSERT_NE(nullptr, object);
    // Asked for in capitals, so the table's names are compared without regard to case.
    const STextureEntry* slot = slotOf("STRAP.tga");
    ASSERT_NE(nullptr, slot);
    const CTexture* hw = getHardwareTexture(slot->hardwareTexture);
    ASSERT_NE(nullptr, hw);
    // The pointer is the hardware texture's own object and not a copy, so a screen must not use it
    // after releasing the texture.
    EXPECT_EQ(hw->gxTex, object);
    EXPECT_EQ(hw->data, object->image);
    EXPECT_EQ(16, object->width);
    EXPECT_EQ(8, object->height);
    // Once cached, finding it again without load gives the same object and
    // no second slot.
    const int used = slotCountUsed;
    EXPECT_EQ(object, gConsoleScreenHooks.findTexture("strap.tga", false));
    EXPECT_EQ(object, gConsoleScreenHooks.findTexture("strap.tga", true));
    EXPECT_EQ(used, slotCountUsed);

    gConsoleScreenHooks.releaseTexture("strap.tga");
    EXPECT_EQ(nullptr, slotOf("strap.tga"));
    EXPECT_EQ(nullptr, gConsoleScreenHooks.findTexture("strap.tga", false));
}

TEST_F(ScreenTextureTest, NamesTheTableCannotHoldFindNothing)
{
    mountDisc();
    // As many characters as the name field has bytes, which leaves no room for the terminating
    // zero: the shortest name that is too long.
    const std::string tooLong(kTextureNameSize, 'x');
    const char* const names[] = {nullptr, "", tooLong.c_str()};
    for (const char* name : names) {
        EXPECT_EQ(nullptr, gConsoleScreenHooks.findTexture(name, true)) << (name ? name : "(null)");
        gConsoleScreenHooks.releaseTexture(name);
    }
    // One slot counts as used before anything is loaded, so 1 means that none of the three names
    // took another.
    EXPECT_EQ(1, slotCountUsed);
    // Releasing a name the cache does not hold leaves the table alone.
    gConsoleScreenHooks.releaseTexture("never.tga");
    EXPECT_EQ(1, slotCountUsed);
}

TEST_F(ScreenTextureTest, InvalidatingTheStagesForgetsWhatTheyHold)
{
    addFile("art/strap.tex", picture());
    mountDisc();
    textureStruct t;
    ASSERT_TRUE(cache(t, "strap.tga"));
    CMini3D::texture(&t, 0);
    // Confirms that stage 0 really holds the texture; otherwise the 0 expected after the call
    // would prove nothing.
    ASSERT_EQ(t.slot, currentSlot[0]);
    gConsoleScreenHooks.invalidateTextureStages();
    EXPECT_EQ(0, currentSlot[0]);
}

}  // namespace
