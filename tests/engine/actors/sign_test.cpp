// Scrolling signs: measuring with the dot-matrix font, scrolling and
// wrapping, messages cut to 255 characters, at most 256 quads, glyphs cut at
// the sign's edges together with their texture (GX record), and a sign
// without the game's font.
#include "engine/actors/sign.h"
#include "engine/actors/actor_game_services.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "tests/engine/actors/actor_draw_fixture.h"
#include "tests/support/font_builder.h"

#include <cmath>
#include <string>

namespace {

CBitFont* gSignTestFont = nullptr;
CBitFont* signTestFont() { return gSignTestFont; }

class SignTest : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        savedHooks = gActorGameShellHooks;
        gActorGameShellHooks.getMatrixFont = signTestFont;
        loadFont(12);
    }
    void TearDown() override
    {
        gActorGameShellHooks = savedHooks;
        gSignTestFont = nullptr;
        ActorDrawTest::TearDown();
    }
    // Glyphs 'A'-'Z' 10 units wide and 12 tall, spaces 10, on a font whose
    // tallest glyph is `tallest`; every glyph maps the whole page.
    void loadFont(int tallest)
    {
        font.reset(new CBitFont);
        CFontBuilder b;
        b.header.charSpacing = 0;
        b.header.maxHeight = tallest;
        b.header.maxWidth = 10;
        b.header.spaceWidth = 10;
        for (char c = 'A'; c <= 'Z'; ++c)
            b.add(uint32_t(c) << 24, 0, 0, 10, 12);
        const HostString text = b.buildFnt();
        CInStreamMemory in(text.data(), int(text.size()));
        FastString fontError;
        CStrList fontWarnings;
        ASSERT_TRUE(font->loadFnt(in, "sign.fnt", fontError, fontWarnings)) << (const char*)fontError;
        addFile("art/sign.tex", plainTexture());
        ASSERT_TRUE(font->cache(fontError, fontWarnings)) << (const char*)fontError;
        for (uint32_t i = 0; i < font->charCount; ++i) {
            font->charList[i].u0 = font->charList[i].v0 = 0.0f;
            font->charList[i].u1 = font->charList[i].v1 = 1.0f;
        }
        gSignTestFont = font.get();
    }
    bool setUp(CSign& sign, const char* message)
    {
        std::snprintf(sign.message, sizeof sign.message, "%s", message);
        sign.warpToEulerAngles(CVector(0, 0, 20), CEulerAngles(0, 0, 0));
        return sign.setup(error, warnings);
    }
    std::vector<GXControlVertex> drawSign(CSign& sign)
    {
        resetList();
        CDisplayListNode* node = sign.addToDisplayList(*list);
        if (!node)
            return {};
        drawNode(node);
        return drawnVertices();
    }

    SActorGameShellHooks savedHooks;
    std::unique_ptr<CBitFont> font;
};

TEST_F(SignTest, MessagesAreMeasuredWithTheTallestGlyphFillingTheHeight)
{
    CSign sign;
    ASSERT_TRUE(setUp(sign, "AB C")) << (const char*)error;
    EXPECT_EQ(sign.messageLength, 4);
    EXPECT_NEAR(CSign::charScale, 1.0f / 12, 1e-6f);
    EXPECT_NEAR(sign.textWidth, 40.0f / 12, 1e-5f);
    EXPECT_EQ(sign.getBoundingBox().min, CVector(-5, 0, -0.1f));
    EXPECT_EQ(sign.getBoundingBox().max, CVector(5, 1, 0.1f));
    EXPECT_TRUE(sign.actorFlags & kActorFlagWantsProcessing);
    EXPECT_FALSE(sign.actorFlags & kActorFlagCollidable);
    // Characters the font lacks take no room.
    sign.setMessage("A?b");
    EXPECT_NEAR(sign.textWidth, 10.0f / 12, 1e-5f);
}

TEST_F(SignTest, ScrollingWrapsBetweenZeroAndTheTextWidth)
{
    CSign sign;
    ASSERT_TRUE(setUp(sign, "ABC"));
    const float width = sign.textWidth;  // 2.5
    sign.process(0.1f);
    EXPECT_FLOAT_EQ(sign.scrollOffset, width);
    sign.process(0.5f);
    EXPECT_NEAR(sign.scrollOffset, width - 1.5f, 1e-5f);
    sign.scrollX = 3;
    sign.process(0.6f);
    EXPECT_FLOAT_EQ(sign.scrollOffset, 0);

    // The three copies line up: the picture at offset 0 and at the text
    // width is the same.
    sign.scrollOffset = 0;
    const std::vector<GXControlVertex> atZero = drawSign(sign);
    sign.scrollOffset = width;
    const std::vector<GXControlVertex> atWidth = drawSign(sign);
    ASSERT_FALSE(atZero.empty());
    ASSERT_EQ(atZero.size(), atWidth.size());
    for (size_t i = 0; i < atZero.size(); ++i)
        EXPECT_NEAR(atZero[i].pos[0], atWidth[i].pos[0] - width, 1e-4f) << i;

    // An empty message stays at 0 and draws nothing.
    CSign empty;
    ASSERT_TRUE(setUp(empty, ""));
    empty.process(1.0f);
    EXPECT_EQ(empty.scrollOffset, 0);
    EXPECT_TRUE(drawSign(empty).empty());
}

