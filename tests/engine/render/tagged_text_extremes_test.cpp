// Tagged text at its limits: widths that fit nothing, runs longer than an
// element holds, malformed colour tags, opacities outside 0..1 and fonts
// scaled to values no screen uses.
#include "engine/render/font.h"
#include "engine/render/tagged_text.h"
#include "tests/engine/render/tagged_text_font.h"
#include "tests/engine/render/texture_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace taggedtextextremes {

class TaggedTextExtremes : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gOpacity = 255;
        FastString error;
        ASSERT_TRUE(loadTaggedTextFont(font, error)) << (const char*)error;
        parser.setFont(&font);
    }
    bool parse(const char* text, int width)
    {
        FastString e;
        const bool ok = parser.parse(text, width, e);
        error = (const char*)e;
        return ok;
    }
    // Every element's text, in order, joined.
    std::string joined() const
    {
        std::string out;
        for (int i = 0; i < parser.elementCount; ++i)
            out += parser.elements[i].text;
        return out;
    }

    CBitFont font;
    CTaggedTextParser parser;
    std::string error;
};

TEST_F(TaggedTextExtremes, WidthsThatFitNoCharacterFailWithTheWidth)
{
    for (int width : {0, -1, 9, INT_MIN}) {
        CTaggedTextParser p;
        p.setFont(&font);
        FastString e;
        EXPECT_FALSE(p.parse("AB CD", width, e)) << width;
        EXPECT_EQ("Width of " + std::to_string(width) + " could not fit text 'AB CD'", std::string((const char*)e));
    }
    // Empty text and a lone tag parse at any width.
    EXPECT_TRUE(parse("", 0)) << error;
    EXPECT_EQ(0, parser.elementCount);
    EXPECT_TRUE(parse("<nl><color=ff00ff00>", -5)) << error;
    // One glyph wide: one letter a line.
    CTaggedTextParser narrow;
    narrow.setFont(&font);
    FastString e;
    ASSERT_TRUE(narrow.parse("ABC", 10, e)) << (const char*)e;
    ASSERT_EQ(3, narrow.elementCount);
    EXPECT_EQ(2, narrow.elements[2].line);
}

// A run longer than an element's 127 bytes goes on in further elements:
// no byte is lost or written past an element, also with three-byte
// characters straddling the limit.
TEST_F(TaggedTextExtremes, RunsPastTheElementLimitContinueInNewElements)
{
    for (int length : {126, 127, 128, 300}) {
        const std::string word(length, 'A');
        CTaggedTextParser p;
        p.setFont(&font);
        FastString e;
        ASSERT_TRUE(p.parse(word.c_str(), INT_MAX, e)) << (const char*)e;
        std::string all;
        for (int i = 0; i < p.elementCount; ++i) {
            EXPECT_LE(std::strlen(p.elements[i].text), 127u);
            all += p.elements[i].text;
        }
        EXPECT_EQ(word, all) << length;
    }
    std::string euros;
    for (int i = 0; i < 50; ++i)
        euros += "\xE2\x82\xAC";
    ASSERT_TRUE(parse(euros.c_str(), INT_MAX)) << error;
    EXPECT_EQ(euros, joined());
    for (int i = 0; i < parser.elementCount; ++i)
        EXPECT_EQ(0u, std::strlen(parser.elements[i].text) % 3) << "element " << i << " splits a character";
}

TEST_F(TaggedTextExtremes, MalformedColourTagsLeaveTheColourOrTakeTheWord)
{
    const struct {
        const char* tag;
        uint32_t colour;
    } cases[] = {
        {"<color=>", 0xFF112233u},
        {"<color=zz>", 0xFF112233u},
        {"<color= >", 0xFF112233u},
        {"<color=restore extra>", 0xFF112233u},
        {"<color=ff00ff00>", 0xFF00FF00u},
        {"<color=0>", 0x00000000u},
        {"<color=ff00ff00zz>", 0xFF00FF00u},  // a hex prefix is read
    };
    for (const auto& c : cases) {
        CTaggedTextParser p;
        p.setFont(&font);
        p.setColor(0xFF112233u);
        FastString e;
        const std::string text = std::string(c.tag) + "AB";
        ASSERT_TRUE(p.parse(text.c_str(), 500, e)) << c.tag << ": " << (const char*)e;
        ASSERT_EQ(1, p.elementCount) << c.tag;
        EXPECT_EQ(c.colour, p.elements[0].colour) << c.tag;
        EXPECT_EQ(0xFF112233u, p.currentColour) << c.tag;  // restored after the parse
    }
}

// Opacity that a fade overshoots: below 0 draws nothing, above 1 draws
// opaque; the alpha never wraps round to a nearly opaque value.
TEST_F(TaggedTextExtremes, OpacityOutsideZeroToOneIsHeldToItsEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float opacity;
        uint32_t alpha;
    } cases[] = {
        {1.0f, 0xFF}, {0.5f, 0x7F}, {0.0f, 0x00}, {-0.01f, 0x00}, {-1.0f, 0x00},
        {1.5f, 0xFF}, {2.0f, 0xFF}, {1e30f, 0xFF}, {-1e30f, 0x00}, {nan, 0x00},
    };
    for (const auto& c : cases) {
        CTaggedTextElement e;
        e.kind = CTaggedTextElement::eText;
        e.font = &font;
        e.shadowColour = 0xFF000010u;  // not black, so a zero alpha still draws
        e.colour = 0xFFFFFFFFu;
        e.opacity = c.opacity;
        std::strcpy(e.text, "A");
        font.vertexCount = 0;
        e.render();
        ASSERT_EQ(8, font.vertexCount) << c.opacity;
        EXPECT_EQ(c.alpha, font.vertices[0].color >> 24) << "shadow at " << c.opacity;
        EXPECT_EQ(c.alpha, font.vertices[4].color >> 24) << "text at " << c.opacity;
    }
    font.vertexCount = 0;
}

// A font scaled to NaN or a huge value still gives elements heights that
// place lines inside the int range, and icons sizes that are not negative.
TEST_F(TaggedTextExtremes, FontScalesOfNaNAndHugeGiveNoNegativeSizes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float s : {0.0f, nan, 1e30f, std::numeric_limits<float>::infinity()}) {
        font.setScale(s);
        CTaggedTextParser p;
        p.setFont(&font);
        FastString e;
        ASSERT_TRUE(p.parse("AB<nl>CD<doubleNewLine>EF<BigArrowUp>", INT_MAX, e)) << s << (const char*)e;
        p.position(0, 0, 640, eTextAlignX_Center, eTextAlignY_Center);
        for (int i = 0; i < p.elementCount; ++i) {
            EXPECT_GE(p.elements[i].height, 0) << s << " element " << i;
            EXPECT_GE(p.elements[i].width, 0) << s << " element " << i;
        }
    }
    font.setScale(1.0f);
}

}  // namespace taggedtextextremes
