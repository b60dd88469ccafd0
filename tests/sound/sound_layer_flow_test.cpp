// The sound layer used as the game uses it over many frames: levels that load
// a bank, post sounds of every kind on actors, keys and no object, change the
// music, pause and stop, then unload; actors enabled and disabled while their
// sounds play. What is checked is what the player hears and that the engine's
// memory comes back to where it stood.
#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

namespace {

const HostVector<HostString> kEvents = {"Boom", "Song", "Pause_Audio", "Unpause_Audio"};
// Each event plays a tone of 1920 samples (20 audio frames).
const size_t kToneSamples = 1920;

class SoundLayerFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        mChunk = CBankBuilder::packageContent(toneEventBank(0x7A11, kEvents, kToneSamples));
    }
    void TearDown() override
    {
        gSoundBase->setMusic(nullptr);
        gSoundBase->pause(false, false);
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            gSoundBase->process(0.0f);
            AXControlTick(1);
        }
    }
    bool loadLevelBank()
    {
        CInStreamMemory stream(mChunk.data(), int(mChunk.size()));
        return gSound->loadBank("Level", stream);
    }
    static uint32_t used(SndMemPoolId pool)
    {
        SND::MemoryMgr::PoolMemInfo info = {};
        SND::MemoryMgr::GetPoolMemoryUsed(pool, info);
        return info.uUsed;
    }
    // Whether anything was mixed in the last frames.
    static bool heard(uint32_t lastFrames) { return axPeakOfLastFrames(lastFrames) > 0; }
    HostBytes mChunk;
};

HSound named(const char* name)
{
    HSound sound;
    sound.find(name);
    return sound;
}

// Four levels in a row: each loads its bank, plays sounds of every kind on an
// actor, a non-actor key and no object, changes the music mid-song, pauses,
// stops everything and unloads. Every level is heard; the bank pool is back
// where it stood after each, and the default pool, once the first level has
// filled the engine's free lists, after every later one.
TEST_F(SoundLayerFlowTest, LevelAfterLevelIsHeardAndGivesItsMemoryBack)
{
    frames(2);
    uint32_t poolBefore = 0;
    const uint32_t bankBefore = used(gBankMemoryPoolId);
    AXControlOutputBuffer();
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(loadLevelBank());
        CActorBase* dancer = new CActorBase;
        int key = 0;
        ASSERT_TRUE(gSoundBase->registerActorGameObject(dancer, "Dancer"));
        ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Prop"));
        gSoundBase->setMusic("Song");
        frames(2);
        EXPECT_TRUE(heard(1));
        HSoundInstance notified;
        for (int beat = 0; beat < 6; ++beat) {
            named("Boom").start(dancer);
            named("Boom").start(CVector(1, 0, float(beat)), &key);
            named("Boom").start(nullptr, nullptr, eControllerSpeaker_1);
            if (beat == 3) {
                named("Boom").startNotified(CVector(0, 0, 0), notified, dancer);
                gSoundBase->setMusic("Song");  // a new piece replaces the playing one
            }
            frames(5);
        }
        EXPECT_TRUE(notified.isPlaying());
        frames(10);
        gSoundBase->pause(true, false);
        frames(3);
        gSoundBase->pause(false, false);
        frames(3);
        // The notified sound ended on its own and cleared its instance.
        EXPECT_FALSE(notified.isPlaying());
        EXPECT_GT(notified.getLengthInSeconds(), 0.0f);
        // The dancer is disabled while its sound plays.
        named("Boom").start(dancer);
        frames(1);
        gSoundBase->unregisterActorGameObject(dancer);
        gSoundBase->unregisterNonActorGameObject(&key);
        delete dancer;
        gSoundBase->setMusic(nullptr);
        gSoundBase->stopAllInstances(nullptr, true);
        frames(2);
        gSoundBase->removeUnused();
        EXPECT_FALSE(gSound->unloadBank("Level"));  // removeUnused already did
        frames(30);
        EXPECT_FALSE(heard(25));
        if (level == 0)
            poolBefore = used(SND::SoundEngine::g_DefaultPoolId);
        EXPECT_EQ(used(SND::SoundEngine::g_DefaultPoolId), poolBefore);
        EXPECT_EQ(used(gBankMemoryPoolId), bankBefore);
    }
}

