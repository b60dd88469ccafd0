// Tagged text: tags, colours, line breaking (the text before a break point
// drawn once), positioning and drawing through the font.
#include "engine/render/tagged_text.h"
#include "tests/engine/render/tagged_text_font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TaggedText : public ::testing::Test {
protected:
    void SetUp() override
    {
        FastString error;
        ASSERT_TRUE(loadTaggedTextFont(font, error)) << (const char*)error;
        parser.setFont(&font);
    }
    // "line:text" of every element, in order.
    std::string layout() const
    {
        std::string out;
        for (int i = 0; i < parser.elementCount; ++i)
            out += (i ? " | " : "") + std::to_string(parser.elements[i].line) + ":" + parser.elements[i].text;
        return out;
    }
    bool parse(const char* text, int width)
    {
        FastString e;
        const bool ok = parser.parse(text, width, e);
        error = (const char*)e;
        return ok;
    }

    CBitFont font;
    CTaggedTextParser parser;
    std::string error;
};

TEST_F(TaggedText, UnknownTagsAndUnclosedTagsFail)
{
    EXPECT_FALSE(parse("AB <NoSuchControl> CD", 500));
    EXPECT_EQ("Unknown tag 'NoSuchControl'", error);
    CTaggedTextParser other;
    other.setFont(&font);
    FastString e;
    EXPECT_FALSE(other.parse("AB <color=ff00ff00", 500, e));
    EXPECT_STREQ("Syntax error starting at '<color=ff00ff00'", (const char*)e);
    EXPECT_EQ(0xFFFFFFFFu, other.currentColour);
}

TEST_F(TaggedText, AColourTagAndItsRestoreColourOneWord)
{
    parser.setColor(0xFFFFFFFFu);
    ASSERT_TRUE(parse("AB <color=ff00ff00>CD<color=restore> EF", 500)) << error;
    ASSERT_EQ(3, parser.elementCount) << layout();
    EXPECT_STREQ("AB ", parser.elements[0].text);
    EXPECT_EQ(0xFFFFFFFFu, parser.elements[0].colour);
    EXPECT_STREQ("CD", parser.elements[1].text);
    EXPECT_EQ(0xFF00FF00u, parser.elements[1].colour);
    EXPECT_STREQ(" EF", parser.elements[2].text);
    EXPECT_EQ(0xFFFFFFFFu, parser.elements[2].colour);
}

TEST_F(TaggedText, LinesBreakAtWordsTagsAndHyphens)
{
    struct {
        const char* text;
        int width;
        const char* layout;
    } cases[] = {
        {"AB<nl>CD", 500, "0:AB | 1:CD"},
        {"AB<newline>  CD", 500, "0:AB | 1:CD"},
        {"AB CD EF", 45, "0:AB | 1:CD | 2:EF"},
        {"AB CDEFG", 60, "0:AB | 1:CDEFG"},
        {"AB-CDEF", 40, "0:AB- | 1:CDEF"},
        // The text before a break point in an earlier element is drawn
        // once: the element is cut back and the rest starts the next line.
        {"AB CD<color=ff00ff00>EFGH", 70, "0:AB | 1:CD | 1:EFGH"},
        // A word wider than the whole line is cut where it overflows.
        {"ABCDEFGH", 35, "0:ABC | 1:DEF | 2:GH"},
    };
    for (const auto& c : cases) {
        CTaggedTextParser p;
        p.setFont(&font);
        FastString e;
        ASSERT_TRUE(p.parse(c.text, c.width, e)) << c.text << ": " << (const char*)e;
        std::string out;
        for (int i = 0; i < p.elementCount; ++i)
            out += (i ? " | " : "") + std::to_string(p.elements[i].line) + ":" + p.elements[i].text;
        EXPECT_EQ(c.layout, out) << c.text;
    }
}

