// A segment paused on every frame around the end of its clip, in memory and
// streamed: a voice that ran out of data while the pause took hold must not
// be started again by the resume (it would play what lies past its data and
// never end); the segment ends once with nothing left.
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

#include <cstdlib>

namespace musicplay {
namespace {

const size_t kTone = 16000;  // 500 ms

class SndMusicPauseEndTest : public SndMusicPlayFixture {
protected:
    static uint32_t heard()
    {
        uint32_t count = 0, n = 0;
        const s16* samples = AXControlGetBuffer(&count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100)
                ++n;
        return n;
    }
    // Plays the segment; pauses it after `pauseAt` frames (never when
    // negative) for `paused` frames; runs it out. The samples heard.
    uint32_t run(uint32_t streamType, int pauseAt, int paused)
    {
        mCalls.clear();
        AXControlOutputBuffer();
        if (!mRegistered) {
            SMusicBankLayout layout;
            layout.streamType = streamType;
            layout.lookAheadMs = streamType ? 125 : 0;
            layout.clips = {clip(0.0, kTone / 32.0)};
            EXPECT_NE(post(layout, SndCallback_EndOfEvent, kTone), 0u);
        } else {
            EXPECT_NE(SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, SndCallback_EndOfEvent,
                                                  &SndMusicPlayFixture::record, this, nullptr),
                      0u);
        }
        if (pauseAt >= 0) {
            frames(uint32_t(pauseAt));
            SND::SoundEngine::PostEvent(bankNameID(kPauseEvent), kObject, 0, nullptr, nullptr, nullptr);
            frames(uint32_t(paused));
            SND::SoundEngine::PostEvent(bankNameID(kResumeEvent), kObject, 0, nullptr, nullptr, nullptr);
        }
        for (uint32_t i = 0; i < 2000 && (i < 30 || CSndMusicRenderer::ContextCount()); ++i)
            frames(1);
        frames(3);
        return heard();
    }

    void pausesAroundTheEnd(uint32_t streamType)
    {
        // Streamed clips read the tone from a file in memory.
        CSndMemStreamDevice device;
        addStreamedTone(device, kTone);
        const uint32_t whole = run(streamType, -1, 0);
        ASSERT_GT(whole, kTone / 2);
        // The frame of the last sample heard.
        uint32_t count = 0, last = 0;
        const s16* samples = AXControlGetBuffer(&count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100)
                last = i;
        const int end = int(last / AX_FRAME_SAMPLES);
        for (int at = end - 20; at <= end + 1; ++at)
            for (int paused : {3, 12}) {
                SCOPED_TRACE(testing::Message() << "pause at " << at << " (end " << end << ") for " << paused);
                EXPECT_LE(run(streamType, at, paused), whole + 16);
                EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
                EXPECT_TRUE(musicInstances().empty());
                EXPECT_EQ(callsOf(SndCallback_EndOfEvent).size(), 1u);
                EXPECT_EQ(AXControlAcquiredVoices(), 0u);
                if (HasFailure())
                    return;
            }
    }
};

TEST_F(SndMusicPauseEndTest, APauseLandingOnTheEndOfAClipInMemoryLetsTheSegmentEndOnce)
{
    pausesAroundTheEnd(0);
}

TEST_F(SndMusicPauseEndTest, APauseLandingOnTheEndOfAStreamedClipLetsTheSegmentEndOnce)
{
    pausesAroundTheEnd(1);
}

}  // namespace
}  // namespace musicplay
