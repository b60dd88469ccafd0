// Bitmap fonts: loading the three file versions and kerning, page names,
// drawing into the batch and its flushes, measuring, wrapping and the cache.
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/font_builder.h"

#include <cstring>
#include <limits>

namespace {

// Loads small fonts from text built in memory and checks what CBitFont and CFontCache make of
// them. A test usually takes letters(), adjusts the builder, parses the result with loadText and
// then measures, wraps or draws. Drawn quads gather in the font's own vertices until a full batch,
// a page change or a flush sends them to the graphics log, so tests look at the pending batch or
// at the log, depending on the stage. Tests that send quads to the log call cacheUngracefully
// first, and setting vertexCount to 0 discards a batch unsent. The font cache and gOpacity are
// shared by the whole program, so the fixture resets them around each test.
class BitFontTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gOpacity = 255;
    }
    void TearDown() override
    {
        // Tests may end with fonts still referenced. Zeroing the counts lets removeUnused drop
        // those entries, so the next test does not find them by name.
        for (int i = 0; i < CFontCache::cacheUsedCount; ++i)
            CFontCache::cacheList[i]->referenceCount = 0;
        CFontCache::removeUnused(false);
        TextureTest::TearDown();
    }

    // Loads text as a font description named name; the result of loadFnt.
    bool loadText(CBitFont& font, const HostString& text, const char* name = "x.fnt")
    {
        CInStreamMemory in(text.data(), (int)text.size());
        FastString error;
        CStrList warnings;
        const bool ok = font.loadFnt(in, name, error, warnings);
        // Kept on success as well as failure, so a test can print it from a failed assertion or
        // compare the exact message.
        lastError = (const char*)error;
        return ok;
    }
    // A font of 10-pixel-wide glyphs 'A'..'Z' (and 'x' on a second line of
    // the page), spacing 0 so widths add up plainly.
    static CFontBuilder letters()
    {
        CFontBuilder b;
        b.header.charSpacing = 0;
        b.header.spaceWidth = 6;
        // A code holds the character's bytes from the top down: 'A' is 0x41000000, which leaves
        // room below for the further bytes of a longer character. The cells lie side by side, so
        // 'C' starts at x = 20.
        for (char c = 'A'; c <= 'Z'; ++c)
            b.add(uint32_t(c) << 24, (c - 'A') * 10, 0, 10, 12);
        return b;
    }
    // Every draw's vertices in order.
    static std::vector<GXControlVertex> drawnVertices()
    {
        std::vector<GXControlVertex> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            const GXControlDraw* d = GXControlGetDraw(i);
            out.insert(out.end(), d->vertices, d->vertices + d->storedVertices);
        }
        return out;
    }
};

TEST_F(BitFontTest, PagesAreNamedAfterTheFontFile)
{
    // A font with one page uses the bare file name; with several, each page gets a two-digit
    // number starting at 00.
    struct {
        const char* file;
        int pages;
        std::vector<std::string> names;
    } cases[] = {
        {"x.fnt", 1, {"x.tga"}},
        {"menu.fnt", 3, {"menu00.tga", "menu01.tga", "menu02.tga"}},
    };
    for (const auto& c : cases) {
        CFontBuilder b = letters();
        // The page count follows from the glyphs: one extra letter is placed on each page, so
        // three passes put 'a', 'b' and 'c' on pages 0, 1 and 2.
        for (int p = 0; p < c.pages; ++p)
            b.add(uint32_t('a' + p) << 24, 0, 0, 4, 4, p);
        CBitFont font;
        ASSERT_TRUE(loadText(font, b.buildFnt(), c.file)) << lastError;
        // Runs over all the page slots, not just those in use, because the unused ones must have
        // empty names.
        for (int p = 0; p < kFontMaxPages; ++p)
            EXPECT_STREQ(p < c.pages ? c.names[p].c_str() : "", font.pages[p].name) << c.file << " page " << p;
    }
}

