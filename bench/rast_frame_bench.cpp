// The software rasteriser's speed: the fill rate of a full-screen textured
// quad (64 x 64 RGBA8, bilinear, modulated by the vertex colour, blended),
// frames per second of a scene frame of 300 quads with fog, and of the demo
// scene (tests/engine/render/demo_scene.h, drawn by the engine from the demo
// disc); each against filling the same frame with memset in the same run,
// the least any way of making a picture does. "earlier_ms" is the frame's
// time with the first, straight per-pixel rasteriser on this machine, the
// figure the faster one is held against ("times_earlier_speed"), and
// "of_console_frame" the frame's time over the console's 16.7 ms. The demo
// scene runs on one core and on the band threads of the --png output. The
// quad and the demo scene on one core run on each vector path the processor
// has ("avx2" 0 is SSE2; the same bytes either way).
//
// The GX calls are recorded once into the stand-in's stream; each
// iteration hands the same records to the rasteriser again (the stream and
// its regions stay alive), so only rasterising is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/core/scratch.h"
#include "engine/platform/deterministic.h"
#include "sdk/dvd/control.h"
#include "tests/engine/render/demo_scene.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/tool_runner.h"
#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/rast/rast.h"
#include "tests/sdk/gx_rast/rast_setup.h"

namespace {

const u32 kWidth = 640;
const u32 kHeight = 480;

// The records of one frame, and those of the set-up before it (handed to
// the rasteriser once, untimed).
std::vector<GXStreamRecord> gRecords;
std::vector<GXStreamRecord> gSetUp;

void keepRecord(const GXStreamRecord* record, void*)
{
    gRecords.push_back(*record);
}

void pixelSpace()
{
    pixelProjection();
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    pixelVertexFormat();
    GXSetCullMode(GX_CULL_NONE);
}

void quad(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 color, f32 repeat)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xy[i][0], xy[i][1], z);
        GXColor1u32(color);
        GXTexCoord2f32((i == 1 || i == 2) ? repeat : 0, i >= 2 ? repeat : 0);
    }
    GXEnd();
}

void loadTexture()
{
    alignas(32) static u8 texels[64 * 64 * 4];
    for (u32 i = 0; i < sizeof texels; ++i)
        texels[i] = (u8)(i * 37 + (i >> 6) * 11);
    static GXTexObj texture;
    GXInitTexObj(&texture, texels, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
}

// Records the stream the draw function makes, ending with a display copy.
template <class F>
void record(F&& draw)
{
    static u8 xfb[32];
    GXControlReset();
    gRecords.clear();
    gSetUp.clear();
    GXControlSubscribe(keepRecord, nullptr);
    pixelSpace();
    draw();
    GXCopyDisp(xfb, GX_TRUE);
    GXControlUnsubscribe(keepRecord, nullptr);
}

// The console shows a frame every 16.7 ms: a frame drawn in less keeps up.
const double kConsoleFrameMs = 16.7;

// Chooses the vector path of the benchmark's argument; false (and the
// benchmark skipped) when the processor lacks it.
bool choosePath(benchmark::State& state, int64_t avx2)
{
    const ERastVectorPath path = avx2 ? eRastVectorAvx2 : eRastVectorSse2;
    if (!rastVectorPathSupported(path)) {
        state.SkipWithError("the processor lacks AVX2");
        return false;
    }
    rastSetVectorPath(path);
    state.counters["avx2"] = avx2 ? 1 : 0;
    return true;
}

void runPair(benchmark::State& state, double pixelsPerFrame, double earlierMs, u32 threads = 1)
{
    CRasterizer rast;
    rast.init();
    rast.setThreads(threads);
    for (const GXStreamRecord& r : gSetUp)
        rast.consume(r);
    std::vector<u32> frame(kWidth * kHeight);
    SPairClock clock;
    u32 fill = 0;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                for (const GXStreamRecord& r : gRecords)
                    rast.consume(r);
            },
            [&] {
                std::memset(frame.data(), (int)(++fill & 0xFF), frame.size() * 4);
                benchmark::DoNotOptimize(frame.data());
                benchmark::ClobberMemory();
            });
    }
    clock.report(state, double(state.iterations()));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) / (clock.engineNs * 1e-9));
    state.counters["mpixels_per_s"] =
        benchmark::Counter(pixelsPerFrame * state.iterations() / (clock.engineNs * 1e-9) / 1e6);
    state.counters["earlier_ms"] = earlierMs;
    state.counters["earlier_mpixels_per_s"] = pixelsPerFrame / (earlierMs * 1e-3) / 1e6;
    const double frameMs = clock.engineNs * 1e-6 / double(state.iterations());
    state.counters["times_earlier_speed"] = frameMs > 0 ? earlierMs / frameMs : 0;
    state.counters["console_ms"] = kConsoleFrameMs;
    state.counters["of_console_frame"] = frameMs / kConsoleFrameMs;
    rast.kill();
}

