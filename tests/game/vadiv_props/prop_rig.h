// A stage for the hot-streak props without the game: a scratch disc with a
// prop skeleton whose animation trees carry the props' names (the start
// animation short, the idles a second long), prop models with and without
// those animations, the note model with its ten tags and two named
// materials, the note material files, and character infos with the four
// looks the machine switches between. The metronome and move detection are
// real actors whose fields the tests set by hand.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/anim/blend_channel.h"
#include "engine/anim/character_info.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "tests/engine/anim/character_classes.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/render/material_fixture.h"
#include "tests/support/cib_builder.h"
#include "tests/support/native_call.h"
#include "tests/support/song_chart_builder.h"

namespace proprig {

// Frames (at 30 a second) of the idles and of the hot-streak start.
const int kLongFrames = 31;
const int kStartFrames = 7;
// The note model's tags and named materials.
const char* const kNoteTags[] = {"music_01", "music_02", "music_03", "music_04", "music_05",
                                 "music_06", "music_07", "music_08", "music_09", "music_10"};
const char* const kNoteMaterialFiles[] = {"Music", "MusicL", "Musicplayer2", "Musicplayer2L", "music2player",
                                          "music2playerL", "floorHS1"};

inline CSkbBuilder propSkeleton(std::initializer_list<const char*> animations)
{
    CSkbBuilder b = spineRig("d_root");
    b.outputs.push_back(skbRawTree("none", "prop_long.ani"));
    for (const char* name : animations)
        b.outputs.push_back(
            skbRawTree(name, std::string(name) == "hs_start_120bpm_a1" ? "prop_start.ani" : "prop_long.ani"));
    return b;
}

class CPropGame : public CGameBase {};

class PropStage : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        VeskoVirtualMachine::init();
        registerCharacterBaseClasses();
        HotStreakTypesGlobals::initClass();
        registerHotStreakPropClasses(nullptr);
        game = new CPropGame;
        cacheInstanceAnimation("prop_long.ani", instanceAnimationBytes(kLongFrames, 0.0f, 30.0f, false));
        cacheInstanceAnimation("prop_start.ani", instanceAnimationBytes(kStartFrames, 0.0f, 6.0f, false));
        addFile("skeletal/proprig.skb",
                propSkeleton({"intro_idle_120bpm_a1", "idle_120bpm_a1", "outro_idle_120bpm_a1", "hs_start_120bpm_a1",
                              "hs_idle_120bpm_a1"})
                    .build());
        addFile("skeletal/barerig.skb", propSkeleton({"idle_120bpm_a1"}).build());
        addFile("skeletal/emptyrig.skb", propSkeleton({"wobble"}).build());
        addFile("skeletal/noterig.skb", propSkeleton({"idle_A1"}).build());
        addModel("chair", "proprig.skb");
        addModel("chair_bare", "barerig.skb");
        addModel("chair_empty", "emptyrig.skb");
        CBfmBuilder notes = smallBfm();
        notes.skeleton = "noterig.skb";
        for (const char* tag : kNoteTags) {
            SBfmBuildTag t;
            t.name = tag;
            t.bone = 2;
            notes.tags.push_back(t);
        }
        notes.materials = {SMaterialBuild(), SMaterialBuild(), SMaterialBuild()};
        notes.materialNames = {"", "fx\\Music", "fx\\MusicL"};
        addFile("skeletal/notes.bfm", notes.build());
        for (const char* name : kNoteMaterialFiles)
            addMaterial(std::string("fx/") + name, SMaterialBuild());
        addInfo("Chair_Wood.cit", "chair", {"standard", "HotStreakP1", "HotStreakP2", "HotStreakB"});
        addInfo("JukeBox.cit", "chair", {"standard", "HotStreakP1", "HotStreakP2", "HotStreakB"});
        addInfo("Plain.cit", "chair", {"standard"});
        addInfo("Empty.cit", "chair", {});
        mountDisc();
        metronome = new CMetronome;
        detection = new CInputDetection;
        gRandomNumber = 12345;
    }
    void TearDown() override
    {
        for (CAnimatedActor* a : made)
            delete a;
        made.clear();
        delete detection;
        delete metronome;
        delete chart;
        delete game;
        CCharacterInfoManager::kill();
        releaseSkeletalCaches();
        VeskoVirtualMachine::kill();
        RenderMaterialTest::TearDown();
    }

    // A model on a skeleton: parts "body" and "head" (the looks show and
    // hide them).
    void addModel(const char* name, const char* skeleton)
    {
        CBfmBuilder b = smallBfm();
        b.skeleton = skeleton;
        addFile(std::string("skeletal/") + name + ".bfm", b.build());
    }
    // A character info with these looks of one model; the look's index
    // shows in its parts: bit 0 hides the body, bit 1 the head.
    void addInfo(const char* file, const char* model, std::initializer_list<const char*> looks)
    {
        CCibBuilder b;
        b.name = file;
        int i = 0;
        for (const char* look : looks) {
            SCibBuildVariant v;
            v.name = look;
            v.model = model;
            v.voice = "none";
            for (const char* part : {"body", "head"}) {
                SCibBuildPart p;
                p.name = part;
                const int bit = std::string(part) == "body" ? 1 : 2;
                p.flags = (i & bit) ? 0 : 2;
                v.parts.push_back(p);
            }
            b.variants.push_back(v);
            ++i;
        }
        std::string name = file;
        name = "data/" + name.substr(0, name.size() - 4) + ".cib";
        addFile(name, b.build());
    }

    template <class T> T* make(const char* charInfo = nullptr, const char* model = nullptr)
    {
        T* a = new T;
        if (charInfo)
            a->charInfoFilename = charInfo;
        if (model)
            a->modelFileName = model;
        made.push_back(a);
        return a;
    }
    bool setUp(CAnimatedActor* a)
    {
        FastString error;
        CStrList warnings;
        const bool ok = a->setup(error, warnings);
        lastError = static_cast<const char*>(error);
        lastWarnings.clear();
        for (int i = 0; i < warnings.count; ++i)
            lastWarnings.push_back(warnings[i]);
        return ok;
    }
    template <class T> T* ready(const char* charInfo = nullptr, const char* model = nullptr)
    {
        T* a = make<T>(charInfo, model);
        EXPECT_TRUE(setUp(a)) << lastError;
        return a;
    }

    // A metronome frame: measure, beat and whether the beat starts now.
    void beat(int measure, int beatIndex, bool onBeat)
    {
        metronome->m_nMeasure = measure;
        metronome->m_nBeat = beatIndex;
        metronome->m_bOnBeat = onBeat;
    }
    // A frame between beats.
    void between() { metronome->m_bOnBeat = false; }
    // Grading on: the players dance.
    void dancing(bool on) { detection->m_bScoringOn = on; }
    // A chart of these tempos, one measure each (0 keeps the song's).
    void useChart(std::initializer_list<float> tempos)
    {
        delete chart;
        SSongChartBuild build;
        build.baseAnimSpeed = 120.0f;
        for (float bpm : tempos) {
            SChartMeasureBuild m;
            m.hasBPM = bpm > 0.0f;
            m.bpm = bpm;
            build.measures.push_back(m);
        }
        chart = new CSongMoveBlockActor;
        const HostString xml = buildSongChart(build);
        chart->ReadXMLDataFromMemory("props.xml", xml.data(), long(xml.size()));
        chart->m_bLoaded = true;
    }

    static const CBlendChannel& channel0(CAnimatedActor* a) { return *a->m_oModelInstance.getChannel(0); }
    // What channel 0 plays, and the index of an animation of the prop.
    static int playing(CAnimatedActor* a) { return channel0(a).animation; }
    static int anim(CAnimatedActor* a, const char* name)
    {
        const CSkeleton* s = a->m_oModelInstance.getModelPtr() ? a->m_oModelInstance.skeleton : nullptr;
        return s ? s->findAnimationByName(name, nullptr) : -1;
    }
    // Which look shows: the index whose part bits match (see addInfo).
    static int look(CAnimatedActor* a)
    {
        return (a->m_oModelInstance.getPartStatus(0) ? 0 : 1) | (a->m_oModelInstance.getPartStatus(1) ? 0 : 2);
    }

    CPropGame* game = nullptr;
    CMetronome* metronome = nullptr;
    CInputDetection* detection = nullptr;
    CSongMoveBlockActor* chart = nullptr;
    std::vector<CAnimatedActor*> made;
    std::string lastError;
    std::vector<std::string> lastWarnings;
};

}  // namespace proprig