TEST_F(BitFontTest, APageIndexOfEightIsTooManyTextures)
{
    CFontBuilder b = letters();
    // Page indices start at 0, so a glyph on page 8 means nine pages, which is the 9 in the
    // message.
    b.add(fontCode("a"), 0, 0, 4, 4, 8);
    CBitFont font;
    // A refused font must leave the global count as it was and keep no character table behind.
    const int before = gFontCount;
    EXPECT_FALSE(loadText(font, b.buildFnt()));
    EXPECT_EQ("Too many textures for font x.fnt - had 9, max is 8", lastError);
    EXPECT_EQ(before, gFontCount);
    EXPECT_EQ(nullptr, font.charList);
}

TEST_F(BitFontTest, VersionThreeRecordsAreSortedAndShortLinesDefaulted)
{
    // Each record begins with the four bytes of the code in hexadecimal, followed by page,
    // position and size. The records are listed in descending order so that the load has to sort
    // them.
    const char* text = "; f\n3\n; h\n1,14,3,2,1,12,10\n; c\n4\n"
                       "e2,82,ac,0, 0, 1,2, 9,12, 1\n"   // ten values: advance = width
                       "42,0,0,0, 0, 3,4, 7,8, 0, 9\n"   // eleven: x offset 0
                       "41,0,0,0, 0, 5,6, 7,8, 0, 8, -1\n"
                       "garbage\n";
    CBitFont font;
    ASSERT_TRUE(loadText(font, HostString(text))) << lastError;
    ASSERT_EQ(4u, font.charCount);
    // The stated count of 4 stands although one line cannot be read. That record keeps code 0,
    // which sorts before 'A' at 0x41000000.
    EXPECT_EQ(0u, font.charList[0].code);  // the unreadable line stays empty
    EXPECT_EQ(fontCode("A"), font.charList[1].code);
    EXPECT_EQ(-1, font.charList[1].xOffset);
    EXPECT_EQ(9, font.getCharInfo("B")->advance);
    const SChar* euro = font.getCharInfo("\xE2\x82\xAC");
    ASSERT_NE(nullptr, euro);
    EXPECT_EQ(9, euro->advance);
    EXPECT_EQ(14, font.lineHeight);
    EXPECT_EQ(0, font.paddingLeft);
    // The widest glyph here is 9, so the 10 comes from the header's last value and is not measured
    // from the records.
    EXPECT_EQ(10, font.maxCharWidth);
}

TEST_F(BitFontTest, OlderVersionsReadTheirCharacters)
{
    // Version 1 lists the character codes on a line of their own, in decimal, and the records
    // below take them in order: 65 goes with the first and 66 with the second.
    const char* v1 = "; f\n1\n; h\n1,12,2,2,1\n; r\n65,66\n"
                     "0,0, 8,10, 1, 0.0,0.0, 0.5,0.5\n"
                     "8,0, 6,11, 0, 0.5,0.0, 1.0,0.5\n";
    // Version 2 names the character at the start of each line. B comes before A to show the
    // sorting, and the three lines give two characters because A is repeated.
    const char* v2 = "; f\n2\n; h\n1,12,2,2,1\nB 8, 0, 6, 11, 0\nA 0, 0, 8, 10, 1\nA 0, 0, 5, 10, 1\n";
    for (const char* text : {v1, v2}) {
        CBitFont font;
        ASSERT_TRUE(loadText(font, HostString(text))) << lastError;
        ASSERT_EQ(2u, font.charCount) << text;
        EXPECT_EQ(fontCode("A"), font.charList[0].code);
        // These headers stop after five values, so the greatest height comes from the glyphs: B is
        // 11 high and A is 10.
        EXPECT_EQ(11, font.maxCharHeight);
        EXPECT_EQ(6, font.getCharInfo("B")->advance);
    }
    // Version 2 keeps the last line of a character listed twice.
    CBitFont font;
    ASSERT_TRUE(loadText(font, HostString(v2)));
    EXPECT_EQ(5, font.getCharInfo("A")->width);
}

