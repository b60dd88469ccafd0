// GX back end: hardware textures, the texture-stage tables, palettes and
// the ROM font sheet.
#include "engine/render/wiirend_texture.h"

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "sdk/os/os_font.h"

#include <cstring>
#include <initializer_list>

// Keeps the pool of texture records behind small integer handles and the tables that say which
// record each stage wants and which one each GX map holds. A texture is allocated, filled by
// upload or pointed at outside memory by registration, then selected on a stage; selecting stores
// only a pointer, and CTexture::load builds the GX object at its first use. Both tables hold raw
// pointers, so code that changes, frees or reuses a record must first drop it from them or clear
// the map's entry. The font, video and in-memory textures bypass the pool with static records that
// wrap a ready GX object.
CTexture textureList[kHardwareTextureCount];
CTexture renderTextureList[kRenderTextureCount];
CTexture* desiredTexture[kMaxTextureStages];
CTexture stageVideoTexture[kMaxTextureStages];
CTexture* lastTexture[GX_MAX_TEXMAP];

// Stages that share a map are told apart per draw by the state set-up.
int textureStageMapID[kMaxTextureStages] = {
    0,   6,   255, 1,   255, 255, 2,   255, 3,   255,  // 0-9
    3,   255, 4,   7,   255, 255, 255, 255, 255, 255,  // 10-19
    5,   6,   255, 7,   255, 255, 255, 255, 255, 255,  // 20-29
    255, 255, 255, 7,   255, 1,   255, 255, 255, 7,    // 30-39
};
int clampModeS[kMaxTextureStages];
int clampModeT[kMaxTextureStages];
bool clampModeChanged = false;
// Each matrix is two rows of four floats, 32 bytes, which is the size APIDLLsetTextureTransform
// copies from its caller.
float texMat2x4[3][2][4] = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}},
    {{1, 0, 0, 0}, {0, 1, 0, 0}},
    {{1, 0, 0, 0}, {0, 1, 0, 0}},
};
u16 temporaryTLUT[kClutSlots][kClutEntries];
GXTlutObj tlutObj[kClutSlots];
// The palette slot that setClut fills. A 4-bit texture without a palette of its own reads its
// colours from this slot.
int lastTLUT = 0;

bool materialUseVertexColor = true;
bool materialUseVertexAlpha = true;
bool materialUseFoliageLighting = false;
bool materialScreenSpacePosTexCoords = false;
float materialEmbossTexelOffset = 0.01f;
int materialUVChannels = 0;

bool gUsePlanarReflectionUVMapping = false;

namespace {

// Bytes of level 0 and of the palette by type; false for a type the back
// end does not take.
bool levelZeroBytes(int type, int width, int height, int* bytes, int* paletteBytes)
{
    const int texels = width * height;
    switch (type) {
    case eTextureType_Paletted24:
    case eTextureType_Paletted32:
    case eTextureType_GCPaletted24:
    // 512 bytes are 256 palette entries of two bytes. The 4-bit type below needs 16 entries, so 32
    // bytes, and packs two texels into a byte.
    case eTextureType_GCPaletted32: *bytes = texels; *paletteBytes = 512; return true;
    case eTextureType_PalettedOpacityMap:
    case eTextureType_32Bit:
    case eTextureType_GC32Bit: *bytes = texels * 4; *paletteBytes = 0; return true;
    case eTextureType_GCCompressed: *bytes = texels / 2; *paletteBytes = 0; return true;
    case eTextureType_GCPaletted4: *bytes = texels / 2; *paletteBytes = 32; return true;
    // Six faces of four bytes per texel. A 64 x 64 face size gives 4096 * 24 = 98304 bytes.
    case eTextureType_WiiCubeMap8888: *bytes = texels * 24; *paletteBytes = 0; return true;
    case eTextureType_GC8BitGrayscale: *bytes = texels; *paletteBytes = 0; return true;
    case eTextureType_GC8BitGrayscaleAlpha: *bytes = texels * 2; *paletteBytes = 0; return true;
    default: return false;
    }
}

bool isPowerOfTwo(int v)
{
    // A power of two has a single bit set, so clearing the lowest bit leaves nothing: 64 & 63 is
    // 0, while 96 & 95 is 64. The first test keeps out zero, which would pass the second.
    return v > 0 && (v & (v - 1)) == 0;
}

bool isColourIndexed(int type)
{
    return type == eTextureType_GCPaletted4 || type == eTextureType_GCPaletted24 ||
           type == eTextureType_GCPaletted32 || type == eTextureType_Paletted24 ||
           type == eTextureType_Paletted32;
}

GXTexFmt gxFormat(int type)
{
    switch (type) {
    case eTextureType_GCPaletted4: return GX_TF_C4;
    case eTextureType_GCCompressed: return GX_TF_CMPR;
    case eTextureType_GC8BitGrayscale: return GX_TF_I8;
    case eTextureType_GC8BitGrayscaleAlpha: return GX_TF_IA8;
    // The 8-bit paletted types become C8; whatever is left, the cube map included, is treated as
    // RGBA8.
    default: return isColourIndexed(type) ? GX_TF_C8 : GX_TF_RGBA8;
    }
}

GXTlutFmt tlutFormat(int type)
{
    return type == eTextureType_GCPaletted4 || type == eTextureType_GCPaletted32 ? GX_TL_RGB5A3 : GX_TL_RGB565;
}

bool validStage(int stage)
{
    // The range test must come first, because the stage indexes the map table. A stage whose entry
    // is 255 has no GX map, and the calls that check here refuse it.
    return stage >= 0 && stage < kMaxTextureStages && textureStageMapID[stage] != kTextureStageNoMap;
}

void copyInto(unsigned char* destination, const unsigned char* source, int bytes)
{
    // Texels may already have been written straight into the texture's own memory; memcpy must not
    // be given overlapping ranges, so that case copies nothing.
    if (source != destination)
        std::memcpy(destination, source, (size_t)bytes);
}

}  // namespace

