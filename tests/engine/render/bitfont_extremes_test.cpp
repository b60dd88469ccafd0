// Bitmap fonts at their limits: empty, cut and unknown characters, widths
// that fit nothing, output buffers of a byte or two, kerning files that
// overrun their stated count, scales no text needs, and glyph records that
// point outside their page, drawn by the rasteriser and written as a picture.
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "tests/engine/render/rast_listen.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/font_builder.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace bitfontextremes {

class BitFontExtremes : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gOpacity = 255;
    }
    // 'A'..'Z' 10 x 12 side by side, and the euro sign (three bytes);
    // spacing 0, space 6.
    static CFontBuilder letters()
    {
        CFontBuilder b;
        b.header.charSpacing = 0;
        b.header.spaceWidth = 6;
        for (char c = 'A'; c <= 'Z'; ++c)
            b.add(uint32_t(c) << 24, (c - 'A') * 10, 0, 10, 12);
        b.add(fontCode("\xE2\x82\xAC"), 0, 12, 10, 12);
        return b;
    }
    bool load(CBitFont& font, const CFontBuilder& b)
    {
        const HostString text = b.buildFnt();
        CInStreamMemory in(text.data(), (int)text.size());
        FastString error;
        CStrList warnings;
        const bool ok = font.loadFnt(in, "x.fnt", error, warnings);
        lastError = (const char*)error;
        return ok;
    }
};

// Texts are copied into blocks of their exact length so that a read past
// the terminator leaves the block.
std::vector<char> exact(const char* text)
{
    return std::vector<char>(text, text + std::strlen(text) + 1);
}

TEST_F(BitFontExtremes, CutUnknownAndControlCharactersMeasureAndDrawWithinTheText)
{
    CBitFont font;
    ASSERT_TRUE(load(font, letters())) << lastError;
    const struct {
        const char* text;
        float width;
        int quads;
    } cases[] = {
        {"", 0.0f, 0},
        {"A", 10.0f, 1},
        {"?", 0.0f, 0},                  // not in the font: spacing only
        {"\xE2\x82\xAC", 10.0f, 1},      // whole three-byte character
        {"\xE2\x82", 0.0f, 0},           // cut after two bytes
        {"\xE2", 0.0f, 0},               // lead byte alone
        {"\xF0", 0.0f, 0},               // four-byte lead alone
        {"A\xE2\x82", 10.0f, 1},         // cut at the end of a word
        {"\x80\xBF", 0.0f, 0},           // stray continuation bytes
        {"\x01\x1B\t\v\f", 0.0f, 0},     // control characters
        {"A\r", 10.0f, 1},
        {"\n\n", 0.0f, 0},
    };
    for (const auto& c : cases) {
        const std::vector<char> text = exact(c.text);
        EXPECT_EQ(c.width, font.getTextWidth(text.data())) << c.text;
        EXPECT_GE(font.getTextHeight(text.data()), 0) << c.text;
        font.vertexCount = 0;
        font.drawText(text.data(), 0, 0, 0xFFFFFFFFu, 0);
        EXPECT_EQ(c.quads * 4, font.vertexCount) << c.text;
        for (int i = 0; i < font.vertexCount; ++i)
            EXPECT_TRUE(std::isfinite(font.vertices[i].x) && std::isfinite(font.vertices[i].y)) << c.text;
    }
    font.vertexCount = 0;
}

// A width that no glyph fits ends wrapping with nothing filled; it never
// fills rows with empty lines or loops.
TEST_F(BitFontExtremes, WidthsThatFitNoCharacterFillNoRows)
{
    CBitFont font;
    ASSERT_TRUE(load(font, letters())) << lastError;
    for (int width : {0, -1, 5, 9, INT_MIN}) {
        char rows[4][16];
        std::memset(rows, 'x', sizeof rows);
        EXPECT_EQ(0, font.wrapText("AB CD", &rows[0][0], 4, 16, width)) << width;
        for (int r = 0; r < 4; ++r)
            EXPECT_STREQ("", rows[r]) << width;
        char out[32];
        EXPECT_EQ(0, font.wrapText2("AB CD", out, sizeof out, width)) << width;
        int used = -1;
        EXPECT_EQ(2, font.fitText("AB", out, sizeof out, width, 0x2F, &used)) << width;
        EXPECT_EQ(0, used) << width;
        EXPECT_STREQ("", out) << width;
    }
    // Exactly one glyph wide: one character per row.
    char rows[4][16];
    EXPECT_EQ(3, font.wrapText("ABC", &rows[0][0], 4, 16, 10));
    EXPECT_STREQ("A", rows[0]);
    EXPECT_STREQ("C", rows[2]);
    // Empty and null texts fill nothing.
    EXPECT_EQ(0, font.wrapText("", &rows[0][0], 4, 16, 100));
    EXPECT_EQ(0, font.wrapText(nullptr, &rows[0][0], 4, 16, 100));
    EXPECT_EQ(0, font.wrapText("AB", &rows[0][0], 0, 16, 100));
}

