// Characters animated by a small rig built in memory: named ranges on the
// walk, signal, sound and far-reaching animations, a test character whose
// feet and floor the tests choose, and the sound layer with a bank of
// footstep and event sounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/heroes.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/actors/character_view_hooks.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/game/actors/character_class.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/userdata_builder.h"

namespace charanimfix {

// Range values of the rig.
enum { kJumpRange = 21, kGetupRange = 22, kMasterSyncRange = 23, kNoGravityRange = 24 };
// Animations added after the instance rig's five.
enum { kSignals = 5, kSounds = 6, kFar = 7, kMasterSync = 8, kEffects = 9, kBeats = 10, kOnce = 11 };
// Signals of the beats and once animations, which the character ignores.
enum { kBeatStart = 305, kBeatMiddle = 308, kBeatLast = 309 };
// The hips of the far animation stand this far along x.
constexpr float kFarHipsX = 60.0f;

inline SSkbBuildEvent animEvent(int frame, int type, int value, const HostBytes& userData = HostBytes())
{
    SSkbBuildEvent e;
    e.frame = int16_t(frame);
    e.type = int16_t(type);
    e.value = value;
    e.userData = userData;
    return e;
}

inline SSkbBuildEffectEvent effectEventRecord(const char* name, float probability, int bone, const char* tag = "")
{
    SSkbBuildEffectEvent e;
    e.name = name;
    e.probability = probability;
    e.bone = bone;
    e.tag = tag;
    return e;
}

inline SSkbBuildSoundEvent soundEventRecord(const char* name, float probability, int bone = -1)
{
    SSkbBuildSoundEvent s;
    s.name = name;
    s.probability = probability;
    s.bone = bone;
    return s;
}

// A signal the character handled, with the frame and animation channel 0
// was at.
struct SSeenSignal {
    int value;
    int animation;
    float frame;
};

// A character whose foot bones and floor height the test sets; it notes
// every signal it handles.
class CAnimTestCharacter : public CCharacter {
public:
    void processAnimationSignal(const SAnimationEvent* event) override
    {
        const CDeformableModelInstance* instance = getModelInstance();
        if (event && instance)
            seen.push_back({event->value, instance->channels[0].animation, instance->channels[0].frame});
        CCharacter::processAnimationSignal(event);
    }
    std::vector<SSeenSignal> seen;
    int getLeftFootBone() override { return leftFoot; }
    int getRightFootBone() override { return rightFoot; }
    float getFloorHeight() override { return floor; }
    int leftFoot = -1;
    int rightFoot = -1;
    float floor = 0.0f;
};

// The rig loaded with its ranges and events, and the characters' classes.
class CCharacterAnimRig {
public:
    CCharacterAnimRig()
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
        cacheInstanceAnimation("far.ani", instanceAnimationBytes(31, kFarHipsX, kFarHipsX, false));
        CSkbBuilder& b = rig.rig;
        b.ranges = {{"jumpAni", kJumpRange}, {"getupAni", kGetupRange}, {"masterSyncAni", kMasterSyncRange},
                    {"noGravity", kNoGravityRange}};
        b.outputs[kWalk].self.ranges = {{kJumpRange, 10.0f, 20.0f}};
        b.outputs[kPose20].self.ranges = {{kGetupRange, 0.0f, 30.0f}};