int getTextureTexelReadBytes(int type, int width, int height, int mipCount)
{
    // Returns 0 for a size outside 1 to 1024, which allocate then treats as no extra bytes to
    // reserve.
    if (width < 1 || height < 1 || width > 1024 || height > 1024)
        return 0;
    // The hardware's largest level of detail is 10.
    const int levels = mipCount > 0 ? (mipCount < 10 ? mipCount : 10) : 0;
    return (int)GXGetTexBufferSize((u16)width, (u16)height, (u32)gxFormat(type), levels > 0 ? GX_TRUE : GX_FALSE,
                                   (u8)levels);
}

CTexture::CTexture()
    : data(nullptr), palette(nullptr), gxTex(nullptr), gxTlut(nullptr), width(0), height(0), type(0),
      ownsMemory(0), mipCount(0), dataSize(0), paletteSize(0), builtTex(nullptr)
{
}

void forgetTextureReferences(const CTexture* texture)
{
    // Compares addresses only and never reads the record, so it also works for one that has just
    // been reset.
    for (CTexture*& desired : desiredTexture)
        if (desired == texture)
            desired = nullptr;
    for (int map = 0; map < GX_MAX_TEXMAP; ++map) {
        if (lastTexture[map] != texture)
            continue;
        lastTexture[map] = nullptr;
        // The texture's memory goes: the map holds an empty object instead,
        // so nothing can read the freed image through it.
        GXTexObj none;
        GXInitTexObj(&none, nullptr, 1, 1, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&none, (GXTexMapID)map);
    }
}

void CTexture::release()
{
    // Adopted memory belongs to whoever registered it and is left alone. The GX object is freed
    // through builtTex and not gxTex, since gxTex may name an object owned elsewhere, such as the
    // video player's.
    if (ownsMemory) {
        ourFree(data);
        ourFree(palette);
    }
    ourFree(builtTex);
    ourFree(gxTlut);
    *this = CTexture();
    // Runs after the reset, which also sets dataSize to 0 and so hands the entry back to
    // APIDLLallocateTexture.
    forgetTextureReferences(this);
}