// Output buffers of one to four bytes: a multi-byte character is never
// split, nothing is written past the buffer, and the result says why the
// line ended.
TEST_F(BitFontExtremes, OutputBuffersAtTheirLimitsHoldWholeCharactersOnly)
{
    CBitFont font;
    ASSERT_TRUE(load(font, letters())) << lastError;
    const struct {
        int size;
        const char* text;
        int result, consumed;
        const char* out;
    } cases[] = {
        {1, "A", 1, 0, ""},
        {2, "A", 0, 1, "A"},
        {2, "\xE2\x82\xAC", 1, 0, ""},
        {3, "\xE2\x82\xAC", 1, 0, ""},
        {4, "\xE2\x82\xAC", 0, 3, "\xE2\x82\xAC"},
        {4, "A\xE2\x82\xAC", 1, 1, "A"},
        {4, "\xE2\x82", 0, 2, "\xE2\x82"},  // a cut character is copied as far as it goes
    };
    for (const auto& c : cases) {
        char block[8];
        std::memset(block, '#', sizeof block);
        const std::vector<char> text = exact(c.text);
        int used = -1;
        EXPECT_EQ(c.result, font.fitText(text.data(), block, c.size, 1000, eFit_BreakInWord, &used)) << c.size;
        EXPECT_EQ(c.consumed, used) << c.size;
        EXPECT_STREQ(c.out, block) << c.size;
        for (int i = c.size; i < (int)sizeof block; ++i)
            EXPECT_EQ('#', block[i]) << c.size << " byte " << i;
    }
    // Appending to a buffer already full (no terminator inside it) adds
    // nothing and ends it within the buffer.
    char full[4];
    std::memset(full, 'Z', sizeof full);
    int used = -1;
    EXPECT_EQ(1, font.fitText("A", full, sizeof full, 1000, eFit_Append, &used));
    EXPECT_EQ(0, used);
    EXPECT_EQ(0, full[3]);
    EXPECT_EQ(1, font.fitText("A", full, 0, 1000, 0, &used));
}

// Kerning files whose runs claim more pairs than the stated count, or a
// negative number, fill no entry past the table, and every run ends at a
// zero code inside it.
TEST_F(BitFontExtremes, KerningRunsStayInsideTheStatedTable)
{
    const struct {
        const char* text;
        float av, ta;
    } cases[] = {
        {"1\nA 5\nV 0.5\nW 0.25\n", 0.0f, 0.0f},        // only the first character fits
        {"2\nA 5\nV 0.5\nW 0.25\n", 0.5f, 0.0f},        // first character and one pair
        {"3\nA -4\nT 1\nA -0.25\n", 0.0f, -0.25f},      // a negative count is no pairs
        {"4\nA 1\nV 0.5\nT 1\nA -0.25\n", 0.5f, -0.25f},  // two runs, table full
        {"3\n? 1\nV 0.5\nA 0\n", 0.0f, 0.0f},           // a first character not in the font
    };
    for (const auto& c : cases) {
        CBitFont font;
        ASSERT_TRUE(load(font, letters())) << lastError;
        CInStreamMemory in(c.text, (int)std::strlen(c.text));
        ASSERT_TRUE(font.loadKerning(in)) << c.text;
        int total = 0;
        std::sscanf(c.text, "%d", &total);
        for (uint32_t i = 0; i < font.charCount; ++i) {
            const SKernEntry* k = font.charList[i].kerning;
            if (!k)
                continue;
            ASSERT_TRUE(k >= font.kerning && k < font.kerning + total) << c.text;
            while (k->code) {
                ++k;
                ASSERT_LT(k, font.kerning + total) << c.text << ": run of " << char(font.charList[i].code >> 24);
            }
        }
        EXPECT_EQ(c.av, font.getCharInfo("A")->findKernTo("V")) << c.text;
        EXPECT_EQ(c.ta, font.getCharInfo("T")->findKernTo("A")) << c.text;
    }
}

