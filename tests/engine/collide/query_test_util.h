// Shared pieces of the query tests: a seeded generator, exact double
// references for rays, and a small bounding-volume tree with walks that
// the tests install in gCollisionTreeWalks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"

namespace query_test {

// xorshift32: the same sequence on every host.
struct SRng {
    uint32_t s;
    explicit SRng(uint32_t seed) : s(seed ? seed : 1u) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFFFF) / float(0x1000000); }
    CVector vec(float lo, float hi) { return CVector(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
};

struct SD3 {
    double x, y, z;
    SD3(double ax = 0, double ay = 0, double az = 0) : x(ax), y(ay), z(az) {}
    SD3(const CVector& v) : x(v.x), y(v.y), z(v.z) {}
    SD3 operator+(const SD3& b) const { return SD3(x + b.x, y + b.y, z + b.z); }
    SD3 operator-(const SD3& b) const { return SD3(x - b.x, y - b.y, z - b.z); }
    SD3 operator*(double s) const { return SD3(x * s, y * s, z * s); }
    double dot(const SD3& b) const { return x * b.x + y * b.y + z * b.z; }
    SD3 cross(const SD3& b) const { return SD3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
    double len() const { return std::sqrt(dot(*this)); }
};

// One-sided segment against triangle in double: the fraction of the hit,
// or -1. margin > 0 reports near-edge hits as ambiguous (-2).
inline double refRayTri(const SCollisionTri& tri, const CVector& start, const CVector& delta, double margin)
{
    const SD3 p0(tri.vertex(0)), p1(tri.vertex(1)), p2(tri.vertex(2));
    SD3 n = (p1 - p0).cross(p2 - p1);
    const double nl = n.len();
    if (nl < 1e-9)
        return -1.0;
    n = n * (1.0 / nl);
    const SD3 s(start), d(delta);
    const double dn = n.dot(d);
    if (!(dn < 0.0))
        return -1.0;
    const double t = (n.dot(p0) - n.dot(s)) / dn;
    if (t < -margin || t > 1.0 + margin)
        return -1.0;
    const SD3 p = s + d * t;
    // Barycentric by areas.
    const double a0 = n.dot((p1 - p).cross(p2 - p)) / nl;
    const double a1 = n.dot((p2 - p).cross(p0 - p)) / nl;
    const double a2 = n.dot((p0 - p).cross(p1 - p)) / nl;
    const double m = std::fmin(a0, std::fmin(a1, a2));
    if (std::fabs(m) < margin || std::fabs(t) < margin || std::fabs(t - 1.0) < margin)
        return -2.0;
    return m >= 0.0 ? t : -1.0;
}

inline SCollisionTri randomTri(SRng& rng, float extent, float size)
{
    const CVector c = rng.vec(-extent, extent);
    SCollisionTri t = makeTri(c + rng.vec(-size, size), c + rng.vec(-size, size), c + rng.vec(-size, size));
    return t;
}

// A small bounding-volume tree: each node has a box and either two
// children or a run of triangles (a leaf) with room-part flags.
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

    // Splits the triangles (reordered in place) into leaves of at most
    // leafSize along the longest axis of their box.
    void build(std::vector<SCollisionTri> input, int leafSize)
    {
        tris = std::move(input);
        nodes.clear();
        nodes.reserve(2 * tris.size() + 1);
        buildNode(0, int(tris.size()), leafSize);
    }

    int buildNode(int first, int count, int leafSize)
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

    CBoundingVolumeNode* root() { return reinterpret_cast<CBoundingVolumeNode*>(&nodes[0]); }
};

// The tree the installed walks use.
inline STestTree*& currentTree()
{
    static STestTree* tree = nullptr;
    return tree;
}

// Visits every node whose box passes the test, handing leaves to the query.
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

inline int nodeIndex(CBoundingVolumeNode* node)
{
    return int(reinterpret_cast<STestNode*>(node) - currentTree()->nodes.data());
}

inline bool testRaytrace(CBoundingVolumeNode* node, CCollisionInfo* q, const CVector& start, const CVector& delta,
                         float)
{
    return walkTree(*currentTree(), nodeIndex(node), q, [&](const CBoundingBox3D& b) {
        CBoundingBox3D g = b;
        g.expand(0.001f);
        // The query's earliestT shrinks as the walk finds hits.
        return g.rayIntersect(start, delta, nullptr) > q->earliestT;
    });
}

inline bool testAABB(CBoundingVolumeNode* node, CCollisionInfo* q, const CBoundingBox3D&)
{
    return walkTree(*currentTree(), nodeIndex(node), q, [&](const CBoundingBox3D& b) {
        const CBoundingBox3D& c = q->bounds;
        return b.max.x < c.min.x || b.min.x > c.max.x || b.max.y < c.min.y || b.min.y > c.max.y ||
               b.max.z < c.min.z || b.min.z > c.max.z;
    });
}

inline bool testMovingSphere(CBoundingVolumeNode* node, CCollisionInfo* q, const CVector&, float, const CVector&)
{
    return testAABB(node, q, q->bounds);
}

inline bool testParticle(CBoundingVolumeNode* node, CCollisionInfo* q)
{
    return walkTree(*currentTree(), nodeIndex(node), q,
                    [&](const CBoundingBox3D& b) { return q->trivialRejectBox(b); });
}

inline CBoundingVolumeNode* testMeshRoot(CCollisionMesh* mesh)
{
    return reinterpret_cast<STestTree*>(mesh)->root();
}

// Installs the walks over a tree for the life of the object.
struct STreeScope {
    explicit STreeScope(STestTree& tree)
    {
        currentTree() = &tree;
        gCollisionTreeWalks = SCollisionTreeWalks{};
        gCollisionTreeWalks.raytrace = testRaytrace;
        gCollisionTreeWalks.intersectMovingSphere = testMovingSphere;
        gCollisionTreeWalks.intersectParticle = testParticle;
        gCollisionTreeWalks.intersectAABB = testAABB;
        gCollisionTreeWalks.collisionMeshRoot = testMeshRoot;
    }
    ~STreeScope()
    {
        gCollisionTreeWalks = SCollisionTreeWalks{};
        currentTree() = nullptr;
    }
};

} // namespace query_test
