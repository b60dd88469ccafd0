// The sweep-and-prune space: pairs found incrementally over seeded runs of
// moving, added and removed boxes against a brute-force all-pairs test, and
// the pair rules, limits and failures of the sweep objects.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/quadtree.h"
#include "engine/physics/sweep_heap.h"
#include "engine/physics/sweep_key.h"
#include "tests/engine/physics/sweep_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Parameters of one random run; run() copies the seed, grid choice and placement into the fixture
// before it spawns the first box.
struct SRunSettings {
    unsigned seed;
    bool quantized;   // coordinates on a quarter grid: many exactly touching boxes
    float centerX;    // boxes start around this x
    float extent;     // and within +-extent of it on x, and of 0 on z
    int startCount;
    int steps;
};

// Random driver for the sweep. Its choices come from rng, and geoms lists the live geoms that
// moves, removals and switches pick from, so spawn and destroy must keep that list in step with
// the space.
class SweepRunTest : public SweepTest {
protected:
    // Keeps the top 24 bits and divides by 2^24. Every such value fits a float exactly, so the
    // result stays below 1 and is not rounded up to it.
    float frand() { return (float)(rng() >> 8) * (1.0f / 16777216.0f); }
    float coord(float lo, float hi)
    {
        float v = lo + (hi - lo) * frand();
        // Snaps to a half-unit grid shifted by a quarter: 3.3 becomes 0.25 + 0.5 * 6 = 3.25. With
        // sizes in halves, half extents are multiples of a quarter, so faces often coincide
        // exactly.
        return quantized ? 0.25f + 0.5f * std::floor(v * 2.0f) : v;
    }
    // On the grid the sizes run from 0.5 to 4 in halves; otherwise they lie from 0.5 up to 4.
    float size() { return quantized ? 0.5f * (float)(1 + rng() % 8) : 0.5f + 3.5f * frand(); }

    dxGeom* spawn()
    {
        bool isStatic = rng() % 10 == 0;
        dxGeom* g = addBox(centerX + coord(-extent, extent), coord(0, 10), coord(-extent, extent), size(), size(), size(),
                           isStatic);
        // Now and then a second geom on the same body.
        if (!isStatic && rng() % 8 == 0) {
            // Two geoms on one body must not pair with each other, though both can pair with
            // others. The twin is listed separately and can be destroyed by itself.
            dxGeom* twin = CreateBox(space, size(), size(), size());
            GeomSetBody(twin, g->body);
            geoms.push_back(twin);
        }
        geoms.push_back(g);
        return g;
    }

    void destroy(size_t i)
    {
        dxGeom* g = geoms[i];
        geoms.erase(geoms.begin() + (long)i);
        // The body is read before the geom is destroyed, because g may not be used afterwards. The
        // body goes with its last geom; while a twin remains, it stays.
        dxBody* b = g->body;
        GeomDestroy(g);
        if (b && !b->firstGeom)
            BodyDestroy(b);
    }

    void move(dxGeom* g)
    {
        const float* p = g->position;
        // The cast to int comes before the subtraction because rng() is unsigned and 1 - 3 would
        // wrap. On the grid the step runs from -1.5 to 1.5 in halves, and half of it on z still
        // lands on the quarter grid.
        float step = quantized ? 0.5f * (float)((int)(rng() % 7) - 3) : 3.0f * frand() - 1.5f;
        float nx = p[0] + step, ny = p[1], nz = p[2] - step * 0.5f;
        if (rng() % 3 == 0)
            ny += quantized ? 0.5f : frand() - 0.5f;
        // A geom with a body is moved through the body, which owns the position; a static geom is
        // placed directly.
        if (g->body)
            BodySetPosition(g->body, nx, ny, nz);
        else
            GeomSetPosition(g, nx, ny, nz);
    }

