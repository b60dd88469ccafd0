// The AI's local obstacle grid: solves across its 64 x 64 cells over a
// generated floor with random holes (blocked cells and their costly
// rings), against a plain Dijkstra with std::priority_queue over the same
// cells and costs in the same run. Argument 0: every solve moves the grid,
// so it floods again (polygon lookups mostly from its cache) and searches;
// argument 1: the grid stays put and only the search runs. Seeded,
// headless.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/navmesh.h"
#include "game/actors/character.h"
#include "game/actors/obstacle_avoid.h"
#include "tests/support/nav_builder.h"

namespace {

const unsigned kSeed = 20261214;
// The floor: 2-foot squares over -50..50 in x and z, one in ten left out.
const float kSquare = 2.0f;
const int kSquares = 50;
const float kHalf = kSquare * kSquares * 0.5f;
const int kHoleOneIn = 10;
// Radius 1.5: 1-foot cells, a 64-foot grid.
const float kRadius = 1.5f;
const int kGoals = 16;

struct SGridScene {
    CCharacter* owner = nullptr;
    CObstacleAvoid* grid = nullptr;
    std::vector<CVector> goals;
    std::vector<float> dist;

    SGridScene()
    {
        std::mt19937 rng(kSeed);
        std::uniform_int_distribution<int> hole(0, kHoleOneIn - 1);
        HostVector<nav_write::SOutline> outlines;
        for (int z = 0; z < kSquares; ++z)
            for (int x = 0; x < kSquares; ++x) {
                const float x0 = -kHalf + kSquare * float(x), z0 = -kHalf + kSquare * float(z);
                // The middle stays open for the owner.
                const bool middle = std::abs(x0) < 12.0f && std::abs(z0) < 4.0f;
                if (!middle && hole(rng) == 0)
                    continue;
                nav_write::SOutline o;
                o.corners = {CVector(x0, 0, z0), CVector(x0, 0, z0 + kSquare), CVector(x0 + kSquare, 0, z0 + kSquare),
                             CVector(x0 + kSquare, 0, z0)};
                outlines.push_back(o);
            }
        nav_write::SMesh mesh;
        HostString error;
        if (!nav_write::buildMesh(outlines, {nav_write::namedPart("floor")}, &mesh, error))
            abort();
        const HostBytes block = nav_write::writeNavBlock(mesh);
        CInStreamMemory in(block.data() + 4, (int)block.size() - 4);
        if (!gNavMesh->loadBinary(in))
            abort();
        owner = new CCharacter;
        grid = new CObstacleAvoid;
        // Inside the inner cells wherever the grid lies.
        std::uniform_real_distribution<float> spot(-19.0f, 19.0f);
        while ((int)goals.size() < kGoals)
            goals.push_back(CVector(spot(rng), 0.0f, spot(rng)));
    }
    ~SGridScene()
    {
        delete grid;
        delete owner;
        gNavMesh->empty();
    }

    void place(const CVector& at)
    {
        asActorBase(owner)->pos = at;
    }

    int solve(const CVector& goal)
    {
        SNavMeshPathQuery query;
        query.numPathPoints = 2;
        query.path[0] = asActorBase(owner)->pos;
        query.path[1] = goal;
        CObstacleAvoid::SObstacleAvoidInput input;
        input.pathQuery = &query;
        input.owner = owner;
        input.radius = kRadius;
        CObstacleAvoid::SObstacleAvoidOutput output;
        grid->solve(input, output);
        return output.status;
    }

    // Dijkstra over the grid's inner cells as the last solve left them
    // (blocked and unexamined cells closed, each step costing the cell's
    // cost); the way's cost, or -1 when the goal is not reached.
    float dijkstra(const CVector& from, const CVector& to)
    {
        int sx, sz, gx, gz;
        grid->cellOf(from, &sx, &sz);
        grid->cellOf(to, &gx, &gz);
        if (!CObstacleAvoid::isInner(sx, sz) || !CObstacleAvoid::isInner(gx, gz))
            return -1.0f;
        const int n = CObstacleAvoid::kGridSize;
        dist.assign(size_t(n * n), 3.0e38f);
        typedef std::pair<float, int> SItem;
        std::priority_queue<SItem, std::vector<SItem>, std::greater<SItem>> open;
        const int start = sx + n * sz, goal = gx + n * gz;
        dist[size_t(start)] = 0.0f;
        open.push({0.0f, start});
        static const int kSteps[4] = {1, -1, CObstacleAvoid::kGridSize, -CObstacleAvoid::kGridSize};
        while (!open.empty()) {
            const SItem top = open.top();
            open.pop();
            if (top.second == goal)
                return top.first;
            if (top.first > dist[size_t(top.second)])
                continue;
            for (int step : kSteps) {
                const int c = top.second + step;
                const int x = c % n, z = c / n;
                if (!CObstacleAvoid::isInner(x, z))
                    continue;
                const uint8_t code = grid->cellCode(x, z);
                if (code == CObstacleAvoid::kCellBlocked || code == CObstacleAvoid::kCellUnexamined)
                    continue;
                const float d = top.first + grid->cellCostAt(x, z);
                if (d < dist[size_t(c)]) {
                    dist[size_t(c)] = d;
                    open.push({d, c});
                }
            }
        }
        return -1.0f;
    }
};

void ObstacleGridSolves(benchmark::State& state)
{
    SGridScene scene;
    SPairClock clock;
    const bool moveGrid = state.range(0) == 0;
    // Two places 8 cells apart: each solve at the other one moves the grid.
    const CVector places[2] = {CVector(0.5f, 0.0f, 0.5f), CVector(8.5f, 0.0f, 0.5f)};
    int64_t found = 0, reached = 0, solves = 0, missed = 0;
    int turn = 0;
    scene.place(places[0]);
    scene.solve(scene.goals[0]);
    for (auto _ : state) {
        const double before = clock.engineNs;
        for (const CVector& goal : scene.goals) {
            if (moveGrid)
                scene.place(places[++turn & 1]);
            const CVector from = asActorBase(scene.owner)->pos;
            int status = 2;
            float cost = 0.0f;
            clock.add(SPairClock::timeNs([&] { status = scene.solve(goal); }),
                      SPairClock::timeNs([&] { cost = scene.dijkstra(from, goal); }));
            found += status != CObstacleAvoid::eStatus_NoWay;
            reached += cost >= 0.0f;
            missed += status == CObstacleAvoid::eStatus_NoWay && cost >= 0.0f;
            ++solves;
        }
        state.SetIterationTime((clock.engineNs - before) * 1e-9);
    }
    if (missed > 0)
        state.SkipWithError("the grid found no way where the Dijkstra reaches the goal");
    clock.report(state, double(solves));
    state.counters["ways_found"] = solves ? double(found) / double(solves) : 0.0;
    state.counters["poly_searches"] = scene.grid->getPolySearchCount();
}
BENCHMARK(ObstacleGridSolves)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
