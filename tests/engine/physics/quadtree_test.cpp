// The static quadtree and the embedded octree: the tree's layout, filing of
// boxes, first pairs of new boxes, anchors and sentinels of the endpoint
// lists, and rebuilding and freeing around a running sweep.
#include "engine/physics/body.h"
#include "engine/physics/octree.h"
#include "engine/physics/quadtree.h"
#include "engine/physics/sweep_key.h"
#include "tests/engine/physics/sweep_test_util.h"

#include <cmath>

namespace {

// A free-standing box with keys from floats, for filing tests.
CSweepAABB makeBox(float x0, float x1, float y0, float y1, float z0, float z1)
{
    CSweepAABB b = {};
    const float lo[3] = {x0, y0, z0};
    const float hi[3] = {x1, y1, z1};
    for (int i = 0; i < 3; i++) {
        b.minEnd.key[i] = sweepKey(lo[i]);
        b.maxEnd.key[i] = sweepKey(hi[i]);
    }
    b.node = -1;
    b.id = 900;
    return b;
}

float keyFloat(uint32_t k) { return sweepKeyToFloat(k); }

class QuadtreeTest : public SweepTest {};

TEST_F(QuadtreeTest, FullTreeOfFiveLevelsCutInXAndZ)
{
    ASSERT_EQ(quadtree.nodeCount, kQuadtreeNodes);
    EXPECT_EQ(quadtree.levels, 5);
    EXPECT_EQ(quadtree.root, 0);
    for (int n = 0; n < 85; n++)
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(quadtree.nodes[n].children[i], 4 * n + i + 1);
    for (int n = 85; n < kQuadtreeNodes; n++)
        ASSERT_EQ(quadtree.nodes[n].children[0], -1);
    // Child 3 of the root: the high halves in x and z, full height in y.
    const SQuadnode& c3 = quadtree.nodes[4];
    EXPECT_EQ(keyFloat(c3.boxMin[0]), 0.0f);
    EXPECT_EQ(keyFloat(c3.boxMax[0]), 100.0f);
    EXPECT_EQ(keyFloat(c3.boxMin[1]), -20.0f);
    EXPECT_EQ(keyFloat(c3.boxMax[1]), 40.0f);
    EXPECT_EQ(keyFloat(c3.boxMin[2]), 0.0f);
    EXPECT_EQ(keyFloat(c3.boxMax[2]), 100.0f);
    // A leaf is a sixteenth of the level in x and z.
    const SQuadnode& leaf = quadtree.nodes[85];
    EXPECT_EQ(keyFloat(leaf.boxMin[0]), -100.0f);
    EXPECT_EQ(keyFloat(leaf.boxMax[0]), -87.5f);
    EXPECT_EQ(keyFloat(leaf.boxMax[2]), -87.5f);
    EXPECT_EQ(keyFloat(leaf.center[1]), 10.0f);
}

struct SFilingCase {
    float x0, x1, z0, z1;
    int node;
};

TEST_F(QuadtreeTest, BoxesAreFiledInTheDeepestNodeThatHoldsThem)
{
    const SFilingCase cases[] = {
        {-90.5f, -89.5f, -90.5f, -89.5f, 85},   // deep in the low corner
        {-1.0f, 1.0f, 50.0f, 51.0f, 0},         // straddles the root's centre in x
        {0.0f, 3.0f, 10.0f, 11.0f, 0},          // touches the root's centre
        {-50.0f, -40.0f, -90.0f, -89.0f, 1},    // touches a second-level centre
        {10.0f, 20.0f, 10.0f, 20.0f, 69},       // fourth level: straddles 12.5
        {90.0f, 130.0f, 0.5f, 1.0f, 0},         // reaches outside the level
        {-500.0f, 500.0f, -500.0f, 500.0f, 0},  // larger than the level
    };
    for (const SFilingCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << ".." << k.x1);
        CSweepAABB b = makeBox(k.x0, k.x1, 0, 1, k.z0, k.z1);
        quadtree.addObject(&b, false);
        EXPECT_EQ(b.node, k.node);
        EXPECT_EQ(quadtree.nodes[k.node].objects, &b);
        b.removeFromQuadtree();
        EXPECT_EQ(b.node, -1);
        EXPECT_EQ(quadtree.nodes[k.node].objects, nullptr);
    }
}

