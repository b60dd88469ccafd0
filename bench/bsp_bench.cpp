// Actors near a point: the room BSP's vicinity search among 7,000 actors
// filed in a five-room set, against a scan of every actor in the same run.
// Seeded, headless.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/filed_actor.h"

namespace {

// With a fixed seed, one build draws the same actor sizes, positions and query points on every
// run, so timings stay comparable.
const unsigned kSeed = 20261214;
const int kActors = 7000;
const int kQueries = 256;
const int kRooms = 5;
// Rooms of 200 by 40 by 200 feet in a row along x.
const float kRoomSize = 200.0f;

// The scene loads its rooms into the global portal set, so only one may exist at a time. The BSP
// must be loaded before actors can be filed in it.
struct SScene {
    std::vector<std::unique_ptr<CFiledActor>> actors;
    std::vector<CVector> points;
    // Holds one slot per actor, so neither search can overrun it. Both overwrite it from the start
    // on each query; only their counts are kept.
    std::vector<CActor*> out = std::vector<CActor*>(kActors);

    SScene()
    {
        HostVector<CBoundingBox3D> rooms;
        for (int i = 0; i < kRooms; ++i)
            rooms.push_back(CBoundingBox3D(CVector(kRoomSize * (float)i, 0, 0),
                                           CVector(kRoomSize * (float)(i + 1), 40, kRoomSize)));
        const HostBytes block = bsp_write::writeBspBlock(bsp_write::buildRoomBsp(rooms));
        gPortalSet->roomCount = kRooms;
        CInStreamMemory stream(block.data(), (int)block.size());
        DynamicString error;
        if (!gPortalSet->loadBspBinary(stream, error))
            abort();
        installWorldBspServices();

        std::mt19937 rng(kSeed);
        std::uniform_real_distribution<float> x(0, kRoomSize * kRooms), y(0, 40), z(0, kRoomSize), size(0.5f, 4.0f);
        for (int i = 0; i < kActors; ++i) {
            CFiledActor* actor = new CFiledActor;
            actors.emplace_back(actor);
            const float s = size(rng);
            // The box stands on the actor's origin: s = 2 gives x and z from -2 to 2 and y from 0
            // to 4. An actor at x = 199 then reaches 201, across the plane between the first two
            // rooms.
            actor->setBoundingBox(CBoundingBox3D(CVector(-s, 0, -s), CVector(s, 2 * s, s)));
            const CVector at(x(rng), y(rng), z(rng));
            actor->setPos(&at, nullptr);
            actor->insertIntoBsp();
        }
        // Points come from the same generator after the actors, so changing kActors moves the
        // queries too.
        for (int i = 0; i < kQueries; ++i)
            points.push_back(CVector(x(rng), y(rng), z(rng)));
    }
    ~SScene()
    {
        // The actors are destroyed while the BSP they were filed in still exists.
        actors.clear();
        CPortalSet::resetBsp();
    }

    // Counts actors whose bounding sphere overlaps the query sphere, comparing squares to avoid a
    // root. With sphere radius 3 and query radius 10, a centre 12 away counts (144 < 169), but one
    // 13 away only touches and does not.
    int scan(const CVector& at, float radius)
    {
        int count = 0;
        for (const auto& actor : actors) {
            const float reach = actor->boundingSphereRadius + radius;
            if ((actor->worldBoundsCenter - at).lengthSq() < reach * reach)
                out[(size_t)count++] = asActor(actor.get());
        }
        return count;
    }
};

void VicinityAmongActors(benchmark::State& state)
{
    SScene scene;
    const float radius = (float)state.range(0);
    SPairClock clock;
    int64_t found = 0, scanned = 0;
    for (auto _ : state) {
        // Each round runs all 256 queries on both sides, hence the division by iterations times
        // kQueries below.
        clock.round(
            state,
            [&] {
                for (const CVector& at : scene.points)
                    found += gPortalSet->findActorsInVicinity(at, radius, scene.out.data(), kActors, nullptr,
                                                              0xFFFFFFFFu);
            },
            [&] {
                for (const CVector& at : scene.points)
                    scanned += scene.scan(at, radius);
            });
    }
    // The BSP finds the scan's actors but for those whose box a plane
    // parts from the query (their sphere alone reaches it).
    if (found > scanned)
        state.SkipWithError("the BSP found actors the scan did not");
    clock.report(state, double(state.iterations()) * kQueries);
    const double queries = double(state.iterations()) * kQueries;
    state.counters["found_per_query"] = queries > 0 ? double(found) / queries : 0;
    state.counters["scanned_per_query"] = queries > 0 ? double(scanned) / queries : 0;
    state.counters["actors_in_nodes"] = actorsInNodesCount;
}
// At radius 100 a query spans a whole room's width, so nearly all cross a room boundary along x.
BENCHMARK(VicinityAmongActors)->Arg(10)->Arg(30)->Arg(100)->UseManualTime();

}  // namespace
