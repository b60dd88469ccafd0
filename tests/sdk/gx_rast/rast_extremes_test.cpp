// The rasteriser with the values a running game meets now and then:
// scissor and viewport boxes of zero, negative or out-of-frame size,
// vertices far off screen, behind the eye or not numbers at all, slivers,
// and copies of empty or out-of-frame rectangles. Nothing may be written
// outside the scissor box or the EFB, and nothing may crash.
#include "tests/sdk/gx_rast/rast_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace rastextremes {

using namespace rasttest;

const u32 kBlack = 0x000000FFu;
const u32 kRed = 0xFF0000FFu;

// Pixels of the EFB holding colour.
u32 countColour(const CRasterizer& r, u32 colour)
{
    u32 n = 0;
    for (u32 i = 0; i < kRastEfbWidth * kRastEfbHeight; ++i)
        n += r.efbColour()[i] == colour;
    return n;
}

// Pixels holding colour outside the box (x0, y0)-(x1, y1), end exclusive.
u32 countOutside(const CRasterizer& r, u32 colour, s64 x0, s64 y0, s64 x1, s64 y1)
{
    u32 n = 0;
    for (s64 y = 0; y < (s64)kRastEfbHeight; ++y)
        for (s64 x = 0; x < (s64)kRastEfbWidth; ++x)
            if (efbAt(r, (u32)x, (u32)y) == colour && (x < x0 || x >= x1 || y < y0 || y >= y1))
                ++n;
    return n;
}

// Drawn on the calling thread and on band threads (by rows from the
// scissor offset's origin), which must agree on what they may write.
class RastExtremes : public RastTest, public testing::WithParamInterface<u32> {
protected:
    void SetUp() override
    {
        RastTest::SetUp();
        rast.setThreads(GetParam());
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        clearEfb(kBlack);
    }
};

struct SScissorCase {
    const char* name;
    u32 left, top, width, height;
    s64 expected;  // red pixels of a rectangle over the whole EFB
};

// A full-frame rectangle drawn through scissor boxes of every odd size:
// what is written is the box cut to the frame, never more.
TEST_P(RastExtremes, ScissorBoxesOfOddSizesWriteOnlyInsideThemAndTheFrame)
{
    const SScissorCase cases[] = {
        {"zero width", 10, 10, 0, 50, 0},
        {"zero height", 10, 10, 50, 0, 0},
        {"zero both", 0, 0, 0, 0, 0},
        {"one pixel", 5, 7, 1, 1, 1},
        {"past the right edge", 630, 0, 100, 10, 10 * 10},
        {"past the bottom", 0, 470, 10, 100, 10 * 58},
        {"wholly right of the frame", 700, 0, 50, 50, 0},
        {"wholly below the frame", 0, 600, 50, 50, 0},
        {"at the register's limit", 4095, 4095, 4096, 4096, 0},
        {"a wrapped negative size", 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 640 * 528},
        {"a wrapped negative origin", 0xFFFFFFF0u, 0xFFFFFFF0u, 100, 100, 0},
    };
    for (const SScissorCase& c : cases) {
        clearEfb(kBlack);
        GXSetScissor(c.left, c.top, c.width, c.height);
        rect(-1000, -1000, 2000, 2000, 0.5f, kRed);
        EXPECT_EQ((u32)c.expected, countColour(rast, kRed)) << c.name;
        // Nothing outside the box as the register holds it (4096 at most).
        const s64 l = c.left > 4096 ? 4096 : c.left, t = c.top > 4096 ? 4096 : c.top;
        const s64 w = c.width > 4096 ? 4096 : c.width, h = c.height > 4096 ? 4096 : c.height;
        EXPECT_EQ(0u, countOutside(rast, kRed, l, t, l + w, t + h)) << c.name;
    }
    EXPECT_EQ(0u, rast.problemCount());
}

// The scissor offset moves what is drawn up and left in the EFB; an
// offset past the frame either way writes nothing outside it.
TEST_P(RastExtremes, ScissorOffsetsFarOutsideTheFrameWriteNothingOutOfIt)
{
    const s32 offsets[][2] = {{-5000, -5000}, {5000, 5000}, {-639, -527}, {639, 527}, {-2147483647 - 1, 0x7FFFFFFF}};
    for (const auto& o : offsets) {
        clearEfb(kBlack);
        GXSetScissor(0, 0, 4096, 4096);
        GXSetScissorBoxOffset(o[0], o[1]);
        rect(-1.0e6f, -1.0e6f, 1.0e6f, 1.0e6f, 0.5f, kRed);
        // The draw reaches pixels (x, y) of 0..4095 at EFB x - ox, y - oy.
        const s64 ox = o[0] < -4096 ? -4096 : o[0] > 4096 ? 4096 : o[0];
        const s64 oy = o[1] < -4096 ? -4096 : o[1] > 4096 ? 4096 : o[1];
        const s64 x0 = std::max<s64>(0, -ox), y0 = std::max<s64>(0, -oy);
        const s64 x1 = std::min<s64>(kRastEfbWidth, 4096 - ox), y1 = std::min<s64>(kRastEfbHeight, 4096 - oy);
        const s64 area = x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
        EXPECT_EQ((u32)area, countColour(rast, kRed)) << o[0] << "," << o[1];
    }
    GXSetScissorBoxOffset(0, 0);
}

