// The music engine's end while music plays and audio frames come by
// themselves (the real-time AX clock): the game's thread waits, suspended,
// until the audio thread has removed every context.
#include "tests/sound/music/snd_music_play_fixture.h"

#include <chrono>
#include <thread>

namespace musicplay {
namespace {

class SndMusicRealTimeTermTest : public SndMusicPlayFixture {
protected:
    void SetUp() override
    {
        // The managers as usual, then an engine whose frames run in real time.
        SndBankMemoryFixture::SetUp();
        AXControlSetClock(AX_CLOCK_REALTIME);
        ASSERT_TRUE(sndStartEngineCore(0x100000, 0x40000));
        ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
    }
    void TearDown() override
    {
        SND::SoundEngine::UnregisterGameObj(kObject);
        SND::SoundEngine::RenderAudio();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mRegistered = false;
        SndMusicPlayFixture::TearDown();
    }
    // Renders as the game does for up to a second, until done() holds.
    template <class F>
    static bool renderUntil(F done)
    {
        for (int i = 0; i < 300; ++i) {
            SND::SoundEngine::RenderAudio();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            SMusicMainLock lock;
            if (done())
                return true;
        }
        return false;
    }
};

TEST_F(SndMusicRealTimeTermTest, TermWaitsForTheAudioThreadToRemoveEveryContext)
{
    ASSERT_EQ(AXControlGetClock(), AX_CLOCK_REALTIME);
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_EQ(load(musicBank(layout, 150000)), SND_Success);
    SND::SoundEngine::RegisterGameObj(kObject, "music");
    ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
    ASSERT_TRUE(renderUntil([] { return CSndMusicRenderer::ContextCount() == 1 && !musicInstances().empty(); }));
    SND::MusicEngine::Term();
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_FALSE(SND::MusicEngine::IsInitialized());
    // The contexts went with their instances, on the audio thread.
    EXPECT_TRUE(renderUntil([] { return musicInstances().empty(); }));
}

}  // namespace
}  // namespace musicplay
