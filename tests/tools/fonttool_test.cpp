// fonttool and the font builder: the description and kerning text as the
// format lays them out, the ROM font and a PNG grid made into a font that
// the engine loads with its page, and refusals in one line.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/font_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/tex_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks font files from both ends: the text that the shared builder writes, and the fonts that
// the tool makes from its ROM font or from a picture of a grid. The builder test compares whole
// strings, so spacing and the comment lines count too. A character code is written as four UTF-8
// bytes padded with zeros, and kerning pairs that share a first character are grouped under it
// with their count. The later tests use a fixture that can put the tool's output on a disc for the
// engine to load.
TEST(FontBuilder, WritesTheDescriptionAndKerningLayout)
{
    CFontBuilder b;
    b.header.lineHeight = 14;
    b.header.maxHeight = 12;
    b.header.maxWidth = 9;
    b.header.padLeft = 1;
    b.header.spaceWidth = 5;
    b.add(fontCode("A"), 0, 0, 9, 12);
    b.glyphs.push_back({fontCode("\xE2\x82\xAC"), 1, 16, 2, 8, 11, -1, 9, 2});
    b.kerning.push_back({fontCode("A"), fontCode("V"), -0.5f});
    b.kerning.push_back({fontCode("A"), fontCode("\xE2\x82\xAC"), 0.25f});
    EXPECT_EQ("; bitmap font\n"
              "3\n"
              "; spacing,lineHeight,lineGap,shadowX,shadowY,maxH,maxW,pad T,R,B,L,space\n"
              "1,14,2,2,1,12,9,0,0,0,1,5\n"
              "; characters\n"
              "2\n"
              "41,0,0,0, 0, 0,0, 9,12, 0, 9, 0\n"
              "e2,82,ac,0, 1, 16,2, 8,11, -1, 9, 2\n",
              b.buildFnt());
    EXPECT_EQ("3\n"
              "A 2\n"
              "V -0.5\n"
              "\xE2\x82\xAC 0.25\n",
              b.buildKern());
}

// Adds a working texture table to the tool fixture, since the engine loads a font's page as a
// texture.
class FontTool : public ToolTest {
protected:
    FontTool() : ToolTest("fonttool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the texture table is brought up.
        if (IsSkipped())
            return;
        ASSERT_TRUE(bringUpTextureTable());
        CMini3D::acquireThreadOwnership();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when there may be no texture table
        // to reset.
        if (slotList)
            CMini3D::resetTextureCache();
        ToolTest::TearDown();
    }
    // Copies the tool's three files into the disc: data/NAME.fnt and
    // .kern, art/NAME.tex.
    void addToDisc(const char* name)
    {
        for (const char* ext : {".fnt", ".kern", ".tex"}) {
            std::string bytes;
            ASSERT_TRUE(readHostFile(path((std::string(name) + ext).c_str()), bytes)) << name << ext;
            // The character after the dot picks the folder: of the three extensions, just ".tex"
            // starts with a t and goes to art.
            addFile(std::string(ext[1] == 't' ? "art/" : "data/") + name + ext, bytes);
        }
    }
};

