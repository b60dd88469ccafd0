// Tagged text wrapped, placed and drawn: a colour change that starts on a
// line the text no longer fits on moves to the next line with its run, the
// lines are centred and bottom-aligned, and the glyph quads on the stream
// carry each run's colour at its placed position, frame after frame.
#include "engine/render/font.h"
#include "engine/render/tagged_text.h"
#include "tests/engine/render/tagged_text_font.h"
#include "tests/engine/render/texture_fixture.h"

#include <string>
#include <vector>

namespace taggedtextwrapdraw {

class TaggedTextWrapDraw : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gOpacity = 255;
        FastString error;
        ASSERT_TRUE(loadTaggedTextFont(font, error)) << (const char*)error;
        font.cacheUngracefully();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        TextureTest::TearDown();
    }
    struct Glyph {
        float x, y;
        uint32_t rgba;
        bool operator==(const Glyph& o) const { return x == o.x && y == o.y && rgba == o.rgba; }
    };
    // One frame: a parser for the text, placed and drawn; the glyph quads
    // sent, in order (top-left corner and colour).
    std::vector<Glyph> frame(const char* text, float opacity, std::string& elements)
    {
        CTaggedTextParser parser;
        parser.setFont(&font);
        parser.setShadowColor(0);
        parser.setColor(0xFFFFFFFFu);
        parser.setOpacity(opacity);
        FastString error;
        EXPECT_TRUE(parser.parse(text, 60, error)) << (const char*)error;
        parser.position(320, 100, 60, eTextAlignX_Center, eTextAlignY_Bottom);
        elements.clear();
        for (int i = 0; i < parser.elementCount; ++i)
            elements += std::string(i ? "|" : "") + std::to_string(parser.elements[i].line) + ":" +
                        parser.elements[i].text;
        GXControlClearLog();
        parser.render();
        flushAllFonts();
        std::vector<Glyph> out;
        for (u32 d = 0; d < GXControlGetDrawCount(); ++d) {
            const GXControlDraw* draw = GXControlGetDraw(d);
            for (u32 v = 0; v + 3 < draw->storedVertices; v += 4)
                out.push_back({draw->vertices[v].pos[0], draw->vertices[v].pos[1], draw->vertices[v].color});
        }
        return out;
    }
    CBitFont font;
};

TEST_F(TaggedTextWrapDraw, AColourRunMovesToTheNextLineAndDrawsThereInItsColour)
{
    const char* text = "AB CD <color=ffff0000>EF GH<color=restore> IJ";
    std::string elements;
    const std::vector<Glyph> first = frame(text, 1.0f, elements);
    // "AB CD " fills the 60-pixel line; the red run goes whole to line 1,
    // without leaving a copy on line 0; " IJ" does not fit after it.
    EXPECT_EQ("0:AB CD|1:EF GH|2:IJ", elements);
    // Box 290..350; lines 50, 50 and 20 wide, 12 tall, 36 in all above y.
    const uint32_t white = 0xFFFFFFFFu, red = 0xFF0000FFu;
    const std::vector<Glyph> expected = {
        {295, 64, white}, {305, 64, white}, {325, 64, white}, {335, 64, white},
        {295, 76, red},   {305, 76, red},   {325, 76, red},   {335, 76, red},
        {310, 88, white}, {320, 88, white},
    };
    ASSERT_EQ(expected.size(), first.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].x, first[i].x) << "glyph " << i;
        EXPECT_EQ(expected[i].y, first[i].y) << "glyph " << i;
        EXPECT_EQ(expected[i].rgba, first[i].rgba) << "glyph " << i;
    }
    // The next frame draws the same; a fade to half opacity changes only
    // the alpha (255 x 0.5 truncated).
    EXPECT_EQ(first, frame(text, 1.0f, elements));
    const std::vector<Glyph> faded = frame(text, 0.5f, elements);
    ASSERT_EQ(first.size(), faded.size());
    for (size_t i = 0; i < faded.size(); ++i) {
        EXPECT_EQ(first[i].x, faded[i].x);
        EXPECT_EQ((first[i].rgba & 0xFFFFFF00u) | 0x7Fu, faded[i].rgba) << "glyph " << i;
    }
}

}  // namespace taggedtextwrapdraw
