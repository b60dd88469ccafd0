// A small bounding-volume tree of collision triangles for tests and
// benchmarks, and walks over it that stand in for the level's tree walks
// (installed in gCollisionTreeWalks by STreeScope).
//
// Each node has a box and either two children or a run of triangles (a
// leaf) with room-part flags. Leaves whose flags meet the query's
// room-part flags are skipped; leaves are handed to intersectTriList; a
// walk ends early after a hit of a stop-at-first-hit query. The tree the
// walks use is the one of the innermost live scope.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"

namespace bvt_test {

struct STestNode {
    CBoundingBox3D box;
    int child[2];
    int first, count;
    int32_t partFlags;
};

struct STestTree {
    std::vector<SCollisionTri> tris;
    std::vector<STestNode> nodes;
    int leavesVisited = 0;

    // Splits the triangles (reordered) into leaves of at most leafSize,
    // halving along the longest axis of each node's box.
    void build(std::vector<SCollisionTri> input, int leafSize);
    CBoundingVolumeNode* root() { return reinterpret_cast<CBoundingVolumeNode*>(&nodes[0]); }
    // The tree as the collision mesh the mesh-root walk answers for.
    CCollisionMesh* asMesh() { return reinterpret_cast<CCollisionMesh*>(this); }

private:
    int buildNode(int first, int count, int leafSize);
};

// Installs the walks over a tree for the life of the object.
struct STreeScope {
    explicit STreeScope(STestTree& tree);
    ~STreeScope();
    STreeScope(const STreeScope&) = delete;
    STreeScope& operator=(const STreeScope&) = delete;

private:
    STestTree* previous;
};

} // namespace bvt_test
