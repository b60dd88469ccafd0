/*
 * Drives the console's ROM font through a recording renderer and checks the calls and quads it
 * receives, so layout is tested without a screen. The expected positions build on a few measured
 * widths: 12 for most letters, 8 for a space and 27.75 for the A button picture. Measuring and
 * drawing have to agree, because centring and the room left for a button both rest on the measured
 * width. The font is shared state, so tests set its scale, colours and shadow offsets before they
 * draw. Cases that halt the console run as death tests.
 */
#include "engine/core/heap.h"
#include "engine/platform/romfont.h"
#include "engine/platform/romfont_render.h"
#include "sdk/os/os.h"
#include "sdk/os/os_font_control.h"
#include "tests/engine/platform/romfont_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The picture is 37.5 sheet pixels wide and 0.74 is the common button factor, so the tag advances
// the pen by 27.75.
const float kButtonA = 37.5f * 0.74f;  // "{A}" and "{GA}" at scale 1

// The fixture's font must be loaded without any test calling init, and its header must live in the
// second heap. A repeated init has to keep the same block, or pointers to the header would go
// stale.
TEST_F(ROMFontTest, StaticInitialiserLoadsTheFontBeforeMain)
{
    EXPECT_EQ(gROMFont, &myROMFont);
    EXPECT_TRUE(font.initialized);
    EXPECT_TRUE(heapContains(&gOurMem2Heap, font.fontData));
    EXPECT_EQ(font.fontData->fontType, OS_FONT_ENCODE_ANSI);
    EXPECT_STREQ(font.buttons, "ui\\wii_controller_buttons.tga");
    EXPECT_FALSE(drawingShadow);

    OSFontHeader* data = font.fontData;
    font.init();  // already loaded: nothing changes
    EXPECT_EQ(font.fontData, data);
}

TEST(ROMFontLifecycle, InitSetsTheDefaultsAndTheDestructorFreesTheFont)
{
    // Baseline for the leak check after the inner scope: the destructor has to bring the heap back
    // to exactly this figure.
    int usedBefore = gOurMem2Heap.usedBytes;
    {
        CROMFont local;
        EXPECT_FALSE(local.initialized);
        EXPECT_EQ(local.getTextWidth("AB"), 0.0f);  // nothing loaded: nothing measured
        local.drawString(0, 0, "AB");
        // Every setting is moved off its default first, so the checks after init prove that init
        // writes them and not just the constructor.
        local.scale = 3.0f;
        local.color = 0x12345678u;
        local.shadowColor = 1;
        local.alphaScale = 0.1f;
        local.shadowOffsetX = local.shadowOffsetY = 9.0f;
        local.init();
        EXPECT_TRUE(local.initialized);
        // At least the font's size, not exactly, since the heap may add its own bookkeeping or
        // alignment.
        EXPECT_GE(gOurMem2Heap.usedBytes - usedBefore, int(OS_FONT_SIZE_ANSI));
        EXPECT_EQ(local.scale, 1.0f);
        EXPECT_EQ(local.color, 0xFFFFFFFFu);
        EXPECT_EQ(local.shadowColor, 0u);
        EXPECT_EQ(local.alphaScale, 1.0f);
        EXPECT_EQ(local.shadowOffsetX, 2.0f);
        EXPECT_EQ(local.shadowOffsetY, 2.0f);
        EXPECT_EQ(local.getTextWidth("AB"), 24.0f);
    }
    EXPECT_EQ(gOurMem2Heap.usedBytes, usedBefore);
    // The OS font calls work on one current font. The local init made its own header current and
    // the destructor has freed it, so later glyph lookups would read released memory without this
    // line.
    OSInitFont(myROMFont.fontData);  // the global font is current again
}

