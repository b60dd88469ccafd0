// Writes bounding-volume tree blocks (version 4) for the set tool, the
// tests and the fuzz seeds.
//
// Little-endian words: version 4, the memory size (36 bytes per node, 32
// per leaf, 4 per face: the console's records), the total vertex count,
// then the node records depth first: box minimum and maximum (6 floats), a
// has-children word (1 inner, 0 leaf); an inner node's first subtree, then
// its second; a leaf's 16-bit vertex and face counts, its vertices (3
// floats each) and its face words (three 5-bit vertex indices, the edge
// and corner flags in bits 15-20, the collision part in bits 21-31). A
// tree with no node is the empty block: version and a memory size of 0.
// The writer keeps its own copy of the layout so that it cannot share a
// misreading with the engine's loader.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "sdk/os/hostmem.h"

namespace bvt_write {

// Per-leaf limits of the format.
constexpr int kMaxLeafVertices = 32;
constexpr int kMaxLeafFaces = 16;

// One node of a tree to write; node 0 is the root. An inner node names two
// children; a leaf (child[0] < 0) holds its vertices and face words.
struct SNode {
    CBoundingBox3D box;
    int child[2] = {-1, -1};
    HostVector<CVector> vertices;
    HostVector<uint32_t> faces;
};

// Writes the nodes as they are (leaves within the limits above).
HostBytes writeBvtBlock(const HostVector<SNode>& nodes);

struct STriangle {
    CVector v[3];
    // Bits 0-2 edges first-second, second-third, third-first; 3-5 corners.
    uint32_t flags = 0;
    // The room's collision part, 0 to 2047.
    uint32_t part = 0;
};

// A face word for vertex indices a, b, c.
uint32_t faceWord(int a, int b, int c, uint32_t flags, uint32_t part);
// Appends the triangle to a leaf, adding only the vertices it lacks.
void addFace(SNode& leaf, const STriangle& triangle);

// Builds a tree over the triangles: each node halves its triangles (by
// centre along the longest axis of its box) until a leaf holds at most
// leafSize faces (clamped to 1 to 10, so that no leaf needs more than 32
// vertices); a leaf stores each distinct vertex once. No triangle: no node.
HostVector<SNode> buildBvtNodes(const HostVector<STriangle>& triangles, int leafSize = kMaxLeafFaces);

}  // namespace bvt_write
