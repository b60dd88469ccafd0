// Quads through CMini3D::quadList into the graphics stream, against copying
// the same vertices to an array in the same run.
//
// Each iteration hands one batch of screen-space quads (fixed seed) to
// quadList: statistics, polygon flags, the back end's state set-up and
// every vertex written into the FIFO and decoded into the stream. The
// stream is emptied every few hundred batches, as a frame's consumer
// would. The baseline copies the batch's vertices field by field into an
// array, the least any path to the graphics processor does.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/qmstring.h"
#include "engine/platform/deterministic.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"
#include "engine/render/wiirend.h"
#include "sdk/gx/control.h"

namespace {

std::vector<SD3DTLVertex> makeQuads(int quads)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(0.0f, 640.0f);
    std::vector<SD3DTLVertex> v(4 * quads);
    for (int q = 0; q < quads; ++q) {
        const float x = coord(rng), y = coord(rng) * 0.75f;
        const float xs[4] = {x, x + 8, x + 8, x}, ys[4] = {y, y, y + 8, y + 8};
        for (int i = 0; i < 4; ++i)
            v[4 * q + i] = SD3DTLVertex{xs[i], ys[i], 2.0f, 0.5f, (unsigned)rng(), 0, i & 1 ? 1.0f : 0.0f,
                                        i & 2 ? 1.0f : 0.0f};
    }
    return v;
}

void startRenderer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setDeterministicMode(true);
    setupScreen();
    CMini3D::init();
    FastString error;
    CMini3D::setAcceleration(error);
    CMini3D::acquireThreadOwnership();
}

void BM_QuadListIntoStream(benchmark::State& state)
{
    startRenderer();
    const int quads = (int)state.range(0);
    const std::vector<SD3DTLVertex> v = makeQuads(quads);
    GXControlClearLog();
    int batches = 0;
    for (auto _ : state) {
        CMini3D::quadList(kSD3DTLVertexDesc, v.data(), (int)v.size());
        if (++batches * v.size() >= GX_CONTROL_MAX_VERTICES / 2) {
            GXControlClearLog();
            batches = 0;
        }
    }
    if (GXControlGetErrorCount())
        state.SkipWithError(GXControlGetFirstError());
    state.SetItemsProcessed(state.iterations() * quads);
    GXControlClearLog();
}
BENCHMARK(BM_QuadListIntoStream)->Arg(64)->Arg(1024);

void BM_CopyVerticesToArray(benchmark::State& state)
{
    const int quads = (int)state.range(0);
    const std::vector<SD3DTLVertex> v = makeQuads(quads);
    std::vector<float> out(v.size() * 6);
    for (auto _ : state) {
        float* o = out.data();
        for (const SD3DTLVertex& p : v) {
            o[0] = p.x;
            o[1] = p.y;
            o[2] = p.z;
            o[3] = (float)p.color;
            o[4] = p.u;
            o[5] = p.v;
            o += 6;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_CopyVerticesToArray)->Arg(64)->Arg(1024);

}  // namespace