TEST(ROMFontLifecycle, AConsoleWithoutTheFontHalts)
{
    // The statement runs in a child process, so the forced load failure does not carry over into
    // later tests.
    EXPECT_EXIT(
        {
            OSControlSetFontLoadFails(TRUE);
            CROMFont local;
            local.init();
        },
        testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
        "ROM font is available in boot ROM ver 0\\.8 or later\\.");
}

void initWithMem2Exhausted()
{
    // Each size is requested until it fails, then halved, so smaller blocks fill the gaps left by
    // larger ones. Afterwards not even 1024 bytes can be had. Nothing is given back, which is
    // acceptable only because this runs in a death test's child process.
    for (int size = 1 << 20; size >= 1024; size /= 2)
        while (ourMalloc2(size)) {
        }
    CROMFont local;
    local.init();
}

TEST(ROMFontLifecycle, NoMemoryForTheFontHalts)
{
    EXPECT_EXIT(initWithMem2Exhausted(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Ins\\. memory to load ROM font\\.");
}

// Edges are in pixels of the button sheet. Left above right, or top above bottom, means the
// picture is mirrored; factor is its size relative to the common 0.74.
struct SButtonCase {
    const char* text;
    float left, top, right, bottom, factor;
};

// A tag is matched as a prefix of the text, so trailing text is ignored, yet "{ZL}" must not be
// answered with the picture for "{Z}".
TEST_F(ROMFontTest, ButtonTagsGiveTheirPicturesAndLongerTagsAreNotTakenForShorterOnes)
{
    const SButtonCase cases[] = {
        {"{^}", 226, 50, 253, 73, 1.0f},     {"{v}", 226, 73, 253, 50, 1.0f},
        {"{<}", 253, 81, 228, 107, 1.0f},    {"{A}", 0, 57, 37.5f, 93.5f, 1.0f},
        {"{1}", 91, 38, 118.5f, 65.5f, 1.2f}, {"{+}", 72, 38, 90, 56, 1.65f},
        {"{Z}", 73, 66, 110.5f, 101.5f, 1.0f}, {"{ZL}", 0, 95, 38.5f, 122.5f, 1.0f},
        {"{ZR}", 39, 99, 77.5f, 126.5f, 1.0f}, {"{a}", 149, 66, 186.5f, 103.5f, 1.0f},
        {"{GA}", 0, 0, 37.5f, 37.5f, 1.0f},   {"{GB}", 38, 5, 65.5f, 32.5f, 1.15f},
        {"{GR}", 178, 4, 230.5f, 37.5f, 1.0f}, {"{A} and more", 0, 57, 37.5f, 93.5f, 1.0f},
    };
    for (const SButtonCase& c : cases) {
        SCOPED_TRACE(c.text);
        float u0, v0, u1, v1, size;
        ASSERT_TRUE(font.getButtonTex(c.text, u0, v0, u1, v1, size));
        // Pixels are divided by 255 across and 127 down, so the right edge of "{A}" is 37.5 / 255,
        // about 0.147.
        EXPECT_FLOAT_EQ(u0, c.left / 255.0f);
        EXPECT_FLOAT_EQ(v0, c.top / 127.0f);
        EXPECT_FLOAT_EQ(u1, c.right / 255.0f);
        EXPECT_FLOAT_EQ(v1, c.bottom / 127.0f);
        // For "{+}" this gives 1.65 x 0.74 = 1.221.
        EXPECT_FLOAT_EQ(size, c.factor * 0.74f);
    }
    // Every tag is recognised as itself.
    const char* const tags[] = {
        kWiiDPADUpButton, kWiiDPADDownButton, kWiiDPADLeftButton, kWiiDPADRightButton, kWiiAButton,
        kWiiBButton,      kWii1Button,        kWii2Button,        kWiiPlusButton,      kWiiMinusButton,
        kWiiCButton,      kWiiZButton,        kWiiCCAButton,      kWiiCCBButton,       kWiiCCXButton,
        kWiiCCYButton,    kWiiCCLButton,      kWiiCCRButton,      kWiiCCZLButton,      kWiiCCZRButton,
        kWiiGCAButton,    kWiiGCBButton,      kWiiGCXButton,      kWiiGCYButton,       kWiiGCZButton,
        kWiiGCLButton,    kWiiGCRButton};
    // No coordinate is negative, so the first tag cannot equal this starting value. Only
    // neighbours in the list are compared, which is why look-alike tags stand next to each other.
    float previous[5] = {-1, -1, -1, -1, -1};
    for (const char* tag : tags) {
        SCOPED_TRACE(tag);
        float t[5];
        ASSERT_TRUE(font.getButtonTex(tag, t[0], t[1], t[2], t[3], t[4]));
        EXPECT_NE(std::memcmp(t, previous, sizeof(t)), 0) << "same picture as the tag before";
        std::memcpy(previous, t, sizeof(t));
    }
    // Not tags.
    for (const char* text : {"", "{", "{}", "{Q}", "{z}", "{G}", "{GA", "{ZL", "A{A}", " {A}", "{ A}"}) {
        SCOPED_TRACE(text);
        float u0, v0, u1, v1, size;
        // The match starts at the first character, respects case and needs the closing brace:
        // "{z}" is not "{Z}", "{GA" is unfinished, and "A{A}" has its tag too late.
        EXPECT_FALSE(font.getButtonTex(text, u0, v0, u1, v1, size));
    }
}

struct SWidthCase {
    const char* text;
    float scale;
    float width;
};

// Width is the maximum over the lines, not their sum, and the scale multiplies glyphs and pictures
// alike.
TEST_F(ROMFontTest, TextWidthIsTheWidestLineWithButtonsAndTheNewlineQuirk)
{
    // Code 0x7F gives the width of the box that stands in for characters the font lacks.
    const float box = charWidth(0x7F);
    // The table below is written with these literal widths. If the font data differed, its
    // failures would mean nothing, so the test stops here.
    ASSERT_EQ(charWidth('A'), 12.0f);
    ASSERT_EQ(charWidth(' '), 8.0f);
    ASSERT_EQ(charWidth('{'), 10.0f);
    ASSERT_EQ(box, 12.0f);
    // For "A\nBB" the second line measures 12 for the newline plus 24, giving 36 and beating the
    // first line's 12. For "AAAA\nB" it measures only 24, so the first line's 48 wins.
    const SWidthCase cases[] = {
        {"", 1, 0},
        {"A", 1, 12},
        {"AB", 1, 24},
        {"A B", 1, 32},
        {"iii", 1, 12},
        {"\xE9t\xE9", 1, 12 + 10 + 12},
        {"{A}", 1, kButtonA},
        {"{GA}", 1, kButtonA},
        {"{Z}", 1, 37.5f * 0.74f},
        {"{ZL}", 1, 38.5f * 0.74f},
        {"{+}", 1, 18 * 1.65f * 0.74f},
        {"{<}", 1, 25 * 0.74f},  // mirrored: the width is still positive
        {"x{A}y", 1, 12 + kButtonA + 12},
        {"{Q}", 1, 10 + 12 + 10},  // no such tag: plain characters
        {"\x01", 1, box},          // unknown characters measure as the box
        {"\x81\x90", 1, 2 * box},
        // A newline's own width opens the next line.
        {"AAAA\nB", 1, 48},
        {"A\nBB", 1, box + 24},
        {"A\n", 1, 12},
        {"AB", 2, 48},
        {"{A}", 2, 2 * kButtonA},
        {"A\nBB", 0.5f, (box + 24) / 2},
    };
    for (const SWidthCase& c : cases) {
        SCOPED_TRACE(c.text);
        font.scale = c.scale;
        EXPECT_NEAR(font.getTextWidth(c.text), c.width, 1e-3f);
    }
    EXPECT_EQ(font.getTextWidth(nullptr), 0.0f);
    EXPECT_EQ(recorder.events.size(), 0u);  // measuring draws nothing
}

TEST_F(ROMFontTest, ButtonPictureIsCentredInTheLineWithTheFontAlpha)
{
    float u0, v0, u1, v1, size;
    ASSERT_TRUE(font.getButtonTex("{v}", u0, v0, u1, v1, size));
    font.color = 0x336699C0u;
    font.alphaScale = 0.5f;
    font.scale = 2.0f;
    // With the last argument true the call only measures: it returns 27 x 0.74 x 2 = 39.96 and
    // emits no quad. The drawing call below must return the same width, or measured and drawn text
    // would drift apart.
    float width = font.drawButton(10, 20, u0, v0, u1, v1, size, true);
    EXPECT_NEAR(width, 27 * 0.74f * 2, 1e-3f);
    EXPECT_TRUE(recorder.events.empty());

    EXPECT_NEAR(font.drawButton(10, 20, u0, v0, u1, v1, size, false), width, 1e-6f);
    std::vector<SROMFontQuad> quads = recorder.quads();
    ASSERT_EQ(quads.size(), 1u);
    const SROMFontQuad& q = quads[0];
    float height = 23 * 0.74f * 2;
    // A line is as tall as ascent plus descent, scaled. The picture is 34.04 high here and half of
    // the remaining height goes above it.
    float lineHeight = 2.0f * (font.fontData->ascent + font.fontData->descent);
    EXPECT_FLOAT_EQ(q.x0, 10);
    EXPECT_NEAR(q.x1, 10 + width, 1e-3f);
    EXPECT_NEAR(q.y0, 20 + (lineHeight - height) / 2, 1e-3f);
    EXPECT_NEAR(q.y1 - q.y0, height, 1e-3f);
    EXPECT_EQ(q.z, 1.0f);
    // Mirrored vertically: the coordinates are passed as they are.
    EXPECT_EQ(q.v0, v0);
    EXPECT_EQ(q.v1, v1);
    // The quad's y values still run downwards; only the texture coordinates are reversed, and that
    // is what flips the picture.
    EXPECT_GT(q.v0, q.v1);
    EXPECT_EQ(q.color, 0xFFFFFF60u);  // white, alpha 0xC0 x 0.5

    // 0xC0 x 2 is 384, which would come out as 0x80 if only the low byte were kept.
    font.alphaScale = 2.0f;  // alpha is clamped, not wrapped
    font.drawButton(0, 0, u0, v0, u1, v1, size, false);
    EXPECT_EQ(recorder.quads().back().color, 0xFFFFFFFFu);
}

// The texture coordinates of a character's cell.
void expectCell(const SROMFontQuad& q, const OSFontHeader& f, unsigned char c)
{
    // The OS call takes a string, so the single character needs its own terminator.
    char text[2] = {char(c), 0};
    void* sheet;
    s32 x, y, w;
    OSGetFontTexture(text, &sheet, &x, &y, &w);
    EXPECT_FLOAT_EQ(q.u0, float(x) / f.sheetWidth);
    EXPECT_FLOAT_EQ(q.v0, float(y) / f.sheetHeight);
    // The right edge uses the full cell width and not the glyph's own width w, because the quads
    // are drawn at cell size too.
    EXPECT_FLOAT_EQ(q.u1, float(x + f.cellWidth) / f.sheetWidth);
    EXPECT_FLOAT_EQ(q.v1, float(y + f.cellHeight) / f.sheetHeight);
}

TEST_F(ROMFontTest, DrawStringPlacesEachGlyphAndRestoresTheRenderer)
{
    const OSFontHeader& f = *font.fontData;
    font.color = 0x11223380u;
    font.drawString(100, 50, "AB\nC");

    const std::vector<SROMFontEvent>& ev = recorder.events;
    // Two reads of the old state, white, one sheet, three quads, then two restores make nine. The
    // newline produces no event.
    ASSERT_EQ(ev.size(), 9u);
    EXPECT_EQ(ev[0].what, "getColor");
    EXPECT_EQ(ev[1].what, "getBlend");
    EXPECT_EQ(ev[2].what, "setColor");
    // With components between 0 and 1, a sum of 4 means each of them is 1. The text colour travels
    // in the quads instead.
    EXPECT_EQ(ev[2].a + ev[2].r + ev[2].g + ev[2].b, 4.0f);  // white
    EXPECT_EQ(ev[3].what, "sheet");
    EXPECT_EQ(recorder.count("sheet"), 1);  // one sheet holds all three
    // Blend mode and colour are put back after the last quad, so whatever is drawn next is not
    // affected by the text.
    EXPECT_EQ(ev[7].what, "setBlend");
    EXPECT_EQ(ev[7].blend, 3);
    EXPECT_EQ(ev[8].what, "setColor");
    EXPECT_EQ(ev[8].a, 0.5f);
    EXPECT_EQ(ev[8].r, 1.0f);
    EXPECT_EQ(ev[8].g, 0.0f);

    std::vector<SROMFontQuad> q = recorder.quads();
    ASSERT_EQ(q.size(), 3u);
    // "A" advances the pen by 12 to 112. The newline takes it back to the starting x and moves it
    // down by the font's leading.
    const float xs[] = {100, 112, 100};
    const float ys[] = {50, 50, 50.0f + f.leading};
    const unsigned char cs[] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i].x0, xs[i]);
        EXPECT_EQ(q[i].y0, ys[i]);
        EXPECT_EQ(q[i].x1 - q[i].x0, f.cellWidth);
        EXPECT_EQ(q[i].y1 - q[i].y0, f.cellHeight);
        EXPECT_EQ(q[i].color, 0x11223380u);
        expectCell(q[i], f, cs[i]);
    }
    // Cells are wider or narrower than the advance, so neighbours may overlap; the later glyph
    // gets the larger z.
    EXPECT_LT(q[0].z, q[1].z);
}