// Viewports of zero, negative, huge and non-finite size, and odd depth
// ranges: the draw stays inside the scissor box.
TEST_P(RastExtremes, OddViewportsDrawOnlyInsideTheScissorBox)
{
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 cases[][6] = {
        {0, 0, 0, 0, 0, 1},       {0, 0, -640, -480, 0, 1}, {640, 480, -640, -480, 0, 1},
        {0, 0, 1e30f, 1e30f, 0, 1}, {-1e30f, -1e30f, 1e30f, 1e30f, 0, 1}, {0, 0, inf, -inf, 0, 1},
        {nan, nan, nan, nan, 0, 1}, {0, 0, 640, 480, 1, 0}, {0, 0, 640, 480, nan, inf},
        {0, 0, 640, 480, -1e30f, 1e30f}, {1e9f, 1e9f, 640, 480, 0, 1},
    };
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    for (const auto& v : cases) {
        clearEfb(kBlack);
        GXSetScissor(100, 100, 50, 40);
        GXSetViewport(v[0], v[1], v[2], v[3], v[4], v[5]);
        rect(0, 0, 640, 480, 0.5f, kRed);
        triangle({-1e30f, 0, 0.5f, kRed}, {1e30f, 1e30f, 0.5f, kRed}, {0, -1e30f, 0.5f, kRed});
        EXPECT_EQ(0u, countOutside(rast, kRed, 100, 100, 150, 140)) << v[0] << " " << v[2] << " " << v[4];
    }
}

// Triangles no scene means to draw: non-finite and huge corners, slivers
// thinner than the sub-pixel grid and triangles of zero area. With the
// scissor box small, nothing lands outside it; a degenerate triangle
// writes nothing at all.
TEST_P(RastExtremes, WildTrianglesStayInsideTheScissorBoxAndDegenerateOnesDrawNothing)
{
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 odd[] = {nan, inf, -inf, 1e30f, -1e30f, 3.0e38f, 1.0e7f, -1.0e7f, 320.0f};
    GXSetScissor(200, 150, 64, 48);
    for (f32 a : odd)
        for (f32 b : odd) {
            triangle({a, b, 0.5f, kRed}, {320, 240, 0.5f, kRed}, {b, 240, a, kRed});
            triangle({10, 10, 0.5f, kRed, a, b}, {600, 20, b, kRed, b, a}, {300, 470, 0.5f, kRed, a, a});
        }
    EXPECT_EQ(0u, countOutside(rast, kRed, 200, 150, 264, 198));

    // Degenerate ones, scissor open.
    clearEfb(kBlack);
    GXSetScissor(0, 0, 640, 480);
    triangle({10, 10, 0.5f, kRed}, {10, 10, 0.5f, kRed}, {10, 10, 0.5f, kRed});       // a point
    triangle({10, 10, 0.5f, kRed}, {300, 200, 0.5f, kRed}, {590, 390, 0.5f, kRed});   // collinear
    triangle({10, 10, 0.5f, kRed}, {600, 10.01f, 0.5f, kRed}, {10, 10.02f, 0.5f, kRed});  // below 1/16 pixel
    EXPECT_EQ(0u, countColour(rast, kRed));
    EXPECT_EQ(0u, rast.problemCount());
}

// A triangle through the eye (corners behind it) under a perspective
// projection: clipped at the near plane, drawn only in front.
TEST_P(RastExtremes, CornersBehindTheEyeAreClippedNotMirrored)
{
    // Eye at the origin looking down -z, 90 degrees, near 1, far 100.
    Mtx44 p = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.0f / 99, -100.0f / 99}, {0, 0, -1, 0}};
    GXSetProjection(p, GX_PERSPECTIVE);
    // Everything behind the eye (z > 0): nothing.
    triangle({-1, -1, 5, kRed}, {1, -1, 5, kRed}, {0, 1, 5, kRed});
    triangle({-1e30f, -1, 1e30f, kRed}, {1e30f, -1, 1e30f, kRed}, {0, 1e30f, 1e30f, kRed});
    EXPECT_EQ(0u, countColour(rast, kRed));
    // One corner in front, two just behind: only the part in front, in
    // the lower half of the screen (y < 0 below the eye). Projected
    // without clipping, the corners behind would land in the upper half.
    triangle({0, -1, -10, kRed}, {-5, -1, 1, kRed}, {5, -1, 1, kRed});
    const u32 drawn = countColour(rast, kRed);
    EXPECT_GT(drawn, 1000u);
    EXPECT_EQ(0u, countOutside(rast, kRed, 0, 240, 640, 528));  // none in the upper half
    pixelProjection();
}