void CTexture::allocate(const SAPITextureFormat* format, int noMemory)
{
    if (!isPowerOfTwo(format->width) || !isPowerOfTwo(format->height) || format->width > 1024 ||
        format->height > 1024)
        GTFO("CTexture::allocate - invalid texture size %dx%d!", format->width, format->height);
    // Drops whatever the record held before its fields are overwritten; past this point the old
    // pointers could no longer be freed.
    release();
    width = (u16)format->width;
    height = (u16)format->height;
    type = format->type;
    mipCount = (u16)(format->mipCount > 0 ? format->mipCount : 0);
    ownsMemory = 1;
    int levelBytes = 0;
    if (!levelZeroBytes(type, width, height, &levelBytes, &paletteSize))
        GTFO("APIDLLallocateTexture : Unsupported texture format %d!", type);
    // Must come before the size loop, so that a cube map is counted as its six base faces and no
    // smaller levels.
    if (type == eTextureType_WiiCubeMap8888)
        mipCount = 0;
    // A 1 x 1 level shifts to nothing; a count past the size adds nothing.
    long long total = levelBytes;
    // Each level has a quarter of the bytes of the one before. An 8 x 8 compressed texture with
    // mipCount 2 adds 32 + 8 + 2 = 42 bytes. The second condition keeps the shift narrower than an
    // int however large mipCount is.
    for (int n = 1; n <= mipCount && 2 * n < 31; ++n)
        total += levelBytes >> (2 * n);
    // Rounds up to a multiple of 32, so the 42 bytes above become 64. A nonzero dataSize is also
    // what marks the entry as taken.
    dataSize = (int)((total + 31) & ~31LL);
    if (noMemory)
        return;
    // Reached by a 1 x 1 compressed texture, whose half byte rounds down to 0.
    if (dataSize == 0)
        GTFO("WHY am I allocating a zero-size texture?");
    // GX reads whole tiles, at least one per level, so a level smaller than
    // a tile (1 x 1, the tail of a mip chain) reads past the bytes counted
    // above: the block covers what GX reads, and the part no upload fills
    // stays zero.
    const int gxBytes = getTextureTexelReadBytes(type, width, height, mipCount);
    const int blockBytes = gxBytes > dataSize ? (gxBytes + 31) & ~31 : dataSize;
    data = (unsigned char*)ourMemAlign2(64, blockBytes);
    // Clears only the tail that upload never writes, as upload copies exactly dataSize bytes.
    if (data && blockBytes > dataSize)
        std::memset(data + dataSize, 0, (size_t)(blockBytes - dataSize));
    if (paletteSize > 0)
        palette = (unsigned char*)ourMemAlign2(64, paletteSize);
    if (!data || (paletteSize > 0 && !palette))
        GTFO("Out of texture heap space");
}

void CTexture::upload(unsigned char* source, unsigned char* unused, unsigned char* sourcePalette)
{
    (void)unused;
    if (!source)
        GTFO("CTexture::upload - no texture data!");
    if (!data)
        GTFO("CTexture::upload - no texture memory allocated!");
    // The source must hold dataSize bytes, padding and smaller levels included, already in GX
    // layout, because nothing is converted here.
    switch (type) {
    case eTextureType_32Bit:
    case eTextureType_GCCompressed:
    case eTextureType_GC32Bit:
    case eTextureType_GC8BitGrayscale:
    case eTextureType_GC8BitGrayscaleAlpha: copyInto(data, source, dataSize); break;
    case eTextureType_GCPaletted24:
    case eTextureType_GCPaletted32:
    case eTextureType_GCPaletted4:
        copyInto(data, source, dataSize);
        // Without a source palette the texels are still replaced and the old palette stays.
        if (palette && sourcePalette)
            copyInto(palette, sourcePalette, paletteSize);
        break;
    case eTextureType_WiiCubeMap8888: return;
    default: GTFO("Invalid texture type.");
    }
    // Takes the texture off its stages as well as its maps, so it has to be selected again after
    // an upload before it can be drawn.
    forgetTextureReferences(this);
}

void CTexture::adopt(unsigned char* memory)
{
    ownsMemory = 0;
    // The palette leads the block and its size fixes where the texels start: 512 bytes for 256
    // entries, 32 bytes for 16.
    if (type == eTextureType_GCPaletted24 || type == eTextureType_GCPaletted32) {
        palette = memory;
        data = memory + 512;
    } else if (type == eTextureType_GCPaletted4) {
        palette = memory;
        data = memory + 32;
    } else {
        data = memory;
    }
    forgetTextureReferences(this);
}

// Unlike release, keeps the size, type and dataSize, so the handle stays taken and another block
// can be registered on it.
void CTexture::forget()
{
    if (ownsMemory) {
        ourFree(data);
        ourFree(palette);
    }
    data = nullptr;
    palette = nullptr;
    ourFree(builtTex);
    ourFree(gxTlut);
    builtTex = nullptr;
    gxTex = nullptr;
    gxTlut = nullptr;
    forgetTextureReferences(this);
}

