// Dancer benchmark: a frame of a lead dancer and 40 crowd figures (the
// lead's measure switch, every figure's chart and reaction logic, model
// advance and pose, centre and shadow, and the root mirror after posing),
// against advancing and posing their models in a plain loop. The chart,
// the rig and the draws come from fixed seeds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/crowd_manager.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "tests/support/ani_builder.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/skb_builder.h"
#include "tests/support/song_chart_builder.h"

namespace {

// Times a full frame of dancer logic against a baseline that merely advances and poses the same
// models. SStage builds the whole scene in memory: an animation, a rig, a model, a chart and a
// metronome, then the lead and the crowd. frame() moves the metronome on, processes all figures
// and then runs their post-pose step, while baselineFrame() drives the model instances directly.
// Both sides work on the same instances, so each continues from the animation state the other
// left.
const int kCrowd = 40;
const int kFrames = 31;
const float kFrameTime = 1.0f / 60.0f;
// Outputs the rig offers. The chart below asks for dancer_idle, dancer_step and a Smile group of
// 3, so a rename has to be made in both places.
const char* const kMoves[] = {"none", "dancer_idle", "dancer_step", "Smile1", "Smile2", "Smile3",
                              "FE_90bpm_Idle_A1", "Cheer_A1", "Crwd_Idle_A1", "Jeer_A1"};

HostBytes animationBytes(const char* bone)
{
    CAniBuilder b;
    b.frameCount = kFrames;
    SAniBuildTrack turn;
    turn.bone = bone;
    turn.list.type = 8;
    turn.list.keys.push_back({0, {0, 0, 0, 0}});
    // Frames count from 0, so the last key of 31 frames sits at 30.
    turn.list.keys.push_back({kFrames - 1, {0.5f, 0.2f, 0, 0}});
    b.tracks.push_back(turn);
    HostBytes bytes;
    HostString error;
    b.build(bytes, error);
    return bytes;
}

struct SStage {
    CSkeleton skeleton;
    CDeformableModel model;
    CMetronome* metronome = nullptr;
    CSongMoveBlockActor* chart = nullptr;
    CDancer* lead = nullptr;
    std::vector<CDancerCrowd*> crowd;
    float beatTime = 0.0f;

    SStage()
    {
        // Scratch memory is global and this struct does not release it, so a later stage in the
        // same process finds it ready and skips the call.
        if (!gScratchMemory)
            initScratchMemory();
        VeskoVirtualMachine::init();
        initAnimationSystemClasses();
        initSkeletalSystem();
        const HostBytes bytes = animationBytes("d_spine");
        CInStreamMemory cached(bytes.data(), int(bytes.size()));
        // Enters the animation under the name that the rig's outputs use below, before the
        // skeleton resolves its references.
        CSkeletalAnimationFileCache::packageHandler__ani(0, "bench_dance.ani", cached);
        CSkbBuilder rig;
        const char* bones[] = {"d_root", "d_spine", "d_chest", "d_head", "legL", "legR", "prop"};
        const int parents[] = {-1, 0, 1, 2, 1, 1, 0};
        // The 7 must match both arrays. A parent's index is lower than its child's, so a parent is
        // already added when a child names it.
        for (int i = 0; i < 7; ++i)
            rig.addBone(bones[i], parents[i]);
        for (const char* move : kMoves)
            rig.outputs.push_back(skbRawTree(move, "bench_dance.ani"));
        const HostBytes skb = rig.build();
        CInStreamMemory skbStream(skb.data(), int(skb.size()));
        skeleton.loadStreamBinary(skbStream, "bench_dancer.skb");
        FastString error;
        CStrList warnings;
        skeleton.postLoadResolveReferences(error, warnings);
        const HostBytes bfm = smallBfm().build();
        CInStreamMemory bfmStream(bfm.data(), int(bfm.size()));
        model.loadHeader(bfmStream, "bench_dancer.bfm");
        model.loadData(bfmStream);
        model.setSkeletonPtr(&skeleton, error);

        SSongChartBuild build;
        build.baseAnimSpeed = 120.0f;
        build.facial = {{"Smile", 3}};
        // Sixteen measures alternate idle and step, so the move changes at every measure. Measures
        // 1, 5, 9 and 13 also ask for Smile; the rest carry an empty name.
        for (int m = 0; m < 16; ++m) {
            SChartMeasureBuild measure;
            measure.animation = m % 2 ? "dancer_step" : "dancer_idle";
            measure.facialAnimation = m % 4 == 1 ? "Smile" : "";
            build.measures.push_back(measure);
        }
        chart = new CSongMoveBlockActor;
        const HostString xml = buildSongChart(build);
        chart->ReadXMLDataFromMemory("bench.xml", xml.data(), long(xml.size()));
        // The chart was read from memory, so the flag is set by hand. It has to be set before the
        // first frame(), which takes the chart.
        chart->m_bLoaded = true;
        metronome = new CMetronome;
        // Fixed before any figure is created, so the random draws start from the same point in
        // each stage.
        gRandomNumber = 0x5EED;
        gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_A1);
        gCrowdManager->vAddCrowdAnimJeer(eJeerAnim_A1);
        gCrowdManager->vAddCrowdAnimIndif(eIndifAnim_A1);

