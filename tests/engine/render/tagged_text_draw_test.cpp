// Tagged text on the GX stream: icons as quads of the controller sheet at
// their placed positions, with their texture rectangle and colour, the
// direction-pad arrows over a pad, and text alone drawing only glyphs.
#include "engine/render/font.h"
#include "engine/render/tagged_text.h"
#include "tests/engine/render/tagged_text_font.h"
#include "tests/engine/render/texture_fixture.h"

#include <string>

namespace taggedtextdraw {

// RGBA as the stream records vertex colours.
u32 streamColour(uint32_t argb)
{
    return argb << 8 | argb >> 24;
}

class TaggedTextDraw : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        FastString error;
        ASSERT_TRUE(loadTaggedTextFont(font, error)) << (const char*)error;
        font.cacheUngracefully();
        CTaggedTextParser::cache();
        parser.setFont(&font);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        controllerIconsTexture = textureStruct();
        TextureTest::TearDown();
    }
    bool parse(const char* text)
    {
        FastString e;
        const bool ok = parser.parse(text, 500, e);
        error = (const char*)e;
        return ok;
    }
    // Renders the parser's elements and sends what the fonts still hold.
    void render()
    {
        GXControlClearLog();
        parser.render();
        flushAllFonts();
    }
    // Expects draw d to be one quad of the icon sheet covering the box with
    // the texture rectangle and the colour (ARGB).
    void expectQuad(u32 d, const float box[4], const float uv[4], uint32_t colour, const std::string& what)
    {
        ASSERT_LT(d, GXControlGetDrawCount()) << what;
        const GXControlDraw* draw = GXControlGetDraw(d);
        ASSERT_EQ(4u, draw->storedVertices) << what;
        const GXControlVertex* v = draw->vertices;
        EXPECT_EQ(box[0], v[0].pos[0]) << what;
        EXPECT_EQ(box[1], v[0].pos[1]) << what;
        EXPECT_EQ(box[2], v[2].pos[0]) << what;
        EXPECT_EQ(box[3], v[2].pos[1]) << what;
        EXPECT_FLOAT_EQ(uv[0], v[0].tex[0][0]) << what;
        EXPECT_FLOAT_EQ(uv[1], v[0].tex[0][1]) << what;
        EXPECT_FLOAT_EQ(uv[2], v[2].tex[0][0]) << what;
        EXPECT_FLOAT_EQ(uv[3], v[2].tex[0][1]) << what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(streamColour(colour), v[i].color) << what << " corner " << i;
        EXPECT_EQ(hardware(controllerIconsTexture)->data, draw->texture.image) << what;
        EXPECT_EQ((u32)GX_BM_BLEND, draw->blendMode) << what;
        EXPECT_EQ((u32)GX_BL_INVSRCALPHA, draw->blendDst) << what;
    }

    CBitFont font;
    CTaggedTextParser parser;
    std::string error;
};

TEST_F(TaggedTextDraw, AnIconDrawsBetweenItsTextAtItsPlacedPosition)
{
    parser.setColor(0xFF00FF00u);
    parser.setOpacity(0.5f);
    ASSERT_TRUE(parse("AB <BigArrowDown> CD")) << error;
    ASSERT_EQ(3, parser.elementCount);
    parser.position(100, 50, 500, eTextAlignX_Left, eTextAlignY_Top);
    const CTaggedTextElement& icon = parser.elements[1];
    ASSERT_EQ(CTaggedTextElement::eIcon, icon.kind);
    render();
    // "AB " (its glyphs flushed first), the icon, then " CD": two letters
    // and their shadows each.
    ASSERT_EQ(3u, GXControlGetDrawCount());
    EXPECT_EQ(16u, GXControlGetDraw(0)->vertexCount);
    EXPECT_EQ(16u, GXControlGetDraw(2)->vertexCount);
    // Left edge at x, vertical centre at y; alpha 255 x 0.5 truncated.
    const float left = float(icon.x), top = float(icon.y - icon.height / 2);
    EXPECT_EQ(130.0f, left);
    EXPECT_EQ(50.0f, top);
    const float box[4] = {left, top, left + 30, top + 30};
    const float uv[4] = {0.4375f, 0.75f, 0.62109375f, 1.0f};
    expectQuad(1, box, uv, 0x7F00FF00u, "big arrow");
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(TaggedTextDraw, DirectionPadsDrawTheirArrowOverTheirEdge)
{
    // The pad at (100, 200), 30 pixels square; the arrow is 48 square.
    struct SCase {
        const char* what;
        int button;
        float padV0;
        float arrow[4];
        float arrowU0;
    } cases[] = {
        {"left", 9, 0.0f, {100, 176, 148, 224}, 0.625f},
        {"right", 10, 0.25f, {82, 176, 130, 224}, 0.8125f},
        {"up", 11, 0.5f, {91, 185, 139, 233}, 0.25f},
        {"down", 12, 0.75f, {91, 167, 139, 215}, 0.4375f},
    };
    for (const SCase& c : cases) {
        CTaggedTextElement pad;
        ASSERT_TRUE(parser.fillInPhysicalButtonElement(c.button, &pad)) << c.what;
        ASSERT_EQ(CTaggedTextElement::eIcon, pad.kind) << c.what;
        pad.x = 100;
        pad.y = 200;
        pad.colour = 0xC0112233u;
        GXControlClearLog();
        pad.render();
        ASSERT_EQ(2u, GXControlGetDrawCount()) << c.what;
        const float padBox[4] = {100, 185, 130, 215};
        const float padUV[4] = {0.0f, c.padV0, 1.0f, c.padV0 + 0.25f};
        expectQuad(0, padBox, padUV, 0xC0112233u, std::string(c.what) + " pad");
        const float arrowUV[4] = {c.arrowU0, 0.75f, c.arrowU0 + 0.18359375f, 1.0f};
        expectQuad(1, c.arrow, arrowUV, 0xC0112233u, std::string(c.what) + " arrow");
    }
}

TEST_F(TaggedTextDraw, TextWithoutIconsDrawsOnlyItsGlyphs)
{
    ASSERT_TRUE(parse("AB <color=ff00ff00>CD<color=restore> EF")) << error;
    parser.position(0, 0, 500, eTextAlignX_Left, eTextAlignY_Top);
    render();
    // One batch of the font: six letters and their shadows, nothing else.
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_EQ(48u, GXControlGetDraw(0)->vertexCount);
}

TEST_F(TaggedTextDraw, AFullyTransparentIconDrawsNothing)
{
    parser.setOpacity(0.0f);
    ASSERT_TRUE(parse("<BigArrowUp>")) << error;
    parser.position(0, 0, 500, eTextAlignX_Left, eTextAlignY_Top);
    render();
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

}  // namespace taggedtextdraw
