// CFlashDrawSink (see flash_draw.h).
#include "game/ui/flash_draw.h"

#include <cstring>
#include <new>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "game/ui/button_glyphs.h"
#include "game/ui/flash_fonts.h"
#include "sdk/flash/gfx_look.h"
#include "sdk/flash/gfx_movie_file.h"

namespace {

const int kClampBoth = 3;
const int kLineBytes = 512;
// Lines of a field stand this many times the text's size apart.
const float kLineStep = 1.1f;
// Lines of one text field, at most.
const int kMaxLines = 64;
// A field without a box of its own is never wrapped narrower than this.
const int kUnboundedWidth = 100000;
// Texture and font records kept, at most (the disc's movies name far fewer).
const std::size_t kMaxImages = 128;
const std::size_t kMaxFontRecords = 16;

// The movies' viewport is the frame buffer (its pixels); 2D quads and text
// are placed in the screen's units (PIXX x PIXY), which the back end scales
// onto the frame buffer. These are the screen units a frame-buffer pixel
// takes: without the conversion a 448-line stage filled only 448 of the 480
// units, leaving the bottom of the screen uncovered.
void screenUnitsPerPixel(float* x, float* y)
{
    float width = 0.0f, height = 0.0f;
    CMini3D::getExternalFrameBufferSize(&width, &height);
    *x = width > 0.0f && PIXX > 0 ? float(PIXX) / width : 1.0f;
    *y = height > 0.0f && PIXY > 0 ? float(PIXY) / height : 1.0f;
}

// The 3D layer is up between CMini3D::init and kill.
bool renderLayerExists()
{
    return CMini3D::tempVertexBuffer != nullptr;
}

// The bitmap font file the font movie lists for a real font name, or null.
const char* fontFileOf(const char* realName)
{
    FlashFonts* flashFonts = FlashFonts::getInstance();
    GFxMovieDef* fontMovie = flashFonts ? flashFonts->getFontMovie() : nullptr;
    const GFxMovieFile* file = fontMovie ? fontMovie->GetMovieFile() : nullptr;
    if (!file)
        return nullptr;
    for (const GFxMovieFile::Font& font : file->fonts)
        if (font.name == realName)
            return font.file.c_str();
    return nullptr;
}

// A screen quad, alpha blended; white without a texture. u0 and u1: the
// part of the texture's width it shows.
void drawQuad(float x, float y, float w, float h, unsigned colour, textureStruct* texture, float u0 = 0.0f,
              float u1 = 1.0f)
{
    CHUDPoly quad;
    quad.reset();
    quad.x = x;
    quad.y = y;
    quad.width = w;
    quad.height = h;
    quad.colour = colour;
    quad.texture = texture;
    quad.leftU = u0;
    quad.rightU = u1;
    quad.draw(ePolyBlend_Alpha, kClampBoth);
}

// Where a field's first line of lines goes, by its vertical alignment.
float firstLineTop(const GFxDrawSink::Text& text, int lineCount)
{
    const float height = text.size * kLineStep * float(lineCount);
    if (text.h > 0.0f && text.valign == GFxLook::Align_Centre)
        return text.y + (text.h - height) * 0.5f;
    if (text.h > 0.0f && text.valign == GFxLook::Align_End)
        return text.y + text.h - height;
    return text.y;
}

// Where a line of that width starts, by the field's alignment.
float lineLeft(const GFxDrawSink::Text& text, float width)
{
    if (text.align == GFxLook::Align_Centre)
        return text.x + (text.w - width) * 0.5f;
    if (text.align == GFxLook::Align_End)
        return text.x + text.w - width;
    return text.x;
}

// A button icon stands this many times the text's size a side, and this
// share of the size apart from what follows it.
const float kGlyphScale = 1.15f;
const float kGlyphGap = 0.15f;

// The run's text (its trailing spaces cut when trim) into out.
void runText(const SButtonGlyphRun& run, bool trim, char* out, int outSize)
{
    int bytes = run.bytes < outSize - 1 ? run.bytes : outSize - 1;
    while (trim && bytes > 0 && run.text[bytes - 1] == ' ')
        --bytes;
    std::memcpy(out, run.text, std::size_t(bytes));
    out[bytes] = '\0';
}

// Pixels the run takes at the font's scale.
float runWidth(CBitFont* font, const SButtonGlyphRun& run, float size, bool trim)
{
    if (run.glyph != eButtonGlyph_None)
        return size * (trim ? kGlyphScale : kGlyphScale + kGlyphGap);
    char text[kLineBytes];
    runText(run, trim, text, kLineBytes);
    return font->getTextWidth(text);
}

}  // namespace

