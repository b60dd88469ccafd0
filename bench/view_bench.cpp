// The view's cull and sort of one camera scene: 2,048 nodes (fixed seed;
// boxes of several sizes and orientations in front of the camera, a mix of
// opaque and transparent, every sort type) culled, keyed by distance and
// sorted into the scene's sorted list, against std::sort of the same keys
// in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/render/base_view.h"

namespace {

void noDraw(SDisplayListCallbackInfo*) {}

void fillNodes(CDisplayList& list, int count)
{
    std::mt19937 rng(2048);
    std::uniform_real_distribution<float> across(-200.0f, 200.0f), ahead(1.0f, 1500.0f), size(0.2f, 20.0f);
    for (int i = 0; i < count; ++i) {
        const CVector c(across(rng), across(rng) * 0.25f, ahead(rng));
        const float h = size(rng);
        const int flags = (rng() % 4 == 0) ? kNodeTransparent : kNodeOpaque;
        CDisplayListNode* node = list.addNodeNoTrivialReject(
            CBoundingBox3D(c - CVector(h, h * 0.5f, h), c + CVector(h, h * 0.5f, h)), noDraw, flags, nullptr, 0,
            nullptr);
        node->orientation.genMatrix(CEulerAngles(0, float(rng() % 628) * 0.01f, 0));
        node->sortType = int(rng() % 4);
        node->actorSortBias = float(rng() % 8);
        if (rng() % 8 == 0)
            node->flags |= kNodeSortByDepth;
    }
}

void BM_CullAndSort2048Nodes(benchmark::State& state)
{
    const int count = CDisplayList::kMaxNodes;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    list->renderOptions.setDefaults();
    CDisplayListScene* scene = list->addScene();
    scene->kind = kSceneMain;
    scene->camera.farZ = 2048.0f;
    fillNodes(*list, count);
    CBaseView view;

    // The baseline sorts the same keys: take them from one engine pass.
    view.cullAndSortOneSceneDisplayList(*list, scene);
    std::vector<SDisplayListSortEntry> keys(scene->sortedList, scene->sortedList + scene->entryCount);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    std::vector<SDisplayListSortEntry> work(keys.size());

    SPairClock clock;
    for (auto _ : state) {
        clock.round(
            state, [&] { view.cullAndSortOneSceneDisplayList(*list, scene); },
            [&] {
                work = keys;
                std::sort(work.begin(), work.end(),
                          [](const SDisplayListSortEntry& a, const SDisplayListSortEntry& b) { return a.key < b.key; });
            });
        benchmark::DoNotOptimize(scene->sortedList[0].key);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["nodes"] = double(scene->entryCount);
    clock.report(state, double(state.iterations()) * count);
}
BENCHMARK(BM_CullAndSort2048Nodes)->UseManualTime();

}  // namespace