TEST_F(FontTool, TheRomFontLoadsThroughTheEngineWithItsPage)
{
    std::string output;
    ASSERT_EQ(0, run("create --rom " + path("rom.fnt"), output)) << output;
    addToDisc("rom");
    // The tool's files have to be on the disc before it is mounted, and the engine then finds them
    // by bare name.
    mountDisc();
    FastString error;
    CStrList warnings;
    CBitFont* font = CFontCache::load("rom.fnt", error, warnings);
    ASSERT_NE(nullptr, font) << (const char*)error;
    // Loading reads the description, and this second step brings in the page. The texture format
    // queried further down depends on it.
    ASSERT_TRUE(font->cache(error, warnings)) << (const char*)error;
    // The page keeps a .tga name in the font although the file placed on the disc is rom.tex.
    EXPECT_STREQ("rom.tga", font->pages[0].name);
    EXPECT_EQ(191u, font->charCount);
    // Latin-1 letters come as two-byte UTF-8.
    const SChar* eAcute = font->getCharInfo("\xC3\xA9");
    ASSERT_NE(nullptr, eAcute);
    EXPECT_GT(eAcute->width, 0);
    SAPITextureFormat format;
    ASSERT_TRUE(CMini3D::getTextureFormat(&font->pages[0], &format));
    EXPECT_EQ(256, format.width);
    EXPECT_GT(font->getTextWidth("Hello"), 0.0f);
    // The dump shows what the engine read.
    ASSERT_EQ(0, run("dump " + path("rom.fnt"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("page 0 rom.tga")) << output;
    EXPECT_NE(std::string::npos, output.find("191 characters")) << output;
    // Gives back the reference held since load() and then drops the unused font, before TearDown
    // resets the texture cache that holds its page.
    CFontCache::removeReference(font);
    CFontCache::removeUnused(false);
}

TEST_F(FontTool, AGridGivesGlyphsAsWideAsTheirInk)
{
    // Four 8x8 cells across, two down: 'A' inked 3 columns, 'B' 8, the rest blank.
    STexImage grid;
    grid.width = 32;
    grid.height = 16;
    // Every pixel is white and just the low byte, alpha, differs, so ink is told from background
    // by alpha and not by colour.
    grid.rgba.assign(32 * 16, 0xFFFFFF00u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 3; ++x)
            grid.rgba[y * 32 + x] = 0xFFFFFFFFu;
        // Column 15 is the last one of the second cell, which starts at 8. Its ink is one column
        // wide, yet the glyph is 8 wide, because the width is counted from the cell's left edge to
        // the last inked column.
        grid.rgba[y * 32 + 15] = 0xFFFFFFFFu;
    }
    HostString error;
    ASSERT_TRUE(writePngImage(path("grid.png").c_str(), grid, error)) << error;
    std::string output;
    // The codes run on from 65, which is 'A', across each row and then down, giving 4 x 2 = 8
    // characters.
    ASSERT_EQ(0, run("create --grid " + path("grid.png") + " --cell 8x8 --first 65 " + path("g.fnt"), output))
        << output;
    ASSERT_EQ(0, run("dump " + path("g.fnt"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("8 characters")) << output;
    // The code is printed as its four stored bytes, so 'A' is 41000000. The advance follows the
    // inked width, 3, and not the cell's 8.
    EXPECT_NE(std::string::npos, output.find("41000000 page 0 at 0,0 size 3x8 y 0 advance 3 x 0")) << output;
    EXPECT_NE(std::string::npos, output.find("42000000 page 0 at 8,0 size 8x8")) << output;
    // Code 0x45 is the fifth cell, the first of the second row. It has no ink and keeps the full
    // cell width instead of shrinking to nothing.
    EXPECT_NE(std::string::npos, output.find("45000000 page 0 at 0,8 size 8x8")) << output;
    std::string kern;
    ASSERT_TRUE(readHostFile(path("g.kern"), kern));
    // A grid has no kerning pairs, but the file is still written, holding just a zero.
    EXPECT_EQ("0\n", kern);
}

TEST_F(FontTool, BadInputsGiveOneLineNamingTheFault)
{
    // The 9 stands where the builder writes a 3, as the first line that is not a comment.
    writeHostFile(path("bad.fnt"), std::string("; f\n9\n"));
    writeHostFile(path("text.png"), std::string("not a picture"));
    const std::string out = path("o.fnt");
    expectOneLineError("dump " + path("bad.fnt"), "bad.fnt is corrupt");
    expectOneLineError("dump " + path("missing.fnt"), "missing.fnt");
    expectOneLineError("create --grid " + path("text.png") + " --cell 8x8 " + out, "text.png");
    // The picture is unreadable here as well, but the complaint is about the option, so the
    // arguments are judged before the file is opened. The next case shows the same for --first.
    expectOneLineError("create --grid " + path("text.png") + " " + out, "--cell WxH");
    expectOneLineError("create --grid " + path("text.png") + " --cell 8x8 --first z " + out, "--first takes");
    expectOneLineError("create " + out, "either --rom or --grid");
    expectOneLineError("create --rom", "create takes one OUT.fnt");
    expectOneLineError("create --size 3 " + out, "unknown option --size");
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: fonttool"));
}

}  // namespace
