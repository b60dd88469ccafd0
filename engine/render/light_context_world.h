// What the lighting of display-list nodes needs of the world: the room a
// point stands in, each room's ambient colour, sun switch, set lights and
// lighting probes, the sun and the level's collision for the sun's ray.
//
// Filled by the world's start-up (installWorldLightingServices, engine/world)
// before any display list is drawn; tests may install fakes. A null entry
// means no world: no room holds a point, the ambient is black, rooms have
// no lights or probes, no sun reaches a node and a ray hits nothing.
#pragma once

#include <cstdint>

class CBasicLightInfo;
class CCollisionInfo;
class CVector;

struct SLightContextWorldHooks {
    // The room holding the point, or -1.
    int (*findRoomForPoint)(const CVector& point);
    // The room's ambient colour, 0..1 (the set's for a room of -1).
    void (*getAmbientForRoom)(int room, float* red, float* green, float* blue);
    // Non-zero when the sun lights the room.
    int (*isRoomOutdoor)(int room);
    // The set lights that can touch the room; null for a listed index that
    // names no light or a light switched off.
    int (*getRoomLightCount)(int room);
    CBasicLightInfo* (*getRoomLight)(int room, int index);
    // The room's lighting probes: how many, and the packed 0x00RRGGBB
    // ambient of one for a point (its sample toward the probe).
    int (*getRoomProbeCount)(int room);
    uint32_t (*sampleRoomProbe)(int room, int index, const CVector& point);
    // Non-zero when a ray toward the sun decides whether it reaches a point.
    int (*getSunRays)();
    // The direction the sun shines in (unit length or zero).
    void (*getSunDirection)(CVector* direction);
    // Non-zero when the query hits level geometry.
    int (*collisionDetection)(CCollisionInfo& query);
};

extern SLightContextWorldHooks gLightContextWorldHooks;