void CTexture::load(GXTexMapID map, GXTlut tlut, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    // Built once and then reused. A record that wraps an outside GX object arrives with gxTex set
    // and skips this block.
    if (!gxTex && data) {
        gxTex = builtTex = (GXTexObj*)ourMemAlign2(64, (int)sizeof(GXTexObj));
        if (!gxTex)
            GTFO("Could not allocate gxTex!");
        const GXBool mipmap = mipCount > 0 ? GX_TRUE : GX_FALSE;
        const GXTexFmt format = gxFormat(type);
        if (palette) {
            gxTlut = (GXTlutObj*)ourMemAlign2(64, (int)sizeof(GXTlutObj));
            if (!gxTlut)
                GTFO("Could not Allocate gxTlut!");
            // The entry count has to agree with the palette size set in allocate: 16 entries for
            // 32 bytes, 256 for 512.
            GXInitTlutObj(gxTlut, palette, tlutFormat(type), (u16)(format == GX_TF_C4 ? 16 : 256));
            GXInitTexObjCI(gxTex, data, width, height, format, wrapS, wrapT, mipmap, (u32)tlut);
        } else if (format == GX_TF_C4) {
            // With no palette of its own, the 4-bit texture is tied to the slot setClut last used.
            // That choice is made when the object is built and is not renewed on later loads.
            GXInitTexObjCI(gxTex, data, width, height, format, wrapS, wrapT, mipmap, (u32)lastTLUT);
        } else {
            GXInitTexObj(gxTex, data, width, height, format, wrapS, wrapT, mipmap);
        }
        if (mipmap) {
            // Indexed textures filter inside the nearest level only; the others also blend between
            // two levels and allow more anisotropy. mipCount is the highest level the sampler may
            // reach.
            if (format == GX_TF_C4 || format == GX_TF_C8)
                GXInitTexObjLOD(gxTex, GX_LIN_MIP_NEAR, GX_LINEAR, 0, mipCount, 0, GX_FALSE, GX_FALSE, 1);
            else
                GXInitTexObjLOD(gxTex, GX_LIN_MIP_LIN, GX_LINEAR, 0, mipCount, 0, GX_FALSE, GX_TRUE, 4);
        }
    }
    if (gxTlut) {
        // The caller may pass another palette slot on each load, so the object is pointed at the
        // slot before the palette is sent there.
        GXInitTexObjTlut(gxTex, (u32)tlut);
        GXLoadTlut(gxTlut, (u32)tlut);
    }
    if (gxTex) {
        // Wrap modes belong to the stage and not to the texture, so they are renewed on each load;
        // the same texture may repeat on one stage and clamp on another.
        GXInitTexObjWrapMode(gxTex, wrapS, wrapT);
        GXLoadTexObj(gxTex, map);
    }
}

CTexture* getHardwareTexture(int handle)
{
    // Handle 0 means no texture. The range is tested before the entry is read.
    if (handle < 1 || handle >= kHardwareTextureCount || textureList[handle].dataSize == 0)
        return nullptr;
    return &textureList[handle];
}

// ---- Render API slots ----

int APIDLLallocateTexture(const SAPITextureFormat* format, int noMemory)
{
    if (!format)
        return 0;
    // Takes the lowest free entry, so a freed handle is soon given out again and an old copy of it
    // would name a different texture.
    for (int handle = 1; handle < kHardwareTextureCount; ++handle) {
        if (textureList[handle].dataSize != 0)
            continue;
        textureList[handle].allocate(format, noMemory);
        return handle;
    }
    GTFO("You need to increase the size of texture cache.");
}

int APIDLLregisterTexture(int handle, void* memory)
{
    CTexture* texture = getHardwareTexture(handle);
    if (!texture || !memory)
        return 0;
    texture->adopt(static_cast<unsigned char*>(memory));
    return 1;
}

int APIDLLunregisterTexture(int handle)
{
    CTexture* texture = getHardwareTexture(handle);
    // Acts only on adopted memory; a texture that owns its texels is left as it is.
    if (texture && !texture->ownsMemory)
        texture->forget();
    return 0;
}

int APIDLLuploadTexture(int handle, STextureEntry* entry)
{
    CTexture* texture = getHardwareTexture(handle);
    if (texture && entry)
        texture->upload(entry->pixels, nullptr, entry->palette);
    return 0;
}

