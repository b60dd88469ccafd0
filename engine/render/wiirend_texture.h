// GX back end: hardware textures and the texture-stage tables.
//
// The back end keeps its own list of CTexture records addressed by small
// handles (1..767; 0 is never handed out, an entry is free while its
// dataSize is 0). The texture table allocates, uploads, registers, selects
// and frees them through the render API. Selecting only records the texture
// desired on a stage (desiredTexture); the state set-up before each draw
// loads a stage's texture into its GX map (CTexture::load) when lastTexture
// shows another texture there. Any change of a texture's contents or
// identity drops it from both tables, so the next draw reloads it.
//
// Texel and palette memory holds GX data as the console reads it: tile
// layouts and big-endian 16-bit palette entries. Graphics owner thread;
// selectSystemFont takes the render mutex.
#pragma once

#include "engine/render/texture_format.h"
#include "sdk/gx/gx.h"

struct OSFontHeader;

constexpr int kMaxTextureStages = 40;
constexpr int kHardwareTextureCount = 768;
constexpr int kRenderTextureCount = 16;
constexpr int kTextureStageNoMap = 255;
constexpr int kClutSlots = 16;
constexpr int kClutEntries = 16;

class CTexture
{
public:
    CTexture();

    // Sets the entry up for a format (fatal for a bad size or type); with
    // noMemory the texel memory comes later (registerTexture).
    void allocate(const SAPITextureFormat* format, int noMemory);
    // Copies texels (and the palette of paletted types) into the entry's
    // memory; the second argument is not read.
    void upload(unsigned char* data, unsigned char* unused, unsigned char* palette);
    // Loads the texture into a GX map, building its GX objects on the first
    // load.
    void load(GXTexMapID map, GXTlut tlut, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
    // Frees what the entry owns and zeroes it.
    void release();
    // Adopts memory that holds the texture in GX layout (palette first).
    void adopt(unsigned char* memory);
    // Forgets adopted memory and the GX objects; the entry stays allocated.
    void forget();

    unsigned char* data;
    unsigned char* palette;
    GXTexObj* gxTex;
    GXTlutObj* gxTlut;
    u16 width, height;
    int type;
    u8 ownsMemory;
    u16 mipCount;
    int dataSize;
    int paletteSize;
    // The GX object load built (and release frees).
    GXTexObj* builtTex;
};

extern CTexture textureList[kHardwareTextureCount];
extern CTexture renderTextureList[kRenderTextureCount];
// The texture to use on each stage at the next draw, or null.
extern CTexture* desiredTexture[kMaxTextureStages];
// Each stage's record of a GX object the video player put on it
// (APIDLLselectTexture with an object); it holds no memory of its own.
extern CTexture stageVideoTexture[kMaxTextureStages];
// Takes every stage off the objects (count of them from `objects`) and
// forgets the records naming them: the video player frees them next.
void forgetStageVideoTextures(const GXTexObj* objects, int count);
// The texture last loaded into each GX map.
extern CTexture* lastTexture[GX_MAX_TEXMAP];
// The GX map of each stage, or kTextureStageNoMap.
extern int textureStageMapID[kMaxTextureStages];
// Wrap mode per stage (GX_CLAMP or GX_REPEAT) and whether one changed.
extern int clampModeS[kMaxTextureStages];
extern int clampModeT[kMaxTextureStages];
extern bool clampModeChanged;
// Three 2 x 4 texture matrices (rows), identity by default.
extern float texMat2x4[3][2][4];
// The palettes of setClut: 16 slots of 16 RGB5A3 entries (big-endian).
extern u16 temporaryTLUT[kClutSlots][kClutEntries];
extern GXTlutObj tlutObj[kClutSlots];
extern int lastTLUT;

// Material switches the state set-up reads.
extern bool materialUseVertexColor;
extern bool materialUseVertexAlpha;
extern bool materialUseFoliageLighting;
extern bool materialScreenSpacePosTexCoords;
extern float materialEmbossTexelOffset;
extern int materialUVChannels;
// Set when stage 33 (planar reflection) is disabled; the state set-up reads
// it for the reflection's texture matrix.
extern bool gUsePlanarReflectionUVMapping;

// Drops every reference to a texture from desiredTexture and lastTexture.
void forgetTextureReferences(const CTexture* texture);
// The entry of a handle that names an allocated texture, or null.
CTexture* getHardwareTexture(int handle);
// Replaces the GX object of the texture desired on a stage (the video
// player's decoded planes); 0 when no texture is desired there.
int APIDLLselectTexture(GXTexObj* object, int stage);
// Draws the console ROM font sheet on stage 0.
void selectSystemFont(void* sheet, OSFontHeader* font, GXTexMapID map);
// Takes the material switches from a material (vertex colour and alpha,
// foliage lighting, screen-space texture coordinates, emboss offset, UV
// channels); null restores their defaults.
class CMaterialGen2;
int APIDLLselectMaterial(const CMaterialGen2* material);