TEST_F(TaggedText, TheTextBeforeAnEarlierBreakIsDrawnOnceInItsOwnColour)
{
    ASSERT_TRUE(parse("AB CD<color=ff00ff00>EFGH", 70)) << error;
    ASSERT_EQ(3, parser.elementCount) << layout();
    // CD came before the colour change: it stays white on the next line.
    EXPECT_EQ(0xFFFFFFFFu, parser.elements[1].colour);
    EXPECT_EQ(0xFF00FF00u, parser.elements[2].colour);
    // Every letter of the source is in exactly one element.
    std::string letters;
    for (int i = 0; i < parser.elementCount; ++i)
        letters += parser.elements[i].text;
    EXPECT_EQ("ABCDEFGH", letters);
    parser.position(0, 0, 70, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(0, parser.elements[1].x);
    EXPECT_EQ(20, parser.elements[2].x);
}

TEST_F(TaggedText, ACharacterThatNeverFitsFails)
{
    EXPECT_FALSE(parse("AB", 5));
    EXPECT_EQ("Width of 5 could not fit text 'AB'", error);
}

TEST_F(TaggedText, PositioningAlignsLinesInTheBox)
{
    ASSERT_TRUE(parse("AB<nl>CDEF", 500)) << error;
    struct {
        ETextAlignX x;
        ETextAlignY y;
        int first[2], second[2];
    } cases[] = {
        {eTextAlignX_Left, eTextAlignY_Top, {100, 50}, {100, 62}},
        {eTextAlignX_Center, eTextAlignY_Center, {90, 38}, {80, 50}},
        {eTextAlignX_Right, eTextAlignY_Bottom, {80, 26}, {60, 38}},
    };
    for (const auto& c : cases) {
        parser.position(100, 50, 100, c.x, c.y);
        EXPECT_EQ(c.first[0], parser.elements[0].x) << c.x;
        EXPECT_EQ(c.first[1], parser.elements[0].y) << c.y;
        EXPECT_EQ(c.second[0], parser.elements[1].x) << c.x;
        EXPECT_EQ(c.second[1], parser.elements[1].y) << c.y;
    }
}

TEST_F(TaggedText, DoubleNewLinesAndIconsThatDoNotFitStartNewLines)
{
    // A double line break leaves an empty line as tall as a line of the font.
    ASSERT_TRUE(parse("AB<doubleNewLine>CD", 500)) << error;
    ASSERT_EQ(3, parser.elementCount) << layout();
    EXPECT_EQ("0:AB | 1: | 2:CD", layout());
    EXPECT_EQ(12, parser.elements[1].height);
    parser.position(0, 0, 500, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(24, parser.elements[2].y);

    // An icon (30 wide) needs its width and 10 more; one that does not fit
    // takes the line back to its last break point.
    struct {
        int width;
        const char* layout;
    } cases[] = {
        {90, "0:AB CD | 0:#"},
        {89, "0:AB | 1:CD | 1:#"},
        {55, "0:AB | 1:CD | 2:#"},
    };
    for (const auto& c : cases) {
        CTaggedTextParser p;
        p.setFont(&font);
        FastString e;
        ASSERT_TRUE(p.parse("AB CD<BigArrowUp>", c.width, e)) << c.width << ": " << (const char*)e;
        std::string out;
        for (int i = 0; i < p.elementCount; ++i)
            out += (i ? " | " : "") + std::to_string(p.elements[i].line) + ":" +
                   (p.elements[i].kind == CTaggedTextElement::eIcon ? std::string("#") : p.elements[i].text);
        EXPECT_EQ(c.layout, out) << c.width;
    }
}

TEST_F(TaggedText, ArrowTagsGiveIconsScaledToThirtyPixels)
{
    font.scale = 2.0f;
    ASSERT_TRUE(parse("AB <BigArrowUp> <startButtonName>", 500)) << error;
    ASSERT_EQ(4, parser.elementCount) << layout();
    const CTaggedTextElement& arrow = parser.elements[1];
    EXPECT_EQ(CTaggedTextElement::eIcon, arrow.kind);
    EXPECT_EQ(60, arrow.width);
    EXPECT_EQ(60, arrow.height);
    EXPECT_EQ(0.25f, arrow.u0);
    const CTaggedTextElement& plus = parser.elements[3];
    EXPECT_EQ(0.28125f, plus.u0);
}

}  // namespace
