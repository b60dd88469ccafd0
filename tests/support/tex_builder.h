// Builds texture (".tex") files in memory, for the tests and for textool.
//
// File layout written, little-endian: version (7), the asset build
// dependency list (per entry 16 zero bytes and a zero-terminated name, then
// 16 zero bytes, an empty name and zero padding to a multiple of 4 from the
// start of the file), the 28-byte header (type, width, height,
// transparency, mip count, two stored words) and the payload as given.
//
// The console types textool makes (11, 17, 18, 19, 42, 56, 59) are encoded
// here from RGBA pictures into the console's tile layouts, level after level
// (each level half the one before, box-filtered), with the palette first for
// the paletted types (big-endian 16-bit entries: RGB565 for 18, RGB5A3 for
// 19 and 42). The builder keeps its own copy of the layouts so that it
// cannot share a misreading with the engine's reader and the GX decoders; it
// is checked against hand-written bytes.
#pragma once

#include "sdk/gx/rast/rast_image.h"
#include "sdk/os/hostmem.h"

#include <cstdint>

// A picture: width x height RGBA words (0xRRGGBBAA), rows top first.
using STexImage = SRastImage;

class CTexBuilder {
public:
    int32_t version = 7;
    HostVector<HostString> dependencies;
    int32_t type = 17;
    int32_t width = 0;
    int32_t height = 0;
    int32_t transparency = 0;
    int32_t mipCount = 0;
    uint32_t storedWords[2] = {0, 0};
    HostBytes payload;

    HostBytes build() const;
};

// True for the console types textool writes.
bool isTexToolType(int type);
// Texels of one tile of a console type (width and height).
void texToolTileSize(int type, int* width, int* height);
// The next level of a picture: each texel the average of a 2 x 2 block.
STexImage halveTexImage(const STexImage& image);
// Fills the builder's type, size, mip count, transparency (1 when any texel
// is not opaque) and payload from a picture. False with the reason when the
// type is not a console type, the size is not a power of two from the
// type's tile size up to 1024, or a level of the chain would be smaller
// than one tile. Type 53 (a cube map) takes a picture of its six faces
// stacked (N x 6N) and writes one level of little-endian 0xAARRGGBB words.
bool encodeConsoleTexture(const STexImage& image, int type, int mipCount, CTexBuilder& out, HostString& error);
