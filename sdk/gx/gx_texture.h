// Texture decoders of the graphics stand-in: texels in the console's tile
// layouts to plain RGBA, for tests and for whatever turns the stream into
// pictures.
//
// Layouts (each tile is 32 bytes, stored row of tiles after row of tiles;
// the decoders read the eleven texture formats, not the depth or copy ones):
// - I4, C4: 8 x 8 texels of 4 bits, high nibble first;
// - I8, IA4, C8: 8 x 4 texels of 8 bits (IA4: alpha in the high nibble);
// - IA8, RGB565, RGB5A3, C14X2: 4 x 4 texels of 16 big-endian bits (IA8:
//   alpha byte first);
// - RGBA8: 4 x 4 texels in 64 bytes: 16 alpha-red pairs, then 16 green-blue
//   pairs;
// - CMPR: 8 x 8 texels as four 4 x 4 compressed blocks (top left, top right,
//   bottom left, bottom right), each two big-endian RGB565 colours and 2-bit
//   indices, the leftmost texel in the top bits of each row's byte.
// TLUT entries are 16-bit big-endian IA8, RGB565 or RGB5A3 values.
#pragma once

#include "sdk/gx/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Decodes level 0 into out: width x height RGBA words (0xRRGGBBAA), rows top
// first. size: the bytes available at image; a colour-indexed format reads
// its colours from tlut (entries of tlutFormat; indices past tlutEntries
// read 0). FALSE, leaving out untouched, when the format is unknown or the
// image or the TLUT is shorter than the format needs.
BOOL GXDecodeTexture(const void* image, u32 size, u16 width, u16 height, u32 format, const void* tlut,
                     u32 tlutFormat, u32 tlutEntries, u32* out);

// The tile of a format (copy formats included): texels across and down and
// bytes. FALSE for an unknown format.
BOOL GXGetTexTileShape(u32 format, u32* tileWidth, u32* tileHeight, u32* tileBytes);

// One 16-bit TLUT or texel value to RGBA.
u32 GXDecodeRGB5A3(u16 value);
u32 GXDecodeRGB565(u16 value);

#ifdef __cplusplus
}
#endif
