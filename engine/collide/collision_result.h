// Hit records of the collision library, shared with the physics and actors.
//
// SCollisionContext says what one side of a contact is (actor, room, part,
// triangle, physics geom); a query copies its current context into every
// result it writes. SCollisionResult is one hit: the context, point, normal,
// depth, times and a copy of the triangle hit. SCollisionNotify is a result
// as seen by a notified actor, plus the other side and its motion. All three
// are plain records copied whole; reset() gives the documented start values.
// Words marked "kept" (context extra and spare, notify reserved) are carried
// by copies and left alone by reset: their owners outside the library set them.
#pragma once

#include <cstdint>

#include "engine/collide/collision_tri.h"
#include "engine/math/vector.h"

class CActor;
struct dxGeom;

// Kinds of entity a context or notification side can name.
enum ECollisionEntityType {
    eCollisionEntity_None = 0,
    eCollisionEntity_Actor = 1,
    eCollisionEntity_Room = 2,
    eCollisionEntity_Entity = 3,
};

// The first three fields of a context: who the side is.
struct SCollisionEntity {
    CActor* actor;
    int32_t roomIndex;
    int32_t entityIndex;

    void reset()
    {
        actor = nullptr;
        roomIndex = -1;
        entityIndex = -1;
    }
    // 1 actor, 3 entity, 2 room, 0 none (in that order of precedence).
    int getType() const
    {
        if (actor)
            return eCollisionEntity_Actor;
        if (entityIndex >= 0)
            return eCollisionEntity_Entity;
        if (roomIndex >= 0)
            return eCollisionEntity_Room;
        return eCollisionEntity_None;
    }
    bool canGetNotified() const { return getType() == eCollisionEntity_Actor; }
};

struct SCollisionContext {
    CActor* actor;
    int32_t roomIndex;
    int32_t entityIndex;
    uint32_t extra[7];      // kept: set and read by callers
    int32_t partIndex;      // collision part of the model or room part
    uint32_t surface;       // per-contact value physics contacts carry
    int32_t subIndex;       // further index of the world walk
    int32_t triangleIndex;  // triangle within the list being tested
    uint32_t spare;         // kept
    void* userData;
    dxGeom* geom;           // physics geom being tested

    void reset()
    {
        actor = nullptr;
        roomIndex = -1;
        entityIndex = -1;
        partIndex = -1;
        surface = 0;
        subIndex = -1;
        triangleIndex = -1;
        userData = nullptr;
        geom = nullptr;
    }
    SCollisionEntity entity() const
    {
        SCollisionEntity e;
        e.actor = actor;
        e.roomIndex = roomIndex;
        e.entityIndex = entityIndex;
        return e;
    }
};

struct SCollisionResult {
    SCollisionContext context;
    CVector point;
    CVector normal;
    float depth;
    const SCollisionTri* hitTriangle;
    int32_t auxIndex;
    uint32_t auxWord;
    uint8_t auxFlag;
    float time;      // time of the hit along the motion
    float timeEnd;   // end of the overlap
    float rayT;      // not reset: the key a full multi-result list replaces by
    SCollisionTri triangleCopy;  // not reset
    uint32_t triangleCopyTail;   // not reset; 0 whenever a triangle is copied

    // Every word starts defined (zero), then the reset values.
    SCollisionResult();
    void reset();
    void setContext(const SCollisionContext& c) { context = c; }
    // Copies the triangle (or zeros when null) and clears the tail.
    void setTriangleCopy(const SCollisionTri* tri);
};

// A notification queued for an actor: the contact as seen from the notified
// side, then the other side and its motion.
struct SCollisionNotify {
    SCollisionResult result;
    SCollisionEntity other;
    uint32_t reserved[7];     // kept
    CVector otherVector;
    CVector otherVelocity;    // the other body's velocity at the contact point
    float invEffectiveMass;   // the other body's inverse effective mass along the normal
    float factor;             // restitution
    float amount;
    uint8_t flagA;            // response
    uint8_t flagB;
    uint8_t flagC;            // valid

    SCollisionNotify()
    {
        reset();
        flagC = 1;
    }
    void reset();
    void setResult(const SCollisionResult& r) { result = r; }
};