    // Each step moves about half the geoms, adds and removes up to three, may switch one geom or
    // body on or off, and then compares the reported pairs with the brute-force set. The changes
    // come before collide() so that one pass has to absorb them together.
    void run(const SRunSettings& s)
    {
        rng.seed(s.seed);
        quantized = s.quantized;
        extent = s.extent;
        centerX = s.centerX;
        for (int i = 0; i < s.startCount; i++)
            spawn();
        size_t maxPairs = 0;
        for (int step = 0; step < s.steps; step++) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            for (size_t i = 0; i < geoms.size(); i++)
                if (rng() % 2)
                    move(geoms[i]);
            for (int k = (int)(rng() % 4); k > 0; k--)
                spawn();
            for (int k = (int)(rng() % 4); k > 0 && !geoms.empty(); k--)
                destroy(rng() % geoms.size());
            if (!geoms.empty()) {
                dxGeom* g = geoms[rng() % geoms.size()];
                switch (rng() % 6) {
                case 0: GeomDisable(g); break;
                case 1: GeomEnable(g); break;
                case 2: if (g->body) BodyDisable(g->body); break;
                case 3: if (g->body) BodyEnable(g->body); break;
                default: break;
                }
            }

            std::vector<GeomPair> reported = collide();
            std::set<GeomPair> got;
            for (const GeomPair& p : reported)
                got.insert(sortedPair(p.first, p.second));
            // Sorting by address turns (a, b) and (b, a) into the same entry, so a smaller set
            // means that a pair came twice, in either order.
            ASSERT_EQ(got.size(), reported.size()) << "a pair was reported twice";
            std::set<GeomPair> expected = bruteForcePairs();
            // A full pool drops new pairs silently, and the comparison below would then fail for a
            // reason unrelated to the sweep.
            ASSERT_LT(gSweepObjects->multiBody.pairCount, kPairItems - 1) << "the run outgrew the pair pool";
            ASSERT_EQ(got, expected);
            maxPairs = std::max(maxPairs, expected.size());
            if (step % 10 == 0)
                expectListsConsistent();
        }
        expectListsConsistent();
        // The run must have exercised real overlaps.
        EXPECT_GT(maxPairs, 20u);
    }

    std::mt19937 rng;
    // Read by coord(), size() and move(), so run() has to set it before the first spawn.
    bool quantized = false;
    float extent = 0.0f;
    float centerX = 0.0f;
    std::vector<dxGeom*> geoms;
};

TEST_F(SweepRunTest, MovingAddedAndRemovedBoxesGiveExactlyTheOverlappingPairs)
{
    run({12345u, false, 0.0f, 18.0f, 160, 120});
}

TEST_F(SweepRunTest, BoxesOnAGridThatTouchExactlyArePairedAndUnpaired)
{
    run({777u, true, 0.0f, 12.0f, 100, 120});
}

TEST_F(SweepRunTest, BoxesReachingOutsideTheLevelStillPair)
{
    // The level box ends at x = 100.
    run({4242u, false, 100.0f, 15.0f, 80, 40});
}

TEST_F(SweepTest, TouchingFacesOverlapAndKeepTheirPairAtZeroDistance)
{
    // The box covers -1 to 1 on x, and b covers 1 to 3. At 2.5 b starts at 1.5 and leaves a gap of
    // 0.5.
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(2, 0, 0, 2, 2, 2);  // faces at x = 1 touch
    EXPECT_EQ(collide().size(), 1u);
    // Apart, then exactly touching again from the other side.
    BodySetPosition(b->body, 2.5f, 0, 0);
    EXPECT_EQ(collide().size(), 0u);
    BodySetPosition(b->body, 2.0f, 0, 0);
    EXPECT_EQ(collide().size(), 1u);
    // Moving a to the place it already has must not lose the touching pair.
    BodySetPosition(a->body, 0, 0, 0);
    EXPECT_EQ(collide().size(), 1u);
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(a->sweepId, b->sweepId));
}

TEST_F(SweepTest, BodilessAndSameBodyGeomsAreNeverPaired)
{
    // The two static boxes overlap but both have a null body, which counts as the same body. The
    // box c is well above them, so the twin is the one geom it overlaps.
    addBox(0, 0, 0, 2, 2, 2, true);
    addBox(0.5f, 0, 0, 2, 2, 2, true);
    dxGeom* c = addBox(0, 5, 0, 2, 2, 2);
    dxGeom* twin = CreateBox(space, 1, 1, 1);
    GeomSetBody(twin, c->body);
    EXPECT_EQ(collide().size(), 0u);
    EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
}

