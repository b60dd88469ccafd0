// State the GX back end's units share: the render states the render API
// setters store and setRenderStates turns into GX states, and the vertex
// types and formats. Back end only; the render thread.
#pragma once

#include "engine/render/wiirend.h"
#include "engine/render/wiirend_tev.h"

struct SGCPacketHeader;

// Vertex layouts of setRenderStates and setVertexType.
enum EWiiVertexType {
    eWiiVertex_SVertex = 0,     // position, normal, texture 0
    eWiiVertex_D3DL = 1,        // position, colour, texture 0
    eWiiVertex_Basis = 2,       // position, normal, colour, texture 0
    eWiiVertex_Packet = 3,      // a render packet's own layout
};

// The vertex data flags of vertex types 0 to 2.
extern const uint32_t vtxFlagList[3];

const float kOmniLightMinLightLevel = 0.0625f;

struct SWiiRenderStates {
    int srcBlend = GX_BL_SRCALPHA;
    int destBlend = GX_BL_INVSRCALPHA;
    int blendMode = GX_BM_BLEND;
    int zCompare = GX_LEQUAL;
    int lastAlphaRef = 0;
    int lastAlphaCompareFunc = GX_GREATER;
    bool enableFog = true;
    bool fogModeChanged = true;
    GXColor fogColor = {0, 0, 0, 255};
    float fogMin = 0, fogMax = 8192;
    bool enableLighting = true;
    GXColor ambientLightColor = {128, 128, 128, 255};
    GXColor selfIlluminationColor = {128, 128, 128, 255};
    GXColor constantColor = {255, 255, 255, 255};
    float lightR[8] = {}, lightG[8] = {}, lightB[8] = {};
    float specularShininess = 128;
    unsigned directionalLightsChanged = 0xFF;
    float omniRadius = 0, omniLightColorR = 0, omniLightColorG = 0, omniLightColorB = 0;
    int omniLightScaleFactor = 0;
    int glowStrength = 255;
    int multiTextureBlendMode = 0;
    Mtx posMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Mtx nrmMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // One screen-space draw without depth access.
    bool forceZBufferOff = false;
    // Skinned vertices without a cache entry: position and normal direct.
    bool directSkeletalPosNormMode = false;
};

extern SWiiRenderStates gWiiStates;

// Screen and EFB sizes (wiirend.cpp): the EFB in pixels (normal and
// oversized), the scale from logical units to EFB pixels (screenScale: the
// screen's; scale: the current target's), the last viewport in logical
// units, and the projection the front end asked for.
extern float efbSizeX, efbSizeY;
extern float efbSizeXNormal, efbSizeYNormal;
extern float efbSizeXOversized, efbSizeYOversized;
extern float scaleX, scaleY;
extern float screenScaleX, screenScaleY;
extern bool oversizeEFBActive;
extern int logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS;
extern int desiredProjectionMode;
// The render mode's copy filter.
void setRenderModeCopyFilter();

// The plan of the last state set-up (stages, generators, TEV program).
const STevPlan& getLastTevPlan();

// Declares the vertex layout (descriptor list, and format 7 for packets
// that bring their own).
void setVertexType(int type, const SGCPacketHeader* header);
// Forgets what setVertexType last declared, so the next call sends it.
void forgetVertexType();

// The texture side of a state set-up: which stages have a desired texture
// (with its size), the loads of the used stages' textures into their maps,
// and texture matrix 0.
void fillDesiredTextures(STevInputs& in);
void loadStageTextures(const STevPlan& plan, bool force);
const float (*stageTextureMatrix0())[4];
// The size of the texture desired on a stage; false when there is none.
bool stageTextureSize(int stage, int* width, int* height);
// Loads a texture into map 0 for renderQuad; false when it has no GX data.
bool loadQuadTexture(CTexture* texture);
// Makes the next state set-up send its generators and TEV program again.
void forgetTevProgram();
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1);

// ---- Render packets and the skeletal render cache ----

struct SBoneVertex;

// One cache entry: the frame that filled it, the skinned vertices in the
// skeletal heap (0: free), the pose key and the packet data skinned.
struct SSkeletalRenderCacheEntry {
    int frameNumber;
    unsigned long memory;
    int key;
    const void* owner;
};

struct SSkeletalCacheStats {
    int skinned = 0;  // packets skinned
    int reused = 0;   // draws that found their vertices already skinned
};

// Draws a skinned packet; 0 (nothing drawn) above 4096 vertices.
int APIDLLpolyListGCBoneVertex(void* packet, int vertexCount, unsigned short* unused, int triangleCount, int flags,
                               const SBoneVertex* none);
// Skins vertexCount vertices of a packet with CMini3D's bone list into
// 24-byte big-endian records.
void skinGCPacket(const SGCPacketHeader& header, int vertexCount, uint8_t* out);
// The cache over the skeletal heap's memory; emptied by set-up and kill;
// entries the GPU has passed are released at each frame end.
void initSkeletalRenderCache(void* memory, int size);
void emptySkeletalRenderCache();
void releaseSkeletalRenderCache(int lastFrameRendered);
SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int key, const void* owner, int size);
const SSkeletalCacheStats& getSkeletalCacheStats();