// Texture copies of an empty rectangle and of rectangles past the frame:
// counted, their bytes zero, the memory past the copy's destination left
// alone and the clear kept to the frame.
TEST_P(RastExtremes, TextureCopiesOfEmptyOrOutOfFrameRectanglesAreCountedAndWriteNoFurther)
{
    struct SCopyCase {
        const char* name;
        u16 left, top, width, height;
        bool halve;
    };
    const SCopyCase cases[] = {
        {"empty", 0, 0, 0, 0, false},
        {"no width", 4, 4, 0, 8, false},
        {"no height, halved", 4, 4, 8, 0, true},
        {"past the right edge", 636, 0, 8, 8, false},
        {"past the bottom, halved", 0, 524, 8, 8, true},
        {"wholly outside", 1000, 1000, 8, 8, false},
        {"the largest", 0, 0, 0xFFFF, 0xFFFF, false},
    };
    rast.setWriteCopiesToMemory(true);
    GXSetCopyClear(gxColor(kBlack), 0x00FFFFFF);
    u32 problems = rast.problemCount();
    for (const SCopyCase& c : cases) {
        rect(0, 0, 640, 480, 0.5f, kRed);
        GXSetTexCopySrc(c.left, c.top, c.width, c.height);
        GXSetTexCopyDst(8, 8, GX_TF_RGBA8, c.halve ? GX_TRUE : GX_FALSE);
        alignas(32) static u8 target[8 * 8 * 4 + 64];
        std::memset(target, 0xEE, sizeof target);
        GXCopyTex(target, GX_TRUE);
        EXPECT_GT(rast.problemCount(), problems) << c.name;
        problems = rast.problemCount();
        for (size_t i = 8 * 8 * 4; i < sizeof target; ++i)
            ASSERT_EQ(0xEE, target[i]) << c.name << " byte " << i;
        const GXControlRegion* region = GXControlGetRegion(GXControlGetRegionCount() - 1);
        ASSERT_NE(nullptr, region);
        u32 size = 0;
        const u8* bytes = rast.copyBytes(region->id, &size);
        for (u32 i = 0; bytes && i < size; ++i)
            ASSERT_EQ(0, bytes[i]) << c.name;
    }
    // Copies that end at the frame's last column and row, odd sides
    // halved included, still work after them.
    const SCopyCase corners[] = {
        {"top left", 0, 0, 8, 8, false},          {"last pixel", 639, 527, 1, 1, false},
        {"last pixel, halved", 639, 527, 1, 1, true}, {"odd corner, halved", 637, 525, 3, 3, true},
        {"whole frame, halved", 0, 0, 640, 528, true},
    };
    GXSetScissor(0, 0, kRastEfbWidth, kRastEfbHeight);
    rect(-10, -10, 700, 600, 0.5f, kRed);
    for (const SCopyCase& c : corners) {
        GXSetTexCopySrc(c.left, c.top, c.width, c.height);
        GXSetTexCopyDst(8, 8, GX_TF_RGBA8, c.halve ? GX_TRUE : GX_FALSE);
        alignas(32) static u8 good[320 * 264 * 4];
        GXCopyTex(good, GX_FALSE);
        EXPECT_EQ(problems, rast.problemCount()) << c.name;
        EXPECT_EQ(0xFF, good[1]) << c.name;  // red of the first texel
    }
}

struct SFrames {
    std::vector<SRastImage> images;
};

void keepFrame(const SRastImage& image, u32, void* user)
{
    static_cast<SFrames*>(user)->images.push_back(image);
}

