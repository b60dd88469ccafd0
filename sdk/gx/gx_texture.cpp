// Texture and TLUT objects, texture sizes and the texel decoders.
#include "sdk/gx/gx_internal.h"
#include "sdk/gx/gx_texture.h"

#include <cstring>

using gx::error;
using gx::gState;
using gx::record;

namespace {

// A tile is the unit of storage: even a 1 x 1 image occupies a whole one, so sizes and offsets
// here are counted in tiles and only then turned into bytes.
struct TileShape {
    u32 w, h, bytes;  // texels per tile and bytes per tile
};

// Copy formats share the tiles of the texture format of their texel size.
bool tileShape(u32 format, TileShape& out)
{
    // A false return leaves out unset, so callers must test the result before they read the shape.
    // RGBA8 and Z24X8 are the formats with 64-byte tiles; the rest pack their texels into 32.
    switch (format) {
    case GX_TF_I4: case GX_TF_C4: case GX_TF_CMPR: case GX_CTF_R4: case GX_CTF_Z4: out = {8, 8, 32}; return true;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_C8: case GX_TF_Z8: case GX_CTF_RA4: case GX_CTF_A8: case GX_CTF_R8:
    case GX_CTF_G8: case GX_CTF_B8: case GX_CTF_Z8M: case GX_CTF_Z8L: out = {8, 4, 32}; return true;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_C14X2: case GX_TF_Z16: case GX_CTF_RA8:
    case GX_CTF_RG8: case GX_CTF_GB8: case GX_CTF_Z16L: out = {4, 4, 32}; return true;
    case GX_TF_RGBA8: case GX_TF_Z24X8: out = {4, 4, 64}; return true;
    default: return false;
    }
}

// The formats a texture object may name (copy-only formats excluded) and
// the ones the decoders read.
bool textureFormat(u32 format)
{
    TileShape t;
    return tileShape(format, t) && format < GX_CTF_R4;
}

// The range test relies on the numeric order of the format enum, and the four excluded values are
// gaps in that range. GXDecodeTexture asks tileShape as well, since it needs the shape anyway.
bool decodableFormat(u32 format)
{
    return format <= GX_TF_CMPR && format != 7 && format != 11 && format != 12 && format != 13;
}

// Rounds both sides up to whole tiles before multiplying. A 10 x 10 image in 8 x 4 tiles of 32
// bytes takes 2 x 3 tiles, so 192 bytes.
u32 levelSize(u32 w, u32 h, const TileShape& t)
{
    return ((w + t.w - 1) / t.w) * ((h + t.h - 1) / t.h) * t.bytes;
}

u32 be16(const u8* p)
{
    return ((u32)p[0] << 8) | p[1];
}

// Each channel must already lie in 0 to 255, because nothing is masked here and a larger value
// would spill into its neighbour.
u32 rgba(u32 r, u32 g, u32 b, u32 a)
{
    return (r << 24) | (g << 16) | (b << 8) | a;
}

// Widens each channel by repeating its top bits in the freed low bits, so that full scale maps to
// 255 and zero stays zero: a 5-bit 31 gives 248 | 7 = 255, a 5-bit 16 gives 128 | 4 = 132.
u32 rgb565(u32 v)
{
    u32 r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return rgba((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 0xFF);
}

u32 rgb5a3(u32 v)
{
    // The top bit picks the layout for each value separately: set means opaque with 5 bits a
    // channel, clear means 3 bits of alpha and 4 bits a channel.
    if (v & 0x8000) {
        u32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return rgba((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2), 0xFF);
    }
    u32 a = (v >> 12) & 7, r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
    // Multiplying by 17 repeats a nibble (15 becomes 255), and the 3-bit alpha is repeated until
    // it fills 8 bits. For 0x3F00 alpha is 3, so 96 | 12 | 1 = 109, and the result is 0xFF00006D.
    return rgba(r * 17, g * 17, b * 17, (a << 5) | (a << 2) | (a >> 1));
}

// Alpha sits in the high byte and intensity in the low one, so 0x80FF becomes 0xFFFFFF80.
u32 decodeIA8(u32 v)
{
    u32 i = v & 0xFF;
    return rgba(i, i, i, v >> 8);
}

u32 tlutColor(const u8* tlut, u32 format, u32 entries, u32 index)
{
    // The bound is tested before the table is read, so an index past the entries yields
    // transparent black without touching memory beyond the table.
    if (index >= entries)
        return 0;
    u32 v = be16(tlut + 2 * index);
    if (format == GX_TL_IA8)
        return decodeIA8(v);
    if (format == GX_TL_RGB565)
        return rgb565(v);
    // The last format needs no test because GXDecodeTexture refuses a tlutFormat above
    // GX_TL_RGB5A3 for indexed images.
    return rgb5a3(v);
}

// Texel (x, y) within its tile of a non-compressed format.
u32 texel(const u8* tile, u32 format, u32 x, u32 y, const u8* tlut, u32 tlutFormat, u32 tlutEntries)
{
    switch (format) {
    case GX_TF_I4: case GX_TF_C4: {
        // Two texels share a byte, the even x in the high nibble. Texel (5, 2) is number 21, so it
        // is the low nibble of byte 10.
        u8 b = tile[(y * 8 + x) / 2];
        u32 v = (x & 1) ? (b & 15) : (b >> 4);
        if (format == GX_TF_C4)
            return tlutColor(tlut, tlutFormat, tlutEntries, v);
        v *= 17;
        // Intensity formats without their own alpha repeat the intensity in the alpha channel,
        // here and for I8.
        return rgba(v, v, v, v);
    }
    case GX_TF_I8: {
        u32 v = tile[y * 8 + x];
        return rgba(v, v, v, v);
    }
    case GX_TF_C8: return tlutColor(tlut, tlutFormat, tlutEntries, tile[y * 8 + x]);
    case GX_TF_IA4: {
        u8 b = tile[y * 8 + x];
        u32 i = (b & 15) * 17, a = (b >> 4) * 17;
        return rgba(i, i, i, a);
    }
    case GX_TF_IA8: return decodeIA8(be16(tile + 2 * (y * 4 + x)));
    case GX_TF_RGB565: return rgb565(be16(tile + 2 * (y * 4 + x)));
    case GX_TF_RGB5A3: return rgb5a3(be16(tile + 2 * (y * 4 + x)));
    // The index is 14 bits wide, so the top two bits of the word are masked off before the lookup;
    // left in, they would push valid indices past the table.
    case GX_TF_C14X2: return tlutColor(tlut, tlutFormat, tlutEntries, be16(tile + 2 * (y * 4 + x)) & 0x3FFF);
    case GX_TF_RGBA8: {
        // The tile is split in two halves of 32 bytes, so one texel is gathered from both. Texel
        // (1, 2) has i = 9: alpha and red are bytes 18 and 19, green and blue bytes 50 and 51.
        u32 i = y * 4 + x;
        return rgba(tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1], tile[2 * i]);
    }
    default: return 0;
    }
}

// One 4 x 4 compressed block into its 16 texels.
void decodeBlock(const u8* block, u32 out[16])
{
    u32 c0 = be16(block), c1 = be16(block + 2);
    u32 palette[4];
    palette[0] = rgb565(c0);
    palette[1] = rgb565(c1);
    u32 r0 = palette[0] >> 24, g0 = (palette[0] >> 16) & 0xFF, b0 = (palette[0] >> 8) & 0xFF;
    u32 r1 = palette[1] >> 24, g1 = (palette[1] >> 16) & 0xFF, b1 = (palette[1] >> 8) & 0xFF;
    // The order of the two raw 16-bit colours selects the mode, so they are compared before
    // expansion. With c0 = 0xF800 and c1 = 0x001F the first branch blends thirds, giving (170, 0,
    // 85) and (85, 0, 170); the other branch has one midpoint and a transparent entry.
    if (c0 > c1) {
        palette[2] = rgba((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 0xFF);
        palette[3] = rgba((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 0xFF);
    } else {
        palette[2] = rgba((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 0xFF);
        palette[3] = 0;  // transparent black
    }
    // Each row is one byte with the leftmost texel in the top two bits: 0x1B is 00 01 10 11 and
    // picks palette entries 0, 1, 2, 3 from left to right.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            out[y * 4 + x] = palette[(block[4 + y] >> (6 - 2 * x)) & 3];
}

// The tiles of one non-compressed format, the format fixed so that the
// texel decoder folds to its one case; edge tiles stop at the image's side.
template <u32 Format>
void decodeTiles(const u8* bytes, u32 width, u32 height, const TileShape& t, const u8* lut, u32 tlutFormat,
                 u32 tlutEntries, u32* out)
{
    // Rounded up, because a partly used tile at the right edge is still stored whole and counts in
    // the offset of the rows of tiles below it.
    u32 tilesX = (width + t.w - 1) / t.w;
    for (u32 ty = 0; ty * t.h < height; ++ty) {
        u32 rows = height - ty * t.h < t.h ? height - ty * t.h : t.h;
        for (u32 tx = 0; tx < tilesX; ++tx) {
            const u8* tile = bytes + (ty * tilesX + tx) * t.bytes;
            // For a width of 10 and 8-texel tiles the second tile has cols = 2. Without this limit
            // its remaining texels would be written into the start of the next output row.
            u32 cols = width - tx * t.w < t.w ? width - tx * t.w : t.w;
            // Output is linear while input is tiled, so each tile starts at its own top-left pixel
            // and steps down by the full image width. With width 10 and 8 x 4 tiles, tile (1, 1)
            // starts at 4 * 10 + 8 = 48.
            u32* row = out + (size_t)ty * t.h * width + tx * t.w;
            for (u32 y = 0; y < rows; ++y, row += width)
                for (u32 x = 0; x < cols; ++x)
                    row[x] = texel(tile, Format, x, y, lut, tlutFormat, tlutEntries);
        }
    }
}

}  // namespace

extern "C" {

// Takes the value in host order; the swap from big-endian storage is up to the caller, as the tile
// decoders do with be16.
u32 GXDecodeRGB565(u16 v)
{
    return rgb565(v);
}

u32 GXDecodeRGB5A3(u16 v)
{
    return rgb5a3(v);
}

BOOL GXGetTexTileShape(u32 format, u32* tileWidth, u32* tileHeight, u32* tileBytes)
{
    TileShape t;
    // The out parameters are optional and are left untouched when the format is unknown.
    if (!tileShape(format, t))
        return FALSE;
    if (tileWidth)
        *tileWidth = t.w;
    if (tileHeight)
        *tileHeight = t.h;
    if (tileBytes)
        *tileBytes = t.bytes;
    return TRUE;
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod)
{
    TileShape t;
    if (!tileShape(format, t))
        return 0;
    u32 total = 0;
    u32 w = width, h = height;
    // maxLod is the index of the last level, not a count, so a mipmapped texture has maxLod + 1
    // levels. A 16 x 16 RGB565 image with maxLod 2 takes 512 + 128 + 32 = 672 bytes.
    u32 levels = mipmap ? (u32)maxLod + 1 : 1;
    // Halving stops at 1, so a side is zero here only if it was passed as zero, and the total is
    // then 0. Levels smaller than a tile still add a full tile each.
    for (u32 l = 0; l < levels && w && h; ++l) {
        total += levelSize(w, h, t);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

BOOL GXDecodeTexture(const void* image, u32 size, u16 width, u16 height, u32 format, const void* tlut,
                     u32 tlutFormat, u32 tlutEntries, u32* out)
{
    TileShape t;
    // Every check comes before the first write to out, which is what keeps it untouched on FALSE.
    // The caller must provide width * height words there.
    if (!image || !out || !decodableFormat(format) || !tileShape(format, t) || width == 0 || height == 0)
        return FALSE;
    if (levelSize(width, height, t) > size)
        return FALSE;
    bool indexed = format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
    // The table is required for indexed formats alone; the others may pass null, since their texel
    // cases never read it.
    if (indexed && (!tlut || tlutFormat > GX_TL_RGB5A3))
        return FALSE;
    const u8* bytes = static_cast<const u8*>(image);
    const u8* lut = static_cast<const u8*>(tlut);
    // Turns the run-time format into a template argument, one instance per case. A new decodable
    // format needs a case here and in texel, and must pass decodableFormat.
    switch (format) {
    case GX_TF_I4: decodeTiles<GX_TF_I4>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_I8: decodeTiles<GX_TF_I8>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_IA4: decodeTiles<GX_TF_IA4>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_IA8: decodeTiles<GX_TF_IA8>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_RGB565: decodeTiles<GX_TF_RGB565>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_RGB5A3: decodeTiles<GX_TF_RGB5A3>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_RGBA8: decodeTiles<GX_TF_RGBA8>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_C4: decodeTiles<GX_TF_C4>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_C8: decodeTiles<GX_TF_C8>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_C14X2: decodeTiles<GX_TF_C14X2>(bytes, width, height, t, lut, tlutFormat, tlutEntries, out); break;
    case GX_TF_CMPR: {
        u32 tilesX = (width + t.w - 1) / t.w;
        for (u32 ty = 0; ty * t.h < height; ++ty)
            for (u32 tx = 0; tx < tilesX; ++tx) {
                const u8* tile = bytes + (ty * tilesX + tx) * t.bytes;
                // An 8 x 8 tile holds four 8-byte blocks. Bit 0 of b moves right and bit 1 moves
                // down, so block 3 starts 4 texels across and 4 down.
                for (u32 b = 0; b < 4; ++b) {
                    u32 block[16];
                    decodeBlock(tile + 8 * b, block);
                    u32 bx = tx * 8 + (b & 1) * 4, by = ty * 8 + (b >> 1) * 4;
                    for (u32 y = 0; y < 4; ++y)
                        for (u32 x = 0; x < 4; ++x)
                            if (bx + x < width && by + y < height)
                                out[(by + y) * width + bx + x] = block[y * 4 + x];
                }
            }
        break;
    }
    default: return FALSE;
    }
    return TRUE;
}

static void initTexObj(const char* name, GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                       GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlut)
{
    // Pointers are recorded as set or null rather than by address, so the recorded call does not
    // depend on where memory happens to lie.
    double v[] = {obj ? 1.0 : 0.0, image ? 1.0 : 0.0, (double)width, (double)height,
                  (double)format, (double)wrapS, (double)wrapT, (double)mipmap, (double)tlut};
    // A tlut of 0xFFFFFFFF marks the call without a TLUT, which has one argument fewer, so the
    // ninth value is left out of the record.
    record(name, tlut == 0xFFFFFFFFu ? 8 : 9, v);
    if (!obj) {
        error("%s on a null object", name);
        return;
    }
    // A bad size or format is reported but the object is still filled and usable; only a null
    // object ends the call early.
    if (width == 0 || height == 0 || width > 1024 || height > 1024)
        error("%s: bad size %ux%u", name, width, height);
    if (!textureFormat(format))
        error("%s: bad format %d", name, (int)format);
    // Clears earlier LOD settings too, so GXInitTexObjLOD has to come after this call, not before
    // it.
    std::memset(obj, 0, sizeof *obj);
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = format;
    obj->wrapS = wrapS;
    obj->wrapT = wrapT;
    obj->mipmap = mipmap;
    // A texture without a TLUT stores 0, which is also a valid TLUT name. The format, not this
    // field, tells whether a TLUT is used.
    obj->tlut = tlut == 0xFFFFFFFFu ? 0 : tlut;
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->anisotropy = 1;
    obj->maxLodF = 10.0f;
    // The mark that validObj looks for; the later setters and GXLoadTexObj refuse an object
    // without it.
    obj->magic = gx::kTexObjMagic;
}

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap)
{
    initTexObj("GXInitTexObj", obj, image, width, height, format, wrapS, wrapT, mipmap, 0xFFFFFFFFu);
}

void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName)
{
    initTexObj("GXInitTexObjCI", obj, image, width, height, format, wrapS, wrapT, mipmap, tlutName);
    // These checks report only. The name has already been stored, which is why readers of the
    // field compare it with GX_MAX_TLUT again.
    if (tlutName >= GX_MAX_TLUT)
        error("GXInitTexObjCI: bad TLUT %u", tlutName);
    if (format != GX_TF_C4 && format != GX_TF_C8 && format != GX_TF_C14X2)
        error("GXInitTexObjCI: format %d is not colour-indexed", (int)format);
}

static bool validObj(const GXTexObj* obj, const char* name)
{
    if (!obj || obj->magic != gx::kTexObjMagic) {
        error("%s of an uninitialised texture object", name);
        return false;
    }
    return true;
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, u32 anisotropy)
{
    double v[] = {obj ? 1.0 : 0.0, (double)minFilter, (double)magFilter, minLod, maxLod,
                  lodBias, (double)biasClamp, (double)edgeLod, (double)anisotropy};
    record("GXInitTexObjLOD", 9, v);
    if (!validObj(obj, "GXInitTexObjLOD"))
        return;
    obj->minFilter = (u8)minFilter;
    obj->magFilter = (u8)magFilter;
    // The float is limited to 0 to 10 before the cast, as converting a value out of u8 range is
    // undefined. 3.7 becomes 3, 12 becomes 10 and -1 becomes 0, while maxLodF keeps the value as
    // given.
    obj->maxLod = maxLod > 0.0f ? (u8)(maxLod < 10.0f ? maxLod : 10.0f) : 0;
    obj->minLod = minLod;
    obj->maxLodF = maxLod;
    obj->lodBias = lodBias;
    obj->biasClamp = biasClamp;
    obj->edgeLod = edgeLod;
    obj->anisotropy = (u8)anisotropy;
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    double v[] = {obj ? 1.0 : 0.0, (double)wrapS, (double)wrapT};
    record("GXInitTexObjWrapMode", 3, v);
    if (!validObj(obj, "GXInitTexObjWrapMode"))
        return;
    obj->wrapS = wrapS;
    obj->wrapT = wrapT;
}

void GXInitTexObjTlut(GXTexObj* obj, u32 tlutName)
{
    double v[] = {obj ? 1.0 : 0.0, (double)tlutName};
    record("GXInitTexObjTlut", 2, v);
    if (!validObj(obj, "GXInitTexObjTlut"))
        return;
    if (tlutName >= GX_MAX_TLUT) {
        error("GXInitTexObjTlut: bad TLUT %u", tlutName);
        return;
    }
    obj->tlut = tlutName;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id)
{
    double v[] = {obj ? 1.0 : 0.0, (double)id};
    record("GXLoadTexObj", 2, v);
    if (!validObj(obj, "GXLoadTexObj"))
        return;
    if ((int)id < 0 || id >= GX_MAX_TEXMAP) {
        error("GXLoadTexObj: bad texture map %d", (int)id);
        return;
    }
    // Copies the whole object, so later changes to *obj have no effect on this map until it is
    // loaded again. The mark makes the next draw capture the texels afresh.
    gState.texMap[id] = *obj;
    gx::markTextureLoaded(id);
}

void GXInitTlutObj(GXTlutObj* tlut, const void* lut, GXTlutFmt format, u16 entries)
{
    double v[] = {tlut ? 1.0 : 0.0, lut ? 1.0 : 0.0, (double)format, (double)entries};
    record("GXInitTlutObj", 4, v);
    if (!tlut) {
        error("GXInitTlutObj on a null object");
        return;
    }
    // The limit of 16384 entries is 2 to the 14th, as many as a C14X2 index can reach. As in
    // initTexObj, the error does not stop the object from being filled.
    if ((u32)format > GX_TL_RGB5A3 || entries == 0 || entries > 16384)
        error("GXInitTlutObj: bad format %d or %u entries", (int)format, entries);
    tlut->lut = lut;
    tlut->format = format;
    tlut->entries = entries;
    tlut->magic = gx::kTlutObjMagic;
}

void GXLoadTlut(const GXTlutObj* tlut, u32 name)
{
    double v[] = {tlut ? 1.0 : 0.0, (double)name};
    record("GXLoadTlut", 2, v);
    if (!tlut || tlut->magic != gx::kTlutObjMagic || name >= GX_MAX_TLUT) {
        error("GXLoadTlut of an uninitialised TLUT or bad name %u", name);
        return;
    }
    // The slot keeps a copy of the object, which points at the colours and does not hold them, so
    // the colour data must stay in place until a draw has captured it.
    gState.tlut[name] = *tlut;
    // Textures that read this TLUT are captured again with it.
    for (u32 map = 0; map < GX_MAX_TEXMAP; ++map)
        if (gState.texMap[map].tlut == name)
            gx::markTextureLoaded(map);
}

}  // extern "C"
