/*
 * Builds and clears the sweep setup that the tests share and supplies two independent checks of
 * it. Pairs reported by SpaceCollide reach the caller through a file-level pointer that is set for
 * the length of one call. The brute-force set is worked out from the geoms' stored boxes and
 * flags, and it expects eligible geoms to hold slots, so it belongs after a pass over the space.
 * The list check walks the sweep's endpoint lists directly.
 */
#include "tests/engine/physics/sweep_test_util.h"

#include "engine/math/box3d.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/octree.h"
#include "engine/physics/quadtree.h"

namespace {

// Points at the vector of the collide() call in progress and is null at other times, so recordPair
// may run only inside that call.
std::vector<GeomPair>* gReported = nullptr;

void recordPair(void* data, dxGeom* g1, dxGeom* g2) { gReported->push_back(GeomPair(g1, g2)); }

bool boxesTouch(const dxGeom* a, const dxGeom* b)
{
    // The bounds are stored as min, max for each axis. The strict comparison makes touching count:
    // a max of 1 against a min of 1 does not separate the boxes.
    for (int i = 0; i < 3; i++)
        if (a->aabb[2 * i] > b->aabb[2 * i + 1] || b->aabb[2 * i] > a->aabb[2 * i + 1])
            return false;
    return true;
}

bool awake(const dxGeom* g) { return g->body && !(g->body->flags & eBodyFlag_Disabled); }

} // namespace

void SweepTest::SetUp()
{
    // The base class goes first because the world and contact group used in the context come from
    // it.
    PhysicsWorldTest::SetUp();
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 40, 100)));
    space = dSweepSpaceCreate(nullptr);
    context = {w, space, group};
}

void SweepTest::TearDown()
{
    // The space is destroyed before the counts are checked, since that is what returns the slots.
    // The sweep objects are shared between tests, so leftovers would reach the next one.
    SpaceDestroy(space);
    EXPECT_EQ(gSweepObjects->objectCount, 0);
    EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    PhysicsWorldTest::TearDown();
}

dxGeom* SweepTest::addBox(float x, float y, float z, float sx, float sy, float sz, bool staticGeom)
{
    dxGeom* g = CreateBox(space, sx, sy, sz);
    if (staticGeom) {
        GeomSetPosition(g, x, y, z);
    } else {
        // The body is already at its place when the geom is attached, so the geom needs no
        // position of its own.
        dxBody* b = makeTestBody(w, x, y, z);
        GeomSetBody(g, b);
    }
    return g;
}

std::vector<GeomPair> SweepTest::collide()
{
    std::vector<GeomPair> reported;
    gReported = &reported;
    SpaceCollide(space, &context, recordPair);
    gReported = nullptr;
    return reported;
}

std::set<GeomPair> SweepTest::bruteForcePairs() const
{
    std::vector<dxGeom*> geoms;
    for (dxGeom* g = space->first; g; g = g->next)
        if ((g->flags & eGeomFlag_Enabled) && g->collideBits != 1) {
            EXPECT_NE(g->sweepId, -1) << "an eligible geom is missing from the sweep";
            geoms.push_back(g);
        }
    std::set<GeomPair> pairs;
    for (size_t i = 0; i < geoms.size(); i++) {
        for (size_t k = i + 1; k < geoms.size(); k++) {
            dxGeom* a = geoms[i];
            dxGeom* b = geoms[k];
            // Two static geoms both have a null body and are skipped here as well.
            if (a->body == b->body || !(awake(a) || awake(b)))
                continue;
            if (!(a->categoryBits & b->collideBits) || !(b->categoryBits & a->collideBits))
                continue;
            if (boxesTouch(a, b))
                pairs.insert(sortedPair(a, b));
        }
    }
    return pairs;
}

void SweepTest::expectListsConsistent() const
{
    const CMultiBody& mb = gSweepObjects->multiBody;
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        const SEndpoint* e = mb.listHead[axis];
        ASSERT_EQ(e, &mb.headSentinel);
        int boxEnds = 0, anchors = 0;
        const SEndpoint* prev = nullptr;
        for (; e; e = e->next[axis]) {
            if (prev) {
                ASSERT_EQ(e->prev[axis], prev);
                // Asks that no endpoint sorts before its predecessor.
                ASSERT_FALSE(endpointBefore(e, prev, axis));
            }
            if (e->kind == eEndpoint_Min || e->kind == eEndpoint_Max) {
                boxEnds++;
                ASSERT_TRUE(gSweepObjects->slotInUse(e->owner->id));
            } else if (e->kind == eEndpoint_Anchor) {
                anchors++;
            }
            prev = e;
        }
        EXPECT_EQ(prev, &mb.tailSentinel);
        // Every box has a min and a max end on each axis: 10 objects give 20.
        EXPECT_EQ(boxEnds, 2 * gSweepObjects->objectCount);
        EXPECT_EQ(anchors, embeddedOctree.count[axis]);
    }
}