        lead = new CDancer;
        dress(*lead);
        lead->onEnabled(true);
        for (int i = 0; i < kCrowd; ++i) {
            CDancerCrowd* fan = new CDancerCrowd;
            // Rows of eight by integer division: fan 0 stands at (-4, 0, 4) and fan 39 at (3, 0,
            // 8).
            fan->pos = CVector(float(i % 8) - 4.0f, 0.0f, 4.0f + float(i / 8));
            dress(*fan);
            crowd.push_back(fan);
        }
        // The first frame takes the chart; then the crowd starts cheering.
        frame();
        for (CDancerCrowd* fan : crowd)
            fan->vStartCheering();
    }
    // Order matters. The figures share one model owned by the stage, so each instance lets go of
    // it before its figure is deleted; the skeleton and model are freed after that, and the script
    // machine goes last.
    ~SStage()
    {
        for (CDancerCrowd* fan : crowd) {
            fan->m_oModelInstance.setModelPtr(nullptr);
            delete fan;
        }
        lead->m_oModelInstance.setModelPtr(nullptr);
        delete lead;
        delete metronome;
        delete chart;
        skeleton.freeMemory();
        model.freeMemory();
        VeskoVirtualMachine::kill();
    }
    void dress(CDancerBase& figure)
    {
        figure.m_oModelInstance.setModelPtr(&model);
        figure.m_oModelInstance.vSetActor(&figure);
        figure.vSetupChannels();
    }
    // The metronome at 120 beats a minute, four beats a measure.
    void tick()
    {
        beatTime += kFrameTime;
        metronome->m_bOnBeat = false;
        if (beatTime >= 0.5f) {
            // Subtracting keeps the overshoot, so the tempo does not drift. A beat lasts about 30
            // frames and m_bOnBeat holds for one of them.
            beatTime -= 0.5f;
            metronome->m_bOnBeat = true;
            if (++metronome->m_nBeat == metronome->m_nBeatsPerMeasure) {
                metronome->m_nBeat = 0;
                ++metronome->m_nMeasure;
            }
        }
        // Computed after the wrap, so the phase stays below 1.
        metronome->m_fBeatPhase = beatTime / 0.5f;
    }
    void frame()
    {
        // The beat moves first, so all figures see the same beat in this frame.
        tick();
        lead->process(kFrameTime);
        for (CDancerCrowd* fan : crowd)
            fan->process(kFrameTime);
        lead->processPresentationPostPose(kFrameTime);
        for (CDancerCrowd* fan : crowd)
            fan->processPresentationPostPose(kFrameTime);
        benchmark::DoNotOptimize(crowd.back()->m_vecCentre);
    }
    void baselineFrame()
    {
        lead->m_oModelInstance.advance(kFrameTime);
        // Posing follows the advance, so the pose reflects the new time. The metronome does not
        // tick in the baseline.
        lead->m_oModelInstance.poseToAnimation();
        for (CDancerCrowd* fan : crowd) {
            fan->m_oModelInstance.advance(kFrameTime);
            fan->m_oModelInstance.poseToAnimation();
        }
        benchmark::DoNotOptimize(crowd.back()->m_oModelInstance.getPosePtr()[0]);
    }
};

void BM_LeadAnd40CrowdFigures(benchmark::State& state)
{
    SStage stage;
    SPairClock clock;
    for (auto _ : state)
        clock.round(state, [&] { stage.frame(); }, [&] { stage.baselineFrame(); });
    // One item is one figure, 41 per iteration, so the rate stays comparable if kCrowd changes.
    state.SetItemsProcessed(state.iterations() * (kCrowd + 1));
    clock.report(state, double(state.iterations()) * (kCrowd + 1));
}
// Manual time makes the library use the time set for an iteration instead of its own clock, which
// would include the baseline as well.
BENCHMARK(BM_LeadAnd40CrowdFigures)->UseManualTime();

}  // namespace
