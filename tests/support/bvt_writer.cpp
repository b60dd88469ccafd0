/*
 * Turns triangles into a tree of nodes and nodes into block bytes. buildBvtNodes runs SBuilder
 * over its own copy of the triangles; the nodes land in one array and name their children by
 * index. writeBvtBlock walks that array from node 0 and collects the records in a separate buffer,
 * because the header in front of them needs totals known only after the walk.
 */
#include "tests/support/bvt_writer.h"

#include <algorithm>
#include <cassert>

#include "tests/support/skb_builder.h"

namespace bvt_write {

namespace {

// Totals for the header, not the length of the written records. A root over two leaves of 3 faces
// each counts 3 * 36 + 2 * (32 + 4 * 3) = 196 bytes of memory.
struct SFigures {
    uint32_t memorySize = 0;
    uint32_t vertexCount = 0;
};

void appendNode(HostBytes& out, const HostVector<SNode>& nodes, int index, SFigures& figures)
{
    const SNode& node = nodes[(size_t)index];
    figures.memorySize += 36;
    appendLEVector(out, node.box.min);
    appendLEVector(out, node.box.max);
    const bool inner = node.child[0] >= 0;
    appendLE32(out, inner ? 1 : 0);
    if (inner) {
        appendNode(out, nodes, node.child[0], figures);
        appendNode(out, nodes, node.child[1], figures);
        return;
    }
    appendLE16(out, uint16_t(node.vertices.size()));
    appendLE16(out, uint16_t(node.faces.size()));
    for (const CVector& v : node.vertices)
        appendLEVector(out, v);
    for (uint32_t face : node.faces)
        appendLE32(out, face);
    figures.memorySize += 32 + 4 * uint32_t(node.faces.size());
    figures.vertexCount += uint32_t(node.vertices.size());
}

float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

struct SBuilder {
    HostVector<STriangle> tris;
    HostVector<SNode> nodes;
    int leafSize;

    int build(size_t first, size_t count)
    {
        // The node takes its slot before its children, so the root is node 0. It is kept as an
        // index because the recursive builds grow the array and may move its elements.
        const int index = int(nodes.size());
        nodes.emplace_back();
        CBoundingBox3D box;
        box.empty();
        for (size_t i = first; i < first + count; ++i)
            for (const CVector& v : tris[i].v)
                box.add(v);
        nodes[(size_t)index].box = box;
        if ((int)count <= leafSize) {
            fillLeaf(nodes[(size_t)index], first, count);
            return index;
        }
        const CVector extent = box.max - box.min;
        const int axis = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
        // The sum of the corners is three times the centre, so it sorts the same way without a
        // division. The stable sort keeps the input order among equal centres, which makes the
        // result repeatable.
        std::stable_sort(tris.begin() + (long)first, tris.begin() + (long)(first + count),
                         [axis](const STriangle& a, const STriangle& b) {
                             return axisOf(a.v[0] + a.v[1] + a.v[2], axis) < axisOf(b.v[0] + b.v[1] + b.v[2], axis);
                         });
        // Here count is at least 2, so neither half is empty and the recursion ends. With a leaf
        // size of 2, 5 triangles split into 2 and 3, and the 3 into 1 and 2.
        const size_t half = count / 2;
        const int a = build(first, half);
        const int b = build(first + half, count - half);
        nodes[(size_t)index].child[0] = a;
        nodes[(size_t)index].child[1] = b;
        return index;
    }

    void fillLeaf(SNode& leaf, size_t first, size_t count)
    {
        for (size_t t = first; t < first + count; ++t)
            addFace(leaf, tris[t]);
        // 16 faces have at most 48 distinct vertices: split such a leaf.
        assert(leaf.vertices.size() <= (size_t)kMaxLeafVertices);
    }
};

}  // namespace

// The masks keep an oversized value from spilling into the next field. Indices 1, 2, 3 with flags
// 1 and part 1 give 1 + 64 + 3072 + 32768 + 2097152 = 2133057.
uint32_t faceWord(int a, int b, int c, uint32_t flags, uint32_t part)
{
    return uint32_t(a & 31) | uint32_t(b & 31) << 5 | uint32_t(c & 31) << 10 | (flags & 0x3Fu) << 15 |
           (part & 0x7FFu) << 21;
}

void addFace(SNode& leaf, const STriangle& triangle)
{
    int index[3];
    for (int k = 0; k < 3; ++k) {
        const CVector& v = triangle.v[k];
        // When the vertex is not found this is the current vertex count, which is the index it
        // gets once appended.
        index[k] = int(std::find(leaf.vertices.begin(), leaf.vertices.end(), v) - leaf.vertices.begin());
        if (index[k] == (int)leaf.vertices.size())
            leaf.vertices.push_back(v);
    }
    leaf.faces.push_back(faceWord(index[0], index[1], index[2], triangle.flags, triangle.part));
}

HostBytes writeBvtBlock(const HostVector<SNode>& nodes)
{
    HostBytes records;
    SFigures figures;
    if (!nodes.empty())
        appendNode(records, nodes, 0, figures);
    HostBytes out;
    appendLE32(out, 4);
    appendLE32(out, figures.memorySize);
    if (figures.memorySize == 0)
        return out;
    appendLE32(out, figures.vertexCount);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

HostVector<SNode> buildBvtNodes(const HostVector<STriangle>& triangles, int leafSize)
{
    // A leaf of 10 faces has at most 30 distinct vertices.
    const int size = leafSize < 1 ? 1 : (leafSize > 10 ? 10 : leafSize);
    SBuilder builder{triangles, {}, size};
    if (!triangles.empty())
        builder.build(0, triangles.size());
    return builder.nodes;
}

}  // namespace bvt_write
