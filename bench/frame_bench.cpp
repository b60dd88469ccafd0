// The whole dance frame, stage by stage: the demo song's level from the
// demo disc, started as the program starts it (CGame::init in deterministic
// mode, the song's level loaded and readied, one player dancing it from the
// song's remote script), run to the middle of the song, and then timed over
// two seconds of frames with the software rasteriser drawing every frame
// into a PNG file, as vadiv --png does. Per frame, in milliseconds of the
// main thread's time on the monotonic clock (the thread's CPU-time clock is
// a system call costing over a microsecond on some machines, and the
// rasteriser's share is read around every stream record; pin the benchmark
// to one processor with taskset for steady figures):
//   simulation     the frame's simulation (controls, script, actors, physics,
//                  sound, views, effects), without the pose building below;
//   animation      the dancers' pose building (their posers' channel work);
//   display_lists  the views filling their display lists (cull and sort);
//   gx_stream      drawing the display lists through the graphics stand-in,
//                  which records the command stream, and presenting;
//   rasterise      the rasteriser following that stream into its EFB;
//   png            writing the displayed frame as a PNG file;
//   frame          all of the above; budget_ms is the console's 16.7 ms.
// The timed frames take the steps of the game's own level frame
// (CGame::gameLoopProcess) mid-song: controls, simulation, display lists,
// drawing, presenting, the frame clock. The level is whatever the demo
// disc's song level holds: its stage, dancers and effects as they grow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/deformable_poser.h"
#include "engine/core/strlist.h"
#include "engine/entity/actorbase.h"
#include "engine/platform/deterministic.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/game.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/control.h"
#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_image.h"
#include "sdk/nand/control.h"
#include "sdk/wpad/control.h"
#include "tests/support/tool_runner.h"

namespace {

// Frames run before the timed ones: past the count-in and into the song.
const int kWarmUpFrames = 900;
// Frames timed: two seconds of the game.
const int kTimedFrames = 120;
// The frame rate the game runs at on the console.
const double kBudgetMs = 1000.0 / 60.0;

double nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Time spent inside a poser's calls, the outermost call only (a poser may
// call back into its instance).
struct SPoseClock : IDeformableModelPoser {
    IDeformableModelPoser* inner = nullptr;
    double* ns = nullptr;
    int* depth = nullptr;

    template <class F>
    auto timed(F&& call) -> decltype(call())
    {
        const bool outer = (*depth)++ == 0;
        const double t0 = outer ? nowNs() : 0.0;
        struct SDone {
            SPoseClock* self;
            bool outer;
            double t0;
            ~SDone()
            {
                --*self->depth;
                if (outer)
                    *self->ns += nowNs() - t0;
            }
        } done{this, outer, t0};
        return call();
    }
    void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) override
    {
        timed([&] { inner->getModelPoseFrame(instance, info); });
    }
    void applyChannelToModel(CDeformableModelInstance& instance, int channel) override
    {
        timed([&] { inner->applyChannelToModel(instance, channel); });
    }
    float getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out, int channel) override
    {
        return timed([&] { return inner->getModelChannelPose(instance, out, channel); });
    }
    void animationEventHandler(const SAnimationEvent* event) override { inner->animationEventHandler(event); }
    void onAnimationChanging(CAnimInfo& info) override { inner->onAnimationChanging(info); }
    void onAnimationChanged(int channel) override { inner->onAnimationChanged(channel); }
};

// The rasteriser following the live stream, its time and the PNG writer's.
struct SRasterClock {
    CRasterizer rast;
    double ns = 0;
    double pngNs = 0;
    std::string pngPath;
    HostString pngFault;
};

void followStream(const GXStreamRecord* record, void* user)
{
    SRasterClock& clock = *static_cast<SRasterClock*>(user);
    const double t0 = nowNs();
    clock.rast.consume(*record);
    clock.ns += nowNs() - t0;
}

void writeFrame(const SRastImage& image, u32, void* user)
{
    SRasterClock& clock = *static_cast<SRasterClock*>(user);
    const double t0 = nowNs();
    HostString error;
    if (!rastWritePng(clock.pngPath.c_str(), image, false, error) && clock.pngFault.empty())
        clock.pngFault = error;
    clock.pngNs += nowNs() - t0;
}

