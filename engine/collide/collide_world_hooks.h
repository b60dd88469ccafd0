// The seam through which a collision query walks the level's
// bounding-volume trees.
//
// The collision library sits below the world: it sees tree nodes and
// collision meshes only as pointers. The world fills gCollisionTreeWalks when
// it starts. Each walk visits the tree, hands the triangle lists of the
// leaves it reaches back to CCollisionInfo::intersectTriList and returns
// whether a hit was recorded. A walk that is not installed finds nothing.
//
// A result of a room's tree names the room's collision part in its context:
// roomIndex the room, entityIndex the part's breaker (-1 for none),
// partIndex the part, surface its ground type, subIndex its flags,
// triangleIndex the leaf's face and userData the leaf holder node.
//
// The room-part flags a walk skips are a setting of the walks
// (setRoomPartFlagsToIgnore) that the caller makes before each query,
// normally collisionRoomPartFlagsToIgnore of the query.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionInfo;
class CCollisionMesh;
struct dxGeom;

// Leaf holders the physics set geom gathers per box at most.
const int kBvtMaxTriListLeaves = 400;

struct SCollisionTreeWalks {
    bool (*raytrace)(CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& start, const CVector& delta,
                     float earliestT);
    bool (*intersectSphere)(CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& centre, float radius);
    bool (*intersectMovingSphere)(CBoundingVolumeNode* node, CCollisionInfo* query, const CVector& centre,
                                  float radius, const CVector& motion);
    bool (*intersectParticle)(CBoundingVolumeNode* node, CCollisionInfo* query);
    bool (*intersectAIBVT)(CBoundingVolumeNode* node, CCollisionInfo* query, const CBoundingVolumeTree* tree);
    // Everything inside the query's bounds.
    bool (*intersectAABB)(CBoundingVolumeNode* node, CCollisionInfo* query, const CBoundingBox3D& box);
    // The root node of a collision mesh's tree (null when it has none).
    CBoundingVolumeNode* (*collisionMeshRoot)(CCollisionMesh* mesh);

    // ---- The physics set geom's use of the level tree ----
    // The room-part flags the following walks skip (a global setting that
    // holds until the next call).
    void (*setRoomPartFlagsToIgnore)(int32_t flags);
    // The level's set-wide tree root (null when no level is loaded).
    CBoundingVolumeNode* (*setRoot)();
    // The level's bounding box (empty when no level is loaded).
    void (*setBounds)(CBoundingBox3D& out);
    // Writes the leaf holders under node whose boxes overlap box at out, at
    // most kBvtMaxTriListLeaves of them (later ones are dropped), and
    // returns the position after the last one written (out when none).
    CBoundingVolumeNode** (*intersectAABBCreateTriListList)(CBoundingVolumeNode* node, const CBoundingBox3D& box,
                                                            CBoundingVolumeNode** out);
    // Runs a physics query (CCollisionInfo::intersectTriListODE) against the
    // filtered triangles of the leaf holders from first up to last; each
    // result names its room's part data. Whether any contact was made.
    bool (*intersectTriListODE)(CCollisionInfo* query, CBoundingVolumeNode** first, CBoundingVolumeNode** last);
    // The set's state was reset or a level finished loading.
    void (*resetGeomCache)();
    // A physics geom is being destroyed.
    void (*releaseGeom)(dxGeom* geom);
};

extern SCollisionTreeWalks gCollisionTreeWalks;

// Query purposes 0 to 15 and the room-part flags their walks skip.
const int kCollisionPurposeCount = 16;
extern const int32_t ignoreRoomPartFlagsForPurposeTable[kCollisionPurposeCount];

// The room-part flags a walk skips for this query: its own
// ignoreRoomPartFlags when that is 0 or more, else the default of its
// purpose (of purpose 0 for one outside the table).
int32_t collisionRoomPartFlagsToIgnore(const CCollisionInfo& query);
