// The ROM font: loading, measuring, button pictures and drawing.
#include "engine/platform/romfont.h"

#include <cmath>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/romfont_render.h"
#include "sdk/os/os.h"

// Measures text in the console's ROM font and draws it through the gROMFontRenderer callbacks.
// drawString and drawStringC both go to drawText, which runs an optional shadow pass, splits the
// text into lines and hands each one to scanLine. There getButtonTex decides at each position
// between a picture, placed by drawButton, and a glyph, placed by emitChar; both build a quad and
// pass it to drawQuad. getTextWidth walks the same path without a draw state, so measured and
// drawn advances come from one loop. The shadow pass works by swapping the font's own colour
// fields and setting the global drawingShadow, so drawing is not reentrant.
const char* const kWiiDPADUpButton = "{^}";
const char* const kWiiDPADDownButton = "{v}";
const char* const kWiiDPADLeftButton = "{<}";
const char* const kWiiDPADRightButton = "{>}";
const char* const kWiiAButton = "{A}";
const char* const kWiiBButton = "{B}";
const char* const kWii1Button = "{1}";
const char* const kWii2Button = "{2}";
const char* const kWiiPlusButton = "{+}";
const char* const kWiiMinusButton = "{-}";
const char* const kWiiCButton = "{C}";
const char* const kWiiZButton = "{Z}";
const char* const kWiiCCAButton = "{a}";
const char* const kWiiCCBButton = "{b}";
const char* const kWiiCCXButton = "{x}";
const char* const kWiiCCYButton = "{y}";
const char* const kWiiCCLButton = "{L}";
const char* const kWiiCCRButton = "{R}";
const char* const kWiiCCZLButton = "{ZL}";
const char* const kWiiCCZRButton = "{ZR}";
const char* const kWiiGCAButton = "{GA}";
const char* const kWiiGCBButton = "{GB}";
const char* const kWiiGCXButton = "{GX}";
const char* const kWiiGCYButton = "{GY}";
const char* const kWiiGCZButton = "{GZ}";
const char* const kWiiGCLButton = "{GL}";
const char* const kWiiGCRButton = "{GR}";

SROMFontRenderer gROMFontRenderer = {};
CROMFont myROMFont;
CROMFont* gROMFont = &myROMFont;
bool drawingShadow = false;

