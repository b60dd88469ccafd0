// Render textures over several frames and a level change, read back from
// the presented frames: each target keeps what was drawn into it, a target
// drawn on top of its own image keeps that image, the frame around the
// target comes back, and targets made again for the next level work.
#include "tests/engine/render/render_fixture.h"

#include "engine/render/vertex_desc.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"
#include "tests/engine/render/rast_listen.h"

#include <cstdlib>
#include <cstring>

namespace rendertargetflow {

const u32 kBackground = 0xFF303040u;

class RenderTargetFlowTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        saved = gSpecialTextures;
        ASSERT_TRUE(rastListen(rast, frame));
        APIDLLsetMultiTextureBlend(0);
        APIDLLenableLighting(0);
        APIDLLsetConstantColor(1, 1, 1, 1);
    }
    void TearDown() override
    {
        if (CMini3D::renderToTextureFlag)
            CMini3D::endRenderToTexture();
        CMini3D::freeSpecialTextures();
        gSpecialTextures = saved;
        rast.kill();
        APIDLLsetMultiTextureBlend(0);
        RenderTest::TearDown();
    }

    // A level's render textures: the sizes given, made by the back end.
    static void makeTargets(std::initializer_list<int> sizes)
    {
        gSpecialTextures.renderTextureCount = 0;
        for (int size : sizes)
            ASSERT_GE(addSpecialTexture(size, size), 0);
        CMini3D::createSpecialTextures();
    }
    // A screen-space quad of one colour (0xAARRGGBB), textured 0..1.
    static void quad(float x0, float y0, float x1, float y1, u32 colour)
    {
        rastScreenQuad(x0, y0, x1, y1, colour);
    }
    // Fills render texture n with a colour; with `keep` a square of the
    // colour goes over the middle of the image it had.
    static void drawInto(int n, int size, u32 colour, bool keep)
    {
        CMini3D::beginRenderToTexture(n, keep ? 2 : 0);
        APIDLLdisableTextureStage(0);
        if (keep)
            quad(size * 0.25f, size * 0.25f, size * 0.75f, size * 0.75f, colour);
        else
            quad(0, 0, (float)size, (float)size, colour);
        CMini3D::endRenderToTexture();
    }
    // Starts a frame on the background colour.
    static void beginFrame()
    {
        APIDLLdisableTextureStage(0);
        APIDLLclear(3, kBackground);
    }
    // Render texture n shown over a screen rectangle.
    static void show(int n, float x0, float y0, float x1, float y1)
    {
        CMini3D::selectRenderTexture(n, 0);
        quad(x0, y0, x1, y1, 0xFFFFFFFFu);
        APIDLLdisableTextureStage(0);
    }
    const SRastImage& present()
    {
        CMini3D::toggle();
        return frame;
    }
    // The presented pixel at a logical screen position, as 0xRRGGBB.
    static u32 pixel(const SRastImage& image, float x, float y)
    {
        const int px = (int)(x * image.width / 640.0f), py = (int)(y * image.height / 480.0f);
        return image.rgba[(size_t)py * image.width + px] >> 8;
    }
    static bool near(u32 expected, u32 actual)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs((int)((expected >> shift) & 0xFF) - (int)((actual >> shift) & 0xFF)) > 12)
                return false;
        return true;
    }

    SSpecialTextures saved;
    CRasterizer rast;
    SRastImage frame;
};

TEST_F(RenderTargetFlowTest, TargetsKeepTheirPicturesAcrossFramesAndALevelChange)
{
    makeTargets({128, 128});

    // Frame 1: red into target 0, green into target 1, both shown.
    beginFrame();
    drawInto(0, 128, 0xFFFF0000u, false);
    drawInto(1, 128, 0xFF00FF00u, false);
    show(0, 200, 100, 328, 228);
    show(1, 400, 100, 528, 228);
    const SRastImage& one = present();
    ASSERT_GT(one.width, 0);
    EXPECT_TRUE(near(0xFF0000u, pixel(one, 264, 164))) << std::hex << pixel(one, 264, 164);
    EXPECT_TRUE(near(0x00FF00u, pixel(one, 464, 164))) << std::hex << pixel(one, 464, 164);
    // The corner the targets were drawn in is the frame's again.
    EXPECT_TRUE(near(kBackground & 0xFFFFFF, pixel(one, 40, 40))) << std::hex << pixel(one, 40, 40);

    // Frame 2: target 0 keeps its red and gets a blue middle; target 1 is
    // not drawn into and still shows green.
    beginFrame();
    drawInto(0, 128, 0xFF0000FFu, true);
    show(0, 200, 100, 328, 228);
    show(1, 400, 100, 528, 228);
    const SRastImage& two = present();
    EXPECT_TRUE(near(0x0000FFu, pixel(two, 264, 164))) << std::hex << pixel(two, 264, 164);
    EXPECT_TRUE(near(0xFF0000u, pixel(two, 206, 106))) << std::hex << pixel(two, 206, 106);
    EXPECT_TRUE(near(0x00FF00u, pixel(two, 464, 164))) << std::hex << pixel(two, 464, 164);
    EXPECT_TRUE(near(kBackground & 0xFFFFFF, pixel(two, 40, 40))) << std::hex << pixel(two, 40, 40);

    // The next level: its targets are made again, one of another size.
    CMini3D::freeSpecialTextures();
    makeTargets({64});
    beginFrame();
    drawInto(0, 64, 0xFFFFFF00u, false);
    show(0, 200, 100, 328, 228);
    const SRastImage& three = present();
    EXPECT_TRUE(near(0xFFFF00u, pixel(three, 264, 164))) << std::hex << pixel(three, 264, 164);
    EXPECT_TRUE(near(kBackground & 0xFFFFFF, pixel(three, 40, 40))) << std::hex << pixel(three, 40, 40);
    EXPECT_TRUE(near(kBackground & 0xFFFFFF, pixel(three, 464, 164))) << std::hex << pixel(three, 464, 164);
}

}  // namespace rendertargetflow