TEST_F(ROMFontTest, ScaleAndAlphaFactorApplyToGlyphs)
{
    const OSFontHeader& f = *font.fontData;
    font.scale = 2.0f;
    font.alphaScale = 0.25f;
    font.drawString(0, 0, "AB\nC");
    std::vector<SROMFontQuad> q = recorder.quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].x0, 24.0f);
    EXPECT_EQ(q[0].x1 - q[0].x0, 2.0f * f.cellWidth);
    EXPECT_EQ(q[0].y1 - q[0].y0, 2.0f * f.cellHeight);
    EXPECT_EQ(q[2].y0, 2.0f * f.leading);
    // 255 x 0.25 is 63.75, which is truncated to 63, or 0x3F, and not rounded up.
    EXPECT_EQ(q[0].color, 0xFFFFFF3Fu);
}

TEST_F(ROMFontTest, GlyphsFromTwoSheetsAndButtonsSelectTheirTextureWhenItChanges)
{
    // "A" and 0xE9 sit on different sheets. The second 0xE9 needs no new selection, but the last
    // "A" does, because the button picture has replaced the sheet.
    font.drawString(0, 0, "A\xE9\xE9{A}A");
    std::vector<std::string> order;
    for (const SROMFontEvent& e : recorder.events)
        if (e.what == "sheet" || e.what == "texture" || e.what == "quad")
            order.push_back(e.what);
    const std::vector<std::string> expected = {"sheet", "quad", "sheet", "quad", "quad",
                                               "texture", "quad", "sheet", "quad"};
    EXPECT_EQ(order, expected);
    for (const SROMFontEvent& e : recorder.events)
        if (e.what == "texture") {
            EXPECT_EQ(e.texture, "ui\\wii_controller_buttons.tga");
        }
    std::vector<SROMFontQuad> q = recorder.quads();
    ASSERT_EQ(q.size(), 5u);
    // Three characters of 12 and the 27.75 picture put the last "A" at 63.75.
    EXPECT_NEAR(q[4].x0, 12 + 12 + 12 + kButtonA, 1e-3f);
}

