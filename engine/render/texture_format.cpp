// The texture type table and the sizes derived from it.
#include "engine/render/texture_format.h"

#include "engine/platform/gtfo.h"

namespace {

// One row of the type table. The load group is independent of the size: the 565 row has 16 bits a
// texel and still no loader. A textureClass of 2 marks a cube map, whose texels are counted six
// times.
struct STextureTypeInfo {
    const char* name;
    int bits;
    int paletteBytes;
    int textureClass;
    ETextureLoadGroup load;
};

const char* const kUnknown = "(unknown format)";

// One-letter aliases keep each row on one line. They are undefined right after the table so that
// they cannot replace the same letters in later code.
#define P eTextureLoad_Paletted
#define W eTextureLoad_Words
#define G eTextureLoad_Console
#define B16 eTextureLoad_Blocks16
#define B8 eTextureLoad_Blocks8
#define H eTextureLoad_Halves
#define N eTextureLoad_None

// Rows are found by position, so row n has to describe enum value n, and a new type needs its row
// at the same index. Too few rows would still compile and leave the last ones zeroed, with a null
// name.
const STextureTypeInfo kTypes[eTextureType_Count] = {
    {kUnknown, 0, 0, 0, N},
    {"paletted (24)", 8, 1024, 0, P},
    {"8-bit w/ opac map", 16, 1024, 0, P},
    {"32-bit", 32, 0, 0, W},
    {"16-bit (565)", 16, 0, 0, N},
    {"16-bit (4444)", 16, 0, 0, N},
    {"PS2 paletted (24)", 0, 0, 0, N},
    {"PS2 32-bit", 32, 0, 0, N},
    {"paletted (32)", 8, 1024, 0, P},
    {"PS2 paletted (32)", 0, 0, 0, N},
    {"PS2 paletted (4)", 0, 0, 0, N},
    {"GC compressed", 4, 0, 0, G},
    {"XBOX DXT3", 8, 0, 0, N},
    {"XBOX paletted (24)", 8, 1024, 0, N},
    {"XBOX paletted (32)", 8, 1024, 0, N},
    {"XBOX 32-bit", 32, 0, 0, N},
    {kUnknown, 0, 0, 0, N},
    {"GC 32-bit", 32, 0, 0, G},
    {"GC paletted (24)", 8, 512, 0, G},
    {"GC paletted (32)", 8, 512, 0, G},
    {"Render texture", 0, 0, 0, N},
    {"Render cube map", 0, 0, 2, N},
    {"XBOX2 32-bit", 0, 0, 0, N},
    {"Win32 DXT3", 8, 0, 0, B16},
    {"Cube map 32-bit", 32, 0, 2, W},
    {"XBOX cube map paletted (24)", 8, 1024, 2, N},
    {"XBOX2 DXT3", 0, 0, 0, N},
    {"XBOX2 cube map 8888", 0, 0, 2, N},
    {"XBOX2 DXN", 0, 0, 0, N},
    {"PSP 32-bit", 32, 0, 0, N},
    {"PSP 16-bit", 16, 0, 0, N},
    {"PSP 16-bit+alpha", 16, 0, 0, N},
    {"PSP DXT3", 8, 0, 0, N},
    {"PSP Paletted (32)", 8, 1024, 0, N},
    {"PSP Paletted (24)", 8, 1024, 0, N},
    {"PSP paletted (4)", 4, 64, 0, N},
    {kUnknown, 0, 0, 0, N},
    {"PS3 DXT3", 0, 0, 0, N},
    {"PS3 cube map 8888", 0, 0, 2, N},
    {"PS3 32-bit", 0, 0, 0, N},
    {"XBOX2 DXT1", 0, 0, 0, N},
    {"XBOX2 32-bit linear", 0, 0, 0, N},
    {"GC paletted (4)", 4, 32, 0, G},
    {"Win32 DXT1", 4, 0, 0, B8},
    {"PS3 DXT1", 0, 0, 0, N},
    {kUnknown, 0, 0, 0, N},
    {kUnknown, 0, 0, 0, N},
    {"Win32 XY Normal Map", 16, 0, 0, H},
    {"XBOX2 XY Normal Map", 0, 0, 0, N},
    {"PS3 XY Normal Map", 0, 0, 0, N},
    {"Win32 DXT5", 8, 0, 0, B16},
    {"XBOX2 DXT5", 0, 0, 0, N},
    {"PS3 DXT5", 0, 0, 0, N},
    {"Wii cube map 8888", 32, 0, 2, W},
    {"XBOX2 cube map DXT1", 0, 0, 2, N},
    {"8-bit Grayscale", 8, 0, 0, N},
    {"GC 8-bit Grayscale", 8, 0, 0, G},
    {"XBOX2 YUY2 Little Endian Linear", 0, 0, 0, N},
    {"XBOX2 cube map 8888 lin", 0, 0, 2, N},
    {"GC 8-bit Grayscale+Alpha", 16, 0, 0, G},
    {"PS3 YUY2 Little Endian Linear", 0, 0, 0, N},
};

#undef P
#undef W
#undef G
#undef B16
#undef B8
#undef H
#undef N

// Bounds check shared by the lookups below. Types arrive as plain ints, so a number outside the
// table gives null and the caller supplies the fallback.
const STextureTypeInfo* info(int type)
{
    return type >= 0 && type < eTextureType_Count ? &kTypes[type] : nullptr;
}

// An out-of-range value becomes 0, not the nearest limit: 2,147,483,648 gives 0, so a size too big
// for an int reads as no size.
int clampToInt(long long value)
{
    return value < 0 || value > 0x7FFFFFFFLL ? 0 : (int)value;
}

}  // namespace