TEST_F(BitFontTest, AVersionTwoWordLongerThanItsBufferIsRefused)
{
    // Apart from its 200-letter word, the line matches one that loads in the version 2 text above.
    const HostString word(200, 'A');
    const HostString text = "; f\n2\n; h\n1,12,2,2,1\n" + word + " 0, 0, 8, 10, 1\n";
    CBitFont font;
    EXPECT_FALSE(loadText(font, text));
    EXPECT_EQ("x.fnt is corrupt", lastError);
}

TEST_F(BitFontTest, BadVersionsAreCorrupt)
{
    // In turn: no text at all, no version line, a version above 3, and a version that is not a
    // number.
    for (const char* text : {"", "; f\n", "; f\n4\n", "; f\nthree\n"}) {
        CBitFont font;
        EXPECT_FALSE(loadText(font, HostString(text))) << text;
        EXPECT_EQ("x.fnt is corrupt", lastError);
    }
}

TEST_F(BitFontTest, DrawTextRAndCPlaceTheLeftEdge)
{
    // 40 pixels: four glyphs; 41: five 8-pixel glyphs plus a 1-pixel one.
    CFontBuilder b = letters();
    b.add(fontCode("a"), 0, 20, 8, 8);
    b.add(fontCode("i"), 0, 20, 1, 8);
    CBitFont font;
    ASSERT_TRUE(loadText(font, b.buildFnt())) << lastError;
    ASSERT_EQ(40.0f, font.getTextWidth("ABCD"));
    ASSERT_EQ(41.0f, font.getTextWidth("aaaaai"));
    struct {
        bool right;
        const char* text;
        // Right-aligned text ends on the pixel column at x itself: 100 - 40 + 1 = 61. For centred
        // text, half of 41 counts as 20, which puts the left edge at 100 - 20 = 80.
        float left;
    } cases[] = {{true, "ABCD", 61.0f}, {false, "aaaaai", 80.0f}};
    for (const auto& c : cases) {
        // Runs before the log is cleared, so that the log starts empty for the text about to be
        // drawn.
        font.cacheUngracefully();
        GXControlClearLog();
        if (c.right)
            font.drawTextR(c.text, 100, 5, 0xFFFFFFFFu, 0);
        else
            font.drawTextC(c.text, 100, 5, 0xFFFFFFFFu, 0);
        font.flush();
        const auto v = drawnVertices();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(c.left, v[0].pos[0]) << c.text;
        EXPECT_EQ(5.0f, v[0].pos[1]);
    }
}

