// World-geometry queries on bounding-volume trees: the state the world
// collision walk and the physics set before a query, and the walk state of
// a ray.
//
// Every query ends in the leaves: the faces a leaf keeps under the current
// filter (room-part flags to ignore, damage-world mode, the query's
// skip-breakable-parts flag) are built into triangles once, kept in a ring
// of 64 cache entries per job thread, and handed to the collision
// library's triangle tests; results then carry the room's collision part
// data. In damage-world mode only faces of enabled breakers take part and
// their breakers are gathered, each once. The state is module-wide: one
// query at a time, main thread only.
#pragma once

#include <cstdint>

#include "engine/math/vector.h"

class CCollisionInfo;

// The room-part flags the following queries skip.
void bvt_setRoomPartFlagsToIgnore(int flags);
// Damage-world mode on or off.
void bvt_setDamageWorldFlag(bool on);
// Drops every cached triangle list: collision part flags changed.
void invalidateCollisionCache();

// The walk state of a ray: origin, delta (end minus start), inverse delta
// (1e30 for a zero component) and the best hit time so far.
struct SBvtRayInfo {
    CCollisionInfo* query;
    CVector origin;
    CVector delta;
    CVector invDelta;
    float bestTime;

    void setup(CCollisionInfo* q, const CVector& start, const CVector& d, float maxTime);
    // Entry time of the segment into the box (0 from inside), 1e30 for a miss.
    float intersectAABB(const CVector& boxMin, const CVector& boxMax) const;
};

// Fills the collision library's tree walks (gCollisionTreeWalks) with these
// queries (bvt_query_services.cpp).
void installBvtQueryServices();
void uninstallBvtQueryServices();