TEST_F(QuadtreeTest, UpdateKeepsABoxInANodeThatStillHoldsIt)
{
    CSweepAABB b = makeBox(-1, 1, 0, 1, 50, 51);
    quadtree.addObject(&b, false);
    ASSERT_EQ(b.node, 0);
    // Now it would fit a deeper node, but the root still holds it.
    CSweepAABB moved = makeBox(-90.5f, -89.5f, 0, 1, -90.5f, -89.5f);
    for (int i = 0; i < 3; i++) {
        b.minEnd.key[i] = moved.minEnd.key[i];
        b.maxEnd.key[i] = moved.maxEnd.key[i];
    }
    quadtree.addObject(&b, true);
    EXPECT_EQ(b.node, 0);
    // A filed box that leaves its node is filed afresh.
    quadtree.addObject(&b, false);
    ASSERT_EQ(b.node, 85);
    CSweepAABB there = makeBox(60, 61, 0, 1, 60, 61);
    for (int i = 0; i < 3; i++) {
        b.minEnd.key[i] = there.minEnd.key[i];
        b.maxEnd.key[i] = there.maxEnd.key[i];
    }
    quadtree.addObject(&b, true);
    EXPECT_NE(b.node, 85);
    EXPECT_EQ(quadtree.nodes[85].objects, nullptr);
    b.removeFromQuadtree();
}

TEST_F(QuadtreeTest, NewBoxesFindFirstPairsAcrossTreeLevels)
{
    // One deep in a leaf, one at the root outside the level, one straddling.
    dxGeom* deep = addBox(-90, 0, -90, 1, 1, 1);
    dxGeom* outside = addBox(130, 0, 0, 10, 1, 10);
    collide();
    ASSERT_EQ(gSweepObjects->boxes[deep->sweepId].node, 85);
    ASSERT_EQ(gSweepObjects->boxes[outside->sweepId].node, 0);
    dxGeom* wide = addBox(0, 0, -45, 250, 2, 92);  // straddles, reaches both
    std::vector<GeomPair> pairs = collide();
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(wide->sweepId, deep->sweepId));
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(wide->sweepId, outside->sweepId));
    // A new small box in the same leaf as `deep` finds it and the wide box.
    dxGeom* neighbour = addBox(-89.5f, 0.5f, -89.5f, 1, 1, 1);
    collide();
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(neighbour->sweepId, deep->sweepId));
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(neighbour->sweepId, wide->sweepId));
    EXPECT_FALSE(gSweepObjects->multiBody.hasPair(neighbour->sweepId, outside->sweepId));
}

TEST_F(QuadtreeTest, AnchorsAreSpacedFiftyApartOrAThirtiethOfLargeLevels)
{
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-10, 0, 0), CVector(110, 20, 5000)));
    EXPECT_EQ(embeddedOctree.count[0], 4);
    EXPECT_EQ(embeddedOctree.count[1], 2);
    EXPECT_EQ(embeddedOctree.count[2], 31);
    const float x[4] = {-10, 40, 90, 140};
    for (int q = 0; q < 4; q++)
        EXPECT_EQ(keyFloat(embeddedOctree.anchors[q].key[0]), x[q]);
    for (int q = 0; q < 31; q++)
        EXPECT_NEAR(keyFloat(embeddedOctree.anchors[q].key[2]), 5000.0f / 30.0f * (float)q, 0.01f);
    // Each list: head sentinel, the anchors in order, tail sentinel.
    const CMultiBody& mb = gSweepObjects->multiBody;
    for (int axis = 0; axis < 3; axis++) {
        const SEndpoint* e = mb.listHead[axis];
        ASSERT_EQ(e, &mb.headSentinel);
        for (int q = 0; q < embeddedOctree.count[axis]; q++) {
            e = e->next[axis];
            ASSERT_EQ(e, &embeddedOctree.anchors[q]);
        }
        EXPECT_EQ(e->next[axis], &mb.tailSentinel);
    }
}

