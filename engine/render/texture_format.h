// Texture types and the format record every texture carries.
//
// A ".tex" file's 28-byte header is an SAPITextureFormat; the texture table
// keeps one per slot, and the GX back end allocates its hardware textures
// from it. The type table (names, bits per texel, palette bytes, class) is
// the one place that knows the 61 texture types; sizes derived from it
// count whole levels, largest first, each level (width >> l) x (height >> l).
#pragma once

#include <cstdint>

enum ETextureType {
    eTextureType_Unknown = 0,
    eTextureType_Paletted24 = 1,
    eTextureType_PalettedOpacityMap = 2,
    eTextureType_32Bit = 3,
    eTextureType_16Bit565 = 4,
    eTextureType_16Bit4444 = 5,
    eTextureType_PS2Paletted24 = 6,
    eTextureType_PS232Bit = 7,
    eTextureType_Paletted32 = 8,
    eTextureType_PS2Paletted32 = 9,
    eTextureType_PS2Paletted4 = 10,
    eTextureType_GCCompressed = 11,
    eTextureType_XboxDXT3 = 12,
    eTextureType_XboxPaletted24 = 13,
    eTextureType_XboxPaletted32 = 14,
    eTextureType_Xbox32Bit = 15,
    eTextureType_Unknown16 = 16,
    eTextureType_GC32Bit = 17,
    eTextureType_GCPaletted24 = 18,
    eTextureType_GCPaletted32 = 19,
    eTextureType_RenderTexture = 20,
    eTextureType_RenderCubeMap = 21,
    eTextureType_Xbox232Bit = 22,
    eTextureType_Win32DXT3 = 23,
    eTextureType_CubeMap32Bit = 24,
    eTextureType_XboxCubeMapPaletted24 = 25,
    eTextureType_Xbox2DXT3 = 26,
    eTextureType_Xbox2CubeMap8888 = 27,
    eTextureType_Xbox2DXN = 28,
    eTextureType_PSP32Bit = 29,
    eTextureType_PSP16Bit = 30,
    eTextureType_PSP16BitAlpha = 31,
    eTextureType_PSPDXT3 = 32,
    eTextureType_PSPPaletted32 = 33,
    eTextureType_PSPPaletted24 = 34,
    eTextureType_PSPPaletted4 = 35,
    eTextureType_Unknown36 = 36,
    eTextureType_PS3DXT3 = 37,
    eTextureType_PS3CubeMap8888 = 38,
    eTextureType_PS332Bit = 39,
    eTextureType_Xbox2DXT1 = 40,
    eTextureType_Xbox232BitLinear = 41,
    eTextureType_GCPaletted4 = 42,
    eTextureType_Win32DXT1 = 43,
    eTextureType_PS3DXT1 = 44,
    eTextureType_Unknown45 = 45,
    eTextureType_Unknown46 = 46,
    eTextureType_Win32XYNormalMap = 47,
    eTextureType_Xbox2XYNormalMap = 48,
    eTextureType_PS3XYNormalMap = 49,
    eTextureType_Win32DXT5 = 50,
    eTextureType_Xbox2DXT5 = 51,
    eTextureType_PS3DXT5 = 52,
    eTextureType_WiiCubeMap8888 = 53,
    eTextureType_Xbox2CubeMapDXT1 = 54,
    eTextureType_8BitGrayscale = 55,
    eTextureType_GC8BitGrayscale = 56,
    eTextureType_Xbox2YUY2Linear = 57,
    eTextureType_Xbox2CubeMap8888Linear = 58,
    eTextureType_GC8BitGrayscaleAlpha = 59,
    eTextureType_PS3YUY2Linear = 60,
    eTextureType_Count
};

// The version word every ".tex" file starts with.
constexpr int kCurrentTexVersion = 7;
// Bytes of the format header in a file.
constexpr int kTextureFormatFileSize = 28;

// How the loaders read a type's pixel data.
enum ETextureLoadGroup {
    eTextureLoad_None = 0,   // not loadable
    eTextureLoad_Paletted,   // 768 (+256 alpha) palette bytes, one byte a texel
    eTextureLoad_Words,      // 32-bit little-endian words
    eTextureLoad_Console,    // the console's own payload, never swapped
    eTextureLoad_Blocks16,   // 4 x 4 blocks of 16 bytes
    eTextureLoad_Blocks8,    // 4 x 4 blocks of 8 bytes
    eTextureLoad_Halves,     // 16-bit little-endian values
};

struct SAPITextureFormat {
    int type = 0;          // ETextureType
    int width = 0;         // texels
    int height = 0;
    int transparency = 0;  // as stored
    int mipCount = 0;      // levels after the first
    // The last two header words (a float and an int), kept exactly as the
    // file stores them; only the back end may read them.
    uint32_t storedWords[2] = {0, 0};

    // Palette bytes plus bits x texels / 8 over every level (six faces for
    // cube maps); 0 for render textures and render cube maps.
    int getMemorySizeInBytes() const;
    // Not provided on this platform: fatal "Unhandled texture type" for a
    // type with a size, -1 for the rest.
    int getMipLevelOffset(int level) const;
};

// A texture as data; the first part of every texture table slot.
struct SAPITexture {
    SAPITextureFormat format;
    unsigned char* pixels = nullptr;   // the level chain
    unsigned char* opacity = nullptr;  // second plane of types with an opacity map
    unsigned char* palette = nullptr;  // 1,024 bytes (256 entries of four bytes)
};

const char* getTextureTypeName(int type);
// 2 for cube maps, else 0.
int getTextureClassForTextureType(int type);
int getTextureTypeBits(int type);
int getTextureTypePaletteBytes(int type);
// Bytes the graphics hardware reads for a texture's levels, palette apart:
// every level in whole tiles (a level smaller than a tile, such as 1 x 1 or
// the tail of a mip chain, reads a whole one) and at most 11 levels. 0 for
// sides outside 1 to 1024.
int getTextureTexelReadBytes(int type, int width, int height, int mipCount);
ETextureLoadGroup getTextureLoadGroup(int type);
// Bytes of the console payload of a console type (palette included); 0 for
// other types or a size that does not fit an int.
int getConsolePayloadSize(const SAPITextureFormat& format);
// Bytes of the console payload's palette (512 for 18 and 19, 32 for 42).
int getConsolePaletteBytes(int type);
// Bytes of one level of a console type (no palette).
int getConsoleLevelBytes(int type, int width, int height);
