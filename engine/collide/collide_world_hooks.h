// The seam through which a collision query walks the level's
// bounding-volume trees.
//
// The collision library sits below the world: it sees tree nodes and
// collision meshes only as pointers. The world fills gCollisionTreeWalks when
// it starts. Each walk visits the tree, hands the triangle lists of the
// leaves it reaches back to CCollisionInfo::intersectTriList and returns
// whether a hit was recorded. A walk that is not installed finds nothing.
//
// The room-part flags a walk skips come from the query: its own
// ignoreRoomPartFlags, or (when that is -1) the default of its purpose.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionInfo;
class CCollisionMesh;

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
};

extern SCollisionTreeWalks gCollisionTreeWalks;

// Query purposes 0 to 15 and the room-part flags their walks skip.
const int kCollisionPurposeCount = 16;
extern const int32_t ignoreRoomPartFlagsForPurposeTable[kCollisionPurposeCount];

// The room-part flags a walk skips for this query.
int32_t collisionRoomPartFlagsToIgnore(const CCollisionInfo& query);
