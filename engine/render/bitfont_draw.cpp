// CBitFont: drawing into the per-font batch, flushing it, and measuring.
#include "engine/render/bitfont.h"

#include "engine/math/mathutil.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/vertex_desc.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Advances over the character at p; the bytes it takes, never past the end.
int charBytes(const char* p)
{
    // Stops at the terminator as well as at the count getCharBytes gives, so a sequence cut short
    // by the end of the text cannot carry a caller past it. The result is at least 1, which keeps
    // every scanning loop moving.
    const int n = CBitFont::getCharBytes(p);
    int used = 1;
    while (used < n && p[used])
        ++used;
    return used;
}

// A pixel measure as an int: truncated, limited to the int range, NaN as
// 0. Font files and callers' scales can hold any value; sums of them are
// taken in floating point so that none overflows an int.
int toPixels(double v) { return truncateToInt32(v); }

}  // namespace

float CBitFont::spaceAdvance() const
{
    // Codes keep their first byte on top, so a space is looked up as 0x20000000. A font without
    // that record falls back to spaceWidth.
    const SChar* space = findCode(uint32_t(' ') << 24);
    return space ? (float)space->width : (float)spaceWidth;
}

int CBitFont::getSpaceWidth()
{
    return (int)spaceAdvance();
}

void CBitFont::setSpaceWidth(int width)
{
    // spaceAdvance prefers the record to the member, so both are written; the record keeps just
    // the low 16 bits of the width.
    if (SChar* space = findCode(uint32_t(' ') << 24))
        space->width = (uint16_t)width;
    spaceWidth = width;
}

void CBitFont::setScale(float s)
{
    // A loading thread may be drawing with this font: its text keeps one
    // size for the whole frame.
    CMini3DLock lock;
    scale = s;
    // Both line measures already include the scale, and drawing adds them without multiplying
    // again. With scale 1 and baseSize 12 the height is ceil(12.5) = 13 and the gap ceil(4.5) = 5.
    lineHeight = toPixels(std::ceil(0.5f + s * baseSize));
    lineGap = toPixels(std::ceil(0.5f + s * baseSize / 3.0f));
}

// Produces no vertices: it returns the unscaled advance that drawWithoutBackEnd sums. A character
// with no record or no width still takes charSpacing.
int CBitFont::drawChar(const char* text, int x, int y, unsigned colour, unsigned shadowColour)
{
    (void)x;
    (void)y;
    (void)colour;
    (void)shadowColour;
    if (*text == ' ')
        return toPixels((double)charSpacing + spaceAdvance());
    const SChar* c = getCharInfo(text);
    if (!c || !c->width)
        return charSpacing;
    return toPixels((double)c->advance + charSpacing);
}

int CBitFont::drawWithoutBackEnd(const char* text, int x, int y)
{
    double pen = x, penY = y;
    for (const char* p = text; *p;) {
        if (*p == '\r') {
            ++p;
        } else if (*p == '\n') {
            pen = x;
            penY += (double)lineHeight + lineGap;
            ++p;
        } else {
            pen += drawChar(p, toPixels(pen), toPixels(penY), 0, 0);
            p += charBytes(p);
        }
    }
    // The distance covered on the last line, since each line feed puts the pen back at x.
    return toPixels(pen - x);
}

int CBitFont::drawOneLine(const char* text, int x, int y, unsigned colour)
{
    // The colour's own alpha is scaled by the global opacity: alpha 128 with gOpacity 128 gives
    // 16384 / 255 = 64.
    const unsigned alpha = (colour >> 24) * (unsigned)gOpacity / 255u;
    const uint32_t vertexColour = (colour & 0x00FFFFFFu) | alpha << 24;
    const float s = scale;
    const float lineStart = (float)x;
    float penX = lineStart, penY = (float)y;
    const float space = spaceAdvance();
    for (const char* p = text; *p;) {
        if (*p == '\r') {
            ++p;
            continue;
        }
        if (*p == '\n') {
            penX = lineStart;
            penY += (float)lineHeight + (float)lineGap;
            ++p;
            continue;
        }
        if (*p == ' ') {
            penX += s * space + s * charSpacing;
            ++p;
            continue;
        }
        const int n = charBytes(p);
        const SChar* c = getCharInfo(p);
        p += n;
        if (!c) {
            penX += s * charSpacing;
            continue;
        }
        // flush binds one texture for the whole batch, so quads of another page have to go out
        // first. In an empty batch the old batchPage means nothing.
        if (vertexCount && batchPage != c->page)
            flush();
        // Sends the batch before the new quad could bring it to kFontMaxVertices, so it holds at
        // most 996 vertices, or 249 quads.
        if (vertexCount + 4 >= kFontMaxVertices)
            flush();
        // The first character of a line ignores its xOffset and starts exactly at x; getTextWidth
        // makes the same exception through its first flag.
        if (penX != lineStart)
            penX += s * c->xOffset;
        // The quad grows by the padding on each side while the glyph stays at the pen. At scale 1,
        // pen 10, width 8 and padding 2 left and right, it runs from 8 to 20 and the glyph from 10
        // to 18.
        const float left = penX - s * paddingLeft;
        const float top = penY + s * ((float)c->yOffset - (float)paddingTop);
        const float right = left + s * ((float)c->width + (float)paddingLeft + (float)paddingRight);
        const float bottom = top + s * ((float)c->height + (float)paddingTop + (float)paddingBottom);
        const float corner[4][4] = {
            {left, top, c->u0, c->v0},
            {right, top, c->u1, c->v0},
            {right, bottom, c->u1, c->v1},
            {left, bottom, c->u0, c->v1},
        };
        for (const auto& k : corner)
            vertices[vertexCount++] = SD3DTLVertex{k[0], k[1], z, rhw, vertexColour, 0u, k[2], k[3]};
        batchPage = c->page;
        penX += s * ((float)charSpacing + (float)c->advance);
        // p already points at the following character here. An amount of -0.25 with a space of 8
        // at scale 1 pulls the pen back 2 pixels.
        if (c->kerning) {
            const float amount = c->findKernTo(p);
            if (amount != 0.0f)
                penX += amount * s * space;
        }
    }
    return toPixels(penX - lineStart);
}