TEST_F(SweepTest, PairOfSleepersIsRememberedButNotReported)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(1, 0, 0, 2, 2, 2);
    BodyDisable(a->body);
    BodyDisable(b->body);
    EXPECT_EQ(collide().size(), 0u);
    // The sleeping test applies when pairs are reported, not when they are stored. Waking b moves
    // nothing, so the next report relies on this remembered pair.
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(a->sweepId, b->sweepId));
    BodyEnable(b->body);
    EXPECT_EQ(collide().size(), 1u);
}

TEST_F(SweepTest, ConveyorGeomIsAlwaysSecond)
{
    // The belt is created first, so its second place in the report comes from its material and not
    // from creation order. The boxes touch at y = 0.5.
    dxGeom* belt = addBox(0, 0, 0, 4, 1, 4);
    dxGeom* crate = addBox(0, 1, 0, 1, 1, 1);
    GeomSetMaterial(belt, eGeomMaterial_Conveyor);
    std::vector<GeomPair> pairs = collide();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, crate);
    EXPECT_EQ(pairs[0].second, belt);
}

TEST_F(SweepTest, FiltersAndBitsDropPairs)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(1, 0, 0, 2, 2, 2);
    GeomSetCollideFilterCallback(a, [](void*, dxGeom*, dxGeom*) { return false; });
    EXPECT_EQ(collide().size(), 0u);
    GeomSetCollideFilterCallback(a, nullptr);
    EXPECT_EQ(collide().size(), 1u);
    // Category 2 of b and collide bits 4 of a share no bit, and one failing direction is enough.
    // Unlike a pair of sleepers, this pair is also removed from the manager.
    GeomSetCategoryBits(b, 2);
    GeomSetCollideBits(a, 4);
    EXPECT_EQ(collide().size(), 0u);
    EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
}

TEST_F(SweepTest, SetOnlyCollideBitsKeepAGeomOutOfTheSweep)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    addBox(1, 0, 0, 2, 2, 2);
    collide();
    ASSERT_NE(a->sweepId, -1);
    // The bits change takes the slot away at once; the geom stays out.
    GeomSetCollideBits(a, 1);
    BodySetPosition(a->body, 0.5f, 0, 0);
    EXPECT_EQ(collide().size(), 0u);
    EXPECT_EQ(a->sweepId, -1);
    // The object still counted is the other box.
    EXPECT_EQ(gSweepObjects->objectCount, 1);
}

TEST_F(SweepTest, DisabledGeomLeavesAndReentersTheSweep)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    addBox(1, 0, 0, 2, 2, 2);
    EXPECT_EQ(collide().size(), 1u);
    // Disabling leaves the box where it was, so the pair must return on enabling without a move.
    GeomDisable(a);
    EXPECT_EQ(collide().size(), 0u);
    EXPECT_EQ(a->sweepId, -1);
    GeomEnable(a);
    EXPECT_EQ(collide().size(), 1u);
}

TEST_F(SweepTest, GeomsOfOneBatchFindEachOther)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(1, 0, 0, 2, 2, 2);
    // New geoms hold no slot until a pass over the space takes them in. Both enter in the same
    // cleanGeoms call, so neither was in the lists beforehand for the other to find.
    ASSERT_EQ(a->sweepId, -1);
    space->cleanGeoms();
    ASSERT_NE(a->sweepId, -1);
    ASSERT_NE(b->sweepId, -1);
    EXPECT_TRUE(gSweepObjects->multiBody.hasPair(a->sweepId, b->sweepId));
    expectListsConsistent();
}

