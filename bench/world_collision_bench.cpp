// Rays through a room's collision tree of 20,000 triangles (a rolling
// floor of 100 by 100 squares) by the world collision walk, against testing
// every triangle in the same run; both must find the same hits. Seeded,
// headless.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_collision.h"
#include "tests/support/world_room_builder.h"

namespace {

// Times ray queries through a collision tree against a linear scan of the same triangles, and
// checks that the two agree. SScene builds one rolled floor, gives it to both sides and draws the
// rays. Each iteration then sends every ray through gPortalSet and through the flat list, and
// compares the hits outside the timed lambdas.
const unsigned kSeed = 20261214;
const int kSquares = 100;
const float kSize = 200.0f;
const int kRays = 256;

struct SScene {
    HostVector<SCollisionTri> tris;
    std::vector<CVector> starts, ends;
    world_test::CTestWorld* world = nullptr;

    explicit SScene(bool down)
    {
        installWorldCollisionServices();
        world_test::SRoomGeometry g;
        g.bounds = CBoundingBox3D(CVector(0, -10, 0), CVector(kSize, 20, kSize));
        world_test::addFloor(g, CVector(0, 0, 0), CVector(kSize, 0, kSize), 0.0f, kSquares);
        // Roll the floor so that rays meet it at different heights.
        for (bvt_write::STriangle& t : g.triangles)
            for (CVector& v : t.v)
                v.y = 2.0f * std::sin(v.x * 0.07f) * std::cos(v.z * 0.05f);
        g.parts.push_back(world_test::part(1));
        // Taken after the roll and from the same geometry as the world, so both sides see
        // identical heights.
        tris = world_test::collisionTris(g);
        world = new world_test::CTestWorld(HostVector<world_test::SRoomGeometry>{g});
        std::mt19937 rng(kSeed + (down ? 1 : 2));
        std::uniform_real_distribution<float> at(1.0f, kSize - 1.0f), unit(-1.0f, 1.0f);
        for (int i = 0; i < kRays; ++i) {
            const CVector s(at(rng), 8.0f, at(rng));
            starts.push_back(s);
            // The rolled floor stays between -2 and 2. Vertical rays run from 8 to -8 and so pass
            // through that whole range; slanted ones end at -4 but drift up to 40 along x and z,
            // which can carry them past the floor's edge to a miss.
            ends.push_back(down ? s + CVector(0, -16, 0) : s + CVector(unit(rng) * 40.0f, -12.0f, unit(rng) * 40.0f));
        }
    }
    ~SScene() { delete world; }
};

void RayThroughRoomTree(benchmark::State& state)
{
    SScene scene(state.range(0) != 0);
    SPairClock clock;
    int64_t treeHits = 0, listHits = 0;
    int mismatches = 0;
    for (auto _ : state) {
        // A ray that misses keeps -1, so a hit on one side only shows up as a difference far above
        // the tolerance below.
        std::vector<float> treeT(kRays, -1.0f), listT(kRays, -1.0f);
        clock.round(
            state,
            [&] {
                for (int i = 0; i < kRays; ++i) {
                    CCollisionInfo q;
                    q.setupRay(scene.starts[i], scene.ends[i]);
                    if (gPortalSet->collisionDetection(q)) {
                        treeHits++;
                        treeT[i] = q.earliestT;
                    }
                }
            },
            [&] {
                for (int i = 0; i < kRays; ++i) {
                    CCollisionInfo q;
                    q.setupRay(scene.starts[i], scene.ends[i]);
                    // No tree here: each ray is given all 20,000 triangles, about 5.1 million ray
                    // and triangle pairs per round.
                    if (q.intersectTriList(scene.tris.data(), int(scene.tris.size()))) {
                        listHits++;
                        listT[i] = q.earliestT;
                    }
                }
            });
        for (int i = 0; i < kRays; ++i)
            mismatches += std::fabs(treeT[i] - listT[i]) > 1e-4f;
    }
    // Reported once after the loop, as a disagreement makes the timings meaningless.
    if (mismatches)
        state.SkipWithError("the tree and the triangle list found different hits");
    clock.report(state, double(state.iterations()) * kRays);
    const double rays = double(state.iterations()) * kRays;
    // Hits add up over all iterations, hence the division by the total ray count; 1.0 means that
    // every ray hit.
    state.counters["hits_per_ray"] = rays > 0 ? double(treeHits) / rays : 0;
    state.counters["tree_rays_per_s"] = clock.engineNs > 0 ? rays / (clock.engineNs * 1e-9) : 0;
    state.counters["list_rays_per_s"] = clock.baseNs > 0 ? rays / (clock.baseNs * 1e-9) : 0;
    state.counters["triangles"] = double(scene.tris.size());
}
// 1: straight down; 0: long slanted rays.
BENCHMARK(RayThroughRoomTree)->Arg(1)->Arg(0)->UseManualTime();

}  // namespace