namespace {

// A picture's rectangle in the button texture's pixel space; left > right or
// top > bottom mirrors it.
struct SButtonPicture {
    // Points at the tag constant rather than at its characters, so each tag string is written only
    // once, in the definitions above.
    const char* const* tag;
    float left, top, right, bottom;
    float sizeFactor;
};

// clang-format off
const SButtonPicture kButtonPictures[] = {
    {&kWiiDPADUpButton,    226, 50,  253,   73,    1.0f},
    {&kWiiDPADDownButton,  226, 73,  253,   50,    1.0f},
    {&kWiiDPADLeftButton,  253, 81,  228,   107,   1.0f},
    {&kWiiDPADRightButton, 228, 81,  253,   107,   1.0f},
    {&kWiiAButton,         0,   57,  37.5f, 93.5f, 1.0f},
    {&kWiiBButton,         38,  57,  72.5f, 98.5f, 1.0f},
    {&kWii1Button,         91,  38,  118.5f, 65.5f, 1.2f},
    {&kWii2Button,         119, 38,  146.5f, 65.5f, 1.2f},
    {&kWiiPlusButton,      72,  38,  90,    56,    1.65f},
    {&kWiiMinusButton,     51,  38,  70.5f, 56.5f, 1.65f},
    {&kWiiCButton,         147, 38,  185.5f, 65.5f, 1.0f},
    {&kWiiZButton,         73,  66,  110.5f, 101.5f, 1.0f},
    {&kWiiCCAButton,       149, 66,  186.5f, 103.5f, 1.0f},
    {&kWiiCCBButton,       111, 66,  148.5f, 103.5f, 1.0f},
    {&kWiiCCXButton,       187, 38,  224.5f, 75.5f, 1.0f},
    {&kWiiCCYButton,       187, 76,  224.5f, 113.5f, 1.0f},
    {&kWiiCCLButton,       81,  107, 131.5f, 124.5f, 1.2f},
    {&kWiiCCRButton,       133, 107, 183.5f, 124.5f, 1.2f},
    {&kWiiCCZLButton,      0,   95,  38.5f, 122.5f, 1.0f},
    {&kWiiCCZRButton,      39,  99,  77.5f, 126.5f, 1.0f},
    {&kWiiGCAButton,       0,   0,   37.5f, 37.5f, 1.0f},
    {&kWiiGCBButton,       38,  5,   65.5f, 32.5f, 1.15f},
    {&kWiiGCXButton,       66,  0,   89.5f, 37.5f, 1.0f},
    {&kWiiGCYButton,       90,  0,   124.5f, 23.5f, 1.0f},
    {&kWiiGCZButton,       0,   38,  50.5f, 55.5f, 1.0f},
    {&kWiiGCLButton,       125, 4,   177.5f, 37.5f, 1.0f},
    {&kWiiGCRButton,       178, 4,   230.5f, 37.5f, 1.0f},
};
// clang-format on

// Creates and loads the one ROM font before main; allocating it sets up the
// platform heaps first.
struct CROMFontStartup {
    // CROMFont's constructor is constexpr, so myROMFont already holds its initial values before
    // any dynamic initialiser runs, and no later construction can overwrite what init stores here.
    CROMFontStartup() { myROMFont.init(); }
} sROMFontStartup;

// Called once per quad, and only for quads that are built, so measuring uses up no depth steps.
float next2DZ()
{
    return gROMFontRenderer.next2DZ ? gROMFontRenderer.next2DZ() : 0.0f;
}

// Remembers the renderer's colour and blend settings and sets the colour to
// white for the quads of one string; restores them when it ends.
class CRendererStateScope {
public:
    // The three slots are tested one by one. If a getter is null, the defaults below (opaque
    // white, blend 0) are what the destructor puts back.
    CRendererStateScope()
    {
        if (gROMFontRenderer.getColor)
            gROMFontRenderer.getColor(&a, &r, &g, &b);
        if (gROMFontRenderer.getBlend)
            blend = gROMFontRenderer.getBlend();
        if (gROMFontRenderer.setColor)
            gROMFontRenderer.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    ~CRendererStateScope()
    {
        // Nothing in this file sets the blend flag, so restoring it only matters when a renderer
        // callback changed it while the string was drawn.
        if (gROMFontRenderer.setBlend)
            gROMFontRenderer.setBlend(blend);
        if (gROMFontRenderer.setColor)
            gROMFontRenderer.setColor(a, r, g, b);
    }

private:
    float a = 1.0f, r = 1.0f, g = 1.0f, b = 1.0f;
    int blend = 0;
};

}  // namespace

// The texture selected while one string is drawn, so that a run of glyphs
// from one sheet selects it once.
struct CROMFont::SDrawState {
    // Compared by address with either a sheet or the button texture's name. Null at the start of a
    // string, so the first glyph or picture makes its selection whatever the renderer had bound
    // before.
    const void* selected = nullptr;
};

CROMFont::~CROMFont()
{
    // Clearing both the pointer and the flag leaves the object in its unloaded state: the text
    // methods return early and init would load again.
    ourFree2(fontData);
    fontData = nullptr;
    initialized = false;
}

void CROMFont::init()
{
    // The defaults further down are set only on the first load, so a repeated call keeps the scale
    // and colours a screen has chosen since.
    if (initialized)
        return;
    initialized = true;
    // The buffer must match the font that OSInitFont will unpack into it, and the SJIS and ANSI
    // fonts need different sizes.
    int size = int(OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI);
    fontData = static_cast<OSFontHeader*>(ourMalloc2(size));
    if (!fontData)
        OSPanic(GTFO_FILE_NAME, __LINE__, "Ins. memory to load ROM font.");
    if (!OSInitFont(fontData))
        OSPanic(GTFO_FILE_NAME, __LINE__, "ROM font is available in boot ROM ver 0.8 or later.");
    scale = 1.0f;
    color = 0xFFFFFFFFu;
    shadowColor = 0;
    alphaScale = 1.0f;
    shadowOffsetX = 2.0f;
    shadowOffsetY = 2.0f;
    buttons = kROMFontButtonTexture;
}

bool CROMFont::getButtonTex(const char* text, float& u0, float& v0, float& u1, float& v1,
                            float& size) const
{
    if (!text || *text != '{')
        return false;
    for (const SButtonPicture& b : kButtonPictures) {
        const char* tag = *b.tag;
        // The closing brace is part of the tag, so "{Z}" does not match "{ZL}" and the table order
        // cannot let a short tag hide a longer one.
        if (std::strncmp(text, tag, std::strlen(tag)) != 0)
            continue;
        // For "{A}" at scale 1, u runs from 0 to 37.5/255 and size is 1.0 * 0.74, which drawButton
        // turns back into 37.5 * 0.74 = 27.75 pixels.
        u0 = b.left / kButtonTexSpaceWidth;
        v0 = b.top / kButtonTexSpaceHeight;
        u1 = b.right / kButtonTexSpaceWidth;
        v1 = b.bottom / kButtonTexSpaceHeight;
        size = b.sizeFactor * kDefaultButtonSize;
        return true;
    }
    return false;
}

unsigned CROMFont::drawAlpha() const
{
    // The low byte of the RGBA colour is its alpha: 255 with an alphaScale of 0.5 gives 127.5, cut
    // to 127.
    float a = float(color & 0xFFu) * alphaScale;
    // Written as a negated test so that a NaN also yields 0, as zero and negative products do;
    // converting those to unsigned would be undefined.
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255u : unsigned(a);
}

float CROMFont::drawButton(float x, float y, float u0, float v0, float u1, float v1, float size,
                           bool measureOnly) const
{
    // The absolute difference keeps the width positive for mirrored pictures such as "{<}", whose
    // left edge is greater than its right.
    float width = std::fabs(u1 - u0) * kButtonTexSpaceWidth * scale * size;
    if (measureOnly)
        return width;
    float height = std::fabs(v1 - v0) * kButtonTexSpaceHeight * scale * size;
    float lineHeight = fontData ? scale * float(fontData->ascent + fontData->descent) : 0.0f;
    // Centred on ascent plus descent, not on the leading that separates lines. A picture taller
    // than that starts above y.
    float top = y + (lineHeight - height) * 0.5f;
    SROMFontQuad quad;
    quad.x0 = x;
    quad.y0 = top;
    quad.x1 = x + width;
    quad.y1 = top + height;
    quad.z = next2DZ();
    quad.u0 = u0;
    quad.v0 = v0;
    quad.u1 = u1;
    quad.v1 = v1;
    // White with the font's alpha: pictures fade along with the text but do not take on its
    // colour.
    quad.color = 0xFFFFFF00u | drawAlpha();
    if (gROMFontRenderer.drawQuad)
        gROMFontRenderer.drawQuad(&quad);
    return width;
}

void CROMFont::emitChar(float x, float y, int cellX, int cellY) const
{
    if (!fontData || !gROMFontRenderer.drawQuad)
        return;
    const OSFontHeader& f = *fontData;
    SROMFontQuad quad;
    quad.x0 = x;
    quad.y0 = y;
    // The quad spans the whole cell, which need not equal the character's advance; scanLine moves
    // x by the font width instead.
    quad.x1 = x + float(f.cellWidth) * scale;
    quad.y1 = y + float(f.cellHeight) * scale;
    quad.z = next2DZ();
    quad.u0 = float(cellX) / float(f.sheetWidth);
    quad.v0 = float(cellY) / float(f.sheetHeight);
    quad.u1 = float(cellX + f.cellWidth) / float(f.sheetWidth);
    quad.v1 = float(cellY + f.cellHeight) / float(f.sheetHeight);
    quad.color = (color & 0xFFFFFF00u) | drawAlpha();
    gROMFontRenderer.drawQuad(&quad);
}

void CROMFont::drawChar(float x, float y, int cellX, int cellY)
{
    emitChar(x, y, cellX, cellY);
}

// A null draw means measuring only: nothing is selected or emitted, and x and y affect just the
// running position, whose distance from the start is returned.
float CROMFont::scanLine(float x, float y, const char* p, const char* end, SDrawState* draw) const
{
    float start = x;
    while (p < end && *p) {
        float u0, v0, u1, v1, size;
        if (getButtonTex(p, u0, v0, u1, v1, size)) {
            // Buttons cast no shadow: the shadow pass only measures them.
            bool measureOnly = !draw || drawingShadow;
            if (!measureOnly && draw->selected != buttons) {
                if (gROMFontRenderer.selectTexture)
                    gROMFontRenderer.selectTexture(buttons);
                draw->selected = buttons;
            }
            x += drawButton(x, y, u0, v0, u1, v1, size, measureOnly);
            // A matched tag contains its own brace and no newline, so this finds the tag's end and
            // p stays within the line.
            const char* brace = std::strchr(p, '}');
            if (!brace)
                GTFO("No closing brace on confirmed button string? Impossible!");
            p = brace + 1;
            continue;
        }
        s32 width = 0;
        const char* next;
        // Both font calls return the position after the character and its unscaled width; only the
        // texture call also locates the glyph's sheet and cell.
        if (draw) {
            void* sheet = nullptr;
            s32 cellX = 0, cellY = 0;
            next = OSGetFontTexture(p, &sheet, &cellX, &cellY, &width);
            if (sheet && draw->selected != sheet) {
                if (gROMFontRenderer.selectFontSheet)
                    gROMFontRenderer.selectFontSheet(fontData, sheet);
                draw->selected = sheet;
            }
            if (sheet)
                emitChar(x, y, cellX, cellY);
        } else {
            next = OSGetFontWidth(p, &width);
        }
        if (next <= p)
            break;  // the font read nothing: stop rather than loop
        x += float(width) * scale;
        p = next;
    }
    return x - start;
}

float CROMFont::getTextWidth(const char* text) const
{
    if (!text || !fontData)
        return 0.0f;
    float widest = 0.0f;
    float lineStart = 0.0f;  // the width the current line starts with
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, '\n');
        if (!end)
            end = p + std::strlen(p);
        // The draw state is null here, so the coordinates passed are irrelevant and each line is
        // measured from zero.
        float width = lineStart + scanLine(0.0f, 0.0f, p, end, nullptr);
        if (width > widest)
            widest = width;
        if (*end != '\n')
            break;
        // The newline's own width opens the next line.
        s32 newlineWidth = 0;
        OSGetFontWidth(end, &newlineWidth);
        // If the font gives a newline a width of 10 and the scale is 1, the second line of "A\nB"
        // counts as 10 plus the width of B. drawText adds no such offset when it places or centres
        // a line.
        lineStart = float(newlineWidth) * scale;
        p = end + 1;
    }
    return widest;
}