TEST_F(BitFontTest, TheTwoHundredFiftiethGlyphOfAPageFlushesFirst)
{
    CBitFont font;
    ASSERT_TRUE(loadText(font, letters().buildFnt())) << lastError;
    font.cacheUngracefully();
    GXControlClearLog();
    const std::string text(250, 'A');
    font.drawText(text.c_str(), 0, 0, 0x80FF0000u, 0);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // A batch takes 249 glyphs, or 249 x 4 = 996 vertices. The 250th sends them off and then
    // starts the next batch with its own 4.
    EXPECT_EQ(996u, GXControlGetDraw(0)->vertexCount);
    EXPECT_EQ(4, font.vertexCount);
    // Drawing never flushes at its end; flushAllFonts sends the rest.
    flushAllFonts();
    ASSERT_EQ(2u, GXControlGetDrawCount());
    EXPECT_EQ(4u, GXControlGetDraw(1)->vertexCount);
    EXPECT_EQ(0, font.vertexCount);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(BitFontTest, APageChangeFlushesAndColoursTakeTheOpacity)
{
    CFontBuilder b = letters();
    b.add(fontCode("a"), 0, 0, 5, 5, 1);
    CBitFont font;
    ASSERT_TRUE(loadText(font, b.buildFnt(), "two.fnt")) << lastError;
    font.cacheUngracefully();
    gOpacity = 128;
    GXControlClearLog();
    font.drawText("AaA", 0, 0, 0xFF102030u, 0);
    // The pages run 0, 1, 0, so each of the two changes sends one glyph, and the last A is still
    // waiting in the batch.
    EXPECT_EQ(2u, GXControlGetDrawCount());
    EXPECT_EQ(4, font.vertexCount);
    // Opacity scales the alpha alone: 255 x 128 / 255 = 128, or 0x80. The red, green and blue
    // values pass through unchanged.
    EXPECT_EQ(0x80102030u, font.vertices[0].color);
    EXPECT_EQ(0u, font.vertices[0].spare);
    font.flush();
}

TEST_F(BitFontTest, CarriageReturnsDrawAsIfAbsentAndShadowsDrawFirst)
{
    CBitFont font;
    ASSERT_TRUE(loadText(font, letters().buildFnt())) << lastError;
    font.drawText("AB\nC", 10, 20, 0xFFFFFFFFu, 0);
    // Copied out because the second drawing reuses the same vertex array from its start.
    std::vector<SD3DTLVertex> plain(font.vertices, font.vertices + font.vertexCount);
    font.vertexCount = 0;
    // The result is how far the last line advances, here the 10 pixels of C. The first line would
    // give 20, and the pen itself stops at x = 20.
    EXPECT_EQ(10, font.drawText("AB\r\nC", 10, 20, 0xFFFFFFFFu, 0));
    ASSERT_EQ((int)plain.size(), font.vertexCount);
    EXPECT_EQ(0, std::memcmp(plain.data(), font.vertices, plain.size() * sizeof(SD3DTLVertex)));
    // The C starts the second line: line height 12 + gap 2 below.
    EXPECT_EQ(34.0f, plain[8].y);
    font.vertexCount = 0;
    font.drawText("A", 10, 20, 0xFFFFFFFFu, 0xFF000000u);
    ASSERT_EQ(8, font.vertexCount);
    // The shadow lies 2 pixels right and 1 down, so 10, 20 becomes 12, 21. Its quad comes first in
    // the batch, which puts the glyph on top of it.
    EXPECT_EQ(12.0f, font.vertices[0].x);
    EXPECT_EQ(21.0f, font.vertices[0].y);
    EXPECT_EQ(10.0f, font.vertices[4].x);
    font.vertexCount = 0;
}

TEST_F(BitFontTest, KerningMovesThePenInSpaceWidths)
{
    CFontBuilder b = letters();
    // Kerning values are fractions of this width, so at scale 1 a value of 0.5 moves the pen by 5
    // pixels.
    b.header.spaceWidth = 10;
    b.kerning.push_back({fontCode("A"), fontCode("V"), 0.5f});
    b.kerning.push_back({fontCode("A"), fontCode("?"), 2.0f});  // not in the font: dropped
    b.kerning.push_back({fontCode("T"), fontCode("A"), -0.25f});
    // Both files share a name because the cache's load picks up the kerning along with the font;
    // loadFnt by itself does not, so other tests call loadKerning.
    addFile("data/k.fnt", b.buildFnt());
    addFile("data/k.kern", b.buildKern());
    mountDisc();
    FastString error;
    CStrList warnings;
    CBitFont* font = CFontCache::load("k.fnt", error, warnings);
    ASSERT_NE(nullptr, font) << (const char*)error;
    EXPECT_EQ(0.5f, font->getCharInfo("A")->findKernTo("V"));
    EXPECT_EQ(0.0f, font->getCharInfo("A")->findKernTo("?"));
    EXPECT_EQ(-0.25f, font->getCharInfo("T")->findKernTo("A"));
    EXPECT_EQ(0.0f, font->getCharInfo("T")->findKernTo("V"));
    font->setScale(2.0f);
    // AV: 2 x 10 advance + 0.5 x 2 x 10 kerning, then V.
    font->drawText("AV", 0, 0, 0xFFFFFFFFu, 0);
    EXPECT_EQ(30.0f, font->vertices[4].x);
    font->vertexCount = 0;
    // The two advances of 20 and the 10 of kerning make 50, so measuring applies the same kerning
    // as drawing.
    EXPECT_EQ(50.0f, font->getTextWidth("AV"));
    CFontCache::removeReference(font);
}

TEST_F(BitFontTest, KerningFilesThatCannotBeReadStopTheProgram)
{
    CBitFont font;
    ASSERT_TRUE(loadText(font, letters().buildFnt())) << lastError;
    // The x stands where the number of pairs belongs. loadKerning stops the program here instead
    // of returning false, hence the death test.
    CInStreamMemory in("2\nA x\n", 6);
    EXPECT_TEXTURE_DEATH(font.loadKerning(in), "Error reading font kerning table");
    // A byte-order mark and a count of 0 give no table.
    CInStreamMemory empty("\xEF\xBB\xBF" "0\n", 5);
    EXPECT_TRUE(font.loadKerning(empty));
    EXPECT_EQ(nullptr, font.kerning);
}

// A second kerning file replaces the table: characters it does not name
// must not keep lists into the freed one.
TEST_F(BitFontTest, ReadingKerningAgainDropsTheOldLists)
{
    CFontBuilder b = letters();
    b.kerning.push_back({fontCode("A"), fontCode("V"), 0.5f});
    b.kerning.push_back({fontCode("A"), fontCode("W"), 0.25f});
    CBitFont font;
    ASSERT_TRUE(loadText(font, b.buildFnt())) << lastError;
    const HostString first = b.buildKern();
    CInStreamMemory in(first.data(), (int)first.size());
    ASSERT_TRUE(font.loadKerning(in));
    ASSERT_EQ(0.5f, font.getCharInfo("A")->findKernTo("V"));

    b.kerning.clear();
    // The new table names T alone, so A loses its list only if loading clears the characters that
    // the file leaves out.
    b.kerning.push_back({fontCode("T"), fontCode("A"), -0.25f});
    const HostString second = b.buildKern();
    CInStreamMemory again(second.data(), (int)second.size());
    ASSERT_TRUE(font.loadKerning(again));
    EXPECT_EQ(nullptr, font.getCharInfo("A")->kerning);
    EXPECT_EQ(0.0f, font.getCharInfo("A")->findKernTo("V"));
    EXPECT_EQ(-0.25f, font.getCharInfo("T")->findKernTo("A"));
}

// Header values of a damaged font file and scales no text needs: sums are
// not wrapped through the int range, results saturate instead of turning
// negative, and NaN measures nothing.
TEST_F(BitFontTest, HugeFileValuesAndScalesSaturateInsteadOfWrapping)
{
    const int big = 2147483647;
    CFontBuilder b = letters();
    b.header.charSpacing = big;
    b.header.lineHeight = big;
    b.header.lineGap = big;
    b.header.padTop = -big;
    b.header.padLeft = big;
    b.header.spaceWidth = big;
    b.glyphs[0].yOffset = 32767;
    // 32767 is the largest signed 16-bit value; the header fields above go to the limit of a
    // 32-bit int instead.
    b.glyphs[0].advance = 32767;
    CBitFont hostile;
    ASSERT_TRUE(loadText(hostile, b.buildFnt())) << lastError;
    EXPECT_EQ(big, hostile.getTextHeight("A\nB"));
    // A float has 24 bits of precision and cannot hold 2147483647, so the saturated width reads as
    // 2147483648.
    EXPECT_EQ(2147483648.0f, hostile.getTextWidth("A B\nAB"));
    EXPECT_EQ(big, hostile.drawText("A B", 0, 0, 0xFFFFFFFFu, 0xFF000000u));
    hostile.vertexCount = 0;

    const float inf = std::numeric_limits<float>::infinity();
    struct {
        float scale;
        // Line height keeps its sign and stops at the lowest int for a huge negative scale, while
        // a text width does not go below 0. The lowest int is written as a subtraction because
        // 2147483648 does not fit an int.
        int lineHeight, textWidth;
    } cases[] = {
        {inf, big, big},
        {1e30f, big, big},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {-1e30f, -2147483647 - 1, 0},
    };
    for (const auto& c : cases) {
        CBitFont font;
        ASSERT_TRUE(loadText(font, letters().buildFnt())) << lastError;
        font.setScale(c.scale);
        EXPECT_EQ(c.lineHeight, font.lineHeight) << c.scale;
        EXPECT_EQ(float(c.textWidth) == float(big) ? 2147483648.0f : float(c.textWidth), font.getTextWidth("AB"))
            << c.scale;
    }
}

TEST_F(BitFontTest, MeasuringLinesAndHeights)
{
    CFontBuilder b = letters();
    b.header.charSpacing = 1;
    b.header.lineHeight = 12;
    b.header.lineGap = 4;
    b.glyphs[0].advance = 8;      // A: width 10, advance 8
    b.glyphs[1].xOffset = -2;     // B
    b.glyphs[2].yOffset = 3;      // C: 12 + 3 tall
    CBitFont font;
    ASSERT_TRUE(loadText(font, b.buildFnt())) << lastError;
    struct {
        const char* text;
        // Each character adds its advance and the spacing, except that the last one counts its
        // full width. AAA is therefore 9 + 9 + 10 = 28.
        float width;
        // The last line counts the height of its glyphs, offset included, and each line above it
        // adds line height plus gap.
        int height;
    } cases[] = {
        {"", 0.0f, 0},
        {"A", 10.0f, 12},
        {"AA", 19.0f, 12},        // 8 + 1, then the last's width 10
        {"AB", 17.0f, 12},        // 8 + 1 - 2 + 10
        {"BA", 21.0f, 12},        // the first character takes no x offset
        {"A B", 24.0f, 12},       // 8 + 1, space 6 + 1, -2 + 10 + 1, - 1
        {"C", 10.0f, 15},
        {"A\nAAA", 28.0f, 28},    // widest line; 12 + (12 + 4)
        {"?", 0.0f, 0},           // unknown: one spacing, taken off again
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.width, font.getTextWidth(c.text)) << c.text;
        EXPECT_EQ(c.height, font.getTextHeight(c.text)) << c.text;
    }
}

