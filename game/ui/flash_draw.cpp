// CFlashDrawSink (see flash_draw.h).
#include "game/ui/flash_draw.h"

#include <cstring>
#include <new>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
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

// A screen quad, alpha blended; white without a texture.
void drawQuad(float x, float y, float w, float h, unsigned colour, textureStruct* texture)
{
    CHUDPoly quad;
    quad.reset();
    quad.x = x;
    quad.y = y;
    quad.width = w;
    quad.height = h;
    quad.colour = colour;
    quad.texture = texture;
    quad.draw(ePolyBlend_Alpha, kClampBoth);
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
    drawQuad(x, y, w, h, colour, nullptr);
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

bool CFlashDrawSink::DrawImage(const char* name, float x, float y, float w, float h, unsigned tint)
{
    if (!renderLayerExists() || !name)
        return false;
    textureStruct* texture = findImage(name);
    if (!texture)
        return false;
    FastString error;
    CStrList warnings;
    if (!CMini3D::isTextureInCache(texture) && !CMini3D::cacheTexture(texture, error, warnings))
        return false;
    if (w <= 0.0f || h <= 0.0f)
        return true;
    drawQuad(x, y, w, h, tint, texture);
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

void CFlashDrawSink::DrawText(const Text& text)
{
    CBitFont* font = findFont(text.font);
    if (!renderLayerExists() || !font || !text.text || text.size <= 0.0f)
        return;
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
    const float height = step * float(lineCount);
    float y = text.y;
    if (text.h > 0.0f && text.valign == GFxLook::Align_Centre)
        y += (text.h - height) * 0.5f;
    else if (text.h > 0.0f && text.valign == GFxLook::Align_End)
        y += text.h - height;
    for (int i = 0; i < lineCount; ++i, y += step) {
        const float width = font->getTextWidth(lines[i]);
        float x = text.x;
        if (text.align == GFxLook::Align_Centre)
            x += (text.w - width) * 0.5f;
        else if (text.align == GFxLook::Align_End)
            x += text.w - width;
        font->drawText(lines[i], int(x + 0.5f), int(y + 0.5f), text.colour, text.shadow);
    }
    font->flush();
    font->scale = savedScale;
    font->lineHeight = savedLineHeight;
    font->lineGap = savedLineGap;
}
