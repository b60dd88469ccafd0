// The services of systems above the game framework that the game loop's
// base operations use: physics, the level's portal set and game views,
// renderer, cinematics, AI and wind actors.
//
// The framework links below those libraries, so it reaches them only
// through this table. Each system fills its entries when it is part of the
// program and empties them when it stops; a null entry is a system the
// program does not have and its step is skipped:
//   - no portal set: no room is in simulation range, so only actors with
//     kActorFlagAlwaysProcess (and the heroes) are processed;
//   - no physics: queued collision records carry a zero other-party
//     velocity;
//   - no wind service: getWindVel answers false.
// Main thread only.
#pragma once

#include "engine/math/vector.h"

class CActor;
class CCinemat;

// Most rooms the game views report in one frame.
constexpr int kMaxGameViewRooms = 512;

struct SGameLoopSystems {
    // ---- Physics (gPhysics).
    void (*stopPhysics)();  // CPhysics::stop
    // CPhysics::process: one frame of the main and debris worlds.
    void (*processPhysics)(float frameTime);

    // ---- World and visibility (gPortalSet) and the game's views.
    void (*resetSimDistances)();                                // CPortalSet::resetSimDistances
    void (*updateSimDistancesFromPoint)(const CVector& point);  // CPortalSet::updateSimDistancesFromPoint
    // A room's simulation distance; rooms outside the set answer a huge one.
    float (*getRoomSimDistance)(int room);
    void (*setRoomSimDistance)(int room, float distance);
    // The rooms the game views see now (gGameViewList): at most `capacity`
    // written, the number written returned.
    int (*getGameViewRooms)(int* rooms, int capacity);
    void (*processQueuedEnableRoomParts)();  // CPortalSet::processQueuedEnableRoomParts

    // ---- Renderer.
    void (*processPostProcessFx)(float frameTime);  // CPostProcessFx::process on gPostProcessFx
    void (*doneCachingTextures)(int flag);
    void (*addMaterialTime)(float frameTime);       // CMaterial::currentTime += frameTime

    // ---- Animation and cinematics.
    void (*stopStreamingCinemats)();

    // ---- AI (gObstacleAvoidance, gNavMesh).
    void (*resetObstacleAvoidance)();
    void (*resetNavMesh)();
    void (*processObstacleAvoidance)(float frameTime);

    // ---- Placeable actors.
    // CWindActor::getWindVel of a wind actor of the set.
    bool (*getWindVel)(CActor* windActor, const CVector& point, CVector* velocity);
    // The global wind actor gWind, or null.
    CActor* (*getGlobalWind)();
};

extern SGameLoopSystems gGameLoopSystems;