TEST_F(SweepTest, SweepTakesNoMoreThanItsSlots)
{
    std::vector<dxGeom*> all;
    // Unit boxes 3 apart in rows of 32, so they do not touch: i = 33 lands at x = -45, z = -45.
    // One more is made than there are slots.
    for (int i = 0; i < kSweepMaxObjects + 1; i++)
        all.push_back(addBox((float)(i % 32) * 3.0f - 48.0f, 0, (float)(i / 32) * 3.0f - 48.0f, 1, 1, 1, true));
    collide();
    EXPECT_EQ(gSweepObjects->objectCount, kSweepMaxObjects);
    int outside = 0;
    for (dxGeom* g : all)
        outside += g->sweepId == -1;
    EXPECT_EQ(outside, 1);
    // Freed slots are taken again once the geom moves.
    GeomDestroy(all[0]);
    for (dxGeom* g : all)
        if (g != all[0] && g->sweepId == -1)
            GeomSetPosition(g, 60, 0, 60);
    collide();
    EXPECT_EQ(gSweepObjects->objectCount, kSweepMaxObjects);
}

// A geom left out because the sweep was full must be offered again once it
// moves and a slot is free, whichever of the two passes refreshed the space.
TEST_F(SweepTest, GeomsLeftOutOfAFullSweepEnterOnceASlotIsFree)
{
    // Both passes are tried on the same space, so each round has to destroy its geoms and end with
    // no object in the sweep.
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "cleanGeoms" : "collide");
        std::vector<dxGeom*> all;
        for (int i = 0; i < kSweepMaxObjects + 2; i++)
            all.push_back(addBox((float)(i % 32) * 3.0f - 48.0f, 0, (float)(i / 32) * 3.0f - 48.0f, 1, 1, 1, true));
        if (clean)
            space->cleanGeoms();
        else
            collide();
        ASSERT_EQ(gSweepObjects->objectCount, kSweepMaxObjects);
        std::vector<dxGeom*> outside;
        for (dxGeom* g : all)
            if (g->sweepId == -1)
                outside.push_back(g);
        ASSERT_EQ(outside.size(), 2u);
        // Free a slot held by another geom, then move the geoms left out.
        for (dxGeom*& g : all)
            if (g->sweepId != -1) {
                GeomDestroy(g);
                // Cleared so that the loop at the end of the round does not pass the destroyed
                // geom's address again.
                g = nullptr;
                break;
            }
        for (dxGeom* g : outside)
            GeomSetPosition(g, 60, 0, 60);
        if (clean)
            space->cleanGeoms();
        else
            collide();
        EXPECT_EQ(gSweepObjects->objectCount, kSweepMaxObjects);
        // Two geoms wait for one free slot, so one of them gets in; which one is left open.
        EXPECT_TRUE(outside[0]->sweepId != -1 || outside[1]->sweepId != -1);
        expectListsConsistent();
        for (dxGeom* g : all)
            GeomDestroy(g);
        EXPECT_EQ(gSweepObjects->objectCount, 0);
    }
}

TEST_F(SweepTest, PairsBeyondTheCollideLimitAreDropped)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    dxGeom* b = addBox(1, 0, 0, 2, 2, 2);
    collide();
    // Sets the count one short of the limit: the first call below takes the last place and the
    // second must be dropped without raising the count.
    geomPairCount = kSweepMaxGeomPairs - 1;
    gSweepObjects->collidePair(a->sweepId, b->sweepId);
    gSweepObjects->collidePair(a->sweepId, b->sweepId);
    EXPECT_EQ(geomPairCount, kSweepMaxGeomPairs);
}

TEST_F(SweepTest, RemovingAnUnknownSlotChangesNothing)
{
    // Covers negative ids, an unused slot, the first id past the end and one too large for 16
    // bits. Besides the return value, the caller's slot variable must stay unchanged.
    for (int id : {-1, -5, 7, kSweepMaxObjects, 70000}) {
        int slot = id;
        EXPECT_EQ(gSweepObjects->removeObject(&slot), -2);
        EXPECT_EQ(slot, id);
    }
}