TEST_F(BitFontTest, WrappingBreaksAtSpacesAndCutsLongWords)
{
    CBitFont font;
    ASSERT_TRUE(loadText(font, letters().buildFnt())) << lastError;
    char rows[4][16];
    // AB CD takes 20 + 6 + 20 = 46 of the 50 pixels. EFGH would go past that, so the line breaks
    // at the space, which is dropped, and the newline forces the third row.
    ASSERT_EQ(3, font.wrapText("AB CD EFGH\nIJ", &rows[0][0], 4, 16, 50));
    EXPECT_STREQ("AB CD", rows[0]);
    EXPECT_STREQ("EFGH", rows[1]);
    EXPECT_STREQ("IJ", rows[2]);
    // A single word wider than the line is cut where it overflows.
    ASSERT_EQ(2, font.wrapText("ABCDEFG", &rows[0][0], 4, 16, 45));
    // Four letters take 40 pixels and a fifth would make 50, over the limit of 45.
    EXPECT_STREQ("ABCD", rows[0]);
    EXPECT_STREQ("EFG", rows[1]);
    char out[32];
    EXPECT_EQ(2, font.wrapText2("AB CD EF", out, sizeof out, 50));
    // wrapText2 writes into one buffer, with newlines between the lines, and returns the number of
    // lines; wrapText gives each line a row of its own.
    EXPECT_STREQ("AB CD\nEF", out);
    // A glyph wider than the line ends the wrap instead of looping.
    EXPECT_EQ(0, font.wrapText2("AB", out, sizeof out, 5));
    int used = 0;
    // The width of 1000 is no limit here; the buffer is. Its four bytes hold three letters and the
    // terminator, so the result is 1, and used tells the caller where to go on.
    EXPECT_EQ(1, font.fitText("ABCDEF", out, 4, 1000, 0x20, &used));
    EXPECT_STREQ("ABC", out);
    EXPECT_EQ(3, used);
}