TEST_F(ROMFontTest, ABraceWithoutATagIsDrawnAsCharacters)
{
    font.drawString(0, 0, "{Q}");
    std::vector<SROMFontQuad> q = recorder.quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(recorder.count("texture"), 0);
    expectCell(q[0], *font.fontData, '{');
    expectCell(q[1], *font.fontData, 'Q');
    // The brace advances 10 and "Q" 12, so a failed tag lookup consumes nothing but the brace
    // itself.
    EXPECT_EQ(q[2].x0, 22.0f);
}

TEST_F(ROMFontTest, ShadowPassDrawsTextOffsetInTheShadowColourAndButtonsOnlyOnce)
{
    font.color = 0xFFFFFFFFu;
    font.shadowColor = 0x000000FFu;
    font.shadowOffsetX = 3.0f;
    font.shadowOffsetY = 4.0f;
    font.drawString(10, 10, "{A}B");

    std::vector<SROMFontQuad> q = recorder.quads();
    // The shadow pass runs first, so the normal text lies over it. It skips the picture but still
    // advances past it, which puts the shadow of "B" at 10 + 3 + 27.75 = 40.75.
    ASSERT_EQ(q.size(), 3u);  // shadow B, button, B
    EXPECT_EQ(recorder.count("texture"), 1);
    EXPECT_NEAR(q[0].x0, 13 + kButtonA, 1e-3f);  // the button still takes its room
    EXPECT_EQ(q[0].y0, 14.0f);
    EXPECT_EQ(q[0].color, 0x000000FFu);
    EXPECT_EQ(q[1].x0, 10.0f);
    EXPECT_EQ(q[1].color, 0xFFFFFFFFu);
    EXPECT_NEAR(q[2].x0, 10 + kButtonA, 1e-3f);
    EXPECT_EQ(q[2].y0, 10.0f);
    EXPECT_EQ(q[2].color, 0xFFFFFFFFu);
    // Both passes bracket the renderer state.
    EXPECT_EQ(recorder.count("getColor"), 2);
    EXPECT_EQ(recorder.count("setBlend"), 2);

    // The next drawString reads these same fields, so nothing the shadow pass changes may outlast
    // the call.
    EXPECT_EQ(font.color, 0xFFFFFFFFu);
    EXPECT_EQ(font.shadowColor, 0x000000FFu);
    EXPECT_FALSE(drawingShadow);
}

