// Pause, resume and stop landing while something is on its way: a stinger
// scheduled or sounding, a streamed clip waiting out its look-ahead. What is
// heard is counted in samples of the mix; what is left afterwards is
// counted in contexts, instances, records and voices.
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

#include <cstdlib>

namespace musicplay {
namespace {

const uint32_t kFlowHit = 0x7200;
const uint32_t kFlowOther = 0x7201;
const int32_t kStingerTone = 4000;  // the stinger's one clip, in samples

class SndMusicPauseFlowTest : public SndMusicPlayFixture {
protected:
    // Samples of the mix whose left channel is heard, and the first and last
    // of them (-1 without any).
    struct SHeard {
        uint32_t count = 0;
        int64_t first = -1;
        int64_t last = -1;
    };
    static SHeard heard()
    {
        SHeard h;
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100) {
                ++h.count;
                if (h.first < 0)
                    h.first = i;
                h.last = i;
            }
        return h;
    }
    static size_t instances()
    {
        SMusicMainLock lock;
        return musicInstances().size();
    }
    void pause() { SND::SoundEngine::PostEvent(bankNameID(kPauseEvent), kObject, 0, nullptr, nullptr, nullptr); }
    void resume() { SND::SoundEngine::PostEvent(bankNameID(kResumeEvent), kObject, 0, nullptr, nullptr, nullptr); }
    void trigger(uint32_t id) { ASSERT_EQ(SND::SoundEngine::PostTrigger(id, kObject), SND_Success); }
    // The segment sounds nothing of its own: only the stinger is heard.
    // (Loaded once, played again on later calls.)
    SndPlayingID postSilentWithStinger(uint32_t syncType)
    {
        if (mRegistered)
            return SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, 0, nullptr, nullptr, nullptr);
        SMusicBankLayout layout;
        layout.stingerActiveMs = 250;
        layout.stingers = {{kFlowHit, kStingerSegment, syncType, 0, 0}};
        return post(layout, 0);
    }
    void expectNothingLeft()
    {
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_EQ(instances(), 0u);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
};

// The segment's first beat after its entry: 2000 samples of pre-entry, then
// a beat of 16000. The mix starts with the post's frame.
const int64_t kFirstBeat = kPreEntry + kBeat;
// A trigger past the pre-entry (a trigger before the entry finds no beat in
// the start bucket and the stinger looks no segment ahead).
const uint32_t kTriggerFrame = 30;

TEST_F(SndMusicPauseFlowTest, AStingerAloneIsHeardWholeOnItsBeat)
{
    ASSERT_NE(postSilentWithStinger(3), 0u);
    frames(kTriggerFrame);
    trigger(kFlowHit);
    frames(400);
    const SHeard h = heard();
    EXPECT_NEAR(h.count, uint32_t(kStingerTone), 96u);
    EXPECT_NEAR(h.first, kFirstBeat, 2 * kFrame);
    frames(1200);
    expectNothingLeft();
}

// A pause or a stop posted while the stinger waits for its beat or while it
// sounds, at several frames: the stinger is heard whole or not at all,
// never twice, and never while paused.
TEST_F(SndMusicPauseFlowTest, APauseWhileAStingerWaitsOrSoundsDelaysItWithoutLosingOrRepeatingIt)
{
    // Frames from the post: the stinger is scheduled at 20 and starts on the
    // beat (about 187); paused for 120 frames from `at`.
    const int32_t beatFrame = int32_t(kFirstBeat / kFrame);
    for (int32_t at : {60, beatFrame - 3, beatFrame, beatFrame + 1, beatFrame + 10, beatFrame + 30}) {
        SCOPED_TRACE(testing::Message() << "pause at frame " << at);
        ASSERT_NE(postSilentWithStinger(3), 0u);
        frames(kTriggerFrame);
        trigger(kFlowHit);
        frames(uint32_t(at - kTriggerFrame));
        pause();
        frames(1);  // the frame the pause is posted for still runs the music
        const SHeard before = heard();
        frames(19);
        const uint32_t settled = heard().count;
        frames(100);
        // Nothing sounds during the pause once the voices' volumes have
        // followed it down.
        EXPECT_EQ(heard().count, settled);
        resume();
        frames(600);
        const SHeard h = heard();
        // The stinger once, whole (the pause's cut and the resume's start
        // may each cost a voice ramp).
        EXPECT_GE(h.count, uint32_t(kStingerTone - 2 * kFrame));
        EXPECT_LE(h.count, uint32_t(kStingerTone + kFrame));
        if (before.count == 0) {
            // Paused before it began: it starts on the beat, later by the
            // pause.
            EXPECT_NEAR(h.first, kFirstBeat + 120 * kFrame, 3 * kFrame);
        } else {
            EXPECT_NEAR(h.first, kFirstBeat, 2 * kFrame);
            // Its rest is heard after the resume, unless the voice played
            // it out while its volume followed the pause down.
            if (at < beatFrame + 20) {
                EXPECT_GE(h.last, kFirstBeat + 120 * kFrame);
            }
        }
        EXPECT_EQ(stingerRecords(), 0u);  // ended, without a don't-repeat time
        ASSERT_EQ(SND::SoundEngine::StopAll(kObject), SND_Success);
        frames(10);
        expectNothingLeft();
        if (HasFailure())
            return;
        AXControlClearBuffer();
        mFirstFrame = AXControlGetFrameCount();
    }
}

TEST_F(SndMusicPauseFlowTest, AStopWhileAStingerWaitsOrSoundsSilencesItAndLeavesNothing)
{
    const int32_t beatFrame = int32_t(kFirstBeat / kFrame);
    for (int32_t at : {60, beatFrame - 1, beatFrame, beatFrame + 10}) {
        SCOPED_TRACE(testing::Message() << "stop at frame " << at);
        ASSERT_NE(postSilentWithStinger(3), 0u);
        frames(kTriggerFrame);
        trigger(kFlowHit);
        frames(uint32_t(at - kTriggerFrame));
        ASSERT_EQ(SND::SoundEngine::StopAll(kObject), SND_Success);
        frames(3);
        const uint32_t atStop = heard().count;
        frames(400);
        EXPECT_EQ(heard().count, atStop);
        EXPECT_LE(atStop, uint32_t((at - beatFrame + 2) > 0 ? (at - beatFrame + 2) * kFrame : 0));
        expectNothingLeft();
        EXPECT_EQ(stingerRecords(), 0u);
        if (HasFailure())
            return;
        AXControlClearBuffer();
        mFirstFrame = AXControlGetFrameCount();
    }
}

TEST_F(SndMusicPauseFlowTest, ATriggerWhilePausedWaitsForTheResumeAndItsBeat)
{
    ASSERT_NE(postSilentWithStinger(3), 0u);
    frames(60);
    pause();
    frames(5);
    trigger(kFlowHit);
    frames(300);  // past where the beat would have been
    EXPECT_EQ(heard().count, 0u);
    resume();
    frames(500);
    const SHeard h = heard();
    EXPECT_NEAR(h.count, uint32_t(kStingerTone), 2 * kFrame);
    // The segment stood still for 305 frames.
    EXPECT_NEAR(h.first, kFirstBeat + 305 * kFrame, 3 * kFrame);
}

TEST_F(SndMusicPauseFlowTest, ATriggerWithoutAStingerOrOnAnotherObjectPlaysNothing)
{
    ASSERT_NE(postSilentWithStinger(3), 0u);
    frames(kTriggerFrame);
    trigger(kFlowOther);
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kFlowHit, kObject + 1), SND_Success);
    frames(500);
    EXPECT_EQ(heard().count, 0u);
    EXPECT_EQ(stingerRecords(), 0u);
    EXPECT_EQ(instances(), 0u);
}

