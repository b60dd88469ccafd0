// Golden pictures of the GX back end as the rasteriser shows them: the
// multi-texture modes 0, 12 and 59, a render to texture with the frame
// restored around it, and bloom. The back end's whole set-up is sent again
// once the rasteriser listens, and each scene is one presented frame.
#include "tests/engine/render/render_fixture.h"

#include "engine/math/random.h"
#include "engine/render/post_process.h"
#include "engine/render/texture_format.h"
#include "engine/render/vertex_desc.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"
#include "tests/engine/render/rast_listen.h"
#include "tests/support/golden_picture.h"
#include "tests/support/tex_builder.h"

#include <cstring>

namespace rastenginegolden {

// Where the random numbers start for pictures that take noise from them.
const uint32_t kGoldenRandomSeed = 0;

class RastEngineGolden : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(rastListen(rast, frame));
        APIDLLsetMultiTextureBlend(0);
        APIDLLenableLighting(0);
        APIDLLsetConstantColor(1, 1, 1, 1);
        APIDLLclear(3, 0xFF303040u);
    }
    void TearDown() override
    {
        rast.kill();
        APIDLLsetMultiTextureBlend(0);
        APIDLLresetTextureCache();
        RenderTest::TearDown();
    }

    // A texture of the back end from a picture (RGBA8 tiles, no mips).
    static int makeTexture(const STexImage& image)
    {
        CTexBuilder built;
        HostString error;
        EXPECT_TRUE(encodeConsoleTexture(image, eTextureType_GC32Bit, 0, built, error)) << error;
        SAPITextureFormat f;
        f.type = eTextureType_GC32Bit;
        f.width = image.width;
        f.height = image.height;
        const int handle = APIDLLallocateTexture(&f, 0);
        EXPECT_GE(handle, 1);
        if (handle >= 1)
            std::memcpy(textureList[handle].data, built.payload.data(), built.payload.size());
        return handle;
    }
    // Diagonal bands of colour with a half-transparent stripe.
    static STexImage bands(int size)
    {
        STexImage image;
        image.width = image.height = size;
        image.rgba.resize((size_t)size * size);
        const u32 colours[4] = {0xF04030FFu, 0x30D060FFu, 0x3060F0FFu, 0xF0E040FFu};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                u32 c = colours[((x + y) * 4 / size) % 4];
                if (y >= size / 2 && y < size * 3 / 4)
                    c = (c & 0xFFFFFF00u) | 0x60;
                image.rgba[(size_t)y * size + x] = c;
            }
        return image;
    }
    // A screen-space quad with one colour (0xAARRGGBB) per corner.
    static void quad(float x0, float y0, float x1, float y1, const u32 colours[4], int flags)
    {
        rastScreenQuad(x0, y0, x1, y1, colours, flags);
    }
    const SRastImage& show()
    {
        CMini3D::toggle();
        return frame;
    }

    CRasterizer rast;
    SRastImage frame;
};

// Three columns, one per mode, over vertex colours that fade and darken:
// mode 0 modulates the texture by the vertex colour, mode 12 blends the
// texture over the vertex colour by its alpha, mode 59 modulates doubled.
TEST_F(RastEngineGolden, MultiTextureModes)
{
    const int texture = makeTexture(bands(64));
    ASSERT_EQ(1, APIDLLselectTexture(texture, 0));
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    const int modes[3] = {0, 12, 59};
    for (int i = 0; i < 3; ++i) {
        APIDLLsetMultiTextureBlend(modes[i]);
        const float x = 40.0f + 200.0f * i;
        const u32 colours[4] = {0xFFFFFFFFu, 0xFF808080u, 0x20FF4000u, 0x804080FFu};
        quad(x, 60, x + 160, 400, colours, 0x20);
    }
    EXPECT_TRUE(matchesGolden("engine_tev_modes", show()));
    EXPECT_EQ(0u, rast.problemCount());
}

// Drawn into a render texture in the middle of a frame: the frame's corner
// comes back, and the texture shows what was drawn into it.
TEST_F(RastEngineGolden, RenderToTextureRestoresTheFrame)
{
    const SSpecialTextures saved = gSpecialTextures;
    gSpecialTextures.renderTextureCount = 0;
    ASSERT_EQ(0, addSpecialTexture(128, 128));
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    const u32 frameColours[4] = {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u, 0xFFC0C030u};
    quad(0, 0, 320, 240, frameColours, 0);
    ASSERT_EQ(1, APIDLLbeginRenderToTexture(0, 0));
    APIDLLclear(3, 0xFF000000u);
    const u32 inner[4] = {0xFFFFFFFFu, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFF00u};
    quad(32, 32, 96, 96, inner, 0);
    ASSERT_EQ(1, APIDLLendRenderToTexture());
    ASSERT_EQ(1, APIDLLselectRenderTexture(0, 0));
    const u32 white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    quad(400, 200, 600, 400, white, 0);
    const SRastImage& picture = show();
    APIDLLfreeSpecialTextures();
    gSpecialTextures = saved;
    EXPECT_TRUE(matchesGolden("engine_render_to_texture", picture));
    EXPECT_EQ(0u, rast.problemCount());
}

// Bloom over a scene of bright and dark quads.
TEST_F(RastEngineGolden, Bloom)
{
    const SSpecialTextures saved = gSpecialTextures;
    gSpecialTextures.renderTextureCount = 0;
    ASSERT_EQ(0, addSpecialTexture(256, 256));
    ASSERT_EQ(1, addSpecialTexture(256, 256));
    CMini3D::createSpecialTextures();
    cacheTwoDTexturesForTest();
    ASSERT_NO_FATAL_FAILURE(whitenWhiteTextureForTest());
    const SPostProcessViewHooks savedHooks = gPostProcessViewHooks;
    gPostProcessViewHooks.count = [] { return 1; };
    gPostProcessViewHooks.window = [](int, float* w) {
        const float whole[4] = {0, 0, 640, 480};
        std::memcpy(w, whole, sizeof whole);
    };
    gPostProcessFx->reset();
    // The bloom's levels take a little noise from the game's random numbers:
    // start them where the golden picture was made.
    gRandomNumber = kGoldenRandomSeed;
    CPostProcessFx::enableHDR = true;
    // The grain texture is the placeholder without a disc: bloom alone.
    const bool grain = CPostProcessFx::enableFilmGrain;
    CPostProcessFx::enableFilmGrain = false;
    CMini3D::beginScene();
    APIDLLdisableTextureStage(0);
    const u32 bright[4] = {0xFFFFFFFFu, 0xFFFFFFE0u, 0xFFFFE0E0u, 0xFFFFFFFFu};
    const u32 dark[4] = {0xFF202020u, 0xFF202040u, 0xFF204020u, 0xFF402020u};
    quad(100, 100, 200, 200, bright, 0);
    quad(300, 80, 560, 400, dark, 0);
    quad(400, 200, 440, 240, bright, 0);
    gPostProcessFx->render();
    CMini3D::endScene();
    const SRastImage& picture = show();
    gPostProcessFx->reset();
    CPostProcessFx::enableFilmGrain = grain;
    gPostProcessViewHooks = savedHooks;
    CMini3D::freeSpecialTextures();
    gSpecialTextures = saved;
    CMini3D::resetTextureCache();
    EXPECT_TRUE(matchesGolden("engine_bloom", picture));
}

}  // namespace rastenginegolden