TEST_F(ROMFontTest, CentredTextCentresEachLineAndSkipsBlankOnes)
{
    const OSFontHeader& f = *font.fontData;
    font.shadowColor = 0x000000FFu;
    // The third line is empty: it emits no quads but still takes one leading of height.
    font.drawStringC(100, 0, "AB\nC\n\nD{A}D");
    std::vector<SROMFontQuad> q = recorder.quads();
    // Shadow pass: A, B, C, D, D (the button is not drawn); then A, B, C, D, button, D.
    ASSERT_EQ(q.size(), 11u);
    // 24 + 27.75 is 51.75, so the last line starts 25.875 left of the centre, at 74.125.
    const float lastLine = 24 + kButtonA;
    // "AB" is 24 wide and starts at 88, "C" is 12 wide and starts at 94; the default shadow offset
    // adds 2 to each.
    const float shadowX[] = {88 + 2, 100 + 2, 94 + 2, 100 - lastLine / 2 + 2,
                             100 - lastLine / 2 + 12 + kButtonA + 2};
    const float shadowY[] = {2, 2, 2.0f + f.leading, 2.0f + 3 * f.leading, 2.0f + 3 * f.leading};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(q[i].x0, shadowX[i], 1e-3f);
        EXPECT_EQ(q[i].y0, shadowY[i]);
    }
    // The normal pass begins at index 5, after the shadows of all the lines, so one line's shadow
    // cannot cover another line's text.
    EXPECT_EQ(q[5].x0, 88.0f);
    EXPECT_EQ(q[6].x0, 100.0f);
    EXPECT_EQ(q[7].x0, 94.0f);
    EXPECT_EQ(q[7].y0, float(f.leading));
    EXPECT_NEAR(q[8].x0, 100 - lastLine / 2, 1e-3f);
    EXPECT_EQ(q[8].y0, 3.0f * f.leading);
    EXPECT_NEAR(q[9].x0, 100 - lastLine / 2 + 12, 1e-3f);  // the button
    EXPECT_NEAR(q[10].x0, 100 - lastLine / 2 + 12 + kButtonA, 1e-3f);
}