// A streamed clip is started its look-ahead before its place, with that
// delay; the segment paused during the delay stands still, and so must the
// clip: after the resume it sounds where the segment puts it.
TEST_F(SndMusicPauseFlowTest, APauseDuringAStreamedClipsLookAheadDelaysTheClipByThePause)
{
    const size_t tone = 16000;
    CSndMemStreamDevice device;
    addStreamedTone(device, tone);
    SMusicBankLayout layout;
    layout.streamType = 1;
    layout.lookAheadMs = 250;  // 8000 samples, some 83 frames
    layout.clips = {clip(0.0, tone / 32.0)};
    ASSERT_NE(post(layout, 0, tone), 0u);
    frames(1200);
    const SHeard plain = heard();
    ASSERT_GT(plain.count, tone / 2);
    ASSERT_EQ(SND::SoundEngine::StopAll(kObject), SND_Success);
    frames(10);
    expectNothingLeft();

    AXControlClearBuffer();
    mFirstFrame = AXControlGetFrameCount();
    ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
    frames(30);
    EXPECT_EQ(heard().count, 0u);
    pause();
    frames(150);
    EXPECT_EQ(heard().count, 0u);
    resume();
    frames(1200);
    const SHeard paused = heard();
    EXPECT_NEAR(paused.count, plain.count, 2 * kFrame);
    EXPECT_NEAR(paused.first, plain.first + 150 * kFrame, 3 * kFrame);
    frames(400);
    expectNothingLeft();
}

}  // namespace
}  // namespace musicplay
