// The level's collision services: CPortalSet::collisionDetection and
// damageWorld (world_collision.cpp) over the room BSP, and the
// bounding-volume tree queries they run (bvt_query.h).
#pragma once

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"

// Fills the collision library's tree walks and the actors' world hooks.
void installWorldCollisionServices();
void uninstallWorldCollisionServices();

// A collision query on the scratch stack, constructed in place, and reset
// and given back at the end of the scope.
struct SScratchQuery {
    SScratchQuery()
        : query(static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))))),
          guard(query, __FILE__, __LINE__)
    {
        query->constructor();
    }
    CCollisionInfo* query;
    CScratchLocalCleanupHelper<CCollisionInfo> guard;
};
