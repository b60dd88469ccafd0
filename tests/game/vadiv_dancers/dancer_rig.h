// A stage for the dancing figures without the game: a small dancer
// skeleton ("d_root", "d_spine", "d_head") whose animation trees carry the
// names the chart and the crowd use, a chart read from memory and a
// metronome whose beat fields the tests set by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/anim/skeleton.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/crowd_manager.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/native_call.h"
#include "tests/support/song_chart_builder.h"

namespace dancerrig {

// The rig's animations, in output order (0 plays nothing).
const char* const kRigAnimations[] = {"none",     "dancer_idle",      "dancer_step", "Smile1",   "Smile2",
                                      "Smile3",   "Wink",             "FE_90bpm_Idle_A1", "Cheer_C1", "Cheer_E1",
                                      "Jeer_A1",  "Crwd_Idle_A1",     "Crwd_Idle_B1"};
const int kRigAnimationCount = int(sizeof kRigAnimations / sizeof kRigAnimations[0]);
// Frames of the long animations and of the wink (a short one-shot).
const int kLongFrames = 31;
const int kWinkFrames = 4;

inline HostBytes rigAnimationBytes(int frames)
{
    CAniBuilder b;
    b.frameCount = frames;
    b.tracks.push_back({"d_spine", {0, {key(0, 0, 0, 0), key(frames - 1, 10, 0, 0)}}});
    HostBytes bytes;
    HostString error;
    EXPECT_TRUE(b.build(bytes, error)) << error;
    return bytes;
}

// The skeleton and its bound model, shared by the figures of a test.
class CDancerRig {
public:
    CDancerRig()
    {
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        cacheInstanceAnimation("rig_long.ani", rigAnimationBytes(kLongFrames));
        cacheInstanceAnimation("rig_wink.ani", rigAnimationBytes(kWinkFrames));
        CSkbBuilder b;
        b.addBone("d_root", -1);
        b.addBone("d_spine", 0);
        b.addBone("d_chest", 1);
        b.addBone("d_head", 2);
        b.addBone("legL", 1, 5);
        b.addBone("legR", 1, 4);
        b.addBone("prop", 0);
        b.headBone = 3;
        for (const char* name : kRigAnimations)
            b.outputs.push_back(skbRawTree(name, std::strcmp(name, "Wink") == 0 ? "rig_wink.ani" : "rig_long.ani"));
        loadSkeleton(skeleton, b.build());
        CStrList warnings;
        FastString error;
        skeleton.postLoadResolveReferences(error, warnings);
        const HostBytes bytes = smallBfm().build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        model.loadHeader(stream, "dancer_rig.bfm");
        model.loadData(stream);
        model.setSkeletonPtr(&skeleton, error);
    }
    ~CDancerRig()
    {
        skeleton.freeMemory();
        model.freeMemory();
        for (int i = 0; i < CSkeletalAnimationFileCache::count; ++i)
            CSkeletalAnimationFileCache::entries[i]->refCount = 0;
        CSkeletalAnimationFileCache::removeUnused(true);
    }
    int animation(const char* name) const { return skeleton.findAnimationByName(name, nullptr); }

    CSkeleton skeleton;
    CDeformableModel model;
};

// Gives a figure the rig's model the way its set-up would: bound to the
// figure, with the dancer channels.
inline void dressFigure(CDancerBase& figure, CDancerRig& rig)
{
    figure.m_oModelInstance.setModelPtr(&rig.model);
    figure.m_oModelInstance.vSetActor(&figure);
    figure.vSetupChannels();
}

inline void undressFigure(CDancerBase& figure)
{
    figure.m_oModelInstance.setModelPtr(nullptr);
}

// A chart of these measures read from memory.
inline CSongMoveBlockActor* makeChart(const SSongChartBuild& build)
{
    CSongMoveBlockActor* chart = new CSongMoveBlockActor;
    const HostString xml = buildSongChart(build);
    chart->ReadXMLDataFromMemory("rig.xml", xml.data(), long(xml.size()));
    chart->m_bLoaded = true;
    return chart;
}

// A chart whose animations were made at the metronome's 120 beats a
// minute: they play at their own speed.
inline SSongChartBuild rigChart()
{
    SSongChartBuild build;
    build.baseAnimSpeed = 120.0f;
    return build;
}

inline SChartMeasureBuild measure(const char* animation, const char* face = "", const char* vo = "")
{
    SChartMeasureBuild m;
    m.animation = animation;
    m.facialAnimation = face;
    m.voCall = vo;
    return m;
}

// The script machine, the session and a metronome for the figures' tests.
class DancerStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        savedSession = gSessionData;
        gSessionData = &session;
        session.resetData();
        metronome = new CMetronome;
        gRandomNumber = 12345;
    }
    void TearDown() override
    {
        delete metronome;
        delete chart;
        gSessionData = savedSession;
        VeskoVirtualMachine::kill();
    }
    // The chart (replacing an earlier one).
    void useChart(const SSongChartBuild& build)
    {
        delete chart;
        chart = makeChart(build);
    }
    // A beat of the metronome: measure, beat, phase; onBeat for the beat's
    // first frame.
    void beat(int measureIndex, int beatIndex, float phase, bool onBeat)
    {
        metronome->m_nMeasure = measureIndex;
        metronome->m_nBeat = beatIndex;
        metronome->m_fBeatPhase = phase;
        metronome->m_bOnBeat = onBeat;
    }
    // What the figure plays on a channel.
    static int playing(const CDancerBase& figure, int channel)
    {
        return figure.m_oModelInstance.channels[channel].animation;
    }

    CDancerRig rig;
    CSessionData session;
    CSessionData* savedSession = nullptr;
    CMetronome* metronome = nullptr;
    CSongMoveBlockActor* chart = nullptr;
};

}  // namespace dancerrig
