// Sound emitters: the event starts once, on the first processed frame, at
// the emitter; a name that no bank holds tries again every frame; an empty
// name plays nothing and reports nothing.
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/euler_angles.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/sound_emitter.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test runs on a freshly initialised sound engine. The manual clock keeps audio time still
// until a test calls AXControlTick, and started sounds are counted as the growth of the engine's
// playing ID counter.
class SoundEmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        // Taken before any bank loads, so posts() also counts frames processed while no bank holds
        // the event.
        firstPost = SND::SoundEngine::g_PlayingID;
    }
    // A bank whose event "Chime" plays a three-second tone.
    static void loadChimes()
    {
        // 96000 samples for three seconds means 32000 samples a second.
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x4E2, {"Chime"}, 96000));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Chimes", stream));
    }
    void TearDown() override
    {
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Name and position go in before setup(). Every emitter of a test shares error and warnings,
    // so a later check of them covers the earlier set-ups too.
    bool setUp(CSoundEmitter& e, const char* sound)
    {
        e.soundName = sound;
        e.warpToEulerAngles(CVector(3, 0, -2), CEulerAngles(0, 0, 0));
        return e.setup(error, warnings);
    }
    // Instances the engine handed out since the bank loaded.
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - firstPost; }

    uint32_t firstPost = 0;
    FastString error;
    CStrList warnings;
};

TEST_F(SoundEmitterTest, TheEventStartsOnceOnTheFirstProcessedFrame)
{
    loadChimes();
    CSoundEmitter e;
    e.overrideSoundVolume = 1;
    e.soundVolume = 0.25f;
    e.overrideSoundMinMaxDist = 1;
    e.soundMaxDist = 40.0f;
    ASSERT_TRUE(setUp(e, "Chime")) << (const char*)error;
    EXPECT_TRUE(bool(e.sound));
    // Set-up only resolves the sound; starting it is left to process().
    EXPECT_FALSE(e.playingSound.isActive());
    // The box is relative to the emitter, which stands at (3, 0, -2): one unit on each side,
    // centred in x and z, with its base at the emitter's height.
    EXPECT_EQ(e.getBoundingBox().min, CVector(-0.5f, 0, -0.5f));
    EXPECT_EQ(e.getBoundingBox().max, CVector(0.5f, 1, 0.5f));
    EXPECT_TRUE(e.actorFlags & kActorFlagWantsProcessing);
    e.process(1.0f / 30);
    const uint32_t playing = e.playingSound.getPlayingID();
    EXPECT_NE(playing, 0u);
    EXPECT_EQ(posts(), 1u);
    // Audio is rendered and the clock moved between frames, so a restart would show as a changed
    // ID or a second post.
    for (int i = 0; i < 10; ++i) {
        SND::SoundEngine::RenderAudio();
        AXControlTick(1);
        e.process(1.0f / 30);
    }
    EXPECT_EQ(e.playingSound.getPlayingID(), playing);
    EXPECT_EQ(posts(), 1u);
}

TEST_F(SoundEmitterTest, ANameNoBankHoldsTriesEachFrameAndAnEmptyOnePlaysNothing)
{
    CSoundEmitter missing;
    // Set-up succeeds with no bank loaded; a missing event is not an error here.
    ASSERT_TRUE(setUp(missing, "Chime")) << (const char*)error;
    EXPECT_TRUE(bool(missing.sound));
    for (int i = 0; i < 3; ++i) {
        missing.process(1.0f / 30);
        EXPECT_FALSE(missing.playingSound.isActive()) << i;
    }
    // The failed tries used up no playing IDs.
    EXPECT_EQ(posts(), 0u);
    // It keeps trying: once a bank holds the event, the next frame plays it.
    loadChimes();
    missing.process(1.0f / 30);
    EXPECT_TRUE(missing.playingSound.isActive());
    EXPECT_EQ(posts(), 1u);

    CSoundEmitter silent;
    ASSERT_TRUE(setUp(silent, "")) << (const char*)error;
    EXPECT_EQ(std::string((const char*)error), "");
    EXPECT_EQ(warnings.count, 0);
    EXPECT_FALSE(bool(silent.sound));
    silent.process(1.0f / 30);
    EXPECT_FALSE(silent.playingSound.isActive());
    // The one post is still the first emitter's.
    EXPECT_EQ(posts(), 1u);
}

TEST_F(SoundEmitterTest, TheClassListsItsPropertiesInOrder)
{
    VeskoVirtualMachine::init();
    CSoundEmitter::initClass(nullptr);
    VeskoVirtualMachine::kill();
    // Read after the virtual machine is gone, so the property list must outlive it.
    const CEntityClassType& t = CSoundEmitter::registryEntry;
    const char* const keys[] = {"soundName", "overrideSoundVolume", "soundVolume", "overrideSoundMinMaxDist",
                                "soundMinDist", "soundMaxDist"};
    // Starting at -1 lets the first property have index 0. Indices must rise but may skip: 0, 1, 4
    // would pass.
    int previous = -1;
    for (const char* key : keys) {
        const CEntityProperty* p = t.findPropertyByKey(key);
        ASSERT_NE(p, nullptr) << key;
        EXPECT_GT(p->index, previous) << key;
        previous = p->index;
    }
    EXPECT_EQ(t.parent, &CActor::registryEntry);
    EXPECT_EQ(*t.fileVersion, 1);
}

} // namespace
