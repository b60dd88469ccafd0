// Maths benchmarks: transforming batches of points and slerping quaternions,
// per element, each paired in the same run with a plain C++ loop doing the
// same arithmetic on plain float arrays (bench_pair.h: "speed_x" is the
// plain loop's time over the engine's). Inputs come from a fixed seed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"

namespace {

struct SPlainVec {
    float x, y, z;
};
struct SPlainQuat {
    float x, y, z, w;
};

std::vector<CVector> makePoints(int n)
{
    // Restarting the shared generator here makes the points depend on n alone, not on what ran
    // before, so the 1024-point batch equals the first 1024 points of the 16384-point one.
    gRandomNumber = 12345;
    std::vector<CVector> pts(n);
    for (CVector& p : pts)
        p = CVector(randomSigned() * 100.0f, randomSigned() * 100.0f, randomSigned() * 100.0f);
    return pts;
}

// Row vector times a 3x3 rotation plus a translation.
void plainTransform(const std::vector<SPlainVec>& in, std::vector<SPlainVec>& out, const float m[12])
{
    // Results are written by index, so out must already hold at least as many elements as in.
    for (size_t i = 0; i < in.size(); ++i) {
        const SPlainVec& p = in[i];
        // Rows of the rotation sit at m[0], m[3] and m[6], and the translation at m[9] to m[11].
        // With the matrix used below, the point (1, 0, 0) becomes (0.36 + 1, 0.48 + 2, -0.8 + 3) =
        // (1.36, 2.48, 2.2).
        out[i].x = p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9];
        out[i].y = p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10];
        out[i].z = p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11];
    }
}

void BM_TransformPoints(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<CVector> in = makePoints(n);
    std::vector<CVector> out(n);
    std::vector<SPlainVec> plainIn(n), plainOut(n);
    for (int i = 0; i < n; ++i)
        plainIn[i] = SPlainVec{in[i].x, in[i].y, in[i].z};
    CXForm x;
    x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
    // A rotation written out by hand, not read back from x. The two loops' outputs are not
    // compared, so only the amount of arithmetic has to match.
    const float m[12] = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f, 1.0f, 2.0f, 3.0f};
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state,
            [&] {
                for (int i = 0; i < n; ++i)
                    out[i] = in[i] * x;
                // Nothing reads out afterwards. Exposing its pointer and clobbering memory forces
                // the stores to happen, as otherwise the optimizer could drop the loop being
                // timed.
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            },
            [&] {
                plainTransform(plainIn, plainOut, m);
                benchmark::DoNotOptimize(plainOut.data());
                benchmark::ClobberMemory();
            });
    clock.report(state, double(state.iterations()) * n);
    state.SetItemsProcessed(state.iterations() * n);
    // Before the transform was inline: a call per point.
    state.counters["earlier_speed_x"] = 0.35;
}
BENCHMARK(BM_TransformPoints)->Arg(1024)->Arg(16384)->UseManualTime();

// The textbook slerp: shortest arc, linear when the angle is tiny.
SPlainQuat plainSlerp(const SPlainQuat& a, SPlainQuat b, float t)
{
    // For unit quaternions the dot product is the cosine of the angle between them in four
    // dimensions.
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so flipping b when the cosine is
    // negative takes the shorter way round and leaves c at zero or above.
    if (c < 0.0f) {
        c = -c;
        b = SPlainQuat{-b.x, -b.y, -b.z, -b.w};
    }
    float wa = 1.0f - t, wb = t;
    // Near c = 1 the sine goes to zero and the division blows up, and rounding can push c past 1,
    // where acos gives NaN. Such inputs keep the linear weights, and their result is not
    // renormalized.
    if (c < 0.9995f) {
        float angle = std::acos(c);
        float s = 1.0f / std::sin(angle);
        // Here wa still holds 1 - t and wb holds t. At a right angle with t = 0.5, both weights
        // become sin(45 degrees) / 1, about 0.707.
        wa = std::sin(wa * angle) * s;
        wb = std::sin(wb * angle) * s;
    }
    return SPlainQuat{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

void BM_Slerp(benchmark::State& state)
{
    const int n = int(state.range(0));
    gRandomNumber = 777;
    std::vector<CQuat> a(n), b(n), out(n);
    std::vector<SPlainQuat> plainA(n), plainB(n), plainOut(n);
    std::vector<float> t(n);
    for (int i = 0; i < n; ++i) {
        a[i] = euler2quat_L2P(CEulerAngles(randomSigned() * 1.5f, randomSigned() * 3.1f, randomSigned()));
        b[i] = euler2quat_L2P(CEulerAngles(randomSigned() * 1.5f, randomSigned() * 3.1f, randomSigned()));
        t[i] = randomUnit();
        // The plain arrays copy the engine's quaternions, so both loops interpolate the same
        // inputs with the same t.
        plainA[i] = SPlainQuat{a[i].x, a[i].y, a[i].z, a[i].w};
        plainB[i] = SPlainQuat{b[i].x, b[i].y, b[i].z, b[i].w};
    }
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state,
            [&] {
                for (int i = 0; i < n; ++i)
                    out[i] = slerp(a[i], b[i], t[i]);
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            },
            [&] {
                for (int i = 0; i < n; ++i)
                    plainOut[i] = plainSlerp(plainA[i], plainB[i], t[i]);
                benchmark::DoNotOptimize(plainOut.data());
                benchmark::ClobberMemory();
            });
    clock.report(state, double(state.iterations()) * n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Slerp)->Arg(1024)->Arg(16384)->UseManualTime();

} // namespace
