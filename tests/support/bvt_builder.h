// A small bounding-volume tree of collision triangles for tests and
// benchmarks, walks over it that stand in for the level's tree walks
// (installed in gCollisionTreeWalks by STreeScope), and its file block.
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
#include "sdk/os/hostmem.h"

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

// The tree as a file block, version 4, little-endian: version, memory size
// (36 bytes per node, 32 per leaf, 4 per face: the console's records),
// total vertex count, then the node records depth first (box minimum and
// maximum, a has-children word; an inner node's first subtree, then its
// second; a leaf's 16-bit vertex and face counts, its distinct vertices
// and one face word per triangle: three 5-bit vertex indices, the
// triangle's six edge and corner flags in bits 15-20 and the leaf's part
// flags, as the collision part, in bits 21-31). Leaves must hold at most
// 16 triangles; the builder keeps its own copy of the layout so that it
// cannot share a misreading with the engine's loader.
HostBytes buildBvtBlock(const STestTree& tree);

} // namespace bvt_test