// One full-screen textured quad, blended over the frame.
void BM_FillRateTexturedQuad(benchmark::State& state)
{
    if (!choosePath(state, state.range(0)))
        return;
    record([] {
        loadTexture();
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        quad(0, 0, kWidth, kHeight, 0.5f, 0xFFFFFFC0u, 4);
    });
    runPair(state, double(kWidth) * kHeight, 40.0);
}
BENCHMARK(BM_FillRateTexturedQuad)->Arg(0)->Arg(1)->ArgName("avx2")->UseManualTime()->Unit(benchmark::kMillisecond);

// A scene frame: a textured backdrop, 200 overlapping depth-tested
// textured quads, 100 blended untextured ones and fog.
void BM_SceneFrame(benchmark::State& state)
{
    choosePath(state, rastVectorPathSupported(eRastVectorAvx2));
    record([] {
        loadTexture();
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetFog(GX_FOG_LIN, 0.1f, 1.0f, 0.1f, 10.0f, GXColor{80, 90, 120, 255});
        quad(0, 0, kWidth, kHeight, 0.99f, 0xFFFFFFFFu, 8);
        u32 seed = 1234;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < 200; ++i) {
            f32 x = (f32)(next() % kWidth), y = (f32)(next() % kHeight);
            quad(x, y, x + 48, y + 48, (f32)(next() % 1000) / 1000.0f, next() | 0xFF, 1);
        }
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
        for (int i = 0; i < 100; ++i) {
            f32 x = (f32)(next() % kWidth), y = (f32)(next() % kHeight);
            quad(x, y, x + 64, y + 32, 0.1f, (next() & 0xFFFFFF00u) | 0x80, 1);
        }
    });
    runPair(state, double(kWidth) * kHeight, 100.0);
}
BENCHMARK(BM_SceneFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The demo scene as the engine draws it and presents it; the back end's
// whole set-up, sent again before it, is rasterised once untimed.
void BM_DemoSceneFrame(benchmark::State& state)
{
    const u32 threads = (u32)state.range(0);
    const bool best = rastVectorPathSupported(eRastVectorAvx2);
    if (!choosePath(state, threads == 1 ? state.range(1) : best))
        return;
    HostString bin = toolPath("vadiv").c_str();
    bin = bin.substr(0, bin.rfind('/'));
    const HostString disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    setDeterministicMode(true);
    if (!DVDControlSetRoot(disc.c_str()) || !bringUpTextureTable()) {
        state.SkipWithError("the demo disc is not built");
        return;
    }
    if (!gScratchMemory)
        initScratchMemory();
    CMini3D::acquireThreadOwnership();
    SDemoScene scene;
    HostString error;
    if (!scene.load(disc, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GXControlClearLog();
    gRecords.clear();
    GXControlSubscribe(keepRecord, nullptr);
    wiiReInit(true);
    CMini3D::setValidStates();
    gSetUp.swap(gRecords);
    scene.draw();
    CMini3D::toggle();
    GXControlUnsubscribe(keepRecord, nullptr);
    runPair(state, double(kWidth) * kHeight, 133.0, threads);
    scene.free();
}
// One core on each path, and the band threads the game's --png output
// draws with (on the best path).
BENCHMARK(BM_DemoSceneFrame)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->ArgNames({"threads", "avx2"})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