// Scales from a caller that has none to give: the pen result and the
// measures stay whole numbers in the int range, nothing is drawn for text
// of unknown characters, and line steps do not wrap negative on huge values.
TEST_F(BitFontExtremes, ScalesOfZeroNegativeNaNAndHugeKeepResultsInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float scale;
        int width;
    } cases[] = {
        {0.0f, 0}, {-1.0f, 0}, {nan, 0}, {inf, INT_MAX}, {1e30f, INT_MAX}, {1e-30f, 0},
    };
    for (const auto& c : cases) {
        CBitFont font;
        ASSERT_TRUE(load(font, letters())) << lastError;
        font.setScale(c.scale);
        const float width = font.getTextWidth("AB");
        EXPECT_EQ(c.width == INT_MAX ? 2147483648.0f : float(c.width), width) << c.scale;
        EXPECT_GE(font.lineGap, c.scale > 0 ? 1 : INT_MIN) << c.scale;
        const int height = font.getTextHeight("A\nB");
        EXPECT_TRUE(c.scale < 0 || height >= 0) << c.scale;
        font.drawText("A B\nC", 0, 0, 0xFFFFFFFFu, 0xFF000000u);
        EXPECT_EQ(24, font.vertexCount) << c.scale;  // three glyphs and their shadows
        font.vertexCount = 0;
        EXPECT_EQ(0, font.drawText("???", 0, 0, 0xFFFFFFFFu, 0)) << c.scale;
        EXPECT_EQ(0, font.vertexCount) << c.scale;
        // Right-aligned text at x = 100 lies left of it however wide it is.
        if (c.scale >= 1.0f && std::isfinite(c.scale)) {
            font.drawTextR("AB", 100, 0, 0xFFFFFFFFu, 0);
            ASSERT_EQ(8, font.vertexCount) << c.scale;
            EXPECT_LE(font.vertices[0].x, 100.0f) << c.scale;
            font.vertexCount = 0;
        }
    }
}

// The rasteriser draws a font whose page texture is a 64 x 16 picture:
// 'A' and 'B' are solid cells, 'Z' and the euro sign are records whose
// rectangles lie outside the page (texture coordinates beyond 0..1), and
// lines are drawn at scales 1, 0, -2, NaN, infinity and 1e30.
class BitFontExtremesPicture : public BitFontExtremes {
protected:
    void SetUp() override
    {
        BitFontExtremes::SetUp();
        ASSERT_TRUE(rastListen(rast, frame));
        APIDLLsetConstantColor(1, 1, 1, 1);
    }
    void TearDown() override
    {
        rast.kill();
        BitFontExtremes::TearDown();
    }
    CRasterizer rast;
    SRastImage frame;
};

TEST_F(BitFontExtremesPicture, GlyphsOutsideThePageAndOddScalesDrawNothingWild)
{
    STexImage page;
    page.width = 64;
    page.height = 16;
    page.rgba.assign(64 * 16, 0x00000000u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            page.rgba[size_t(y) * 64 + size_t(x)] = x < 10 ? 0xFF4040FFu : 0x40FF40FFu;
    CTexBuilder tex;
    HostString error;
    ASSERT_TRUE(encodeConsoleTexture(page, eTextureType_GC32Bit, 0, tex, error)) << error;
    addFile("art/x.tex", tex.build());
    mountDisc();

    CFontBuilder b;
    b.header.charSpacing = 2;
    b.add(fontCode("A"), 0, 0, 10, 12);
    b.add(fontCode("B"), 10, 0, 10, 12);
    b.add(fontCode("Z"), 60000, 60000, 40, 40);           // far outside the page
    b.add(fontCode("\xE2\x82\xAC"), 60, 10, 30, 30);      // runs over its edges
    CBitFont font;
    ASSERT_TRUE(load(font, b)) << lastError;
    FastString cacheError;
    CStrList warnings;
    ASSERT_TRUE(font.cache(cacheError, warnings)) << (const char*)cacheError;
    const SChar* z = font.getCharInfo("Z");
    ASSERT_NE(nullptr, z);
    EXPECT_GT(z->u0, 1.0f);  // the record as the file gives it

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float scales[] = {1.0f, 0.0f, -2.0f, nan, inf, 1e30f};
    APIDLLclear(3, 0xFF202020u);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::beginScene();
    int line = 0;
    for (float s : scales) {
        font.setScale(s);
        font.drawText("AB\xE2\x82\xAC" "Z" "AB", 40, 40 + 60 * line++, 0xFFFFFFFFu, 0);
    }
    font.setScale(1.0f);
    font.drawText("AB", 40, 420, 0xFFFFFFFFu, 0xFF000000u);
    font.flush();
    CMini3D::endScene();
    CMini3D::toggle();
    EXPECT_EQ(0u, rast.problemCount());
    ASSERT_GT(frame.width, 0);
    ::mkdir(VADIV_PICTURE_DIR, 0777);
    const std::string path = std::string(VADIV_PICTURE_DIR) + "/bitfont_extremes.png";
    EXPECT_TRUE(rastWritePng(path.c_str(), frame, false, error)) << error;
    // The first glyph of the scale-1 line is the page's red cell.
    const u32 red = frame.rgba[size_t(46 * frame.height / 480) * frame.width + size_t(45 * frame.width / 640)];
    EXPECT_GT(red >> 24 & 0xFF, 0xC0u) << std::hex << red;
    EXPECT_LT(red >> 16 & 0xFF, 0x80u) << std::hex << red;
}

}  // namespace bitfontextremes