int APIDLLfreeTexture(int handle)
{
    // Checks the range only, so freeing an entry that is already free also returns 1.
    if (handle < 1 || handle >= kHardwareTextureCount)
        return 0;
    textureList[handle].release();
    return 1;
}

int APIDLLselectTexture(int handle, int stage)
{
    CTexture* texture = getHardwareTexture(handle);
    if (!validStage(stage) || !texture)
        return 0;
    desiredTexture[stage] = texture;
    return 1;
}

int APIDLLselectTexture(GXTexObj* object, int stage)
{
    if (!validStage(stage) || !object)
        return 0;
    // The object goes on a record of the stage's own, so the texture that
    // was on the stage keeps its texels for later draws.
    CTexture& t = stageVideoTexture[stage];
    // The stage reuses one record, so its address stays the same from object to object. Without
    // this call lastTexture would still match, and the new object would not be loaded.
    forgetTextureReferences(&t);
    t = CTexture();
    t.gxTex = object;
    t.width = object->width;
    t.height = object->height;
    desiredTexture[stage] = &t;
    return 1;
}

void forgetStageVideoTextures(const GXTexObj* objects, int count)
{
    for (CTexture& t : stageVideoTexture) {
        // Matches objects inside the array that starts at objects. The references go before the
        // record is cleared, and no memory is freed because the objects are not the record's own.
        if (t.gxTex && t.gxTex >= objects && t.gxTex < objects + count) {
            forgetTextureReferences(&t);
            t = CTexture();
        }
    }
}

int APIDLLdisableTextureStage(int stage)
{
    if (!validStage(stage))
        return 0;
    desiredTexture[stage] = nullptr;
    if (stage == 33)
        gUsePlanarReflectionUVMapping = true;
    return 1;
}

int APIDLLinvalidateTextureStage(int stage)
{
    if (!validStage(stage))
        return 0;
    // Also clears the map's record, so the same texture is loaded afresh when it is next selected.
    // This must run before the desired pointer is cleared, since it compares against it.
    for (CTexture*& last : lastTexture)
        if (last && last == desiredTexture[stage])
            last = nullptr;
    desiredTexture[stage] = nullptr;
    return 1;
}

int APIDLLresetTextureCache()
{
    for (CTexture& texture : textureList)
        texture.release();
    // Releasing the list has already dropped its own textures. These two loops also drop records
    // outside it, such as video frames and the system font.
    for (CTexture*& desired : desiredTexture)
        desired = nullptr;
    for (CTexture*& last : lastTexture)
        last = nullptr;
    return 1;
}

int APIDLLsetTextureClamp(int flags, int stage)
{
    if (!validStage(stage))
        return 0;
    // Bit 0 clamps S and bit 1 clamps T: flags 1 clamps across and repeats down.
    const int s = (flags & 1) ? GX_CLAMP : GX_REPEAT;
    const int t = (flags & 2) ? GX_CLAMP : GX_REPEAT;
    if (clampModeS[stage] != s || clampModeT[stage] != t)
        clampModeChanged = true;
    clampModeS[stage] = s;
    clampModeT[stage] = t;
    return 1;
}