TEST_F(BitFontTest, TheCacheSharesFontsByNameAndHoldsSixteen)
{
    // One file more than the cache can hold, so the last load has to be refused.
    for (int i = 0; i < 17; ++i)
        addFile("data/f" + std::to_string(i) + ".fnt", letters().buildFnt());
    mountDisc();
    CFontCache::init();
    FastString error;
    CStrList warnings;
    CBitFont* first = CFontCache::load("f0.fnt", error, warnings);
    ASSERT_NE(nullptr, first) << (const char*)error;
    // Names match whatever their case, so this returns the same font and adds a second reference
    // instead of taking another entry.
    EXPECT_EQ(first, CFontCache::load("F0.FNT", error, warnings));
    EXPECT_EQ(2, static_cast<CBitFontCacheEntry*>(first)->referenceCount);
    for (int i = 1; i < 16; ++i)
        ASSERT_NE(nullptr, CFontCache::load(("f" + std::to_string(i) + ".fnt").c_str(), error, warnings));
    EXPECT_EQ(nullptr, CFontCache::load("f16.fnt", error, warnings));
    EXPECT_STREQ("BitFont cache full. The cache can store a maximum of 16 files.", (const char*)error);
    // Releasing one makes room: the unused entry goes and the rest pack.
    CFontCache::removeReference(CFontCache::cacheList[3]);
    // The load itself clears out the released entry. Entries 4 to 15 move down to 3 to 14, which
    // leaves 15 for the new font.
    CBitFont* again = CFontCache::load("f16.fnt", error, warnings);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(15, static_cast<CBitFontCacheEntry*>(again)->index);
    for (int i = 0; i < CFontCache::cacheUsedCount; ++i)
        EXPECT_EQ(i, CFontCache::cacheList[i]->index);
    // A missing file is an error and takes its reference back.
    FastString missing;
    // Frees an entry first; with the cache full, the next load would fail for lack of room before
    // it tried to open the file.
    CFontCache::removeReference(again);
    EXPECT_EQ(nullptr, CFontCache::load("none.fnt", missing, warnings));
    EXPECT_STREQ("Can't open data\\none.fnt", (const char*)missing);
}

