// CGlass: a breakable pane of glass.
//
// The pane stands on the actor's position: x runs across it from -w/2 to
// w/2, y up from 0 to h, z is its normal, and its thickness d is centred on
// z = 0 ((w, h, d) is glassSize; d is always 0.1). Intact, it is a thin
// static physics box that blocks bodies and most collision queries (never
// line of sight) and is drawn as one quad with a reflection pass. Hurt,
// struck by a body (or a character, when breakOnCharCollision is set) or
// told to by script, it breaks: the broken event is raised, the break sound
// plays, the floor under it is found, and a crack spider of rings and
// radial cracks round the hit point is cut into pieces clipped to the
// pane. The pieces then fly, fall, bounce or shatter on the floor and fade
// (glass_shards.cpp); once the last is gone the pane disables itself.
//
// Every pane draws its pieces from one shared pool of kGlassPieceSlots;
// when it runs out a break takes the oldest slots, and the pane that owned
// them stops drawing and moving those pieces at once. The pool, the spider
// and the shard effect and sound slots are shared statics (resetShared
// clears them). Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/core/timefactor.h"
#include "engine/entity/actor.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"
#include "engine/script/event_command.h"
#include "sound/hsound.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CGlass;
struct SDisplayListCallbackInfo;
struct dxGeom;

constexpr int kGlassPieceSlots = 128;
constexpr int kGlassMaxRings = 2;
constexpr int kGlassMaxRadials = 4;
constexpr int kGlassMaxPieceCorners = 6;
constexpr int kGlassShardSlots = 5;
// The sound a piece makes when it shatters on the floor.
extern const char* const kBreakSoundName;

// One piece of broken glass, a slot of the shared pool.
struct SPiece {
    int32_t vertexCount;                          // corners in use, 3..6
    CVector corners[kGlassMaxPieceCorners];       // pane frame, z = 0
    SVertexBasis renderVertices[2 * kGlassMaxPieceCorners];  // front face, then back face
    CVector startWorldPos;                        // world centroid when made
    CVector position;                             // centre, pane frame
    CEulerAngles orientation;                     // about the centre
    CVector velocity;                             // pane frame, units/s
    CVector angularVelocity;                      // Euler angle rates, rad/s
    CVector acceleration;                         // gravity, pane frame
    int32_t touchesFrame;                         // cut by the pane's border
    float releaseDistance;                        // centroid to hit point
    float life;                                   // seconds left
    SPiece* next;                                 // in the owner's list
    CGlass* owner;                                // null: the slot is free

    // Fills the drawing vertices from the corners and the pane's size.
    void computeVertexList(const CVector& glassSize);
    // One step; false when the piece is to go.
    bool process(float dt, float releaseRadius);
    // Draws both faces at opacity k times life.
    void render(float k) const;
};

class CGlass : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (part of initClass).
    static void exportScriptClass();

    // Shared by every pane.
    static SPiece pieceList[kGlassPieceSlots];
    static int nextPiece;
    static CVector spiderVertex[kGlassMaxRings][kGlassMaxRadials];
    static int partEffectArray[kGlassShardSlots];
    static HSoundInstance soundEffectArray[kGlassShardSlots];
    // The "Glass" tweakables a new pane takes its spider from.
    static int32_t tweakRingCount;
    static int32_t tweakRadialCount;
    // Frees every pool slot and the shard slots (a new level, tests).
    static void resetShared();

    CGlass();
    ~CGlass() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    void onEnabled(bool on) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    bool convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    bool isAIObstacle(CActor* other) override { return obsType == 3; }
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    virtual void freeMemory();
    // Breaks the pane at a world point; nothing when broken already.
    virtual void shatter(const CVector* worldPos);
    // Builds the crack spider and its pieces round a point of the pane.
    virtual void spider(CVector* localHit);
    // Unlinks a piece from whichever list of this pane holds it.
    void removePiece(SPiece* piece);

    bool isBroken() const { return shattered != 0; }
    dxGeom* getGeom() const { return geom; }
    int countPieces(const SPiece* head) const;

    // What a display node carries.
    struct SRenderData {
        CVector position;
        CMatrix rotation;
        textureStruct* glassTexture;
        textureStruct* reflectionMap;
        const SPiece* movingPieces;
        const SPiece* framePieces;
        CVector glassSize;
        float opacity;
        int32_t broken;
    };
    static void glassRenderCallbackGen2(SDisplayListCallbackInfo* info);

    CVector glassSize;
    DynamicString materialName;
    textureStruct glassTexture;
    textureStruct reflectionMap;
    float opacity;
    int32_t iRingCount;
    int32_t iRadialCount;
    int32_t shattered;
    int32_t mirrorFlag;
    CEventCondition breakableCondition;
    CEventCommand eventToRaiseWhenBroken;
    int32_t reflectInEditor;
    DynamicString shardFxName;
    CLocalTimeFactor timeFactor;
    SPiece* movingPieces;
    SPiece* framePieces;
    HSound breakSound;
    HSound pieceBreakSound;
    HSoundInstance breakSoundInstance;
    DynamicString breakWavName;
    int32_t breakOnCharCollision;
    float floorHeight;
    float releaseRadius;
    float frameReleaseTimer;
    dxGeom* geom;
    int32_t obsType;

private:
    void placeGeom();
    bool breakable();
    // Stores one clipped polygon as a piece in the pool.
    void addPiece(const CVector* corners, int count, bool touchesFrame, const CVector& hit);
};
