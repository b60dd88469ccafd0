// The level's one global water surface, reached through gWater.
//
// An animated sheet at a rest height whose waves come from the precomputed
// height maps of the level set's water file ("%s.wdf" in "sets"), drawn
// around the camera as 31 x 31 level-of-detail patches with a Fresnel-
// weighted fake reflection, a coarse grid of still water beyond, and, over
// the sky, a fog-coloured far plane.
//
// The level set loads it (loadBinary), caches its materials (cache), sets
// its rest height when the scene is prepared (setHeight), steps it once a
// frame (process) and frees it on unload (kill); the lit pass draws it
// (render) and the screen clear draws the far plane (renderOverSkyBox).
// Main thread only.
//
// Water file, little-endian: "WDF2", a reserved word, the frame count, the
// grid size N (1-128), the height of one unit (float), then frameCount x N x
// N signed bytes, frame after frame, row (z) after row, x fastest. Sample
// (i, j) lies at world (2.5 i, 2.5 j); indices wrap by masking with N - 1.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

class CDisplayList;
class CDisplayListScene;
class CInStream;
class CMaterial;
class CMatrix;
class CStrList;
class CVector;
struct SVertex;

// The refraction mask material the water caches beside the set's own.
extern const char* const kWaterRefractionMaterialName;
// The directory of level set files.
extern const char* const kSetDirectory;
// The switch of the global water's drawing (on at start).
extern uint8_t gRenderGlobalWater;

// What the water needs of the level set. Filled by the world's start-up
// (installWorldWaterServices, engine/world); a null entry means no level
// set: no water enabled, rest height 0, the default colour and opacity, no
// material name, no moon, no sky drawn into the reflection.
struct SWaterWorldHooks {
    // The set declares water and the water object is enabled.
    bool (*getWaterEnable)();
    // The set's own water height (the answer without height maps).
    float (*getWaterHeight)();
    // Colour 0..255 per component and opacity 0..1.
    void (*getWaterColor)(int* red, int* green, int* blue);
    float (*getWaterAlpha)();
    const char* (*getWaterMaterialName)();
    // The moon's direction (light 0 of the surface).
    CVector (*getMoonDir)();
    // The sky draw group of the scene's first visible room that sees the
    // sky, or -1.
    int (*getSkyDrawGroup)(const CDisplayListScene* scene);
};
extern SWaterWorldHooks gWaterWorldHooks;

// One stitched patch: its triangles and their indices (3 per triangle).
struct SWaterPatch {
    int32_t triangleCount;
    uint16_t* faceList;
};

// Per patch of a render: its level (0 coarsest .. 4 finest), the variant
// bits of its coarser neighbours and whether it is seen.
struct SPatchInfo {
    int32_t level;
    int32_t variant;
    int32_t visible;
};

class CWater
{
public:
    static constexpr int kMaxGridSize = 128;
    static constexpr int kLevels = 5;
    static constexpr int kVariants = 16;
    static constexpr int kPatchGrid = 31;
    static constexpr int kPatchSamples = 16;
    static constexpr float kSampleSpacing = 2.5f;
    static constexpr int kStillSide = 21;

    // Variant bits: edges meeting a coarser neighbour.
    static constexpr int kEdgeColumn0 = 1;
    static constexpr int kEdgeLastRow = 2;
    static constexpr int kEdgeLastColumn = 4;
    static constexpr int kEdgeRow0 = 8;

    int32_t stillVertexCount = kStillSide * kStillSide;
    int32_t stillTriangleCount = 800;
    SVertex* stillVertices = nullptr;
    uint16_t* stillIndices = nullptr;
    int32_t cameraCellX = 0, cameraCellZ = 0;
    uint8_t enabled = 1;
    float height = 0;
    int32_t frame = 0;
    int32_t frameCount = 0;
    int32_t gridSize = 0;
    int32_t patchOriginX = 0, patchOriginZ = 0;
    CMaterial* material = nullptr;
    CMaterial* refractionMaterial = nullptr;

    // The height maps (frameCount x N x N) and the height of one unit.
    static int8_t* precomp;
    static float pcMult;
    // Patches by level and variant.
    static SWaterPatch* pat[kLevels];
    // Squared distance thresholds by level index.
    static float lodLevel[kLevels];

    // Opens "<name>.wdf" (the name part of setName) in "sets"; "Can't open
    // %s." when it cannot.
    bool loadBinary(const char* setName, String& error);
    // Reads a water file; false with the reason for a wrong magic, a frame
    // count or grid size of 0, an oversize grid or a short file.
    bool loadBinary(CInStream& in, String& error);
    void allocMemory(int frames, int size);
    void freeMemory();
    void kill();
    // Loads and caches the set's water material and the refraction mask
    // when the set has water; else releases them.
    bool cache(String& error, CStrList& log);

    void setHeight(float restHeight, float range);
    // False when the set's water is not enabled; else true and the surface
    // height under the point into result (when given).
    bool getHeight(const CVector& point, float* result) const;
    float getDynamicHeight(const CVector* point) const;
    // The next precomputed frame, wrapping.
    void process(float dt);

    void render(CDisplayList& list, CDisplayListScene* scene);
    void renderWaterWii(SPatchInfo* info);
    void renderStillWater(CVector* origin);
    void setupFakeReflectionRenderTexture(CDisplayList& list, CDisplayListScene* scene);
    void renderOverSkyBox();
    void renderPlane(unsigned colour, float heightOffset, float textureScale);
    void setupGeometry();
    static void buildPatch(SWaterPatch* patch, int level, int variant);

    // The patch levels and variants of the 31 x 31 grid for the current
    // camera and clip planes (render's step).
    void choosePatchLevels(SPatchInfo* info, const CVector& camera);
    // The current frame's sample, indices wrapped.
    int sample(int x, int z) const;
};

// Registers gRenderGlobalWater as the tweakable "Render global water" of
// the category "Rendering"; called by the game's start-up.
void registerWaterTweakables();

// Reflects the camera in the plane y = height and loads it into the
// renderer.
void setMirrorView(CVector& position, CMatrix& orientation, float height);

extern CWater* gWater;
