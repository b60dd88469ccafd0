// The level's collision services: CPortalSet::collisionDetection and
// damageWorld (world_collision.cpp) over the room BSP, and the
// bounding-volume tree queries they run (bvt_query.h).
#pragma once

// Fills the collision library's tree walks and the actors' world hooks.
void installWorldCollisionServices();