TEST_F(SweepTest, RemovingAGeomWithAStaleSlotIsFatal)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    collide();
    int32_t id = a->sweepId;
    // Removal goes through a local copy of the id, so the geom keeps a slot number that is no
    // longer in use.
    gSweepObjects->removeObject(&id);
    EXPECT_DEATH(SpaceRemove(space, a), "Error removing object from sweep and prune system");
    // The death test ran in a child process, so here the geom is still in the space. Clearing its
    // stale slot lets TearDown destroy the space without the same fatal error.
    a->sweepId = -1;
}

TEST_F(SweepTest, Collide2IsNotSupported)
{
    dxGeom* a = addBox(0, 0, 0, 2, 2, 2);
    EXPECT_DEATH(space->collide2(&context, a, nullptr), "dxSweepSpace::collide2 - Not necessary");
}

TEST_F(SweepTest, DestroyingTheSpaceGivesBackEverySlot)
{
    for (int i = 0; i < 10; i++)
        addBox((float)i, 0, 0, 2, 2, 2);
    collide();
    EXPECT_EQ(gSweepObjects->objectCount, 10);
    EXPECT_GT(gSweepObjects->multiBody.pairCount, 0);
    // TearDown destroys the space and checks that the sweep is empty.
}

TEST_F(SweepTest, CollideEmptiesTheContactListsAndAdvancesTheStamp)
{
    // Nonzero markers, so that the zeros checked later must come from the pass.
    gPhysics->wakeList.count = 5;
    gPhysics->jointedList.count = 3;
    int stamp = gSweepObjects->islandStamp;
    collide();
    EXPECT_EQ(gPhysics->wakeList.count, 0);
    EXPECT_EQ(gPhysics->jointedList.count, 0);
    // Each pass advances the stamp by 2, and cleanGeoms counts as a pass just as collide does.
    EXPECT_EQ(gSweepObjects->islandStamp, stamp + 2);
    space->cleanGeoms();
    EXPECT_EQ(gSweepObjects->islandStamp, stamp + 4);
}

TEST(SweepKey, KeyOrderIsFloatOrder)
{
    const float values[] = {-1e30f, -5.0f, -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 0.5f, 1.0f, 3e20f};
    for (size_t i = 0; i + 1 < sizeof(values) / sizeof(values[0]); i++) {
        // The order is strict even between -0.0 and 0.0. The round trip below compares floats, for
        // which the two zeros are equal, so their difference is checked by this line alone.
        EXPECT_LT(sweepKey(values[i]), sweepKey(values[i + 1])) << values[i];
        EXPECT_EQ(sweepKeyToFloat(sweepKey(values[i])), values[i]);
    }
    // Box coordinates stay strictly between the sentinels.
    const float inf = InfinityValueBytes;
    // Infinite and NaN coordinates must be brought inside the range too, or a box end could sort
    // past a sentinel at the end of a list.
    EXPECT_LT(sweepBoxKey(inf), sweepKey(kSweepSentinelValue));
    EXPECT_GT(sweepBoxKey(-inf), sweepKey(-kSweepSentinelValue));
    EXPECT_LT(sweepBoxKey(std::nanf("")), sweepKey(kSweepSentinelValue));
}

TEST(SweepHeap, LockRulesAreFatal)
{
    gSweepObjects->init();
    // Death statements run in a child process and leave the heap here untouched: the failing
    // second lock() below does not disturb the lock this test holds.
    EXPECT_DEATH(sweepHeap.allocMemory(16), "Heap not locked");
    EXPECT_DEATH(sweepHeap.unlock(), "Not already locked");
    sweepHeap.lock();
    EXPECT_DEATH(sweepHeap.lock(), "Already locked");
    // These two blocks nearly fill the heap, so a further 64 bytes no longer fit. Both are freed
    // before the lock is given up.
    void* a = sweepHeap.allocMemory(kSweepListEntries * (int)sizeof(void*));
    void* b = sweepHeap.allocMemory((2 * kSweepListEntries + 1) * (int)sizeof(void*));
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_DEATH(sweepHeap.allocMemory(64), "Out of heap memory");
    sweepHeap.freeMemory(a);
    sweepHeap.freeMemory(b);
    sweepHeap.unlock();
}

} // namespace