// An actor disabled while its sound plays and a new actor enabled in its place
// in the same frame: the new one gets the same game object, fresh (default
// routing, no environments), and hears its own sounds; the old sound still
// runs to its end.
TEST_F(SoundLayerFlowTest, AnActorEnabledInTheSlotOfOneDisabledMidSoundGetsAFreshObject)
{
    ASSERT_TRUE(loadLevelBank());
    CActorBase* first = new CActorBase;
    ASSERT_TRUE(gSoundBase->registerActorGameObject(first, "First"));
    const uint32_t id = gSound->getGameObjectIDForActor(first);
    const CSoundEngine::SoundEnvironmentValue reverb = {"Hall", 0.8f, 0.0f};
    gSound->setEnvironmentsValues(first, &reverb, nullptr, nullptr, nullptr);
    AXControlOutputBuffer();
    named("Boom").start(first, nullptr, eControllerSpeaker_2 | eControllerSpeaker_Only);
    frames(2);
    gSoundBase->unregisterActorGameObject(first);
    CActorBase* second = new CActorBase;
    ASSERT_TRUE(gSoundBase->registerActorGameObject(second, "Second"));
    EXPECT_EQ(gSound->getGameObjectIDForActor(second), id);
    frames(1);
    CSndRegisteredObj* obj = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->activeControllers, 0x1000u);
    EXPECT_EQ(obj->environments[0].environmentID, 0u);
    EXPECT_EQ(obj->playCount, 0u);
    obj->Release();
    named("Boom").start(second);
    frames(4);
    EXPECT_TRUE(heard(2));
    frames(30);
    EXPECT_FALSE(heard(5));
    gSoundBase->unregisterActorGameObject(second);
    delete first;
    delete second;
}

// A non-actor object (a prop's key) registered before a shut-down and
// registered again after the next start-up has its game object in the engine
// again and its sounds are heard.
TEST_F(SoundLayerFlowTest, AKeyRegisteredAgainAfterASecondStartUpIsHeard)
{
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Prop"));
    ASSERT_TRUE(loadLevelBank());
    named("Boom").start(&key);
    frames(2);
    gSoundBase->kill();
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    ASSERT_TRUE(loadLevelBank());
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Prop"));
    const uint32_t id = gSoundBase->getGameObjectIDForNonActor(&key);
    ASSERT_NE(id, kSndInvalidGameObject);
    frames(1);
    CSndRegisteredObj* obj = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id);
    EXPECT_NE(obj, nullptr) << "the key's game object is not registered";
    if (obj)
        obj->Release();
    AXControlOutputBuffer();
    EXPECT_TRUE(named("Boom").start(&key).isActive());
    frames(4);
    EXPECT_TRUE(heard(3));
    gSoundBase->unregisterNonActorGameObject(&key);
}

// A sound's playback time, read every frame as the song screens read the
// music's: it grows with the frames mixed, never ahead of them, and is 0 once
// the sound has ended or been stopped.
TEST_F(SoundLayerFlowTest, APlaybackTimeFollowsTheFramesUntilTheSoundEndsOrIsStopped)
{
    ASSERT_TRUE(loadLevelBank());
    CActorBase* dancer = new CActorBase;
    ASSERT_TRUE(gSoundBase->registerActorGameObject(dancer, "Dancer"));
    HSoundInstance song = named("Song").start(dancer);
    ASSERT_TRUE(song.isActive());
    float last = -1.0f;
    for (int frame = 0; frame < 12; ++frame) {
        frames(1);
        const float t = song.getPlaybackTime();
        if (frame >= 2) {
            EXPECT_GT(t, last) << frame;
            EXPECT_LE(t, 0.003f * float(frame + 1) + 0.0001f) << frame;
        }
        last = t;
    }
    frames(20);  // the tone has ended
    EXPECT_EQ(song.getPlaybackTime(), 0.0f);
    HSoundInstance boom = named("Boom").start(dancer);
    frames(5);
    EXPECT_GT(boom.getPlaybackTime(), 0.0f);
    boom.stop();
    EXPECT_FALSE(boom.isActive());
    EXPECT_EQ(boom.getPlaybackTime(), 0.0f);
    gSoundBase->unregisterActorGameObject(dancer);
    delete dancer;
}

}  // namespace