TEST_F(SignTest, AScriptMessageIsCutTo255AndAtMost256QuadsAreDrawn)
{
    // Glyphs a hundredth of the height wide: all three copies fit the sign.
    loadFont(1000);
    CSign sign;
    ASSERT_TRUE(setUp(sign, ""));
    sign.setMessage(std::string(300, 'A').c_str());
    EXPECT_EQ(sign.messageLength, 255);
    EXPECT_EQ(std::string(sign.getMessage()), std::string(255, 'A'));
    sign.scrollOffset = sign.textWidth;
    const std::vector<GXControlVertex> v = drawSign(sign);
    ASSERT_EQ(GXControlGetDrawCount(), 1u);
    EXPECT_EQ(GXControlGetDraw(0)->vertexCount, 256u * 6u);
    EXPECT_EQ(CMini3D::alphaRef, 0);
    EXPECT_EQ(CMini3D::blendFlag, 0);

    sign.setMessage(nullptr);
    EXPECT_EQ(sign.messageLength, 0);
    EXPECT_EQ(sign.textWidth, 0);
}

TEST_F(SignTest, GlyphsCrossingTheEdgesAreCutWithTheirTexture)
{
    CSign sign;
    sign.red = 0x10;
    sign.green = 0x20;
    sign.blue = 0x30;
    ASSERT_TRUE(setUp(sign, "ABCDEFGHIJKLMNOP"));
    sign.scrollOffset = 0.4f;
    const std::vector<GXControlVertex> v = drawSign(sign);
    ASSERT_FALSE(v.empty());
    ASSERT_EQ(v.size() % 6, 0u);
    const float glyph = 10.0f / 12;
    float left = 5, right = -5;
    int cutLeft = 0, cutRight = 0;
    // Indexed triangles (n, n+1, n+2) and (n, n+2, n+3): corners 0, 1, 2
    // and 5 of each six are x0 y0, x0 y1, x1 y1, x1 y0.
    for (size_t t = 0; t < v.size(); t += 6) {
        const GXControlVertex& a = v[t];
        const GXControlVertex& c = v[t + 2];
        EXPECT_GE(a.pos[0], -5 - 1e-5f);
        EXPECT_LE(c.pos[0], 5 + 1e-5f);
        // Texture and width shrink together: u runs 1 per glyph width.
        EXPECT_NEAR((c.tex[0][0] - a.tex[0][0]) / (c.pos[0] - a.pos[0]), 1 / glyph, 1e-3f) << t;
        EXPECT_EQ(a.tex[0][1], 1.0f);
        EXPECT_EQ(c.tex[0][1], 0.0f);
        EXPECT_EQ(a.color, 0x102030FFu);
        if (c.pos[0] - a.pos[0] < glyph - 1e-4f) {
            cutLeft += a.pos[0] == -5;
            cutRight += c.pos[0] == 5;
        }
        left = std::min(left, a.pos[0]);
        right = std::max(right, c.pos[0]);
    }
    EXPECT_EQ(left, -5);
    EXPECT_EQ(right, 5);
    EXPECT_EQ(cutLeft, 1);
    EXPECT_EQ(cutRight, 1);
}

TEST_F(SignTest, AGlyphTallerThanTheSignIsCutAtItsTop)
{
    // The font claims its tallest glyph is 6 high: 12-high glyphs stand
    // twice the sign's height and lose their upper half, texture included.
    loadFont(6);
    CSign sign;
    ASSERT_TRUE(setUp(sign, "A"));
    const std::vector<GXControlVertex> v = drawSign(sign);
    ASSERT_EQ(v.size(), 3u * 6u);
    for (size_t t = 0; t < v.size(); t += 6) {
        EXPECT_EQ(v[t].pos[1], 0.0f);
        EXPECT_NEAR(v[t + 1].pos[1], 1.0f, 1e-6f);
        EXPECT_EQ(v[t].tex[0][1], 1.0f);
        EXPECT_NEAR(v[t + 1].tex[0][1], 0.5f, 1e-6f);
    }
}

TEST_F(SignTest, TheThirdGenerationPathAndAMissingFontDrawNothing)
{
    CSign sign;
    ASSERT_TRUE(setUp(sign, "ABC"));
    resetList();
    list->renderMode = CDisplayList::kDisplayListGen3Path;
    EXPECT_EQ(sign.addToDisplayList(*list), nullptr);

    gSignTestFont = nullptr;
    CSign bare;
    warnings.removeAll();
    ASSERT_TRUE(setUp(bare, "ABC"));
    ASSERT_GE(warnings.count, 1);
    EXPECT_NE(std::string(warnings[warnings.count - 1]).find("dot-matrix font"), std::string::npos);
    EXPECT_EQ(bare.textWidth, 0);
    EXPECT_TRUE(drawSign(bare).empty());
}

}  // namespace
