// Golden pictures of the rasteriser driven through GX directly: fog, the
// alpha test, a colour-indexed (C4) and a compressed (CMPR) texture, and a
// texture copy drawn back. Each scene fills a 128 x 96 corner of the EFB
// and is shown by one display copy.
#include "tests/sdk/gx_rast/rast_fixture.h"
#include "tests/support/golden_picture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tex_builder.h"

#include <cstring>

using namespace rasttest;

namespace {

const u16 kSceneWidth = 128;
const u16 kSceneHeight = 96;

void keepLastFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

class RastGolden : public RastTest {
protected:
    void SetUp() override
    {
        RastTest::SetUp();
        rast.setFrameSink(keepLastFrame, &frame);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        clearEfb(0x202020FF);
    }
    // Shows the scene's corner and returns it.
    const SRastImage& show()
    {
        static u8 xfb[32];
        GXSetDispCopySrc(0, 0, kSceneWidth, kSceneHeight);
        GXCopyDisp(xfb, GX_FALSE);
        return frame;
    }
    // A checker of 8-pixel squares over the scene, to see through.
    static void checker()
    {
        for (u32 y = 0; y < kSceneHeight; y += 8)
            for (u32 x = 0; x < kSceneWidth; x += 8)
                rect((f32)x, (f32)y, (f32)x + 8, (f32)y + 8, 0.9f, ((x + y) / 8) % 2 ? 0xE0E0E0FF : 0x606060FF);
    }
    // A clamped texture on map 0 with one filter both ways, read by stage 0.
    static void clampedTexture(const void* texels, u16 width, u16 height, GXTexFmt format, GXTexFilter filter)
    {
        static GXTexObj texture;
        GXInitTexObj(&texture, texels, width, height, format, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&texture, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, 1);
        GXLoadTexObj(&texture, GX_TEXMAP0);
        textureStage();
    }
    // Texel stage 0 reads map 0 through coordinate 0, times the vertex colour.
    static void textureStage()
    {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    }
    // A quad with texture coordinates s0..s1 and t0..t1.
    static void texturedRect(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        emit({x0, y0, 0.5f, 0xFFFFFFFF, s0, t0});
        emit({x1, y0, 0.5f, 0xFFFFFFFF, s1, t0});
        emit({x1, y1, 0.5f, 0xFFFFFFFF, s1, t1});
        emit({x0, y1, 0.5f, 0xFFFFFFFF, s0, t1});
        GXEnd();
    }
    // A picture of smooth hues with a darker ring.
    static STexImage picture(int size, int colours)
    {
        STexImage image;
        image.width = image.height = size;
        image.rgba.resize((size_t)size * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int dx = 2 * x - size, dy = 2 * y - size;
                bool ring = dx * dx + dy * dy > size * size / 2 && dx * dx + dy * dy < size * size * 3 / 4;
                u32 r = 255u * x / (size - 1), g = 255u * y / (size - 1), b = ring ? 40 : 200;
                if (colours) {
                    u32 step = 256 / colours;
                    r = r / step * step, g = g / step * step;
                }
                image.rgba[(size_t)y * size + x] = (r << 24) | (g << 16) | (b << 8) | 0xFF;
            }
        return image;
    }

    SRastImage frame;
};

TEST_F(RastGolden, Fog)
{
    // Strips from near (left) to far (right): orthographic linear fog above,
    // perspective exponential fog below.
    const u32 colours[2] = {0xD04020FF, 0x20C040FF};
    for (int row = 0; row < 2; ++row) {
        GXSetFog(row == 0 ? (GXFogType)10 : (GXFogType)4, 0.0f, row == 0 ? 100.0f : 8.0f, row == 0 ? 0.0f : 1.0f,
                 100.0f, gxColor(0x8090C0FF));
        for (int i = 0; i < 8; ++i)
            rect(16.0f * i, 48.0f * row, 16.0f * i + 16, 48.0f * row + 48, (i + 0.5f) / 8, colours[row]);
    }
    EXPECT_TRUE(matchesGolden("rast_fog", show()));
}

TEST_F(RastGolden, AlphaTest)
{
    checker();
    // Alpha rises left to right; only 64 < alpha < 200 passes, and blends.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    GXSetAlphaCompare(GX_GREATER, 64, GX_AOP_AND, GX_LESS, 200);
    GXSetZCompLoc(GX_FALSE);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    emit({8, 16, 0.5f, 0x2040FF00});
    emit({120, 16, 0.5f, 0xFF4020FF});
    emit({120, 80, 0.5f, 0xFF4020FF});
    emit({8, 80, 0.5f, 0x2040FF00});
    GXEnd();
    EXPECT_TRUE(matchesGolden("rast_alpha_test", show()));
}

TEST_F(RastGolden, ColourIndexedTexture)
{
    CTexBuilder c4;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(picture(32, 4), 42, 0, c4, error)) << error;
    // The payload holds the 16 RGB5A3 palette entries, then the texels.
    alignas(32) static u8 lut[32];
    alignas(32) static u8 texels[32 * 32 / 2];
    ASSERT_EQ(sizeof lut + sizeof texels, c4.payload.size());
    std::memcpy(lut, c4.payload.data(), sizeof lut);
    std::memcpy(texels, c4.payload.data() + sizeof lut, sizeof texels);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, lut, GX_TL_RGB5A3, 16);
    GXLoadTlut(&tlut, 3);
    GXTexObj texture;
    GXInitTexObjCI(&texture, texels, 32, 32, GX_TF_C4, GX_REPEAT, GX_MIRROR, GX_FALSE, 3);
    GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    textureStage();
    // Repeated twice across, mirrored twice down.
    texturedRect(0, 0, 128, 96, 0, 0, 2, 2);
    EXPECT_TRUE(matchesGolden("rast_texture_c4", show()));
}