int CBitFont::drawText(const char* text, int x, int y, unsigned colour, unsigned shadowColour)
{
    if (!text)
        return 0;
    // The shadow goes into the batch before the text so that the text covers it. Passing 0 as the
    // inner shadow colour ends the recursion after one level.
    if (shadowColour)
        drawText(text, toPixels((double)x + shadowX), toPixels((double)y + shadowY), shadowColour, 0);
    if (!APImode || !vertices)
        return drawWithoutBackEnd(text, x, y);
    return drawOneLine(text, x, y, colour);
}

int CBitFont::drawTextR(const char* text, int x, int y, unsigned colour, unsigned shadowColour)
{
    const int width = toPixels(getTextWidth(text));
    // The + 1 puts the last pixel on x itself: a width of 30 at x = 100 covers 71 to 100.
    return drawText(text, toPixels((double)x - width + 1), y, colour, shadowColour);
}

int CBitFont::drawTextC(const char* text, int x, int y, unsigned colour, unsigned shadowColour)
{
    const int width = toPixels(getTextWidth(text));
    // Every line of a multi-line text starts at this same x, because the width is that of the
    // widest line.
    return drawText(text, toPixels((double)x - width / 2), y, colour, shadowColour);
}

void CBitFont::flush()
{
    if (!vertexCount)
        return;
    CMini3D::disableClipping();
    CMini3D::setDefaultMaterialStates();
    selectTexture(batchPage, 0);
    {
        // blendFlag is read before it is overwritten and put back by hand after the draw.
        const int blend = CMini3D::blendFlag;
        CSavePolyType savePoly;
        CSaveFogEnable saveFog;
        CSaveMultiTextureBlend saveBlend;
        CMini3D::blendFlag = 1;
        CMini3D::polyFlag = 0;
        CMini3D::fogFlag = 0;
        CMini3D::setMultiTextureBlend(0);
        CMini3D::quadList(kSD3DTLVertexDesc, vertices, vertexCount);
        CMini3D::blendFlag = blend;
    }
    // drawOneLine goes on writing at index 0 straight after a flush, so the count has to be
    // cleared here.
    vertexCount = 0;
}

float CBitFont::getTextWidth(const char* text)
{
    if (!text)
        return 0.0f;
    const float space = spaceAdvance();
    float widest = 0.0f;
    const char* p = text;
    while (*p) {
        float width = 0.0f;
        bool first = true;
        while (*p && *p != '\n') {
            if (*p == '\r') {
                ++p;
                continue;
            }
            const int n = charBytes(p);
            const char* next = p + n;
            // Carriage returns are invisible to layout, so kerning and the end-of-line test look
            // at the character behind them.
            while (*next == '\r')
                ++next;
            const bool last = !*next || *next == '\n';
            if (*p == ' ') {
                width += space + (float)charSpacing;
            } else if (const SChar* c = getCharInfo(p)) {
                if (!first)
                    width += c->xOffset;
                // The last character counts with its width instead of its advance. Two glyphs of
                // width 8 and advance 9 with spacing 1 measure 10 + 9 - 1 = 18.
                if (last) {
                    width += (float)c->width + (float)charSpacing;
                } else {
                    width += (float)c->advance + (float)charSpacing;
                    width += c->findKernTo(next) * space;
                }
            } else {
                width += charSpacing;
            }
            first = false;
            p += n;
        }
        // Takes off the spacing added after the line's last character, before the scale is
        // applied.
        if (width > 0.0f)
            width -= charSpacing;
        width *= scale;
        if (width > widest)
            widest = width;
        if (*p == '\n')
            ++p;
    }
    return (float)toPixels(widest);
}

int CBitFont::getTextHeight(const char* text)
{
    if (!text || !*text)
        return 0;
    int feeds = 0;
    for (const char* p = text; *p; ++p)
        feeds += *p == '\n';
    // Each feed adds a line and a gap, even one at the very end: height 13, gap 5 and one feed
    // give 31.
    if (feeds)
        return toPixels(std::round((double)lineHeight + (double)feeds * ((double)lineHeight + lineGap)));
    float tallest = 0.0f;
    // Without feeds the height is that of the lowest glyph bottom, so it depends on the characters
    // used and not on lineHeight.
    for (const char* p = text; *p; p += charBytes(p))
        if (const SChar* c = getCharInfo(p))
            tallest = std::fmax(tallest, std::ceil((c->height + c->yOffset) * scale));
    return toPixels(std::round(tallest));
}

float CBitFont::getCharWidth(const char* text)
{
    if (*text == ' ')
        return scale * spaceAdvance();
    const SChar* c = getCharInfo(text);
    return c ? scale * c->width : 0.0f;
}
