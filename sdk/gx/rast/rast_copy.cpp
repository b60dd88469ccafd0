// Frame buffer copies into texture formats. The tile shapes come from the
// graphics stand-in (the same table its sizes and decoders use); this file
// only places each texel's bits inside its tile.
#include "sdk/gx/rast/rast_copy.h"

#include "sdk/gx/rast/rast_colour.h"

#include "sdk/gx/gx_texture.h"

#include <cstring>

namespace {

// Largest destination side, as for any texture.
const u32 kMaxCopySide = 1024;

// Tile sides are powers of two (4 or 8): a texel's tile and place come by
// shifts and masks.
struct SCopyTiles {
    u32 tileWidth, tileHeight, tileBytes, tilesX;
    u32 widthShift, heightShift;
};

u32 log2Of(u32 side)
{
    u32 n = 0;
    while ((1u << n) < side)
        ++n;
    return n;
}

u32 red(u32 c) { return rastRed(c); }
u32 green(u32 c) { return rastGreen(c); }
u32 blue(u32 c) { return rastBlue(c); }
u32 alpha(u32 c) { return rastAlpha(c); }

// The video luma the hardware stores for intensity copies (16 .. 235).
u32 luma(u32 c)
{
    return ((66 * red(c) + 129 * green(c) + 25 * blue(c) + 128) >> 8) + 16;
}

// Bits per texel of a copy format, 0 when the format is not one.
u32 copyBits(u32 format)
{
    switch (format) {
    case GX_TF_I4: case GX_CTF_R4: case GX_CTF_Z4: return 4;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_Z8: case GX_CTF_RA4: case GX_CTF_A8: case GX_CTF_R8:
    case GX_CTF_G8: case GX_CTF_B8: case GX_CTF_Z8M: case GX_CTF_Z8L: return 8;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_Z16: case GX_CTF_RA8: case GX_CTF_RG8:
    case GX_CTF_GB8: case GX_CTF_Z16L: return 16;
    case GX_TF_RGBA8: case GX_TF_Z24X8: return 32;
    default: return 0;
    }
}

u32 encodeColour(u32 format, u32 c)
{
    switch (format) {
    case GX_TF_I4: return luma(c) >> 4;
    case GX_CTF_R4: return red(c) >> 4;
    case GX_TF_I8: return luma(c);
    case GX_TF_IA4: return (alpha(c) >> 4) << 4 | luma(c) >> 4;
    case GX_CTF_RA4: return (alpha(c) >> 4) << 4 | red(c) >> 4;
    case GX_CTF_A8: return alpha(c);
    case GX_CTF_R8: return red(c);
    case GX_CTF_G8: return green(c);
    case GX_CTF_B8: return blue(c);
    case GX_TF_IA8: return alpha(c) << 8 | luma(c);
    case GX_CTF_RA8: return alpha(c) << 8 | red(c);
    case GX_CTF_RG8: return red(c) << 8 | green(c);
    case GX_CTF_GB8: return green(c) << 8 | blue(c);
    case GX_TF_RGB565: return (red(c) >> 3) << 11 | (green(c) >> 2) << 5 | blue(c) >> 3;
    case GX_TF_RGB5A3:
        if (alpha(c) >= 0xE0)
            return 0x8000 | (red(c) >> 3) << 10 | (green(c) >> 3) << 5 | blue(c) >> 3;
        return (alpha(c) >> 5) << 12 | (red(c) >> 4) << 8 | (green(c) >> 4) << 4 | blue(c) >> 4;
    case GX_TF_RGBA8: return alpha(c) << 24 | red(c) << 16 | green(c) << 8 | blue(c);
    default: return 0;
    }
}

u32 encodeDepth(u32 format, u32 z)
{
    z &= 0xFFFFFF;
    switch (format) {
    case GX_CTF_Z4: return z >> 20;
    case GX_TF_Z8: return z >> 16;
    case GX_CTF_Z8M: return (z >> 8) & 255;
    case GX_CTF_Z8L: return z & 255;
    case GX_TF_Z16: return z >> 8;
    case GX_CTF_Z16L: return z & 0xFFFF;
    case GX_TF_Z24X8: return 0xFF000000u | z;
    default: return 0;
    }
}

// The rounded mean of four colours per 8-bit channel (lanes), or of four
// 24-bit depth values.
u32 mean4(u32 a, u32 b, u32 c, u32 d, bool lanes)
{
    if (!lanes)
        return ((a & 0xFFFFFF) + (b & 0xFFFFFF) + (c & 0xFFFFFF) + (d & 0xFFFFFF) + 2) / 4;
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((rastChannel(a, shift) + rastChannel(b, shift) + rastChannel(c, shift) + rastChannel(d, shift) + 2) / 4) << shift;
    return out;
}

// A copy tile by tile with the format fixed: each texel written once into
// zeroed tiles. A halving copy takes each texel as the mean of a 2x2 block
// of the width x height source (a source side of 1 repeats its row or
// column).
template <u32 Format, u32 Bits, bool Depth, bool Halve>
void encodeTiles(const SRastFrame& frame, u32 left, u32 top, u32 width, u32 height, u32 dw, u32 dh,
                 const SCopyTiles& tiles, u8* dest)
{
    const u32* source = Depth ? frame.depth : frame.colour;
    for (u32 ty = 0; ty < dh; ty += tiles.tileHeight)
        for (u32 tx = 0; tx < dw; tx += tiles.tileWidth) {
            u8* tile = dest + ((ty >> tiles.heightShift) * tiles.tilesX + (tx >> tiles.widthShift)) * tiles.tileBytes;
            const u32 rows = dh - ty < tiles.tileHeight ? dh - ty : tiles.tileHeight;
            const u32 cols = dw - tx < tiles.tileWidth ? dw - tx : tiles.tileWidth;
            for (u32 y = 0; y < rows; ++y) {
                const u32 sy = Halve ? 2 * (ty + y) : ty + y;
                const u32* row = source + (size_t)(top + sy) * frame.width + left + (Halve ? 2 * tx : tx);
                // The next row of a halving copy's blocks (the same one for a
                // source one row high).
                const u32* below = Halve && sy + 1 < height ? row + frame.width : row;
                for (u32 x = 0; x < cols; ++x) {
                    u32 texel;
                    if (Halve) {
                        const u32 x0 = 2 * x;
                        const u32 x1 = 2 * (tx + x) + 1 < width ? x0 + 1 : x0;
                        texel = mean4(row[x0], row[x1], below[x0], below[x1], !Depth);
                    } else {
                        texel = row[x];
                    }
                    const u32 v = Depth ? encodeDepth(Format, texel) : encodeColour(Format, texel);
                    const u32 i = (y << tiles.widthShift) + x;
                    if (Bits == 4) {
                        tile[i / 2] |= (u8)((v & 15) << ((i & 1) ? 0 : 4));
                    } else if (Bits == 8) {
                        tile[i] = (u8)v;
                    } else if (Bits == 16) {
                        tile[2 * i] = (u8)(v >> 8);
                        tile[2 * i + 1] = (u8)v;
                    } else {
                        tile[2 * i] = (u8)(v >> 24);
                        tile[2 * i + 1] = (u8)(v >> 16);
                        tile[32 + 2 * i] = (u8)(v >> 8);
                        tile[32 + 2 * i + 1] = (u8)v;
                    }
                }
            }
        }
}

typedef void (*EncodeTiles)(const SRastFrame& frame, u32 left, u32 top, u32 width, u32 height, u32 dw, u32 dh,
                            const SCopyTiles& tiles, u8* dest);

template <bool Halve>
EncodeTiles tileEncoder(u32 format)
{
    switch (format) {
    case GX_TF_I4: return encodeTiles<GX_TF_I4, 4, false, Halve>;
    case GX_CTF_R4: return encodeTiles<GX_CTF_R4, 4, false, Halve>;
    case GX_CTF_Z4: return encodeTiles<GX_CTF_Z4, 4, true, Halve>;
    case GX_TF_I8: return encodeTiles<GX_TF_I8, 8, false, Halve>;
    case GX_TF_IA4: return encodeTiles<GX_TF_IA4, 8, false, Halve>;
    case GX_CTF_RA4: return encodeTiles<GX_CTF_RA4, 8, false, Halve>;
    case GX_CTF_A8: return encodeTiles<GX_CTF_A8, 8, false, Halve>;
    case GX_CTF_R8: return encodeTiles<GX_CTF_R8, 8, false, Halve>;
    case GX_CTF_G8: return encodeTiles<GX_CTF_G8, 8, false, Halve>;
    case GX_CTF_B8: return encodeTiles<GX_CTF_B8, 8, false, Halve>;
    case GX_TF_Z8: return encodeTiles<GX_TF_Z8, 8, true, Halve>;
    case GX_CTF_Z8M: return encodeTiles<GX_CTF_Z8M, 8, true, Halve>;
    case GX_CTF_Z8L: return encodeTiles<GX_CTF_Z8L, 8, true, Halve>;
    case GX_TF_IA8: return encodeTiles<GX_TF_IA8, 16, false, Halve>;
    case GX_TF_RGB565: return encodeTiles<GX_TF_RGB565, 16, false, Halve>;
    case GX_TF_RGB5A3: return encodeTiles<GX_TF_RGB5A3, 16, false, Halve>;
    case GX_CTF_RA8: return encodeTiles<GX_CTF_RA8, 16, false, Halve>;
    case GX_CTF_RG8: return encodeTiles<GX_CTF_RG8, 16, false, Halve>;
    case GX_CTF_GB8: return encodeTiles<GX_CTF_GB8, 16, false, Halve>;
    case GX_TF_Z16: return encodeTiles<GX_TF_Z16, 16, true, Halve>;
    case GX_CTF_Z16L: return encodeTiles<GX_CTF_Z16L, 16, true, Halve>;
    case GX_TF_RGBA8: return encodeTiles<GX_TF_RGBA8, 32, false, Halve>;
    case GX_TF_Z24X8: return encodeTiles<GX_TF_Z24X8, 32, true, Halve>;
    default: return nullptr;
    }
}

}  // namespace

