// Path solving on the navigation mesh: solves on a generated 2,000-polygon
// mesh (a grid of 4-foot squares with random holes), against a plain
// Dijkstra over the same polygons' adjacency in the same run. Argument 0:
// full solves (closest polygons, A*, string pulling and relaxation);
// argument 1: the search alone (polysOnly). Seeded, headless.
#include <benchmark/benchmark.h>

#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/world/navmesh.h"
#include "tests/support/nav_mesh_load.h"

namespace {

const unsigned kSeed = 20261214;
const int kPolys = 2000;
const int kColumns = 55, kRows = 45;
const float kCell = 4.0f;
const int kQueries = 64;

struct SScene {
    std::vector<std::pair<int, int>> ends;  // polygon indices of each query

    SScene()
    {
        std::mt19937 rng(kSeed);
        std::vector<bool> keep(kColumns * kRows, true);
        int kept = kColumns * kRows;
        std::uniform_int_distribution<int> cell(0, kColumns * kRows - 1);
        while (kept > kPolys) {
            const int c = cell(rng);
            if (keep[c]) {
                keep[c] = false;
                --kept;
            }
        }
        HostVector<nav_write::SOutline> outlines;
        for (int c = 0; c < kColumns * kRows; ++c)
            if (keep[c])
                outlines.push_back(
                    nav_write::floorSquare(kCell * (float)(c % kColumns), kCell * (float)(c / kColumns), kCell));
        HostString error;
        if (!nav_write::loadFloorMesh(outlines, error) || gNavMesh->numPolys != kPolys)
            abort();
        std::uniform_int_distribution<int> poly(0, kPolys - 1);
        while ((int)ends.size() < kQueries) {
            const int a = poly(rng), b = poly(rng);
            if (a != b && gNavMesh->polys[a].component == gNavMesh->polys[b].component)
                ends.push_back({a, b});
        }
    }
    ~SScene() { gNavMesh->empty(); }

    // Dijkstra from polygon a to b over the shared edges, costs the
    // distances between centers; the path's cost.
    float dijkstra(int a, int b)
    {
        const CNavMesh& m = *gNavMesh;
        dist.assign((size_t)m.numPolys, 3.0e38f);
        typedef std::pair<float, int> SItem;
        std::priority_queue<SItem, std::vector<SItem>, std::greater<SItem>> open;
        dist[(size_t)a] = 0.0f;
        open.push({0.0f, a});
        while (!open.empty()) {
            const SItem top = open.top();
            open.pop();
            if (top.second == b)
                return top.first;
            if (top.first > dist[(size_t)top.second])
                continue;
            const SNavPoly& p = m.polys[top.second];
            for (int k = 0; k < p.numVerts; ++k) {
                if (!p.neighbours[k])
                    continue;
                const int n = m.polyIndex(p.neighbours[k]);
                const float d = top.first + distance(p.center, p.neighbours[k]->center);
                if (d < dist[(size_t)n]) {
                    dist[(size_t)n] = d;
                    open.push({d, n});
                }
            }
        }
        return -1.0f;
    }

    std::vector<float> dist;
};

void PathSolvesOnAGeneratedMesh(benchmark::State& state)
{
    SScene scene;
    SPairClock clock;
    int64_t solved = 0, reached = 0;
    double length = 0.0;
    SNavMeshPathQuery q;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                for (const auto& e : scene.ends) {
                    q.setDefaults();
                    q.start = gNavMesh->polys[e.first].center;
                    q.goal = gNavMesh->polys[e.second].center;
                    q.desiredRadius = 1.0f;
                    q.minimumRadius = 0.5f;
                    q.polysOnly = (uint8_t)state.range(0);
                    gNavMesh->solve(&q);
                    solved += q.status == eSolveStatus_Solved;
                    length += q.computePathLength();
                }
            },
            [&] {
                for (const auto& e : scene.ends)
                    reached += scene.dijkstra(e.first, e.second) >= 0.0f;
            });
    }
    if (solved != reached)
        state.SkipWithError("the solve and the Dijkstra disagree on which paths exist");
    const double queries = double(state.iterations()) * kQueries;
    clock.report(state, queries);
    // Per second of the solves' own CPU time, and the Dijkstra's likewise.
    if (clock.engineNs > 0 && clock.baseNs > 0) {
        state.counters["solves_per_s"] = queries * 1e9 / clock.engineNs;
        state.counters["dijkstra_per_s"] = queries * 1e9 / clock.baseNs;
    }
    state.counters["mean_path_length"] = queries > 0 ? length / queries : 0;
}
BENCHMARK(PathSolvesOnAGeneratedMesh)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
