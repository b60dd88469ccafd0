// The menu music of the demo disc's banks through the game as the program
// brings it up (CGame::init on the demo disc, nothing installed by the
// test): every menu screen posts it as it comes up, through the music slot
// or on its own, and the menus hear one playlist at a time.
#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"

#include <vector>

namespace menumusicstartuptest {

class DemoMenuMusic : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sound/GeneratedSoundBanks/Wii/Global.bnk"); }
    static void TearDownTestSuite() { stopGame(); }
    static void gameFrames(int count)
    {
        CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
    }
    static bool active(SndPlayingID id) { return id && SND::SoundEngine::g_pPlayingMgr->IsActive(id); }
    // The playing ID of the last event posted.
    static SndPlayingID lastPosted() { return SND::SoundEngine::g_PlayingID; }
};

TEST_F(DemoMenuMusic, EachScreensPostOfTheMenuMusicLeavesOnePlaylistPlaying)
{
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    // The title's intro makes it the music; the main menu's tutorial posts
    // it on its own; the difficulty screen's intro makes it the music
    // again; the song select leaves with the other name for it.
    struct SPost {
        const char* name;
        bool music;  // through the music slot, else on its own
    };
    const SPost posts[] = {
        {"Play_MainMenu", true}, {"Play_MainMenu", false}, {"Play_MainMenu", true}, {"Play_MenuMusic", true}};
    std::vector<SndPlayingID> ids;
    for (const SPost& post : posts) {
        SCOPED_TRACE(testing::Message() << post.name << (post.music ? " as the music" : ""));
        if (post.music)
            gSound->setMusic(post.name);
        else
            ASSERT_TRUE(soundEventGlobal(post.name));
        ids.push_back(lastPosted());
        // A second and a half: the earlier playlist has faded out, this
        // one plays its part A, a single streamed voice.
        gameFrames(45);
        for (size_t i = 0; i + 1 < ids.size(); ++i)
            EXPECT_FALSE(active(ids[i])) << "post " << i;
        EXPECT_TRUE(active(ids.back()));
        EXPECT_EQ(AXControlRunningVoices(), 1u);
    }
    gSound->setMusic(nullptr);
    gameFrames(15);
    EXPECT_FALSE(active(ids.back()));
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    gGame.gameLoopEnd();
}

}  // namespace menumusicstartuptest
