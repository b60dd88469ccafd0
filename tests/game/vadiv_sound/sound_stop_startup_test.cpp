// A posted stop event through the game as the program brings it up
// (CGame::init on the demo disc, nothing installed by the test): the demo
// sound bank's looping tone, started by its play event, plays on in the
// game's own frames until the bank's stop event ends it.
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"

namespace {

const SndGameObjectID kStopTestObject = 0x5707;

class DemoSoundStop : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sound/GeneratedSoundBanks/Wii/SndTest.bnk"); }
    static void TearDownTestSuite() { stopGame(); }
    // The game's frames, as its loop runs them.
    static void gameFrames(int count)
    {
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
    }
    // The loudest sample of the last audio frame mixed.
    static int lastFramePeak()
    {
        uint32_t count = 0;
        AXControlGetBuffer(&count);
        if (count < AX_FRAME_SAMPLES)
            return -1;
        AXControlLevels levels;
        AXControlMeasure(count - AX_FRAME_SAMPLES, AX_FRAME_SAMPLES, 0, 1, &levels);
        return levels.peak;
    }
};

TEST_F(DemoSoundStop, APostedStopEventStopsTheLoopingTone)
{
    ASSERT_TRUE(gSound->loadBank("SndTest.bnk"));
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kStopTestObject), SND_Success);
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    const SndPlayingID tone = SND::SoundEngine::PostEvent(SND::SoundEngine::GetIDFromString("Play_Tone"),
                                                          kStopTestObject, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(tone, 0u);
    AXControlOutputBuffer();
    gameFrames(30);  // a second: the tone loops on
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    EXPECT_TRUE(SND::SoundEngine::g_pPlayingMgr->IsActive(tone));
    EXPECT_GT(lastFramePeak(), 1000);

    EXPECT_NE(SND::SoundEngine::PostEvent(SND::SoundEngine::GetIDFromString("Stop_All"), kStopTestObject, 0,
                                          nullptr, nullptr, nullptr),
              0u);
    gameFrames(3);
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(tone));
    EXPECT_EQ(lastFramePeak(), 0);
    gGame.gameLoopEnd();
    AXControlOutputNone();
    EXPECT_EQ(SND::SoundEngine::UnregisterGameObj(kStopTestObject), SND_Success);
    EXPECT_TRUE(gSound->unloadBank("SndTest.bnk"));
}

}  // namespace

namespace {

void* createNothing(void*)
{
    return nullptr;
}

// The start-up registered the game's video sound source with the voices'
// plug-in registry, so its key is taken; an unused key still registers.
TEST_F(DemoSoundStop, TheStartUpRegisteredTheVideoSourcePlugin)
{
    using SND::SoundEngine::RegisterPlugin;
    EXPECT_EQ(RegisterPlugin(2, 1, 1, createNothing, createNothing), SND_Fail);
    EXPECT_EQ(RegisterPlugin(3, 0x7F, 0x55, nullptr, createNothing), SND_InvalidParameter);
    EXPECT_EQ(RegisterPlugin(3, 0x7F, 0x55, createNothing, createNothing), SND_Success);
}

}  // namespace
