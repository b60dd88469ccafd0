// The debug font: the ROM font's sheets as IA8 textures and camera-facing
// glyph quads.
#include "engine/render/debug_font.h"

#include <cstdio>

#include "engine/core/heap.h"
#include "engine/platform/romfont.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/render/texture_format.h"
#include "engine/render/vertex_desc.h"

namespace {

// The ROM font has a handful of sheets; more are not drawn.
constexpr int kMaxSheets = 8;
textureStruct gSheetTextures[kMaxSheets];

const OSFontHeader* loadedFont()
{
    const OSFontHeader* font = gROMFont ? gROMFont->fontData : nullptr;
    if (!font || font->sheetFormat != OS_FONT_SHEET_I4 || font->sheetWidth % 4 || font->sheetHeight % 4)
        return nullptr;
    return font;
}

// The 4-bit ink of a texel of an I4 sheet (8 x 8 blocks, high nibble left).
int sheetInk(const uint8_t* sheet, int width, int x, int y)
{
    const int blocksAcross = width / 8;
    const uint8_t* block = sheet + 32 * ((y / 8) * blocksAcross + x / 8);
    const uint8_t pair = block[(y & 7) * 4 + (x & 7) / 2];
    return (x & 1) ? (pair & 0xF) : (pair >> 4);
}

// The sheet as a white IA8 texture whose alpha is the ink; false when it
// cannot be made (out of memory, or a sheet past the last).
bool selectSheet(const OSFontHeader* font, int index)
{
    if (index < 0 || index >= kMaxSheets || index >= font->sheetCount)
        return false;
    textureStruct* texture = &gSheetTextures[index];
    if (!texture->name[0]) {
        char name[32];
        std::snprintf(name, sizeof name, "_debugfont%d", index);
        texture->setName(name);
    }
    if (CMini3D::isTextureInCache(texture)) {
        CMini3D::texture(texture, 0);
        return true;
    }
    const int width = font->sheetWidth, height = font->sheetHeight;
    uint8_t* pixels = static_cast<uint8_t*>(ourMalloc2(width * height * 2));
    if (!pixels)
        return false;
    const uint8_t* sheet = reinterpret_cast<const uint8_t*>(font) + font->sheetImage + size_t(index) * font->sheetSize;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* tile = pixels + 32 * ((y / 4) * (width / 4) + x / 4);
            const int i = 2 * ((y & 3) * 4 + (x & 3));
            tile[i] = uint8_t(sheetInk(sheet, width, x, y) * 17);
            tile[i + 1] = 0xFF;
        }
    SAPITexture data;
    data.format.type = eTextureType_GC8BitGrayscaleAlpha;
    data.format.width = width;
    data.format.height = height;
    data.pixels = pixels;
    texture->slot = 0;
    CMini3D::memoryTexture(texture, data);
    return CMini3D::isTextureInCache(texture);
}

}  // namespace

int debugFontCellHeight()
{
    const OSFontHeader* font = loadedFont();
    return font ? font->cellHeight : 0;
}

int debugFontCharWidth(char c)
{
    const char text[2] = {c, 0};
    s32 width = 0;
    OSGetFontWidth(text, &width);
    return width;
}

void drawDebugFacingQuad(const float point[3], float left, float bottom, float right, float top, uint32_t argb,
                         int character)
{
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    const OSFontHeader* font = loadedFont();
    if (character < 0 || !font) {
        CMini3D::disableTextureStage(0);
    } else {
        const char text[2] = {char(character), 0};
        void* image = nullptr;
        s32 x = 0, y = 0, width = 0;
        OSGetFontTexture(text, &image, &x, &y, &width);
        if (!image)
            return;
        const uint8_t* first = reinterpret_cast<const uint8_t*>(font) + font->sheetImage;
        const long offset = static_cast<const uint8_t*>(image) - first;
        if (offset < 0 || font->sheetSize == 0 || !selectSheet(font, int(offset / font->sheetSize)))
            return;
        u0 = float(x) / font->sheetWidth;
        u1 = float(x + width) / font->sheetWidth;
        v0 = float(y) / font->sheetHeight;
        v1 = float(y + font->cellHeight) / font->sheetHeight;
    }
    // The view's right and up axes in the world (camera y points down the
    // screen).
    const CVector p(point[0], point[1], point[2]);
    const CVector r(CMini3D::im1, CMini3D::im2, CMini3D::im3);
    const CVector up(-CMini3D::im4, -CMini3D::im5, -CMini3D::im6);
    const CVector corners[4] = {p + r * left + up * top, p + r * right + up * top, p + r * right + up * bottom,
                                p + r * left + up * bottom};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    SD3DLVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = SD3DLVertex{corners[i].x, corners[i].y, corners[i].z, 0, argb, 0, us[i], vs[i]};
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(v, 4, kIndices, 2);
}
