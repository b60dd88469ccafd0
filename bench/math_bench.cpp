// Maths benchmarks: transforming batches of points and slerping quaternions,
// reported per element. Inputs come from a fixed seed.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"

namespace {

std::vector<CVector> makePoints(int n)
{
    gRandomNumber = 12345;
    std::vector<CVector> pts(n);
    for (CVector& p : pts)
        p = CVector(randomSigned() * 100.0f, randomSigned() * 100.0f, randomSigned() * 100.0f);
    return pts;
}

void BM_TransformPoints(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<CVector> in = makePoints(n);
    std::vector<CVector> out(n);
    CXForm x;
    x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * x;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TransformPoints)->Arg(1024)->Arg(16384);

void BM_Slerp(benchmark::State& state)
{
    const int n = int(state.range(0));
    gRandomNumber = 777;
    std::vector<CQuat> a(n), b(n), out(n);
    std::vector<float> t(n);
    for (int i = 0; i < n; ++i) {
        a[i] = euler2quat_L2P(CEulerAngles(randomSigned() * 1.5f, randomSigned() * 3.1f, randomSigned()));
        b[i] = euler2quat_L2P(CEulerAngles(randomSigned() * 1.5f, randomSigned() * 3.1f, randomSigned()));
        t[i] = randomUnit();
    }
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            out[i] = slerp(a[i], b[i], t[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Slerp)->Arg(1024)->Arg(16384);

} // namespace
