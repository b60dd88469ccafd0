// A flying chunk (CChunkable): a piece that broke off, either a thrown
// logical part of a breaker or a model chunk of the physics debris lists.
//
// A piece whose size vector is longer than 2 feet flies as a rigid body in
// the physics manager's debris world; a smaller one (and a large thin one
// that comes to rest standing on an edge) moves by itself as a box under
// gravity that bounces off the world with a simple impulse and settles flat
// on its thinnest side. A self-moving chunk asks the world for its next
// impact at its first step and after each bounce, and moves analytically in
// between.
//
// The level set owns the chunks (CPortalSet::chunkList, a ring of slots:
// as many as the set's largest breaker has pieces, so that every piece of
// one break flies; the oldest chunk gives up its slot when all are in use).
// Main thread only.
#pragma once

#include "engine/core/timefactor.h"
#include "engine/math/box3d.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CBreaker;
struct CModelChunk;
struct dxBody;
struct dxGeom;

// No impact ahead.
constexpr float kChunkNoImpactTime = 999.9f;

class CChunkable
{
public:
    CChunkable();
    ~CChunkable();
    CChunkable(const CChunkable&) = delete;
    CChunkable& operator=(const CChunkable&) = delete;

    CLocalTimeFactor localTime;
    CVector pos = CVector(0, 0, 0);
    CEulerAngles orient = CEulerAngles(0, 0, 0);
    CVector vel = CVector(0, 0, 0);
    CVector acc = CVector(0, -32, 0);
    CVector angVel = CVector(0, 0, 0);  // radians per second about each axis
    CVector impactNormal = CVector(0, 1, 0);
    float impactTime = kChunkNoImpactTime;  // seconds until the next impact
    CVector spinFactors = CVector(1, 1, 1);
    float impactPlaneDistance = 0;  // normal . point of the impact plane
    dxBody* body = nullptr;
    dxGeom* geom = nullptr;
    CBoundingBox3D localBox = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    CXForm parentToLocal;
    CXForm simToWorld;
    CBreaker* breaker = nullptr;
    int partIndex = -1;
    CModelChunk* modelChunk = nullptr;
    float timeToLive = 0;  // 0: the slot is free
    bool resting = false;
    // Set at launch: the first step looks for the impact ahead. Chunks are
    // launched from inside a damage walk of the world, and world queries
    // do not nest.
    bool impactPending = false;

    // One frame of dt seconds; false when the chunk has ended.
    bool process(float dt);
    // Ends the chunk: body and geom destroyed, no time left, not resting.
    void end();
    // Asks the world where the chunk, moving from pos with vel under acc,
    // hits within its time to live (impact time 999.9 without a hit).
    void findNextImpact();
    // The chunk's breaker piece vanishes (state 0), unless its breaker
    // has taken it back (it no longer flies).
    void hidePiece();
    // Whether the chunk still carries a flying piece of its breaker; a
    // breaker fixed while the piece flies has taken the piece back.
    bool carriesFlyingPiece() const;

private:
    // The index of the thinnest side of the box (x before y before z).
    static int thinnestAxis(const CVector& sides);
    void processSelfMoving(bool& finished);
};
