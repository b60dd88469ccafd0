/*
 * Builds a bounding volume tree over test triangles and gives it to the engine by way of its
 * binary form. build sorts the triangles into nodes; the first call of root or asMesh writes those
 * nodes as a block and loads a CBoundingVolumeTree from it. That tree is kept until the next build
 * or the destructor, so later changes to nodes or tris do not reach it. STreeScope makes sure the
 * tree is loaded and swaps the tree walk services for its lifetime.
 */
#include "tests/support/bvt_builder.h"

#include "tests/support/bvt_writer.h"

#include "engine/file/qmstream_memory.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portbvt.h"

#include <algorithm>
#include <cassert>

namespace bvt_test {

namespace {

// The tree's node as the block writer takes it.
bvt_write::SNode blockNode(const STestTree& tree, const STestNode& node)
{
    bvt_write::SNode out;
    out.box = node.box;
    out.child[0] = node.child[0];
    out.child[1] = node.child[1];
    // An inner node carries its box and children only.
    if (node.child[0] >= 0)
        return out;
    for (int t = node.first; t < node.first + node.count; ++t) {
        const SCollisionTri& tri = tree.tris[t];
        bvt_write::STriangle face;
        for (int k = 0; k < 3; ++k)
            face.v[k] = tri.vertex(k);
        face.flags = tri.surfaceFlags;
        face.part = uint32_t(node.partFlags);
        bvt_write::addFace(out, face);
    }
    assert(out.vertices.size() <= 32 && out.faces.size() <= 16);
    return out;
}

} // namespace

HostBytes buildBvtBlock(const STestTree& tree)
{
    HostVector<bvt_write::SNode> nodes;
    for (const STestNode& node : tree.nodes)
        nodes.push_back(blockNode(tree, node));
    return bvt_write::writeBvtBlock(nodes);
}

void STestTree::build(std::vector<SCollisionTri> input, int leafSize)
{
    // The mesh lets go of the old tree before it is deleted.
    mesh.tree = nullptr;
    delete loaded;
    loaded = nullptr;
    tris = std::move(input);
    nodes.clear();
    nodes.reserve(2 * tris.size() + 1);
    buildNode(0, int(tris.size()), leafSize < 1 ? 1 : leafSize);
}

int STestTree::buildNode(int first, int count, int leafSize)
{
    STestNode node{};
    node.box.empty();
    for (int i = first; i < first + count; i++)
        for (int k = 0; k < 3; k++)
            node.box.add(tris[i].vertex(k));
    node.child[0] = node.child[1] = -1;
    node.first = first;
    node.count = count;
    node.partFlags = 0;
    // Stored before its children, so the root is node 0.
    const int index = int(nodes.size());
    nodes.push_back(node);
    if (count <= leafSize)
        return index;
    const CVector ext = node.box.max - node.box.min;
    const int axis = ext.x > ext.y && ext.x > ext.z ? 0 : (ext.y > ext.z ? 1 : 2);
    // The sum of the corners is three times the centroid, which sorts the same without a division.
    auto key = [axis](const SCollisionTri& t) {
        const CVector c = t.vertex(0) + t.vertex(1) + t.vertex(2);
        return axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
    };
    std::sort(tris.begin() + first, tris.begin() + first + count,
              [&](const SCollisionTri& a, const SCollisionTri& b) { return key(a) < key(b); });
    // count is at least 2 here, so neither half is empty: 5 gives 2 and 3. Each half sorts only
    // its own range, which keeps the ranges of finished leaves intact.
    const int half = count / 2;
    const int a = buildNode(first, half, leafSize);
    const int b = buildNode(first + half, count - half, leafSize);
    nodes[index].child[0] = a;
    nodes[index].child[1] = b;
    nodes[index].count = 0;
    return index;
}

STestTree::~STestTree()
{
    // The mesh does not own the tree.
    mesh.tree = nullptr;
    delete loaded;
}

void STestTree::load()
{
    if (loaded)
        return;
    const HostBytes block = buildBvtBlock(*this);
    CInStreamMemory stream(block.data(), int(block.size()));
    loaded = new CBoundingVolumeTree;
    loaded->loadBinary(stream, nullptr);
    mesh.tree = loaded;
}

CBoundingVolumeNode* STestTree::root()
{
    load();
    return loaded->getTree();
}

CCollisionMesh* STestTree::asMesh()
{
    load();
    return &mesh;
}

// The old services are saved before the install, for the destructor to put back.
STreeScope::STreeScope(STestTree& tree) : previous(gCollisionTreeWalks)
{
    tree.root();
    installBvtQueryServices();
}

STreeScope::~STreeScope()
{
    gCollisionTreeWalks = previous;
}

} // namespace bvt_test
