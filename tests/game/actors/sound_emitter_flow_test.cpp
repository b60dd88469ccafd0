// Sound emitters over a level's life: a one-shot plays once and stays quiet
// after it ends, two emitters play their own events side by side, an
// emitter moved or deleted while its sound plays leaves the sound playing
// (the level's end stops it), and a reloaded level's emitters play again.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/euler_angles.h"
#include "game/actors/sound_emitter.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SoundEmitterFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
    }
    void TearDown() override
    {
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // A bank whose one event plays a tone of the given length.
    void loadBank(const char* event, size_t samples)
    {
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5B1, {event}, samples));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Tones", stream));
        firstPost = SND::SoundEngine::g_PlayingID;
    }
    std::unique_ptr<CSoundEmitter> placed(const char* sound, const CVector& at)
    {
        std::unique_ptr<CSoundEmitter> e(new CSoundEmitter);
        e->soundName = sound;
        e->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        EXPECT_TRUE(e->setup(error, warnings)) << (const char*)error;
        return e;
    }
    // One game frame: the emitters, then the audio.
    void frame(std::initializer_list<CSoundEmitter*> emitters)
    {
        for (CSoundEmitter* e : emitters)
            e->process(1.0f / 30);
        for (int i = 0; i < 6; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    }
    static bool sounding(uint32_t playingID) { return SND::SoundEngine::g_pPlayingMgr->IsActive(playingID); }
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - firstPost; }

    uint32_t firstPost = 0;
    FastString error;
    CStrList warnings;
};

TEST_F(SoundEmitterFlow, AOneShotPlaysOnceAndStaysQuietAfterItEnds)
{
    loadBank("Blip", 1600);  // a twentieth of a second
    std::unique_ptr<CSoundEmitter> blip = placed("Blip", CVector(1, 0, 1));
    frame({blip.get()});
    const uint32_t id = blip->playingSound.getPlayingID();
    ASSERT_NE(0u, id);
    int frames = 1;
    while (sounding(id) && frames < 300) {
        frame({blip.get()});
        ++frames;
    }
    ASSERT_FALSE(sounding(id)) << "the blip never ended";
    for (int i = 0; i < 60; ++i)
        frame({blip.get()});
    EXPECT_EQ(1u, posts());
    EXPECT_EQ(id, blip->playingSound.getPlayingID());
}

TEST_F(SoundEmitterFlow, MovedOrDeletedWhileSoundingTheSoundPlaysOnUntilTheLevelEnds)
{
    loadBank("Hum", 320000);  // ten seconds
    std::unique_ptr<CSoundEmitter> left = placed("Hum", CVector(-10, 0, 0));
    std::unique_ptr<CSoundEmitter> right = placed("Hum", CVector(10, 0, 0));
    for (int i = 0; i < 5; ++i)
        frame({left.get(), right.get()});
    const uint32_t leftID = left->playingSound.getPlayingID();
    const uint32_t rightID = right->playingSound.getPlayingID();
    ASSERT_NE(0u, leftID);
    ASSERT_NE(0u, rightID);
    EXPECT_NE(leftID, rightID);
    EXPECT_EQ(2u, posts());

    // Moved: the sound is not started again.
    left->warpToEulerAngles(CVector(-30, 0, 5), CEulerAngles(0, 0, 0));
    for (int i = 0; i < 5; ++i)
        frame({left.get(), right.get()});
    EXPECT_EQ(leftID, left->playingSound.getPlayingID());
    EXPECT_EQ(2u, posts());

    // Deleted: its sound plays on, the other emitter's too, nothing new.
    right.reset();
    for (int i = 0; i < 10; ++i)
        frame({left.get()});
    EXPECT_TRUE(sounding(rightID));
    EXPECT_TRUE(sounding(leftID));
    EXPECT_EQ(2u, posts());

    // The level ends (every sound stops) and loads again: the new level's
    // emitter starts its event once, on its first frame.
    gSoundBase->stop();
    left.reset();
    for (int i = 0; i < 100 && (sounding(leftID) || sounding(rightID)); ++i)
        frame({});
    EXPECT_FALSE(sounding(leftID));
    EXPECT_FALSE(sounding(rightID));
    std::unique_ptr<CSoundEmitter> again = placed("Hum", CVector(-10, 0, 0));
    EXPECT_FALSE(again->playingSound.isActive());
    for (int i = 0; i < 10; ++i)
        frame({again.get()});
    EXPECT_EQ(3u, posts());
    EXPECT_TRUE(sounding(again->playingSound.getPlayingID()));

    // Set up once more in place (the editor's reset): it plays again.
    gSoundBase->stop();
    ASSERT_TRUE(again->setup(error, warnings));
    frame({again.get()});
    EXPECT_EQ(4u, posts());
}

}  // namespace
