// The water patch: one wave step of a 64 x 64 grid (border reset, the
// damped wave equation with the free band and the floor), against a plain
// loop of the same update over two arrays of the same size. Paired in each
// iteration (see bench_pair.h); the grid starts stirred from a fixed seed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/actors/water_actor_base.h"
#include "engine/core/strlist.h"
#include "engine/math/random.h"

namespace {

const int kSide = 64;
const int kCells = kSide * kSide;
const float kStep = 1.0f / 30;

// The same update as the patch's, written straight.
struct SPlainWave {
    std::vector<float> now, old;
    float calm = 128, band = 0.5f, dampen = 0.1f, speed = 400, floor = 127;

    void step(float dt, float prevDt)
    {
        now.swap(old);
        // `now` holds the older step; `old` the newest heights.
        for (int x = 0; x < kSide; ++x)
            now[x] = now[(kSide - 1) * kSide + x] = calm;
        for (int z = 0; z < kSide; ++z)
            now[z * kSide] = now[z * kSide + kSide - 1] = calm;
        const float k = dt * dt * speed * speed / (calm * calm), r = dt / prevDt;
        const float* N = old.data();
        for (int z = 1; z < kSide - 1; ++z)
            for (int x = 1; x < kSide - 1; ++x) {
                const int i = z * kSide + x;
                float h = N[i] + r * (N[i] - now[i]) + k * (N[i + 1] + N[i - 1] + N[i + kSide] + N[i - kSide] - 4 * N[i]);
                if (std::fabs(h - calm) > band)
                    h -= (h - calm) * dampen * dt;
                now[i] = h >= floor ? h : floor;
            }
    }
};

void BM_WaterStepAgainstPlainWaveLoop(benchmark::State& state)
{
    gRandomNumber = 12345;
    CWaterActorBase::resetShared();
    CWaterActorBase* patch = new CWaterActorBase;
    patch->size = CVector(32, 2, 32);
    patch->maxWaterX = patch->maxWaterZ = kSide;
    patch->isReflective = 0;
    FastString error;
    CStrList warnings;
    if (!patch->setup(error, warnings)) {
        state.SkipWithError(static_cast<const char*>(error));
        delete patch;
        return;
    }
    SPlainWave plain;
    plain.now.assign(patch->heights, patch->heights + kCells);
    plain.old.assign(patch->prevHeights, patch->prevHeights + kCells);
    SPairClock clock;
    for (auto _ : state) {
        clock.round(
            state, [&] { patch->waveStep(kStep); patch->prevDeltaT = kStep; },
            [&] { plain.step(kStep, kStep); });
        benchmark::DoNotOptimize(patch->heights[kCells / 2]);
        benchmark::DoNotOptimize(plain.now[kCells / 2]);
    }
    clock.report(state, double(state.iterations()) * kCells);
    delete patch;
}
BENCHMARK(BM_WaterStepAgainstPlainWaveLoop)->UseManualTime();

} // namespace
