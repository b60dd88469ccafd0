/*
 * Swaps the ROM font's renderer functions for ones that log their calls, so tests can inspect
 * drawing as a list of events. These are free functions without a context argument and find their
 * recorder through gRecorder, which they use unchecked: draw only between install and uninstall.
 * The test fixture saves the global font's settings before installing and puts them back after
 * uninstalling.
 */
#include "tests/engine/platform/romfont_fixture.h"

#include "sdk/os/os_font.h"

namespace {

CROMFontRecorder* gRecorder = nullptr;

// Answers with the recorder's own colour, not the last one set, so a later setColor with these
// values is recognisable as a restore.
void recGetColor(float* a, float* r, float* g, float* b)
{
    SROMFontEvent e;
    e.what = "getColor";
    gRecorder->events.push_back(e);
    *a = gRecorder->colorA;
    *r = gRecorder->colorR;
    *g = gRecorder->colorG;
    *b = gRecorder->colorB;
}

void recSetColor(float a, float r, float g, float b)
{
    SROMFontEvent e;
    e.what = "setColor";
    e.a = a;
    e.r = r;
    e.g = g;
    e.b = b;
    gRecorder->events.push_back(e);
}

// The answer stays the same whatever setBlend was given.
int recGetBlend()
{
    SROMFontEvent e;
    e.what = "getBlend";
    gRecorder->events.push_back(e);
    return gRecorder->blend;
}

void recSetBlend(int blend)
{
    SROMFontEvent e;
    e.what = "setBlend";
    e.blend = blend;
    gRecorder->events.push_back(e);
}

// Adds no event; the depth rises by 1 a call, so the first after a reset to 0 is 1.
float recNext2DZ()
{
    gRecorder->nextZ += 1.0f;
    return gRecorder->nextZ;
}

// Keeps only the sheet's address, for comparison; the font is ignored.
void recSelectFontSheet(const OSFontHeader* font, const void* sheet)
{
    SROMFontEvent e;
    e.what = "sheet";
    e.sheet = sheet;
    gRecorder->events.push_back(e);
}

void recSelectTexture(const char* name)
{
    SROMFontEvent e;
    e.what = "texture";
    // A std::string cannot be built from a null pointer, so a null name is logged as text.
    e.texture = name ? name : "(null)";
    gRecorder->events.push_back(e);
}

void recDrawQuad(const SROMFontQuad* quad)
{
    SROMFontEvent e;
    e.what = "quad";
    // Copied, so the event outlives the caller's quad.
    e.quad = *quad;
    gRecorder->events.push_back(e);
}

}  // namespace

// The recorder must stay alive until uninstall. Installing another one redirects all events to it,
// and earlier events are kept.
void CROMFontRecorder::install()
{
    gRecorder = this;
    gROMFontRenderer.getColor = recGetColor;
    gROMFontRenderer.setColor = recSetColor;
    gROMFontRenderer.getBlend = recGetBlend;
    gROMFontRenderer.setBlend = recSetBlend;
    gROMFontRenderer.next2DZ = recNext2DZ;
    gROMFontRenderer.selectFontSheet = recSelectFontSheet;
    gROMFontRenderer.selectTexture = recSelectTexture;
    gROMFontRenderer.drawQuad = recDrawQuad;
}

void CROMFontRecorder::uninstall()
{
    // Returns to the table's default values, not to whatever was there before install.
    gROMFontRenderer = SROMFontRenderer{};
    gRecorder = nullptr;
}

std::vector<SROMFontQuad> CROMFontRecorder::quads() const
{
    std::vector<SROMFontQuad> out;
    for (const SROMFontEvent& e : events)
        if (e.what == "quad")
            out.push_back(e.quad);
    return out;
}

// Compares text, not pointers, and adds 1 for a match; a misspelt name simply gives 0.
int CROMFontRecorder::count(const char* what) const
{
    int n = 0;
    for (const SROMFontEvent& e : events)
        n += e.what == what;
    return n;
}

void ROMFontTest::SetUp()
{
    ASSERT_TRUE(font.initialized);
    ASSERT_NE(font.fontData, nullptr);
    // Another test may have loaded a font of its own since: make the global
    // one current again.
    ASSERT_TRUE(OSInitFont(font.fontData));
    savedScale = font.scale;
    savedColor = font.color;
    savedShadow = font.shadowColor;
    savedAlpha = font.alphaScale;
    savedOffsetX = font.shadowOffsetX;
    savedOffsetY = font.shadowOffsetY;
    recorder.install();
}

void ROMFontTest::TearDown()
{
    CROMFontRecorder::uninstall();
    font.scale = savedScale;
    font.color = savedColor;
    font.shadowColor = savedShadow;
    font.alphaScale = savedAlpha;
    font.shadowOffsetX = savedOffsetX;
    font.shadowOffsetY = savedOffsetY;
    // Forced off rather than restored, so a test cannot leave the next one in the shadow pass.
    drawingShadow = false;
}

// Measures with the current OS font, so font.scale plays no part.
float charWidth(unsigned char c)
{
    char text[2] = {char(c), 0};
    s32 width = 0;
    OSGetFontWidth(text, &width);
    return float(width);
}