TEST_F(RastGolden, CompressedTexture)
{
    CTexBuilder cmpr;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(picture(64, 0), 11, 0, cmpr, error)) << error;
    alignas(32) static u8 texels[64 * 64 / 2];
    ASSERT_EQ(sizeof texels, cmpr.payload.size());
    std::memcpy(texels, cmpr.payload.data(), sizeof texels);
    clampedTexture(texels, 64, 64, GX_TF_CMPR, GX_LINEAR);
    // Magnified on the left, shown a texel per pixel on the right.
    texturedRect(0, 0, 64, 96, 0.25f, 0, 0.75f, 1);
    texturedRect(64, 16, 128, 80, 0, 0, 1, 1);
    EXPECT_TRUE(matchesGolden("rast_texture_cmpr", show()));
}

// A copy to texture, halved and cleared, drawn back where the scene was.
TEST_F(RastGolden, TextureCopyDrawnBack)
{
    for (int i = 0; i < 4; ++i)
        rect(16.0f * i, 8.0f * i, 16.0f * i + 64, 8.0f * i + 48, 0.5f, 0x40FF8000u >> (8 * (i % 3)) | 0xFF);
    alignas(32) static u8 copy[64 * 48 * 2];
    GXSetCopyClear(gxColor(0x000040FF), 0x00FFFFFF);
    GXSetTexCopySrc(0, 0, 128, 96);
    GXSetTexCopyDst(64, 48, GX_TF_RGB565, GX_TRUE);
    GXCopyTex(copy, GX_TRUE);
    clampedTexture(copy, 64, 48, GX_TF_RGB565, GX_NEAR);
    texturedRect(0, 0, 64, 48, 0, 0, 1, 1);
    texturedRect(64, 48, 128, 96, 1, 1, 0, 0);
    EXPECT_TRUE(matchesGolden("rast_texture_copy", show()));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace

namespace {

// The comparison itself: within 2 per channel passes; beyond it fails and
// leaves the difference picture beside what was drawn.
TEST(GoldenPicture, ToleranceAndTheDifferencePicture)
{
    if (std::getenv("VADIV_REMAKE_GOLDENS"))
        GTEST_SKIP() << "goldens are being remade";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("golden"));
    const std::string goldens = std::string(scratch.path()) + "/goldens";
    const std::string drawn = std::string(scratch.path()) + "/drawn";
    ::mkdir(goldens.c_str(), 0777);
    SRastImage golden;
    golden.width = 4;
    golden.height = 2;
    golden.rgba.assign(8, 0x808080FFu);
    HostString error;
    ASSERT_TRUE(rastWritePng((goldens + "/g.png").c_str(), golden, false, error)) << error;
    SRastImage near = golden;
    near.rgba[3] = 0x7E8282FFu;  // two off in red and blue
    near.rgba[5] = 0x80808000u;  // alpha is not compared
    EXPECT_TRUE(matchesGoldenIn(goldens, drawn, "g", near));
    struct stat st;
    EXPECT_EQ(0, stat((drawn + "/g.png").c_str(), &st));
    EXPECT_NE(0, stat((drawn + "/g_diff.png").c_str(), &st));
    SRastImage far = golden;
    far.rgba[6] = 0x808480FFu;  // three off in green
    EXPECT_FALSE(matchesGoldenIn(goldens, drawn, "g", far));
    SRastImage diff;
    ASSERT_TRUE(rastReadPng((drawn + "/g_diff.png").c_str(), diff, error)) << error;
    ASSERT_EQ(8u, diff.rgba.size());
    EXPECT_GE(diff.rgba[6] >> 24, 128u);         // red where it differs
    EXPECT_EQ(diff.rgba[0] >> 24, (diff.rgba[0] >> 16) & 0xFF);  // grey elsewhere
    EXPECT_FALSE(matchesGoldenIn(goldens, drawn, "missing", near));
}

}  // namespace
