// Geoms destroyed or disabled by the collision callback while a sweep
// collide is handing out its pairs.
#include "tests/engine/physics/sweep_test_util.h"

#include "engine/math/box3d.h"
#include "engine/physics/geom.h"

#include <cmath>
#include <iterator>
#include <limits>


namespace {

struct SDestroyInCallback {
    std::vector<GeomPair> seen;
    std::vector<dxGeom*> destroyed;
    bool done = false;
    int mode = 0;  // 0 destroy, 1 disable then destroy, 2 take out of the space
};
SDestroyInCallback* gDestroyCtx = nullptr;

// Destroys the second geom of the first pair it sees.
void destroyingCallback(void*, dxGeom* g1, dxGeom* g2)
{
    gDestroyCtx->seen.push_back(GeomPair(g1, g2));
    if (!gDestroyCtx->done) {
        gDestroyCtx->done = true;
        gDestroyCtx->destroyed.push_back(g2);
        // Disabling first gives back the sweep slot before the destruction.
        if (gDestroyCtx->mode == 1)
            GeomDisable(g2);
        if (gDestroyCtx->mode == 2)
            SpaceRemove(g2->parentSpace, g2);
        else
            GeomDestroy(g2);
    }
}

} // namespace

TEST_F(SweepTest, GeomDestroyedOrTakenOutByTheCallbackIsNotReportedAgain)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // Four boxes all overlapping each other: six pairs, each geom in three.
        dxGeom* g[4];
        for (int i = 0; i < 4; i++)
            g[i] = addBox(0.1f * i, 0, 0, 2, 2, 2);
        ASSERT_EQ(collide().size(), 6u);
        for (int i = 0; i < 4; i++)
            GeomSetPosition(g[i], 0.1f * i + 0.01f, 0, 0);

        SDestroyInCallback ctx;
        ctx.mode = mode;
        gDestroyCtx = &ctx;
        SpaceCollide(space, &context, destroyingCallback);
        gDestroyCtx = nullptr;
        ASSERT_EQ(ctx.destroyed.size(), 1u);
        dxGeom* dead = ctx.destroyed[0];
        // The first pair and the three pairs among the survivors.
        EXPECT_EQ(ctx.seen.size(), 4u);
        for (size_t i = 1; i < ctx.seen.size(); i++) {
            EXPECT_NE(ctx.seen[i].first, dead);
            EXPECT_NE(ctx.seen[i].second, dead);
        }
        EXPECT_EQ(collide().size(), 3u);
        expectListsConsistent();
        for (dxGeom* x : g)
            if (x != dead || mode == 2)
                GeomDestroy(x);
    }
}

// Level boxes that are not numbers, endless, inverted or flat, and geoms far
// away or at positions that are not numbers: the sweep still keeps its
// lists in order and reports exactly the overlapping pairs.
TEST_F(SweepTest, OddLevelBoxesAndFarGeomsKeepTheSweepExact)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CBoundingBox3D levels[] = {
        CBoundingBox3D(CVector(nan, nan, nan), CVector(nan, nan, nan)),
        CBoundingBox3D(CVector(-inf, -inf, -inf), CVector(inf, inf, inf)),
        CBoundingBox3D(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f)),
        CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0)),
        CBoundingBox3D(CVector(-3e38f, -1, -3e38f), CVector(3e38f, 1, 3e38f)),
    };
    for (const CBoundingBox3D& level : levels) {
        SCOPED_TRACE(level.min.x);
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
        gSweepObjects->initQuadtree(level);
        std::vector<dxGeom*> geoms;
        for (int i = 0; i < 4; i++)
            geoms.push_back(addBox(0.5f * i, 0, 0, 1, 1, 1));
        geoms.push_back(addBox(1e35f, 0, 1e35f, 1, 1, 1));
        geoms.push_back(addBox(-1e35f, 0, 0, 1, 1, 1));
        geoms.push_back(addBox(nan, 0, 0, 1, 1, 1));
        geoms.push_back(addBox(nan, nan, nan, 1, 1, 1));
        for (int step = 0; step < 3; step++) {
            std::vector<GeomPair> got = collide();
            std::set<GeomPair> reported;
            for (const GeomPair& p : got)
                reported.insert(sortedPair(p.first, p.second));
            EXPECT_EQ(reported.size(), got.size());
            std::set<GeomPair> expected = bruteForcePairs();
            // Boxes that are not numbers sit at one end of the sweep's lists
            // and touch everything in the brute force: only finite ones count.
            auto dropNaN = [](std::set<GeomPair>& pairs) {
                for (auto it = pairs.begin(); it != pairs.end();)
                    it = (std::isnan(it->first->aabb[0]) || std::isnan(it->first->aabb[2]) ||
                          std::isnan(it->second->aabb[0]) || std::isnan(it->second->aabb[2]))
                             ? pairs.erase(it)
                             : std::next(it);
            };
            dropNaN(reported);
            dropNaN(expected);
            EXPECT_EQ(reported, expected);
            expectListsConsistent();
            GeomSetPosition(geoms[step], 0.7f * step, 0.1f, 1e36f * (step == 2));
        }
        for (dxGeom* g : geoms)
            GeomDestroy(g);
    }
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 40, 100)));
}
