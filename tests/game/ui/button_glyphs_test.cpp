// Button tags in menu and HUD texts: which tags are icons, and how a text
// is cut into words and icons for the text fields to wrap and draw.
#include "game/ui/button_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ButtonGlyphs, KnownTagsAreIconsWhateverTheirCase)
{
    const struct {
        const char* text;
        EButtonGlyph glyph;
        int bytes;
    } cases[] = {
        {"<WII_A> Select", eButtonGlyph_A, 7},
        {"<wii_b>", eButtonGlyph_B, 7},
        {"<WII_DPAD>", eButtonGlyph_DPad, 10},
        {"<WII_HOME> Home Menu", eButtonGlyph_Home, 10},
        {"<WII_PLUS>", eButtonGlyph_Plus, 10},
        {"<WII_MINUS>", eButtonGlyph_Minus, 11},
        {"<WII_1>", eButtonGlyph_1, 7},
        {"<WII_2>", eButtonGlyph_2, 7},
        {"<WII_Z>", eButtonGlyph_Z, 7},
        {"<MENU_SELECT> Edit", eButtonGlyph_A, 13},
        // Not tags: plain text.
        {"<WII_X>", eButtonGlyph_None, 0},
        {"<WII_A", eButtonGlyph_None, 0},
        {"WII_A>", eButtonGlyph_None, 0},
        {"< WII_A>", eButtonGlyph_None, 0},
        {"<>", eButtonGlyph_None, 0},
        {"<WII_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA>", eButtonGlyph_None, 0},
        {"", eButtonGlyph_None, 0},
    };
    for (const auto& c : cases) {
        int bytes = -1;
        EXPECT_EQ(c.glyph, eButtonGlyphAt(c.text, &bytes)) << c.text;
        EXPECT_EQ(c.bytes, bytes) << c.text;
    }
    EXPECT_EQ(eButtonGlyph_None, eButtonGlyphAt(nullptr, nullptr));
    EXPECT_TRUE(bHasButtonGlyph("Press <WII_A> to join"));
    EXPECT_FALSE(bHasButtonGlyph("a < b > c <WII_Q>"));
    EXPECT_FALSE(bHasButtonGlyph(nullptr));
}

TEST(ButtonGlyphs, EachIconHasItsOwnCellOfTheSheet)
{
    float lastRight = 0.0f;
    for (int glyph = 0; glyph < eButtonGlyph_Count; ++glyph) {
        float u0 = -1.0f, u1 = -1.0f;
        vButtonGlyphU(EButtonGlyph(glyph), &u0, &u1);
        EXPECT_FLOAT_EQ(lastRight, u0) << glyph;
        EXPECT_FLOAT_EQ(1.0f / kButtonGlyphSheetCells, u1 - u0) << glyph;
        lastRight = u1;
    }
    EXPECT_LE(lastRight, 1.0f);
}

// The runs of a text as "word" and "[icon]" items, up to its end or its
// first line feed.
std::vector<std::string> runs(const char** at)
{
    std::vector<std::string> out;
    SButtonGlyphRun run;
    while (bNextButtonGlyphRun(at, &run))
        out.push_back(run.glyph == eButtonGlyph_None ? std::string(run.text, size_t(run.bytes))
                                                     : "[" + std::to_string(int(run.glyph)) + "]");
    return out;
}

TEST(ButtonGlyphs, ATextIsCutIntoWordsWithTheirSpacesAndIcons)
{
    const char* text = "Press <WII_A> to join";
    EXPECT_EQ((std::vector<std::string>{"Press ", "[0]", " to ", "join"}), runs(&text));
    EXPECT_STREQ("", text);

    // A tag-like text that is no tag stays text; a line feed stops the runs.
    const char* lines = "a<b>c<WII_B>\nnext";
    EXPECT_EQ((std::vector<std::string>{"a<b>c", "[1]"}), runs(&lines));
    EXPECT_STREQ("\nnext", lines);
    ++lines;
    EXPECT_EQ((std::vector<std::string>{"next"}), runs(&lines));

    const char* unknown = "<WII_Q><WII_2>";
    EXPECT_EQ((std::vector<std::string>{"<WII_Q>", "[3]"}), runs(&unknown));
}

}  // namespace
