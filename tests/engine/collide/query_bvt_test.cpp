// Queries against a bounding-volume tree walked through the world seam: a
// small test tree handed to intersectBVT and intersectCollisionMesh gives
// the same earliest hits as the flat triangle list and honours
// stop-at-first-hit.
#include <gtest/gtest.h>

#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace {

// Runs rays, moving spheres, a particle and a capsule through a small tree of triangles and checks
// the hits against a flat list or hand-worked times. The tree is built first, then an STreeScope
// makes its walks available to the queries; without it they find nothing. Each comparison uses
// fresh queries, since a query keeps its earliest hit. Random cases come from fixed seeds, so a
// failing case number can be run again.
std::vector<SCollisionTri> randomSoup(uint32_t seed, int count)
{
    SRng rng(seed);
    std::vector<SCollisionTri> tris;
    for (int i = 0; i < count; i++)
        tris.push_back(randomTri(rng, 20.0f, 2.0f));
    return tris;
}

// Corners must agree exactly and in the same order; the same triangle listed from another corner
// would count as different.
bool sameTri(const SCollisionTri& a, const SCollisionTri& b)
{
    for (int k = 0; k < 3; k++)
        if (!(a.vertex(k) == b.vertex(k)))
            return false;
    return true;
}

TEST(QueryBVT, WithoutWalksOrNodeNothingIsHit)
{
    // The walks are a global, so they are cleared in case something set them earlier.
    gCollisionTreeWalks = SCollisionTreeWalks{};
    CCollisionInfo q;
    q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_FALSE(q.intersectBVT(nullptr));
    STestTree tree;
    tree.build(randomSoup(1, 8), 2);
    EXPECT_FALSE(q.intersectBVT(tree.root()));
    EXPECT_FALSE(q.intersectCollisionMesh(tree.asMesh()));
    // With the walks in place, only the null mesh is left to explain a miss.
    STreeScope scope(tree);
    EXPECT_FALSE(q.intersectCollisionMesh(nullptr));
}

TEST(QueryBVT, RaysAndSweepsMatchTheFlatList)
{
    const std::vector<SCollisionTri> soup = randomSoup(0x5EED10, 400);
    STestTree tree;
    tree.build(soup, 4);
    STreeScope scope(tree);
    SRng rng(0x5EED11);
    int rayHits = 0, sphereHits = 0;
    for (int c = 0; c < 300; c++) {
        const CVector start = rng.vec(-22, 22), end = rng.vec(-22, 22);
        CCollisionInfo flat, walked;
        flat.setupRay(start, end);
        walked.setupRay(start, end);
        const bool hf = flat.intersectTriList(soup.data(), int(soup.size()));
        const bool hw = walked.intersectBVT(tree.root());
        ASSERT_EQ(hf, hw) << "ray " << c;
        if (hf) {
            rayHits++;
            EXPECT_NEAR(flat.earliestT, walked.earliestT, 1e-5f) << "ray " << c;
            // Equal times alone could hide a hit on the wrong triangle.
            EXPECT_TRUE(sameTri(flat.results[0].triangleCopy, walked.results[0].triangleCopy)) << "ray " << c;
        }

        const float radius = rng.uniform(0.2f, 1.5f);
        CCollisionInfo sf, sw;
        sf.setupMovingSphere(start, radius, end - start);
        sw.setupMovingSphere(start, radius, end - start);
        const bool sphereFlat = sf.intersectTriList(soup.data(), int(soup.size()));
        const bool sphereWalked = sw.intersectBVT(tree.root());
        ASSERT_EQ(sphereFlat, sphereWalked) << "sphere " << c;
        if (sphereFlat) {
            sphereHits++;
            EXPECT_NEAR(sf.earliestT, sw.earliestT, 1e-5f) << "sphere " << c;
        }
    }
    // Two queries that both miss agree as well, so enough real hits are demanded for the
    // comparison to mean something.
    EXPECT_GT(rayHits, 20);
    EXPECT_GT(sphereHits, 40);
}

TEST(QueryBVT, CollisionMeshAndParticleGoThroughTheirWalks)
{
    std::vector<SCollisionTri> floor = {
        makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, -4)),
        makeTri(CVector(4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, 4)),
    };
    STestTree tree;
    tree.build(floor, 1);
    STreeScope scope(tree);
    CCollisionInfo q;
    q.setupRay(CVector(1, 3, 1), CVector(1, -1, 1));
    ASSERT_TRUE(q.intersectCollisionMesh(tree.asMesh()));
    // The ray drops from y 3 to -1 and meets the floor after 3 of 4 units.
    EXPECT_FLOAT_EQ(q.earliestT, 0.75f);

    CCollisionInfo p;
    p.setupParticle(CVector(1, 4, 1), CVector(0, 0, 0), CVector(0, -32, 0), 1.0f);
    ASSERT_TRUE(p.intersectBVT(tree.root()));
    // Starting at rest, it falls 16t²; the 4 units to the floor take 0.5.
    EXPECT_NEAR(p.earliestT, 0.5f, 1e-5f);
    // The particle lands where x + z > 0, on the second triangle of the floor, yet the index is 0:
    // it does not follow the order of that list. Here each leaf holds a single triangle.
    EXPECT_EQ(p.results[0].context.triangleIndex, 0);

    // A capsule sweep takes the box walk.
    CCollisionInfo c;
    c.setupCapsule(CVector(0, 3, 0), CVector(1, 3, 0), 0.5f, CVector(0, -4, 0));
    ASSERT_TRUE(c.intersectBVT(tree.root()));
    // The lowest point of the capsule starts at 3 - 0.5 = 2.5 and moves down by 4.
    EXPECT_NEAR(c.earliestT, 2.5f / 4.0f, 1e-4f);
}

TEST(QueryBVT, StopAtFirstHitEndsTheWalk)
{
    // Ten floors stacked along y, one per leaf.
    std::vector<SCollisionTri> floors;
    for (int i = 0; i < 10; i++)
        floors.push_back(makeTri(CVector(-1, float(i), -1), CVector(-1, float(i), 1), CVector(1, float(i), -1)));
    STestTree tree;
    tree.build(floors, 1);
    STreeScope scope(tree);
    SCollisionResult list[16];
    CCollisionInfo all;
    // At x and z of -0.5 the ray lies inside all ten triangles, whose slanted edge is x + z = 0,
    // so it crosses every floor.
    all.setupRay(CVector(-0.5f, 20, -0.5f), CVector(-0.5f, -1, -0.5f));
    all.setResultList(list, 0, 16);
    all.keepAllResults = true;
    ASSERT_TRUE(all.intersectBVT(tree.root()));
    EXPECT_EQ(10, all.resultCount);

    CCollisionInfo first;
    first.setupRay(CVector(-0.5f, 20, -0.5f), CVector(-0.5f, -1, -0.5f));
    first.setResultList(list, 0, 16);
    // Keeping all results stays on, so the single result below is due to stopAtFirstHit alone. The
    // list is filled again from its start.
    first.keepAllResults = true;
    first.stopAtFirstHit = true;
    ASSERT_TRUE(first.intersectBVT(tree.root()));
    // The walk goes nearest leaves first: the first floor it meets is y = 9.
    EXPECT_EQ(1, first.resultCount);
    EXPECT_NEAR(list[0].point.y, 9.0f, 1e-5f);
}

} // namespace
