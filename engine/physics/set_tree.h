// The level tree as the set geom's code sees it: the collision library's
// tree walks (gCollisionTreeWalks), filled by the world. Each call does
// nothing (no root, no nodes, no contacts) while its walk is not installed.
#pragma once

#include <cstdint>

class CBoundingBox3D;
class CBoundingVolumeNode;
class CCollisionInfo;
struct dxGeom;

// The level's tree root, null when no level is loaded.
CBoundingVolumeNode* setTreeRoot();
// The room-part flags the following walks skip.
void setTreeIgnoreRoomParts(int32_t flags);
// The room-part flags a set query of the geom skips for the purpose: the
// geom's override when it is 0 or more, else the purpose's default.
int32_t setRoomPartFlagsFor(const dxGeom* geom, int purpose);
// Appends the leaf nodes whose boxes overlap box at out (room entries at
// most); returns the new end, or null when room is below what a walk may
// write.
CBoundingVolumeNode** setTreeGatherLeaves(const CBoundingBox3D& box, CBoundingVolumeNode** out, int room);
// Runs the physics query against the triangles of the listed leaves.
bool setTreeTriListODE(CCollisionInfo* query, CBoundingVolumeNode** first, CBoundingVolumeNode** last);