int APIDLLsetTextureTransform(const float* matrix, int index)
{
    static const float kIdentity[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    // An index above 2 is accepted and ignored. A null matrix restores the identity, for all three
    // when the index is negative; a real matrix with a negative index changes nothing.
    if (index > 2)
        return 1;
    if (!matrix) {
        for (int i = 0; i < 3; ++i)
            if (index < 0 || i == index)
                std::memcpy(texMat2x4[i], kIdentity, sizeof kIdentity);
        return 1;
    }
    if (index >= 0)
        std::memcpy(texMat2x4[index], matrix, sizeof texMat2x4[index]);
    return 1;
}

int APIDLLsetClut(int count, int unused, const unsigned int* colours)
{
    (void)unused;
    if (!colours)
        GTFO("Palette not supplied for setClut()");
    // Wait until the graphics processor has passed the earlier commands
    // that may still read this slot.
    for (u16 token : {(u16)0xFEED, (u16)0xBEEF}) {
        // Two different tokens are needed because the register keeps its last value: a single
        // repeated token would already match from the previous call and end the wait at once.
        // Polling stops after 10000 reads, so a stalled processor cannot hang the caller.
        GXSetDrawSync(token);
        for (int poll = 0; poll < 10000 && GXReadDrawSync() != token; ++poll) {
        }
    }
    // A palette holds 16 entries; more colours than that are not read.
    if (count > kClutEntries)
        count = kClutEntries;
    if (count < 1)
        return 0;
    // Wraps the slot into 0 to 15 before it indexes the tables.
    lastTLUT &= kClutSlots - 1;
    for (int i = 0; i < kClutEntries; ++i) {
        const unsigned int c = i < count ? colours[i] : 0;
        u16 value = 0;
        // An entry with zero alpha becomes 0, fully transparent; any other alpha becomes opaque,
        // with five bits kept per colour. 0xFFFF8040 gives 31, 16 and 8, packed as 0xFE08. Entries
        // past count are also transparent.
        if (c >> 24)
            value = (u16)(0x8000 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
        // GX reads the palette big-endian.
        const u8 bytes[2] = {(u8)(value >> 8), (u8)value};
        std::memcpy(&temporaryTLUT[lastTLUT][i], bytes, 2);
    }
    GXInitTlutObj(&tlutObj[lastTLUT], temporaryTLUT[lastTLUT], GX_TL_RGB5A3, (u16)count);
    GXLoadTlut(&tlutObj[lastTLUT], (u32)lastTLUT);
    // Forces each map to load its texture again, because the textures on them may draw through the
    // slot that was just rewritten.
    for (CTexture*& last : lastTexture)
        last = nullptr;
    return 1;
}

int APIDLLsetMemoryTextureInPlace(int unused, void* memory, int width, int height)
{
    (void)unused;
    // Static because desiredTexture keeps pointing here after the return. There is one record, so
    // each call replaces the texture of the call before, and the caller's memory must last until
    // the drawing is done.
    static CTexture memoryTexture;
    static GXTexObj obj;
    memoryTexture = CTexture();
    memoryTexture.gxTex = &obj;
    // The palette slot is fixed now, so setClut has to run before this call for its colours to
    // apply.
    GXInitTexObjCI(&obj, memory, (u16)width, (u16)height, GX_TF_C4, GX_CLAMP, GX_CLAMP, GX_FALSE,
                   (u32)(lastTLUT & (kClutSlots - 1)));
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 1);
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &memoryTexture;
    // The record's address never changes, so map 0 must be marked empty or the new contents would
    // pass for already loaded.
    lastTexture[0] = nullptr;
    return 1;
}

void selectSystemFont(void* sheet, OSFontHeader* font, GXTexMapID map)
{
    (void)map;
    if (!font)
        return;
    // Held until the blend modes and stage 0 are both set, so a thread that takes the same mutex
    // never sees only half of the change.
    lockRenderMutex();
    static CTexture systemFontTexture;
    static GXTexObj systemFontTexObj;
    systemFontTexture = CTexture();
    systemFontTexture.gxTex = &systemFontTexObj;
    GXInitTexObj(&systemFontTexObj, sheet, font->sheetWidth, font->sheetHeight, (GXTexFmt)font->sheetFormat,
                 GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&systemFontTexObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 1);
    APIDLLsetSrcBlend(4);
    APIDLLsetDestBlend(0);
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &systemFontTexture;
    lastTexture[0] = nullptr;
    unlockRenderMutex();
}

int APIDLLselectMaterial(const CMaterialGen2* material)
{
    if (!material) {
        materialUseVertexColor = true;
        materialUseVertexAlpha = true;
        materialUseFoliageLighting = false;
        materialScreenSpacePosTexCoords = false;
        materialEmbossTexelOffset = 0.01f;
        materialUVChannels = 0;
        return 1;
    }
    materialUseVertexColor = (material->flags & CMaterialGen2::kFlagVertexColor) != 0;
    materialUseVertexAlpha = (material->flags & CMaterialGen2::kFlagVertexAlpha) != 0;
    materialUseFoliageLighting = (material->flags & CMaterialGen2::kFlagFoliageLighting) != 0;
    materialScreenSpacePosTexCoords = (material->flags2 & CMaterialGen2::kFlag2ScreenSpaceTexCoords) != 0;
    materialEmbossTexelOffset = material->embossTexelOffset;
    materialUVChannels = material->uvChannels;
    return 1;
}