// Display copies of empty or out-of-frame rectangles hand out a picture
// of the part inside the frame (the PNG writer refuses an empty one): its
// size matches its words, and an empty one has no lines.
TEST_P(RastExtremes, DisplayCopiesOfEmptyOrOutOfFrameRectanglesHandOutWhatIsInside)
{
    struct SDispCase {
        u16 left, top, width, height;
        int expectWidth, expectHeight;  // 0: an empty picture
    };
    const SDispCase cases[] = {
        {0, 0, 0, 0, 0, 0},        {0, 0, 0, 100, 0, 0},     {0, 0, 100, 0, 0, 0},
        {640, 0, 16, 16, 0, 0},    {0, 528, 16, 16, 0, 0},   {632, 520, 16, 16, 8, 8},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0}, {0, 0, 0xFFFF, 0xFFFF, 640, 528},
    };
    SFrames frames;
    rast.setFrameSink(keepFrame, &frames);
    static u8 xfb[32];
    for (const SDispCase& c : cases) {
        frames.images.clear();
        GXSetDispCopySrc(c.left, c.top, c.width, c.height);
        GXSetDispCopyYScale(2.0f);
        GXCopyDisp(xfb, GX_TRUE);
        ASSERT_EQ(1u, frames.images.size());
        const SRastImage& image = frames.images[0];
        EXPECT_EQ((size_t)image.width * image.height, image.rgba.size());
        if (c.expectWidth) {
            EXPECT_EQ(c.expectWidth, image.width) << c.left << "," << c.top;
            EXPECT_EQ(c.expectHeight * 2, image.height) << c.left << "," << c.top;
        } else {
            // No lines: a picture of lines without columns reads rows of nothing.
            EXPECT_EQ(0, image.height) << c.left << "," << c.top << " " << c.width << "x" << c.height;
            EXPECT_EQ(0u, image.rgba.size());
        }
    }
    GXSetDispCopyYScale(1.0f);
}

// Textures of one texel and of the largest size, each of one grey, read
// through every wrap mode at coordinates that are huge, infinite or not
// numbers: whatever texel is picked, the picture is that grey.
TEST_P(RastExtremes, OddTextureCoordinatesReadOnlyTexelsOfTheTexture)
{
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 coords[] = {nan, inf, -inf, 1.0e30f, -1.0e30f, 1.0e7f, -16777217.0f, 0.5f};
    const u16 sizes[][2] = {{1, 1}, {1024, 1024}, {1024, 1}, {1, 1024}};
    const GXTexWrapMode wraps[] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
    static std::vector<u8> texels;
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    for (const auto& size : sizes) {
        // I8 tiles are 8 x 4: a 1-texel side still takes a whole tile.
        texels.assign((size_t)((size[0] + 7) & ~7) * ((size[1] + 3) & ~3), 0x80);
        for (GXTexWrapMode wrap : wraps)
            for (bool linear : {false, true}) {
                GXTexObj texture;
                GXInitTexObj(&texture, texels.data(), size[0], size[1], GX_TF_I8, wrap, wrap, GX_FALSE);
                const GXTexFilter filter = linear ? GX_LINEAR : GX_NEAR;
                GXInitTexObjLOD(&texture, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, 1);
                GXLoadTexObj(&texture, GX_TEXMAP0);
                clearEfb(kBlack);
                for (u32 i = 0; i < sizeof coords / sizeof coords[0]; ++i) {
                    const f32 a = coords[i], b = coords[(i + 3) % 8];
                    const f32 x = (f32)(i * 16);
                    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
                    emit({x, 0, 0.5f, kRed, a, b});
                    emit({x + 16, 0, 0.5f, kRed, b, a});
                    emit({x + 16, 16, 0.5f, kRed, a, a});
                    emit({x, 16, 0.5f, kRed, b, b});
                    GXEnd();
                }
                u32 grey = 0, other = 0;
                for (u32 y = 0; y < 16; ++y) {
                    for (u32 x = 0; x < 128; ++x) {
                        if ((efbAt(rast, x, y) >> 8) == 0x808080u)
                            ++grey;
                        else
                            ++other;
                    }
                }
                EXPECT_EQ(0u, other) << size[0] << "x" << size[1] << " wrap " << wrap << " linear " << linear;
                EXPECT_EQ(16u * 128u, grey);
            }
    }
    EXPECT_EQ(0u, rast.problemCount());
}

// A texture object of width or height 0 is a counted misuse; drawing with
// it reads nothing and writes only inside the drawn shape.
TEST_P(RastExtremes, ATextureOfNoTexelsIsCountedAndDrawsNothingOutsideItsShape)
{
    static u8 texels[64];
    std::memset(texels, 0x80, sizeof texels);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    for (const auto& size : {std::pair<u16, u16>{0, 8}, {8, 0}, {0, 0}}) {
        const u32 errors = GXControlGetErrorCount();
        GXTexObj texture;
        GXInitTexObj(&texture, texels, size.first, size.second, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        EXPECT_GT(GXControlGetErrorCount(), errors);
        GXLoadTexObj(&texture, GX_TEXMAP0);
        clearEfb(kBlack);
        rect(10, 10, 20, 20, 0.5f, kRed);
        for (u32 y = 0; y < kRastEfbHeight; ++y) {
            for (u32 x = 0; x < kRastEfbWidth; ++x) {
                if (x < 10 || x >= 20 || y < 10 || y >= 20) {
                    ASSERT_EQ(kBlack, efbAt(rast, x, y)) << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RastExtremes, testing::Values(1u, 4u));

}  // namespace rastextremes
