// The queue through which physics contacts reach actors. Contact callbacks
// queue one record per contact during the physics step; the game loop
// delivers the queue once a frame, each actor's records together in one
// collisionNotify call, and empties it.
//
// At most kMaxCollisionNotifies records wait at a time; further records in a
// frame, records without an actor and records whose normal is neither zero
// nor of unit length are dropped silently. A record whose valid flag is
// cleared while it waits is not delivered. Main thread only.
#pragma once

#include "engine/collide/collision_result.h"

constexpr int kMaxCollisionNotifies = 8;
// Largest |x² + y² + z² - 1| a queued normal may have.
constexpr float kCollisionNormalTolerance = 0.001f;

// The queued records; the first collisionNotifyQueueCount are in use. The
// storage is left unconstructed: records are only ever copied in whole.
struct SCollisionNotifyQueue {
    union {
        SCollisionNotify records[kMaxCollisionNotifies];
    };
    SCollisionNotifyQueue() {}
    SCollisionNotify& operator[](int i) { return records[i]; }
    const SCollisionNotify& operator[](int i) const { return records[i]; }
};
extern SCollisionNotifyQueue collisionNotifyQueueList;
extern int collisionNotifyQueueCount;

// qsort comparison of two records by the notified actor's address.
int compareCollisionNotifyByActor(const void* a, const void* b);

// Empties the other-party side of every queued record that names the actor:
// an actor destroyed while the queue waits (or while it is being delivered)
// must not reach a later record's receiver as a dangling pointer.
void forgetCollisionNotifyPartner(const CActor* actor);