TEST_F(ROMFontTest, CentredLinesLongerThanAnyBufferAreCentredWhole)
{
    std::string line(400, 'A');
    font.drawStringC(0, 0, line.c_str());
    std::vector<SROMFontQuad> q = recorder.quads();
    ASSERT_EQ(q.size(), 400u);
    // 400 x 12 is 4800, and half of that lies left of the centre. A line measured or copied only
    // in part would start further right.
    EXPECT_EQ(q[0].x0, -200.0f * 12);
    EXPECT_EQ(q[399].x0, 199.0f * 12);
}

TEST_F(ROMFontTest, EveryCodeDrawsFromInsideTheFontsSheets)
{
    const OSFontHeader& f = *font.fontData;
    std::string all;
    // The counter is an int because a char could not reach 256. Zero would end the string and a
    // newline draws nothing, which leaves 254 characters.
    for (int c = 1; c < 256; ++c)
        if (c != '\n')
            all += char(c);
    font.drawString(0, 0, all.c_str());
    const unsigned char* base = reinterpret_cast<const unsigned char*>(font.fontData);
    // sheetImage is an offset from the start of the header, not a pointer.
    const unsigned char* first = base + f.sheetImage;
    int sheets = 0;
    for (const SROMFontEvent& e : recorder.events)
        if (e.what == "sheet") {
            ++sheets;
            const unsigned char* s = static_cast<const unsigned char*>(e.sheet);
            EXPECT_GE(s, first);
            // The whole sheet has to end inside the loaded font, not merely start there.
            EXPECT_LE(s + f.sheetSize, base + f.fullSize);
            // Sheets lie back to back, so a valid address is a whole number of sheet sizes past
            // the first.
            EXPECT_EQ((s - first) % f.sheetSize, 0);
        }
    EXPECT_GE(sheets, 2);
    std::vector<SROMFontQuad> q = recorder.quads();
    EXPECT_EQ(q.size(), all.size());  // "{" ... "}" between them spell no tag
    for (const SROMFontQuad& quad : q) {
        EXPECT_GE(quad.u0, 0.0f);
        EXPECT_GE(quad.v0, 0.0f);
        EXPECT_LE(quad.u1, 1.0f);
        EXPECT_LE(quad.v1, 1.0f);
    }
}

TEST_F(ROMFontTest, WithoutARendererNothingIsDrawnAndMeasuringStillWorks)
{
    CROMFontRecorder::uninstall();
    // A visible shadow makes both passes run without a renderer.
    font.shadowColor = 0x000000FFu;
    font.drawString(0, 0, "A{A}\nB");
    font.drawStringC(0, 0, "A{A}\nB");
    float u0, v0, u1, v1, size;
    ASSERT_TRUE(font.getButtonTex("{A}", u0, v0, u1, v1, size));
    // The width is still returned, so the layout does not depend on whether anything is drawn.
    EXPECT_NEAR(font.drawButton(0, 0, u0, v0, u1, v1, size, false), kButtonA, 1e-3f);
    font.drawChar(0, 0, 0, 0);
    font.drawString(0, 0, nullptr);
    EXPECT_EQ(font.getTextWidth("AB"), 24.0f);
}

}  // namespace
