// Path evaluation: bEval on a 16-key camera path (one binary search in the
// time table, one cubic, one orientation blend) against finding the same
// arc-length-even point by integrating the segment's length on every call
// (trapezoids over the speed, then bisection on the parameter). Paired in
// each iteration (see bench_pair.h); 64 times along the path per round.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_pair.h"
#include "engine/actors/camera_path_actor.h"

namespace {

const int kKeys = 16;
const int kTimes = 64;
const int kLengthSteps = 64;

CCameraPathActor* windingPath()
{
    CCameraPathActor* path = new CCameraPathActor;
    path->setKeyCount(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        CSplinePath::SSplineKey* key = path->getKey(i);
        key->position = CVector(10.0f * i, 3.0f * std::sin(float(i)), 6.0f * std::cos(0.7f * i));
        key->duration = 1.0f + 0.25f * (i % 3);
    }
    path->setupPath();
    return path;
}

// The length of a segment from 0 to u by trapezoids over its speed.
float lengthTo(const C3DCubicSpline& s, float u)
{
    float total = 0;
    float previous = 0;
    for (int k = 0; k <= kLengthSteps; ++k) {
        const float t = u * k / kLengthSteps;
        CVector d(0, 0, 0);
        for (int axis = 0; axis < 3; ++axis) {
            const float v = (3 * s.coef[axis][0] * t + 2 * s.coef[axis][1]) * t + s.coef[axis][2];
            (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = v;
        }
        const float speed = d.length();
        if (k > 0)
            total += 0.5f * (previous + speed) * (u / kLengthSteps);
        previous = speed;
    }
    return total;
}

// The point at `time` found by integrating the arc length on the spot.
CVector integratedPoint(const CSplinePath& path, float time)
{
    int a = 0;
    while (a + 1 < path.getKeyCount() - 1 && path.getKey(a + 1)->startTime <= time)
        ++a;
    const CSplinePath::SSplineKey& key = *path.getKey(a);
    const C3DCubicSpline& segment = path.getSplineFromKey(a);
    const float wanted = lengthTo(segment, 1) * (time - key.startTime) / key.duration;
    float lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (lo + hi);
        (lengthTo(segment, mid) < wanted ? lo : hi) = mid;
    }
    return segment.evaluate(0.5f * (lo + hi));
}

void BM_EvalAgainstArcLengthIntegration(benchmark::State& state)
{
    CCameraPathActor* path = windingPath();
    const float total = path->getTotalTime();
    SPairClock clock;
    CCameraPathActor::CameraPathSKey key;
    float sink = 0;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                for (int i = 0; i < kTimes; ++i) {
                    path->bEval(total * (i + 0.5f) / kTimes, &key, nullptr);
                    sink += key.position.x;
                }
            },
            [&] {
                for (int i = 0; i < kTimes; ++i)
                    sink += integratedPoint(*path, total * (i + 0.5f) / kTimes).x;
            });
    }
    benchmark::DoNotOptimize(sink);
    clock.report(state, double(state.iterations()) * kTimes);
    delete path;
}

} // namespace

BENCHMARK(BM_EvalAgainstArcLengthIntegration)->UseManualTime();