bool rastCopyReadsDepth(u32 format)
{
    switch (format) {
    case GX_TF_Z8: case GX_TF_Z16: case GX_TF_Z24X8: case GX_CTF_Z4: case GX_CTF_Z8M: case GX_CTF_Z8L:
    case GX_CTF_Z16L: return true;
    default: return false;
    }
}

bool rastEncodeCopy(const SRastFrame& frame, u32 left, u32 top, u32 width, u32 height, u32 format, bool halve,
                    u8* dest, u32 destSize)
{
    u32 bits = copyBits(format);
    bool depth = rastCopyReadsDepth(format);
    const u32* source = depth ? frame.depth : frame.colour;
    if (bits == 0 || !source || !dest || width == 0 || height == 0)
        return false;
    if (left > frame.width || width > frame.width - left || top > frame.height || height > frame.height - top)
        return false;
    u32 dw = halve ? (width / 2 ? width / 2 : 1) : width;
    u32 dh = halve ? (height / 2 ? height / 2 : 1) : height;
    if (dw > kMaxCopySide || dh > kMaxCopySide)
        return false;
    SCopyTiles tiles;
    GXGetTexTileShape(format, &tiles.tileWidth, &tiles.tileHeight, &tiles.tileBytes);
    tiles.widthShift = log2Of(tiles.tileWidth);
    tiles.heightShift = log2Of(tiles.tileHeight);
    if ((1u << tiles.widthShift) != tiles.tileWidth || (1u << tiles.heightShift) != tiles.tileHeight)
        return false;
    tiles.tilesX = (dw + tiles.tileWidth - 1) / tiles.tileWidth;
    u32 need = GXGetTexBufferSize((u16)dw, (u16)dh, format, GX_FALSE, 0);
    if (need == 0 || need > destSize)
        return false;
    const EncodeTiles encode = halve ? tileEncoder<true>(format) : tileEncoder<false>(format);
    if (!encode)
        return false;  // every format with copy bits has one
    // Texels of the last tiles beyond the picture are written as zero.
    std::memset(dest, 0, need);
    encode(frame, left, top, width, height, dw, dh, tiles, dest);
    return true;
}