CFlashDrawSink::~CFlashDrawSink()
{
    kill();
}

void CFlashDrawSink::releaseFonts()
{
    for (SFont& font : fonts)
        if (font.font)
            CFontCache::removeReference(font.font);
    fonts.clear();
}

void CFlashDrawSink::kill()
{
    releaseFonts();
    for (SImage& image : images) {
        if (image.texture && renderLayerExists() && CMini3D::isTextureInCache(image.texture))
            CMini3D::removeTextureFromCache(image.texture);
        delete image.texture;
    }
    images.clear();
}

void CFlashDrawSink::FillRect(float x, float y, float w, float h, unsigned colour)
{
    if (!renderLayerExists() || w <= 0.0f || h <= 0.0f)
        return;
    float sx = 1.0f, sy = 1.0f;
    screenUnitsPerPixel(&sx, &sy);
    drawQuad(x * sx, y * sy, w * sx, h * sy, colour, nullptr);
}

textureStruct* CFlashDrawSink::findImage(const char* name)
{
    for (SImage& image : images)
        if (image.name == name)
            return image.texture;
    if (images.size() >= kMaxImages)
        return nullptr;
    SImage image;
    image.name = name;
    image.texture = nullptr;
    if (std::strlen(name) < std::size_t(kTextureNameSize)) {
        textureStruct* texture = new (std::nothrow) textureStruct;
        if (texture) {
            texture->setName(name);
            FastString error;
            CStrList warnings;
            if (CMini3D::cacheTexture(texture, error, warnings))
                image.texture = texture;
            else
                delete texture;
        }
    }
    images.push_back(image);
    return image.texture;
}

bool CFlashDrawSink::recache(textureStruct* texture)
{
    FastString error;
    CStrList warnings;
    return CMini3D::cacheTexture(texture, error, warnings);
}

bool CFlashDrawSink::DrawImage(const char* name, float x, float y, float w, float h, unsigned tint)
{
    if (!renderLayerExists() || !name)
        return false;
    textureStruct* texture = findImage(name);
    if (!texture)
        return false;
    if (!CMini3D::isTextureInCache(texture) && !recache(texture))
        return false;
    if (w <= 0.0f || h <= 0.0f)
        return true;
    float sx = 1.0f, sy = 1.0f;
    screenUnitsPerPixel(&sx, &sy);
    drawQuad(x * sx, y * sy, w * sx, h * sy, tint, texture);
    return true;
}

CBitFont* CFlashDrawSink::findFont(const char* name)
{
    if (!name || !*name)
        return getHudFont();
    for (SFont& font : fonts)
        if (font.name == name)
            return font.font ? font.font : getHudFont();
    // The movie's name through the font map, then the font movie's list.
    const char* realName = name;
    GFxFontMap::MapEntry entry;
    FlashFonts* flashFonts = FlashFonts::getInstance();
    if (flashFonts && flashFonts->getFontMap() && flashFonts->getFontMap()->GetFontMapping(name, &entry))
        realName = entry.fontName.c_str();
    SFont font;
    font.name = name;
    font.font = nullptr;
    if (fonts.size() < kMaxFontRecords)
        if (const char* file = fontFileOf(realName)) {
            FastString error;
            CStrList warnings;
            font.font = CFontCache::load(file, error, warnings);
            if (font.font)
                font.font->cacheUngracefully();
        }
    if (fonts.size() < kMaxFontRecords)
        fonts.push_back(font);
    return font.font ? font.font : getHudFont();
}

void CFlashDrawSink::DrawText(const Text& given)
{
    CBitFont* font = findFont(given.font);
    if (!renderLayerExists() || !font || !given.text || given.size <= 0.0f)
        return;
    // The field's box in screen units; the glyphs keep their size (a font
    // scales alike both ways), so a line keeps its width in its box.
    Text text = given;
    float sx = 1.0f, sy = 1.0f;
    screenUnitsPerPixel(&sx, &sy);
    text.x *= sx;
    text.w *= sx;
    text.y *= sy;
    text.h *= sy;
    // A level change may have dropped the font's pages: they come back, or
    // the text is not drawn.
    FastString error;
    CStrList warnings;
    bool cached = true;
    for (textureStruct& page : font->pages)
        cached = cached && (!page.name[0] || CMini3D::isTextureInCache(&page));
    if (!cached && !font->cache(error, warnings))
        return;
    const float savedScale = font->scale;
    const int savedLineHeight = font->lineHeight, savedLineGap = font->lineGap;
    // The size is the height of the font's tallest glyph cell.
    const float cellHeight = font->maxCharHeight > 0 ? float(font->maxCharHeight) : font->baseSize;
    font->setScale(text.size / (cellHeight > 0.0f ? cellHeight : 12.0f));
    if (bHasButtonGlyph(text.text))
        drawTextWithGlyphs(font, text);
    else
        drawPlainText(font, text);
    font->flush();
    font->scale = savedScale;
    font->lineHeight = savedLineHeight;
    font->lineGap = savedLineGap;
}