// A failed load leaves its entry in the cache until removeUnused; asking
// for the same name again must fail again, not hand out the empty font.
TEST_F(BitFontTest, AFailedLoadIsNotFoundAgainByName)
{
    addFile("data/bad.fnt", "header\n9\n");
    mountDisc();
    CFontCache::init();
    // The two names fail at different stages: one file does not exist, and the other opens but
    // states version 9.
    const char* const names[] = {"none.fnt", "bad.fnt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FastString first, second;
        CStrList warnings;
        EXPECT_EQ(nullptr, CFontCache::load(name, first, warnings));
        EXPECT_EQ(nullptr, CFontCache::load(name, second, warnings));
        // The same message twice shows that the second request went through the load again and met
        // the same failure.
        EXPECT_STREQ((const char*)first, (const char*)second);
        for (int i = 0; i < CFontCache::cacheUsedCount; ++i)
            EXPECT_EQ(0, CFontCache::cacheList[i]->referenceCount);
    }
    // Once the file is there the name loads.
    CFontCache::removeUnused(false);
    // The disc is mounted again after the file is added, so that the next load can see it.
    addFile("data/none.fnt", letters().buildFnt());
    mountDisc();
    FastString error;
    CStrList warnings;
    CBitFont* font = CFontCache::load("none.fnt", error, warnings);
    ASSERT_NE(nullptr, font) << (const char*)error;
    EXPECT_NE(nullptr, font->getCharInfo("A"));
}

TEST_F(BitFontTest, TheMemoryReportListsReferencedFontsByName)
{
    // Added and loaded with b before a, so finding a first in the report shows sorting by name and
    // not the order of loading.
    addFile("data/b.fnt", letters().buildFnt());
    addFile("data/a.fnt", letters().buildFnt());
    mountDisc();
    CFontCache::init();
    CFontCache::load("b.fnt");
    CFontCache::load("a.fnt");
    char buffer[2048] = {};
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CFontCache::memoryUsageReport(out, true);
    // The text is cut to the length the stream reports, not to the size of the buffer.
    const std::string text(buffer, out.tell());
    EXPECT_LT(text.find("a.fnt"), text.find("b.fnt"));
    EXPECT_NE(std::string::npos, text.find("TOTAL for 2 fonts"));
}

}  // namespace
