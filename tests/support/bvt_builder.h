// A small bounding-volume tree of collision triangles for tests and
// benchmarks, and its file block. Queries walk it as the program walks a
// rigid model's collision mesh: the block is loaded into the world's tree
// (on first use of root or asMesh) and STreeScope installs the world's tree
// walks in gCollisionTreeWalks for its life.
//
// Each node has a box and either two children or a run of triangles (a
// leaf) with a collision part index. A tree without a room filters no
// faces.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/render/collision_mesh.h"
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

    STestTree() = default;
    ~STestTree();
    STestTree(const STestTree&) = delete;
    STestTree& operator=(const STestTree&) = delete;

    // Splits the triangles (reordered) into leaves of at most leafSize,
    // halving along the longest axis of each node's box. Leaves must stay
    // within the block's limits (16 faces, 32 vertices).
    void build(std::vector<SCollisionTri> input, int leafSize);
    // The loaded tree's root.
    CBoundingVolumeNode* root();
    // The tree as a collision mesh.
    CCollisionMesh* asMesh();

private:
    int buildNode(int first, int count, int leafSize);
    void load();

    CBoundingVolumeTree* loaded = nullptr;
    CCollisionMesh mesh;
};

// Installs the world's tree walks for the life of the object, then puts the
// previous ones back.
struct STreeScope {
    explicit STreeScope(STestTree& tree);
    ~STreeScope();
    STreeScope(const STreeScope&) = delete;
    STreeScope& operator=(const STreeScope&) = delete;

private:
    SCollisionTreeWalks previous;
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
