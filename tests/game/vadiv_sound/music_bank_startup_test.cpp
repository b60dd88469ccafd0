// The demo disc's music bank through the game as the program brings it up
// (CGame::init on the demo disc, nothing installed by the test): the sound
// layer's start-up starts the music engine, whose bank handler makes the
// bank's segments and tracks with their meter, cues, stinger and streamed
// sources.
#include "sound/music/snd_music_segment.h"
#include "sound/music/snd_music_track.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoMusicBank : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sound/GeneratedSoundBanks/Wii/MusicTest.bnk"); }
    static void TearDownTestSuite() { stopGame(); }
    template <class T>
    static T* musicNode(const char* name)
    {
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(SND::SoundEngine::GetIDFromString(name));
        if (!node)
            return nullptr;
        node->Release();
        return static_cast<T*>(static_cast<CSndParameterNodeBase*>(node));
    }
};

TEST_F(DemoMusicBank, MusicTestBankLoadsItsSegmentsAndStreamedTracks)
{
    ASSERT_TRUE(gSound->loadBank("MusicTest.bnk"));
    CSndMusicSegment* main = musicNode<CSndMusicSegment>("MusicTest_Main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->NodeCategory(), uint32_t(eSndNodeCategory_MusicSegment));
    const SndMusicGrid& grid = main->GetMusicGrid();
    EXPECT_EQ(grid.uBeatDuration, 16000);
    EXPECT_EQ(grid.uBarDuration, 64000);
    EXPECT_EQ(grid.uGridDuration, 64000);
    EXPECT_EQ(main->PreEntryDuration(), 16000);
    EXPECT_EQ(main->ActiveDuration(), 128000);
    EXPECT_EQ(main->PostExitDuration(), 16000);
    ASSERT_EQ(main->CueCount(), 3u);
    EXPECT_EQ(main->Cue(1).id, SND::SoundEngine::GetIDFromString("Bar2"));
    ASSERT_NE(main->OwnStingers(), nullptr);
    ASSERT_EQ(main->OwnStingers()->Count(), 1u);
    const CSndStinger& sting = (*main->OwnStingers())[0];
    EXPECT_EQ(sting.m_TriggerID, SND::SoundEngine::GetIDFromString("MusicTest_Hit"));
    EXPECT_EQ(sting.m_SegmentID, SND::SoundEngine::GetIDFromString("MusicTest_Sting"));
    EXPECT_NE(musicNode<CSndMusicSegment>("MusicTest_Sting"), nullptr);

    // Two streamed tracks, each with one clip over the whole segment.
    ASSERT_EQ(main->Children(), 2);
    for (uint16_t i = 0; i < 2; ++i) {
        CSndMusicTrack* track = main->Track(i);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->ClipCount(), 1u);
        EXPECT_EQ(track->Clip(0).iPlayAt, 0);
        EXPECT_EQ(track->Clip(0).iClipDuration, 160000);
        CSndMusicSource* source = track->GetSourcePtr(track->Clip(0).srcID);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->SourceType(), uint32_t(eSndSourceType_Streamed));
        EXPECT_EQ(source->StreamingLookAhead(), 4000);
    }
    EXPECT_TRUE(gSound->unloadBank("MusicTest.bnk"));
    EXPECT_EQ(musicNode<CSndMusicSegment>("MusicTest_Main"), nullptr);
}

}  // namespace