void CFlashDrawSink::drawPlainText(CBitFont* font, const Text& text)
{
    // The lines: cut at line feeds, and at the box's width when wrapped.
    char lines[kMaxLines][kLineBytes];
    int lineCount = 0;
    const int maxWidth = text.wrap && text.w > 0.0f ? int(text.w) : kUnboundedWidth;
    const int flags = eFit_LineFeedEndsLine | eFit_CutLongWord | (text.wrap ? eFit_SkipLeadingSpace : 0);
    const char* at = text.text;
    while (*at && lineCount < kMaxLines) {
        int consumed = 0;
        font->fitText(at, lines[lineCount], kLineBytes, maxWidth, flags, &consumed);
        ++lineCount;
        if (consumed <= 0)
            break;
        at += consumed;
    }
    const float step = text.size * kLineStep;
    float y = firstLineTop(text, lineCount);
    for (int i = 0; i < lineCount; ++i, y += step) {
        const float x = lineLeft(text, font->getTextWidth(lines[i]));
        font->drawText(lines[i], int(x + 0.5f), int(y + 0.5f), text.colour, text.shadow);
    }
}

void CFlashDrawSink::drawTextWithGlyphs(CBitFont* font, const Text& text)
{
    // The lines as ranges of the text: runs (words and icons) are added
    // while they fit the box's width (when wrapped); a line feed ends one.
    struct SLine {
        const char* begin;
        const char* end;
        float width;  // without the last run's trailing spaces
    };
    SLine lines[kMaxLines];
    int lineCount = 0;
    const float maxWidth = text.wrap && text.w > 0.0f ? text.w : float(kUnboundedWidth);
    const char* at = text.text;
    while (*at && lineCount < kMaxLines) {
        if (text.wrap)
            while (*at == ' ')
                ++at;
        SLine& line = lines[lineCount++];
        line.begin = at;
        line.width = 0.0f;
        float pen = 0.0f;
        SButtonGlyphRun run;
        for (const char* before = at; bNextButtonGlyphRun(&at, &run); before = at) {
            const float trimmed = runWidth(font, run, text.size, true);
            if (before != line.begin && pen + trimmed > maxWidth) {
                at = before;
                break;
            }
            line.width = pen + trimmed;
            pen += runWidth(font, run, text.size, false);
        }
        line.end = at;
        if (*at == '\n')
            ++at;
    }
    const float step = text.size * kLineStep;
    float y = firstLineTop(text, lineCount);
    textureStruct* sheet = findImage(kButtonGlyphSheet);
    const float side = text.size * kGlyphScale;
    // The icons take the text's opacity, not its colour.
    const unsigned tint = 0x00FFFFFFu | (text.colour & 0xFF000000u);
    for (int i = 0; i < lineCount; ++i, y += step) {
        float x = lineLeft(text, lines[i].width);
        const char* runAt = lines[i].begin;
        SButtonGlyphRun run;
        while (runAt < lines[i].end && bNextButtonGlyphRun(&runAt, &run)) {
            if (run.glyph == eButtonGlyph_None) {
                char part[kLineBytes];
                runText(run, false, part, kLineBytes);
                font->drawText(part, int(x + 0.5f), int(y + 0.5f), text.colour, text.shadow);
                x += font->getTextWidth(part);
                continue;
            }
            float u0 = 0.0f, u1 = 1.0f;
            vButtonGlyphU(run.glyph, &u0, &u1);
            // The text drawn so far goes first, so that the icon lies over it.
            font->flush();
            if (sheet && (CMini3D::isTextureInCache(sheet) || recache(sheet)))
                drawQuad(x, y + (text.size - side) * 0.5f, side, side, tint, sheet, u0, u1);
            x += text.size * (kGlyphScale + kGlyphGap);
        }
    }
}
