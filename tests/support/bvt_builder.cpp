#include "tests/support/bvt_builder.h"

#include "tests/support/bvt_writer.h"

#include <algorithm>
#include <cassert>

namespace bvt_test {

namespace {

STestTree* gTree = nullptr;

template <class Reject>
bool walkTree(STestTree& tree, int index, CCollisionInfo* q, const Reject& reject)
{
    const STestNode& n = tree.nodes[index];
    if (reject(n.box))
        return false;
    if (n.child[0] < 0) {
        if (n.partFlags & collisionRoomPartFlagsToIgnore(*q))
            return false;
        tree.leavesVisited++;
        return q->intersectTriList(&tree.tris[n.first], n.count);
    }
    bool hit = walkTree(tree, n.child[0], q, reject);
    if (hit && q->stopAtFirstHit)
        return true;
    hit |= walkTree(tree, n.child[1], q, reject);
    return hit;
}

int nodeIndex(CBoundingVolumeNode* node)
{
    return int(reinterpret_cast<STestNode*>(node) - gTree->nodes.data());
}

bool outsideBounds(const CBoundingBox3D& b, const CBoundingBox3D& c)
{
    return b.max.x < c.min.x || b.min.x > c.max.x || b.max.y < c.min.y || b.min.y > c.max.y || b.max.z < c.min.z ||
           b.min.z > c.max.z;
}

bool raytrace(CBoundingVolumeNode* node, CCollisionInfo* q, const CVector& start, const CVector& delta, float)
{
    return walkTree(*gTree, nodeIndex(node), q, [&](const CBoundingBox3D& b) {
        CBoundingBox3D g = b;
        g.expand(0.001f);
        // The query's earliestT shrinks as the walk finds hits.
        return g.rayIntersect(start, delta, nullptr) > q->earliestT;
    });
}

bool intersectAABB(CBoundingVolumeNode* node, CCollisionInfo* q, const CBoundingBox3D&)
{
    // The query's bounds shrink as the walk finds hits.
    return walkTree(*gTree, nodeIndex(node), q,
                    [&](const CBoundingBox3D& b) { return outsideBounds(b, q->bounds); });
}

bool intersectSphere(CBoundingVolumeNode* node, CCollisionInfo* q, const CVector&, float)
{
    return intersectAABB(node, q, q->bounds);
}

bool intersectMovingSphere(CBoundingVolumeNode* node, CCollisionInfo* q, const CVector&, float, const CVector&)
{
    return intersectAABB(node, q, q->bounds);
}

bool intersectParticle(CBoundingVolumeNode* node, CCollisionInfo* q)
{
    return walkTree(*gTree, nodeIndex(node), q, [&](const CBoundingBox3D& b) { return q->trivialRejectBox(b); });
}

CBoundingVolumeNode* meshRoot(CCollisionMesh* mesh)
{
    return reinterpret_cast<STestTree*>(mesh)->root();
}

// The tree's node as the block writer takes it.
bvt_write::SNode blockNode(const STestTree& tree, const STestNode& node)
{
    bvt_write::SNode out;
    out.box = node.box;
    out.child[0] = node.child[0];
    out.child[1] = node.child[1];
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
    const int index = int(nodes.size());
    nodes.push_back(node);
    if (count <= leafSize)
        return index;
    const CVector ext = node.box.max - node.box.min;
    const int axis = ext.x > ext.y && ext.x > ext.z ? 0 : (ext.y > ext.z ? 1 : 2);
    auto key = [axis](const SCollisionTri& t) {
        const CVector c = t.vertex(0) + t.vertex(1) + t.vertex(2);
        return axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
    };
    std::sort(tris.begin() + first, tris.begin() + first + count,
              [&](const SCollisionTri& a, const SCollisionTri& b) { return key(a) < key(b); });
    const int half = count / 2;
    const int a = buildNode(first, half, leafSize);
    const int b = buildNode(first + half, count - half, leafSize);
    nodes[index].child[0] = a;
    nodes[index].child[1] = b;
    nodes[index].count = 0;
    return index;
}

STreeScope::STreeScope(STestTree& tree) : previous(gTree)
{
    gTree = &tree;
    gCollisionTreeWalks = SCollisionTreeWalks{};
    gCollisionTreeWalks.raytrace = raytrace;
    gCollisionTreeWalks.intersectSphere = intersectSphere;
    gCollisionTreeWalks.intersectMovingSphere = intersectMovingSphere;
    gCollisionTreeWalks.intersectParticle = intersectParticle;
    gCollisionTreeWalks.intersectAABB = intersectAABB;
    gCollisionTreeWalks.collisionMeshRoot = meshRoot;
}

STreeScope::~STreeScope()
{
    gTree = previous;
    if (!gTree)
        gCollisionTreeWalks = SCollisionTreeWalks{};
}

} // namespace bvt_test