// Numbers outside the table and unknown rows such as 36 give the same text, so the name cannot
// tell them apart.
const char* getTextureTypeName(int type)
{
    const STextureTypeInfo* t = info(type);
    return t ? t->name : kUnknown;
}

int getTextureClassForTextureType(int type)
{
    const STextureTypeInfo* t = info(type);
    return t ? t->textureClass : 0;
}

int getTextureTypeBits(int type)
{
    const STextureTypeInfo* t = info(type);
    return t ? t->bits : 0;
}

int getTextureTypePaletteBytes(int type)
{
    const STextureTypeInfo* t = info(type);
    return t ? t->paletteBytes : 0;
}

ETextureLoadGroup getTextureLoadGroup(int type)
{
    const STextureTypeInfo* t = info(type);
    return t ? t->load : eTextureLoad_None;
}

int SAPITextureFormat::getMemorySizeInBytes() const
{
    if (type == eTextureType_RenderTexture || type == eTextureType_RenderCubeMap)
        return 0;
    const STextureTypeInfo* t = info(type);
    if (!t)
        return 0;
    // A file's sizes are not trusted: a negative one gives no size, and the
    // count is capped where the size is far past an int already (which
    // gives no size either), well before the products below could overflow.
    if (width < 0 || height < 0)
        return 0;
    // At 4 bits, the lowest non-zero rate, 2^40 texels are 2^39 bytes, which clampToInt turns into
    // 0. At 32 bits and six faces the product is about 2.1e14, well inside a long long.
    constexpr long long kMaxTexels = 1LL << 40;
    // Each level is level 0's texel count shifted down: 64 x 64 with mipCount 2 gives 4096 + 1024
    // + 256 = 5376, and type 1 adds its 1024 palette bytes for 6400. A negative mipCount runs no
    // level and leaves only the palette.
    long long texels = 0;
    // Levels past 31 shift every texel away; a file's count is not trusted.
    for (int l = 0; l <= mipCount && l < 32; ++l)
        texels += ((long long)width * height) >> (2 * l);
    texels = texels < kMaxTexels ? texels : kMaxTexels;
    // Only the texels are multiplied; the palette is added once. A 16 x 16 cube map of type 24
    // without mips takes 256 x 6 x 32 / 8 = 6144 bytes.
    if (t->textureClass == 2)
        texels *= 6;
    return clampToInt(t->paletteBytes + (t->bits * texels) / 8);
}

int SAPITextureFormat::getMipLevelOffset(int level) const
{
    (void)level;
    // A number outside the table, or a row with neither bits nor palette, skips the fatal call and
    // ends at -1.
    const STextureTypeInfo* t = info(type);
    if (t && (t->bits || t->paletteBytes))
        GTFO("Unhandled texture type");
    return -1;
}

int getConsolePaletteBytes(int type)
{
    if (type == eTextureType_GCPaletted24 || type == eTextureType_GCPaletted32)
        return 512;
    if (type == eTextureType_GCPaletted4)
        return 32;
    return 0;
}

int getConsoleLevelBytes(int type, int width, int height)
{
    const long long texels = (long long)width * height;
    switch (type) {
    case eTextureType_GCPaletted24:
    case eTextureType_GCPaletted32:
    case eTextureType_GC8BitGrayscale: return clampToInt(texels);
    case eTextureType_GC32Bit: return clampToInt(4 * texels);
    case eTextureType_GC8BitGrayscaleAlpha: return clampToInt(2 * texels);
    case eTextureType_GCCompressed:
    // Four bits a texel, rounded down: 8 x 8 takes 32 bytes, while a 1 x 1 level counts as 0.
    case eTextureType_GCPaletted4: return clampToInt(texels / 2);
    default: return 0;
    }
}

int getConsolePayloadSize(const SAPITextureFormat& format)
{
    if (getTextureLoadGroup(format.type) != eTextureLoad_Console || format.width < 0 || format.height < 0)
        return 0;
    // The palette counts once, ahead of the levels: type 18 at 16 x 16 with mipCount 1 gives 512 +
    // 256 + 64 = 832. Each side is shifted on its own, so a level with a side at 0 adds nothing.
    // Stopping at 32 levels keeps the shift within an int's width.
    long long total = getConsolePaletteBytes(format.type);
    for (int l = 0; l <= format.mipCount && l < 32; ++l)
        total += getConsoleLevelBytes(format.type, format.width >> l, format.height >> l);
    return clampToInt(total);
}