TEST_F(QuadtreeTest, MergeStartsFromTheLastAnchorBelow)
{
    // Level x from -100: anchors at -100, -50, 0, 50, 100.
    EXPECT_EQ(embeddedOctree.findStart(0, sweepKey(-100.0f)), nullptr);
    EXPECT_EQ(embeddedOctree.findStart(0, sweepKey(-99.0f)), &embeddedOctree.anchors[0]);
    EXPECT_EQ(embeddedOctree.findStart(0, sweepKey(0.0f)), &embeddedOctree.anchors[1]);
    EXPECT_EQ(embeddedOctree.findStart(0, sweepKey(73.0f)), &embeddedOctree.anchors[3]);
    EXPECT_EQ(embeddedOctree.findStart(0, sweepKey(1e9f)), &embeddedOctree.anchors[4]);
}

TEST_F(QuadtreeTest, OutOfOrderAnchorTreeIsFatal)
{
    float previous = kOctreeUnusedValue;
    embeddedOctree.validate(0, 0, &previous);
    std::swap(embeddedOctree.tree[0][1].key, embeddedOctree.tree[0][2].key);
    previous = kOctreeUnusedValue;
    EXPECT_DEATH(embeddedOctree.validate(0, 0, &previous), "Invalid BST");
    std::swap(embeddedOctree.tree[0][1].key, embeddedOctree.tree[0][2].key);
}

TEST_F(QuadtreeTest, RebuildingKeepsTheBoxesAlreadyInTheSweep)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(1.5f, 0, 0, 2, 2, 2);
    collide();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-300, -50, -300), CVector(300, 50, 300)));
    expectListsConsistent();
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(a->sweepId, b->sweepId));
    BodySetPosition(b->body, 5, 0, 0);
    EXPECT_EQ(collide().size(), 0u);
    BodySetPosition(b->body, 1, 0, 0);
    EXPECT_EQ(collide().size(), 1u);
    expectListsConsistent();
}

TEST_F(QuadtreeTest, WithoutATreeNewBoxesStillFindTheirPairs)
{
    gSweepObjects->freeQuadtree();
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    addBox(1, 0, 0, 2, 2, 2);
    EXPECT_EQ(collide().size(), 1u);
    addBox(-1, 0, 0, 2, 2, 2);
    EXPECT_EQ(collide().size(), 3u);
    BodySetPosition(a->body, 0, 10, 0);
    EXPECT_EQ(collide().size(), 1u);
    EXPECT_EQ(bruteForcePairs().size(), 1u);
}

TEST_F(QuadtreeTest, FreeingTheTreeLeavesFiledBoxesInNoNode)
{
    dxGeom* a = addBox(-90, 0, -90, 1, 1, 1);
    collide();
    ASSERT_EQ(gSweepObjects->boxes[a->sweepId].node, 85);
    gSweepObjects->freeQuadtree();
    EXPECT_EQ(gSweepObjects->boxes[a->sweepId].node, -1);
    EXPECT_FALSE(quadtree.isBuilt());
}

TEST_F(QuadtreeTest, ResetEmptiesTheSweepBackToAnchors)
{
    addBox(0, 0, 0, 2, 2, 2);
    addBox(1, 0, 0, 2, 2, 2);
    collide();
    // Level unload with geoms still in the space: the sweep forgets them.
    gSweepObjects->reset();
    EXPECT_EQ(gSweepObjects->objectCount, 0);
    EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
    EXPECT_EQ(gSweepObjects->islandStamp, 3);
    EXPECT_EQ(gSweepObjects->freeSlot, 0);
    for (int n = 0; n < quadtree.nodeCount; n++)
        ASSERT_EQ(quadtree.nodes[n].objects, nullptr);
    expectListsConsistent();
    // The geoms' stale ids are dropped when they next move; they re-enter.
    for (dxGeom* g = space->first; g; g = g->next)
        BodySetPosition(g->body, g->position[0], 0.5f, 0);
    EXPECT_EQ(collide().size(), 1u);
    expectListsConsistent();
}

} // namespace