        SSkbBuildTree signals = skbRawTree("signals", "x10.ani");
        const HostBytes strong = toBytes(CUserDataBuilder().addFloat("strength", 3.0f).build());
        const HostBytes longShake =
            toBytes(CUserDataBuilder().addFloat("strength", -2.0f).addFloat("duration", 2.5f).build());
        signals.self.events = {animEvent(2, 0, eAnimSignal_PhysicsKinematic), animEvent(4, 0, eAnimSignal_PhysicsFree),
                               animEvent(6, 0, eAnimSignal_CameraShake, strong),
                               animEvent(8, 0, eAnimSignal_PhysicsMotor),
                               animEvent(10, 0, eAnimSignal_CameraShake, longShake),
                               animEvent(12, 0, eAnimSignal_CameraShake),
                               animEvent(14, 0, 305), animEvent(16, 0, eAnimSignal_LeftFootstep),
                               animEvent(18, 0, eAnimSignal_RightFootstep)};
        SSkbBuildTree sounds = skbRawTree("sounds", "x10.ani");
        sounds.self.sounds = {soundEventRecord("Never", 0.0f), soundEventRecord("Always", 1.0f, kHipsBone)};
        sounds.self.events = {animEvent(2, 1, 0), animEvent(4, 1, 1)};
        SSkbBuildTree masterSync = skbRawTree("dance", "x20.ani");
        masterSync.self.ranges = {{kMasterSyncRange, 0.0f, 30.0f}};
        b.outputs.push_back(signals);
        b.outputs.push_back(sounds);
        b.outputs.push_back(skbRawTree("far", "far.ani"));
        b.outputs.push_back(masterSync);
        // Effects: on the head, on a bone the rig lacks, on a tag, on
        // neither, and on the head at chance 0.
        SSkbBuildTree effects = skbRawTree("effects", "x10.ani");
        effects.self.effects = {effectEventRecord("spark", 1.0f, 3), effectEventRecord("spark", 1.0f, 40),
                                effectEventRecord("spark", 1.0f, -1, "hand"), effectEventRecord("spark", 1.0f, -1),
                                effectEventRecord("spark", 0.0f, 3)};
        effects.self.events = {animEvent(2, 2, 0), animEvent(4, 2, 1), animEvent(6, 2, 2), animEvent(8, 2, 3),
                               animEvent(10, 2, 4)};
        b.outputs.push_back(effects);
        // A looping animation with signals on its first, middle and last
        // frames, and one that holds its last frame, where it signals.
        SSkbBuildTree beats = skbRawTree("beats", "x10.ani");
        beats.self.events = {animEvent(0, 0, kBeatStart), animEvent(15, 0, kBeatMiddle), animEvent(30, 0, kBeatLast)};
        b.outputs.push_back(beats);
        SSkbBuildTree once = skbRawTree("once", "x20.ani");
        once.self.nextAnimation = -2;
        once.self.events = {animEvent(30, 0, kBeatLast)};
        b.outputs.push_back(once);
        rig.load();
    }
    ~CCharacterAnimRig()
    {
        for (CDeformableModelInstance* instance : instances)
            delete instance;
        VeskoVirtualMachine::kill();
    }

    static HostBytes toBytes(const std::vector<uint8_t>& v) { return HostBytes(v.begin(), v.end()); }

    // A character animating its own instance over the rig, the instance's
    // poser, with its ranges found.
    CAnimTestCharacter* make(const char* name)
    {
        CAnimTestCharacter* c = new CAnimTestCharacter;
        std::snprintf(c->name, sizeof c->name, "%s", name);
        CDeformableModelInstance* instance = new CDeformableModelInstance;
        instance->setModelPtr(&rig.model);
        instances.push_back(instance);
        c->setModelInstance(instance);
        instance->setPoser(c);
        c->findAniRanges();
        c->pos = CVector(0, 0, 0);
        c->rotation.identity();
        c->orient = CEulerAngles(0, 0, 0);
        return c;
    }
    // Deletes the character and then its instance.
    void release(CAnimTestCharacter* c)
    {
        CDeformableModelInstance* instance = c->getModelInstance();
        if (instance)
            instance->setPoser(nullptr);
        c->setModelInstance(nullptr);
        deleteActor(c);
    }
    CInstanceRig rig;
    std::vector<CDeformableModelInstance*> instances;
};

// Characters of the rig made and let go over a test: each is released at the
// end unless the test dropped it first.
class CharacterFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installGameCinematicServices();
        installCharacterViewServices();
    }
    void TearDown() override
    {
        for (CAnimTestCharacter* c : made)
            if (c)
                rig.release(c);
    }
    CAnimTestCharacter* make(const char* name, int priority = 10, int mode = 0)
    {
        CAnimTestCharacter* c = rig.make(name);
        made.push_back(c);
        asActorBase(c)->processPriority = priority;
        c->physicsMode = mode;
        return c;
    }
    // Releases the character now, as a partner going away mid-play.
    void drop(CAnimTestCharacter* c)
    {
        for (CAnimTestCharacter*& m : made)
            if (m == c)
                m = nullptr;
        rig.release(c);
    }

    CCharacterAnimRig rig;
    std::vector<CAnimTestCharacter*> made;
    FastString error;
};

}  // namespace charanimfix