void CROMFont::drawText(float x, float y, const char* text, bool centred)
{
    if (!text || !fontData)
        return;
    // Runs before the main pass so that the text is drawn over its shadow. The nested call
    // finishes, and its state scope restores the renderer, before the outer scope below saves the
    // settings.
    if (shadowColor != 0 && !drawingShadow) {
        unsigned savedColor = color;
        unsigned savedShadow = shadowColor;
        // emitChar and drawAlpha read the colour field, so the swap recolours the glyphs and
        // applies the shadow's alpha. Clearing shadowColor and setting the flag both keep the
        // nested call from casting a shadow of its own.
        color = shadowColor;
        shadowColor = 0;
        drawingShadow = true;
        drawText(x + shadowOffsetX, y + shadowOffsetY, text, centred);
        drawingShadow = false;
        color = savedColor;
        shadowColor = savedShadow;
    }

    CRendererStateScope rendererState;
    // Shared by all lines of the string, so a sheet stays selected across a newline.
    SDrawState state;
    float lineHeight = float(fontData->leading) * scale;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        if (!end)
            end = p + std::strlen(p);
        if (end > p) {
            float left = centred ? x - scanLine(0.0f, 0.0f, p, end, nullptr) * 0.5f : x;
            scanLine(left, y, p, end, &state);
        }
        p = end;
        // Consumes a whole run of newlines, so blank lines still move y: in "A\n\nB" the B is
        // drawn two line heights below the A.
        while (*p == '\n') {
            y += lineHeight;
            ++p;
        }
    }
}

void CROMFont::drawString(float x, float y, const char* text)
{
    drawText(x, y, text, false);
}

void CROMFont::drawStringC(float x, float y, const char* text)
{
    drawText(x, y, text, true);
}
