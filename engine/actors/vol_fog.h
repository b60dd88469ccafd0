// CVolFog: a box of drifting fog. A fixed number of soft camera-facing
// textured quads (pieces) sit at random places in the box (x and z centred
// on the actor, y from its origin upwards), each with its texture turned by
// one of 32 steps and mirrored by its random phase. They drift with one
// velocity in the actor's frame and wrap around inside the box, fade out
// toward the faces the drift crosses (and the floor and top), and the whole
// fog can fill in after set-up and empty out (then switch itself off) when
// a script dissipates it. Pieces and timers only advance while the fog was
// in view the frame before.
//
// Drawing goes through one display-list node whose callback works from a
// copy of the pieces in the list's per-frame user-data arena and sorts them
// far to near; the piece count is refused at set-up when that copy could
// never fit the arena. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/entity/actor.h"
#include "engine/render/texture.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CMaterial;
struct SDisplayListCallbackInfo;

enum EVolFogType {
    eVolFogBillboard = 0,
    eVolFogPlanar = 1,
    eVolFogTypeMax = 2,
};

// The script enumeration of fog piece types.
class VolFogGlobals {
public:
    static void initClass();
};

enum EVolFogFadeState {
    eVolFogFilling = 0,
    eVolFogFull = 1,
    eVolFogEmptying = 2,
};

class CVolFog : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (part of initClass).
    static void exportScript();

    // The share of a velocity component (per unit per second) that becomes
    // the fade margin of the faces it drifts toward, at most 0.1.
    static constexpr float kFadeVelocityRatio = 0.1f;
    static constexpr int kAngleSteps = 32;
    // Vertices gathered before a quad list is sent (a whole number of quads).
    static constexpr int kFlushVertices = 4092;
    static float sinTable[kAngleSteps];
    static float cosTable[kAngleSteps];

    // What a node carries: this header, then the positions, the phases and
    // one colour per piece.
    struct SRenderData {
        CVolFog* fog;
        CMaterial* material;
        textureStruct* texture;
        int32_t count;
        float pieceSize;

        CVector* positions() { return reinterpret_cast<CVector*>(this + 1); }
        int32_t* phases() { return reinterpret_cast<int32_t*>(positions() + count); }
        uint32_t* colours() { return reinterpret_cast<uint32_t*>(phases() + count); }
    };
    // Arena bytes for a node of `pieces` pieces.
    static long long renderDataBytes(int pieces);

    CVolFog();
    ~CVolFog() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;

    // Caches the texture and the material, scatters the pieces (fatal
    // nowhere: a count the arena cannot hold fails with the error), sets the
    // box and the inner fade box and starts filling when fillTime > 0.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // Starts emptying when emptyTime > 0.
    void dissipateFog();
    // 0..1: the fill or empty progress, else 1.
    float fadeStrength() const;
    // A piece's colour at p (actor frame) with fade strength f, 0xAARRGGBB.
    uint32_t pieceColour(const CVector& p, float f) const;

    static void displayListCallback(SDisplayListCallbackInfo* info);

    DynamicString materialName;
    CMaterial* material;
    textureStruct fogTex;
    int32_t type;
    CVector size;
    int32_t pieceCount;
    float pieceSize;
    CVector pieceVelocity;
    float maxOpacity;
    int32_t rollingFog;
    float fillTime;
    float emptyTime;
    uint32_t rgb;
    bool useSubtractiveColor;
    float ambient;
    float fadeTimer;
    int32_t fadeState;
    Array<CVector> piecePos;
    Array<int32_t> piecePhase;
    CVector fadeBoxMin, fadeBoxMax;

private:
    void releaseMaterial();
};
