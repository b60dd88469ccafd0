// The curtain: one step of a 1000-vertex curtain (40 x 25 vertices, the
// top row pinned, blowing in a steady wind so that it never sleeps),
// against a plain Verlet loop of the same update over the same grid in
// flat arrays (damping, gravity, gusting wind and drag, then the same
// length constraints to the left, right and upper neighbours). No
// character stands in it. Paired in each iteration (see bench_pair.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/actors/curtain.h"
#include "engine/core/qmstring.h"
#include "engine/math/random.h"

namespace {

const float kStep = 1.0f / 30.0f;

// The baseline: the same grid and update with nothing but arrays.
struct SPlainCloth {
    int count = 0;
    std::vector<float> px, py, pz, vx, vy, vz;
    std::vector<int> pinned, links;  // links: 3 per vertex, -1 for none
    std::vector<float> rest;
    uint32_t seed = 1;

    void build(const CCurtain& c)
    {
        count = c.getVertexCount();
        for (auto* a : {&px, &py, &pz, &vx, &vy, &vz, &rest})
            a->assign(size_t(count) * (a == &rest ? 3 : 1), 0.0f);
        pinned.assign(size_t(count), 0);
        links.assign(size_t(count) * 3, -1);
        for (int i = 0; i < count; ++i) {
            const SCurtainVertex& v = c.getVertices()[i];
            px[i] = v.worldPos.x, py[i] = v.worldPos.y, pz[i] = v.worldPos.z;
            pinned[i] = v.pinned;
            for (int k = 0; k < v.neighbourCount && k < 3; ++k) {
                links[size_t(i) * 3 + k] = v.neighbours[k];
                rest[size_t(i) * 3 + k] = v.restLength[k];
            }
        }
    }
    float unit()
    {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return float(seed) * (1.0f / 2147483648.0f);
    }
    void step(float dt, float windZ, float dampen)
    {
        const float h = dt / 2, inv = 1.0f / h;
        const float k = 1.0f - 180.0f * (1.0f - std::sqrt(dampen)) * h;
        const float gust = 1.0f / std::sqrt(60.0f * h);
        for (int i = 0; i < count; ++i) {
            if (pinned[i])
                continue;
            vx[i] *= k, vy[i] *= k, vz[i] *= k;
            const float s = 1.0f + (unit() - 0.5f) * gust;
            vx[i] += (-9.0f * vx[i]) * h;
            vy[i] += (-96.0f - 9.0f * vy[i]) * h;
            vz[i] += (1.6f * s * windZ - 9.0f * vz[i]) * h;
            px[i] += vx[i] * h, py[i] += vy[i] * h, pz[i] += vz[i] * h;
            for (int l = 0; l < 3; ++l) {
                const int n = links[size_t(i) * 3 + l];
                if (n < 0)
                    continue;
                const float dx = px[i] - px[n], dy = py[i] - py[n], dz = pz[i] - pz[n];
                const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                const float L = rest[size_t(i) * 3 + l];
                if (len <= L)
                    continue;
                const float f = (len - L) / len;
                const float ex = dx * f, ey = dy * f, ez = dz * f;
                px[i] -= ex, py[i] -= ey, pz[i] -= ez;
                const float w = pinned[n] ? inv : inv * 0.5f;
                vx[i] -= ex * w, vy[i] -= ey * w, vz[i] -= ez * w;
                if (!pinned[n])
                    vx[n] += ex * w, vy[n] += ey * w, vz[n] += ez * w;
            }
        }
    }
};

void BM_CurtainStep(benchmark::State& state)
{
    CCurtain curtain;
    curtain.curtainSize = CVector(39, 24, 0.1f);
    curtain.patchSize = 1.0f;
    FastString error;
    if (!curtain.setupGrid(error) || curtain.getVertexCount() != kCurtainMaxVertices) {
        state.SkipWithError("the curtain's grid did not set up");
        return;
    }
    // Let go: it steps whether or not it is in view.
    curtain.letGo();
    const float windZ = 96.0f;
    curtain.setMaxWind(CVector(0, 0, windZ / 32.0f));
    curtain.setMinWind(CVector(0, 0, windZ / 32.0f));
    gRandomNumber = 12345;
    SPlainCloth plain;
    plain.build(curtain);

    SPairClock clock;
    for (auto _ : state) {
        clock.round(
            state, [&] { curtain.process(kStep); },
            [&] { plain.step(kStep, windZ, curtain.dampen); });
        benchmark::DoNotOptimize(curtain.getVertices()[500].worldPos.z);
        benchmark::DoNotOptimize(plain.pz[500]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCurtainMaxVertices);
    clock.report(state, double(state.iterations()));
}
BENCHMARK(BM_CurtainStep)->UseManualTime();

}  // namespace
