// CWaterActorBase: a placeable patch of water, rectangular or the ellipse
// inscribed in its rectangle, whose surface is a height field on a grid of
// maxWaterX x maxWaterZ cells (both rounded up to multiples of 8 at set-up,
// so that drawing works in 8 x 8 blocks).
//
// Heights are kept about calmH: the surface over a cell lies at world
// height pos.y + heights[cell] - calmH. Waves travel by a damped wave
// equation and settle back into the free band of +-initRandDH round calmH;
// hits raise splashes, characters wading push a bow wave ahead and a trough
// behind, falling bodies punch the surface down, and every body in the
// water is slowed by drag and, when light enough, lifted (water_sim.cpp).
// Two level conditions raise and lower the whole patch by heightDelta.
// The patch answers collision queries, reports the water height at a point
// and keeps a per-cell shade that the level text stores ("waterShadow").
// It draws itself in up to three passes (water_actor_draw.cpp).
//
// The actor owns its three grids (MEM2) and a reference to its material.
// Only a patch drawn in the previous frame simulates: water off screen
// stands still. Levels place CWaterActor (game/actors), which adds
// nothing; this class has no create function. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/vector.h"
#include "engine/render/texture.h"
#include "engine/script/event_command.h"

class CEntityClassTypeRegistry;
class CMaterial;
struct SDisplayListCallbackInfo;
struct dxBody;

// Frames of the animated surface texture of render mode 1.
constexpr int kWaterTextureCount = 16;
// texFrame counts 0 .. kWaterLastTexFrame; texture texFrame / 2 shows.
constexpr int kWaterLastTexFrame = 30;
// Grid sizes are multiples of this (the drawing block).
constexpr int kWaterBlock = 8;

// Raise states of the patch.
enum EWaterState : int32_t {
    eWaterState_Down = 0,
    eWaterState_Rising = 1,
    eWaterState_Up = 2,
    eWaterState_Sinking = 3,
    eWaterState_Count
};

// Drawing passes of one block.
enum EWaterPass : int32_t {
    eWaterPass_Surface = 0,
    eWaterPass_Background = 1,
    eWaterPass_Reflection = 2,
};

class CWaterActorBase : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    // The animated surface of render mode 1 ("water\water00.tga" ...),
    // cached by the set-up of a patch that draws in that mode.
    static textureStruct waterTex[kWaterTextureCount];
    // Filtered noise of the ripples round a resting character.
    static float filt;
    // Radius of a wading character's bow wave.
    static float rad;
    // Back to the start-up values (a new level, tests).
    static void resetShared();

    CWaterActorBase();
    ~CWaterActorBase() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // "waterShadow" (the shade grid) and the older colour keys "waterR",
    // "waterG", "waterB"; every other key goes to the actor.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    // The actor's text, then "waterShadow" with one shade value a line.
    bool writeText(CWriter& writer, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // A splash where the damage's contact point lies over the water.
    bool getHurt(SDamageInfo& damage) override;

    // Buoyancy, drag, wading and splashes of the physics world's bodies.
    virtual void simPhysicsBodiesOnWater(float deltaT);

    // True when p lies over the patch (the ellipse is not tested) from 20
    // below the box to 5 above it; writes the surface height over p's cell.
    bool getWaterHeight(const CVector& p, float* height) const;
    // (Re)allocates the grids when their size differs from the wanted one;
    // shade cells inside both sizes are kept, new ones are 1.0. A size the
    // heap cannot hold leaves no grids and fails with the reason.
    bool allocMemory(String& error);
    // The queries the camera and visibility see: the box with its top
    // lowered to just above the calm surface, the ellipse for a circle.
    bool collideWithVisibleWater(CCollisionInfo& query);
    // Buoyancy of one body: force and torque to add; true when the body
    // touches the water. The second and seventh parameters are unused.
    bool makeBodyFloat(dxBody* body, float unused, float depthOffset, CVector& force, CVector& torque, bool buoyant,
                       float unusedDeltaT, float flowX, float flowZ);
    // One step of the damped wave equation over the grid.
    void waveStep(float deltaT);

    // Grid helpers: the element of cell (x, z), and an index brought back
    // into 0..count-1 by one wrap (still outside: -1).
    int cellIndex(int x, int z) const { return z * maxWaterX + x; }
    static int wrapOnce(int i, int count);
    // The local frame of a world point.
    CVector toLocal(const CVector& p) const;

    // What the display node carries.
    struct SRenderData {
        CVector position;
        CMatrix rotation;
        int32_t texFrame;
        const float* heights;
        CVector size;
        float cellSizeX, cellSizeZ;
        int32_t maxWaterX, maxWaterZ;
        float calmH;
        float initRandDH;
        const float* shade;
        uint32_t color;
        int32_t renderMode;
        int32_t isReflective;
        int32_t circleFlag;
        float opacity;
        CMaterial* material;
        textureStruct* reflectionMap;
    };
    static void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info);
    static void drawWaterGridGen2(SDisplayListCallbackInfo* info, int zStart, int xStart, EWaterPass pass);

    // Level properties, in the class's order.
    CVector size;
    int32_t maxWaterX;
    int32_t maxWaterZ;
    DynamicString materialName;
    CMaterial* material;
    int32_t circleFlag;
    int32_t underneathFlag;
    int32_t groundType;
    float waterV;
    float initRandDH;
    float dampen;
    float calmH;
    float flowSpeed;
    float flowHeading;
    bool renderAmbientOnly;
    int32_t basePassFlag;
    uint32_t color;
    float opacity;
    int32_t isReflective;
    textureStruct reflectionMap;
    int32_t autogenEnvMaps;

    // The grids and their geometry.
    float* heights;
    float* prevHeights;
    float* shade;
    float prevDeltaT;
    float cellSizeX;
    float cellSizeZ;
    int32_t allocX;
    int32_t allocZ;

    // Raising and lowering.
    int32_t state;
    float heightDelta;
    float timeToMoveUp;
    float timeToMoveDown;
    CEventCondition moveUpCondition;
    CEventCondition moveDownCondition;
    float param;

    float baseY;
    int32_t texFrame;

private:
    void freeGrids();
    void releaseMaterial();
    // Set-up of the textures and the material the render mode needs.
    bool cacheRenderResources(String& error, CStrList& warnings);
    // The character branch of the body walk.
    void wade(dxBody* body, const CVector& local, int gx, int gz, float deltaT);
    // The cell under a local point (not wrapped).
    void cellOf(const CVector& local, int* gx, int* gz) const;
};