void BM_DanceFrame(benchmark::State& state)
{
    const std::string vadiv = toolPath("vadiv");
    const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string data = bin.substr(0, bin.rfind('/')) + "/data";
    const std::string disc = data + "/demo_disc";
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "vadiv_frame_bench";
    std::error_code fault;
    std::filesystem::create_directories(scratch / "nand", fault);
    setDeterministicMode(true);
    if (!std::filesystem::exists(disc + "/world/DemoSong.lvl") || !DVDControlSetRoot(disc.c_str()) ||
        !NANDControlSetRoot((scratch / "nand").c_str())) {
        state.SkipWithError("the demo disc is not built");
        return;
    }

    // The rasteriser sees the stream from the start (the textures the game
    // loads as it starts are captured then), drawing only the timed frames.
    static SRasterClock clock;
    clock.rast.init();
    clock.rast.setWriteCopiesToMemory(true);
    clock.rast.setDrawing(false);
    clock.pngPath = (scratch / "frame.png").string();
    GXControlSubscribe(followStream, &clock);

    gGame.init();
    char scriptError[256] = {};
    if (!WPADControlLoadScript((data + "/remotes/Demo_well.txt").c_str(), scriptError, sizeof scriptError)) {
        state.SkipWithError(scriptError);
        return;
    }
    FastString error;
    CStrList errors, warnings;
    if (!gGame.loadLevel("DemoSong.lvl", error) || !gGame.getReady(errors, warnings, false)) {
        state.SkipWithError("the demo song's level did not load");
        return;
    }
    gGame.setFrameLimit(-1);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    for (int i = 0; i < kWarmUpFrames; ++i)
        gGame.gameLoopProcess(&result);

    // The dancers' posers, each behind a clock.
    double poseNs = 0;
    int poseDepth = 0;
    std::vector<SPoseClock> posers;
    std::vector<CDeformableModelInstance*> instances;
    const SGameBaseActorLists& lists = gGame.getActorLists();
    for (int i = 0; i < lists.processCount; ++i)
        if (CActorBase* actor = lists.process[i] ? asActorBase(lists.process[i]) : nullptr)
            if (CDeformableModelInstance* instance = actor->getDFMInstancePtr())
                instances.push_back(instance);
    posers.resize(instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        posers[i].inner = instances[i]->getPoser();
        posers[i].ns = &poseNs;
        posers[i].depth = &poseDepth;
        instances[i]->setPoser(&posers[i]);
    }

    clock.rast.setDrawing(true);
    clock.rast.setFrameSink(writeFrame, &clock);
    clock.ns = clock.pngNs = 0;
    // Each stage's time less the rasteriser's and the PNG writer's inside
    // it (the stream is followed wherever GX is called).
    double simNs = 0, listNs = 0, drawNs = 0;
    const float frameRate = 1024.0f;  // the level frame's shortest frame
    double mark = nowNs(), marked = clock.ns;
    auto stage = [&](double& into) {
        const double now = nowNs();
        into += (now - mark) - (clock.ns - marked);
        mark = now;
        marked = clock.ns;
    };
    for (auto _ : state) {
        const double t0 = nowNs();
        mark = t0;
        marked = clock.ns;
        gGame.processKeys();
        gGame.simulate();
        stage(simNs);
        CMini3D::acquireThreadOwnership();
        gGame.createDisplayList();
        stage(listNs);
        gGame.simStuffThatCannotRunParallelWithRendering();
        stage(simNs);
        gGame.renderDisplayList();
        CMini3D::toggle();
        CMini3D::releaseThreadOwnership();
        stage(drawNs);
        gGame.countFrame();
        gGame.computeFrameTime(frameRate);
        stage(simNs);
        state.SetIterationTime((mark - t0) * 1e-9);
    }
    const double frames = double(state.iterations());
    const double ms = 1e-6 / frames;
    const double rastNs = clock.ns - clock.pngNs;
    state.counters["simulation"] = (simNs - poseNs) * ms;
    state.counters["animation"] = poseNs * ms;
    state.counters["display_lists"] = listNs * ms;
    state.counters["gx_stream"] = drawNs * ms;
    state.counters["rasterise"] = rastNs * ms;
    state.counters["png"] = clock.pngNs * ms;
    state.counters["frame"] = (simNs + listNs + drawNs + clock.ns) * ms;
    state.counters["budget_ms"] = kBudgetMs;
    state.SetLabel(std::to_string(instances.size()) + " posed models");
    if (!clock.pngFault.empty())
        state.SkipWithError(clock.pngFault.c_str());

    for (size_t i = 0; i < instances.size(); ++i)
        instances[i]->setPoser(posers[i].inner);
    gGame.gameLoopEnd();
    WPADControlUnloadScript();
    GXControlUnsubscribe(followStream, &clock);
    clock.rast.kill();
    gGame.unloadLevel();
    gGame.kill();
    std::filesystem::remove_all(scratch, fault);
}
BENCHMARK(BM_DanceFrame)->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
