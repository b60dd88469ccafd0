// The remote speakers as the program brings them up (CGame::init on the
// demo disc, nothing installed by the test): a remote connected at start-up
// has its speaker switched on by the sound layer's start, and the demo
// tone routed to it reaches it as speaker packets in the game's frames.
#include "sdk/wpad/control.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"

namespace {

const SndGameObjectID kRemoteTestObject = 0x5708;

class DemoRemoteSpeakers : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        WPADControlReset();
        WPADControlConnect(0, WPAD_DEV_CORE);
        startGame("sound/GeneratedSoundBanks/Wii/SndTest.bnk");
    }
    static void TearDownTestSuite()
    {
        stopGame();
        WPADControlReset();
    }
    static void gameFrames(int count)
    {
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
    }
};

TEST_F(DemoRemoteSpeakers, TheStartUpSwitchesOnAConnectedRemoteThatThenHearsTheTone)
{
    EXPECT_TRUE(CSndWiimoteMgr::m_bAreSpeakersActivated);
    WPADControlSpeakerCommand first = {};
    ASSERT_TRUE(WPADControlGetSpeakerCommand(0, 0, &first));
    EXPECT_EQ(first.command, u32(WPAD_SPEAKER_ON));
    EXPECT_EQ(first.result, WPAD_ERR_NONE);
    ASSERT_TRUE(gSound->loadBank("SndTest.bnk"));
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kRemoteTestObject), SND_Success);
    ASSERT_EQ(SND::SoundEngine::Wii::SetActiveControllers(kRemoteTestObject, 0x1001), SND_Success);
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    gameFrames(2);
    EXPECT_TRUE(CSndWiimoteMgr::m_info[0].ready);
    const u32 before = WPADControlGetStreamPacketCount(0);
    const SndPlayingID tone = SND::SoundEngine::PostEvent(SND::SoundEngine::GetIDFromString("Play_Tone"),
                                                          kRemoteTestObject, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(tone, 0u);
    gameFrames(30);
    const u32 after = WPADControlGetStreamPacketCount(0);
    EXPECT_GT(after - before, 100u);  // about 150 a second
    u32 loud = 0;
    for (u32 i = before; i < after; ++i) {
        WPADControlStreamPacket p = {};
        ASSERT_TRUE(WPADControlGetStreamPacket(0, i, &p));
        EXPECT_FALSE(p.muted);
        for (u32 b = 0; b < p.length; ++b)
            loud += p.data[b] & 0x77 ? 1 : 0;
    }
    EXPECT_GT(loud, 0u);
    SND::SoundEngine::PostEvent(SND::SoundEngine::GetIDFromString("Stop_All"), kRemoteTestObject, 0, nullptr,
                                nullptr, nullptr);
    gameFrames(3);
    gGame.gameLoopEnd();
    SND::SoundEngine::UnregisterGameObj(kRemoteTestObject);
}

}  // namespace
