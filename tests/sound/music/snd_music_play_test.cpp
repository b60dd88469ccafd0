// A segment played by an event: the music callbacks on the grid, clips that
// sound at their places, stops on the sample, and the engine's end with
// music playing.
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

namespace musicplay {
namespace {

const uint32_t kAllMusicFlags = SndCallback_MusicSyncEntry | SndCallback_MusicSyncBar | SndCallback_MusicSyncBeat |
                                SndCallback_MusicSyncExit | SndCallback_MusicSyncUserCue;
const uint32_t kSegmentFrames = (kPreEntry + kActive + kPostExit) / kFrame + 1;

class SndMusicPlayTest : public SndMusicPlayFixture {};

TEST_F(SndMusicPlayTest, CallbacksComeInTheFrameOfTheirGridLineFromEntryToExit)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, kAllMusicFlags), 0u);
    frames(kSegmentFrames + 4);
    // Where the segment's media begins in the mix: the tone's first rise is
    // 8 samples in.
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    ASSERT_LT(origin, 2 * kFrame);
    auto frameOf = [origin](int32_t physical) { return uint64_t((origin + physical) / kFrame); };

    const HostVector<SMusicCall> entry = callsOf(SndCallback_MusicSyncEntry);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].frame, frameOf(kPreEntry));
    // Every beat from the entry cue to the exit cue (which lies on a bar
    // line), each in the frame of the mix that holds it: no drift.
    const HostVector<SMusicCall> beats = callsOf(SndCallback_MusicSyncBeat);
    ASSERT_EQ(beats.size(), uint32_t(kActive / kBeat + 1));
    for (uint32_t i = 0; i < beats.size(); ++i)
        EXPECT_EQ(beats[i].frame, frameOf(kPreEntry + int32_t(i) * kBeat)) << "beat " << i;
    const HostVector<SMusicCall> bars = callsOf(SndCallback_MusicSyncBar);
    ASSERT_EQ(bars.size(), uint32_t(kActive / kBar + 1));
    for (uint32_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ(bars[i].frame, frameOf(kPreEntry + int32_t(i) * kBar)) << "bar " << i;
    const HostVector<SMusicCall> cues = callsOf(SndCallback_MusicSyncUserCue);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].frame, frameOf(kPreEntry + kBar));
    const HostVector<SMusicCall> exits = callsOf(SndCallback_MusicSyncExit);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].frame, frameOf(kPreEntry + kActive));
    // In the entry's frame: entry, then the bar, then the beat.
    HostVector<uint32_t> first;
    for (const SMusicCall& c : mCalls)
        if (c.frame == entry[0].frame)
            first.push_back(c.type);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], uint32_t(SndCallback_MusicSyncEntry));
    EXPECT_EQ(first[1], uint32_t(SndCallback_MusicSyncBar));
    EXPECT_EQ(first[2], uint32_t(SndCallback_MusicSyncBeat));
}

TEST_F(SndMusicPlayTest, GridLinesBeforeTheSegmentsMediaAreNotReported)
{
    // A grid of 2 ms (64 samples) whose first line lies 62 ms before the
    // entry cue (in the 2000-sample pre-entry) reports the lines from
    // there; a corrupt offset 200 s earlier on the same lines reports the
    // same lines, not the 100000 before the segment begins.
    size_t expected = 0;
    for (double offsetMs : {-62.0, -62.0 - 200000.0}) {
        SCOPED_TRACE(offsetMs);
        if (mRegistered) {
            ASSERT_EQ(CSndMusicRenderer::ContextCount(), 0u);
            ASSERT_EQ(unload(), SND_Success);
            mCalls.clear();
        }
        SMusicBankLayout layout;
        layout.clips = {clip(0.0, 150000 / 32.0)};
        layout.gridOffsetMs = offsetMs;
        layout.gridPeriodMs = 2.0;
        ASSERT_NE(post(layout, SndCallback_MusicSyncGrid), 0u);
        frames(kSegmentFrames + 4);
        const size_t grids = callsOf(SndCallback_MusicSyncGrid).size();
        if (!expected) {
            // From -1984 to the exit cue, every 64 samples.
            expected = grids;
            EXPECT_EQ(grids, size_t((1984 + kActive) / 64 + 1));
        } else {
            EXPECT_EQ(grids, expected);
        }
    }
}

TEST_F(SndMusicPlayTest, OnlyTheCallbacksAskedForAreSent)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, SndCallback_MusicSyncBar), 0u);
    frames(kSegmentFrames);
    EXPECT_EQ(callsOf(SndCallback_MusicSyncBar).size(), uint32_t(kActive / kBar + 1));
    EXPECT_EQ(mCalls.size(), callsOf(SndCallback_MusicSyncBar).size());
}

TEST_F(SndMusicPlayTest, ClipsSoundAtTheirPlacesAndTheSegmentGoesAtTheEndOfItsPostExit)
{
    // A clip placed one second into the segment's media.
    SMusicBankLayout layout;
    layout.clips = {clip(1000.0, 150000 / 32.0, 0.0, -(150000 / 32.0 - 500.0))};
    ASSERT_NE(post(layout, 0), 0u);
    frames(kSegmentFrames / 2);
    // The tone's first rise is 8 samples in.
    const int32_t rise = axFirstRise();
    ASSERT_GE(rise, 0);
    EXPECT_NEAR(rise, 32000 + 8, kFrame) << "rise";
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    frames(kSegmentFrames / 2 + 8);
    // The 500 ms clip has ended on its sample and the segment has gone.
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_TRUE(musicInstances().empty());
    EXPECT_LT(axPeakOfLastFrames(8), 10);
}

TEST_F(SndMusicPlayTest, AClipStopsOnTheSampleWhereItEnds)
{
    // 1000 samples of a looping tone from the start of the media.
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0, 0.0, -(150000 - 1000) / 32.0)};
    ASSERT_NE(post(layout, 0), 0u);
    frames(40);
    uint32_t count = 0;
    const s16* out = AXControlGetBuffer(&count);
    ASSERT_GT(count, 3000u);
    const int32_t origin = axFirstRise() - 8;
    int32_t last = -1;
    for (uint32_t i = 0; i < count; ++i)
        if (out[2 * i] != 0)
            last = int32_t(i);
    // Audible to its last sample and not one sample further.
    EXPECT_EQ(last, origin + 1000 - 1);
}

// The first mixed sample above zero at or after `from`, or -1.
int32_t firstRiseFrom(int32_t from)
{
    uint32_t count = 0;
    const s16* out = AXControlGetBuffer(&count);
    for (uint32_t i = uint32_t(from > 0 ? from : 0); i < count; ++i)
        if (out[2 * i] > 0)
            return int32_t(i);
    return -1;
}

// The last mixed sample that is not zero before `before`, or -1.
int32_t lastSoundBefore(int32_t before)
{
    uint32_t count = 0;
    const s16* out = AXControlGetBuffer(&count);
    int32_t last = -1;
    for (uint32_t i = 0; i < count && int32_t(i) < before; ++i)
        if (out[2 * i] != 0)
            last = int32_t(i);
    return last;
}

struct SClipTiming {
    uint32_t streamType;  // 0 in memory, 1 streamed
    int32_t within;       // samples into an audio frame
};

class SndMusicClipTimingTest : public SndMusicPlayFixture, public ::testing::WithParamInterface<SClipTiming> {};

TEST_P(SndMusicClipTimingTest, AClipStartsAndEndsOnItsOwnSampleInsideAFrame)
{
    // A first clip of 200 samples at the media's start shows where the
    // media begins in the mix; the second starts `within` samples into a
    // later frame and plays 1000 samples of the tone from its start.
    const SClipTiming t = GetParam();
    const int32_t at = 40 * kFrame + t.within;
    // Streamed clips read the tone from a file in memory.
    CSndMemStreamDevice device;
    addStreamedTone(device, 150000);
    SMusicBankLayout layout;
    layout.streamType = t.streamType;
    layout.lookAheadMs = t.streamType ? 125 : 0;
    layout.clips = {clip(0.0, 150000 / 32.0, 0.0, -(150000 - 200) / 32.0),
                    clip(at / 32.0, 150000 / 32.0, 0.0, -(150000 - 1000) / 32.0)};
    ASSERT_NE(post(layout, 0), 0u);
    frames(200);
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    EXPECT_EQ(lastSoundBefore(origin + at - 8), origin + 200 - 1) << "the first clip's end";
    EXPECT_EQ(firstRiseFrom(origin + 300), origin + at + 8) << "the second clip's start";
    EXPECT_EQ(lastSoundBefore(origin + at + 5000), origin + at + 1000 - 1) << "the second clip's end";
}

TEST_P(SndMusicClipTimingTest, AClipThatEndsWithItsMediaPlaysItToItsLastSample)
{
    // The media is the clip: 1000 samples and `within` more, started on a
    // frame's sample, ending inside another frame with the data.
    const SClipTiming t = GetParam();
    const int32_t length = 1000 + t.within;
    const int32_t at = 40 * kFrame + t.within;
    CSndMemStreamDevice device;
    addStreamedTone(device, size_t(length));
    SMusicBankLayout layout;
    layout.streamType = t.streamType;
    layout.lookAheadMs = t.streamType ? 125 : 0;
    layout.clips = {clip(0.0, length / 32.0, 0.0, -(length - 200) / 32.0), clip(at / 32.0, length / 32.0)};
    ASSERT_NE(post(layout, 0, size_t(length)), 0u);
    frames(200);
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    EXPECT_EQ(firstRiseFrom(origin + 300), origin + at + 8) << "the clip's start";
    EXPECT_EQ(lastSoundBefore(origin + at + 5000), origin + at + length - 1) << "the clip's end";
}

INSTANTIATE_TEST_SUITE_P(Samples, SndMusicClipTimingTest,
                         ::testing::Values(SClipTiming{0, 0}, SClipTiming{0, 32}, SClipTiming{0, 95},
                                           SClipTiming{1, 0}, SClipTiming{1, 32}, SClipTiming{1, 64},
                                           SClipTiming{1, 95}));

TEST_F(SndMusicPlayTest, AStreamedClipIsPreparedItsLookAheadEarly)
{
    SMusicBankLayout layout;
    layout.streamType = 1;
    layout.lookAheadMs = 125;  // 4000 samples
    layout.clips = {clip(samplesToMs(kPreEntry), 150000 / 32.0)};
    const SndPlayingID id = post(layout, 0);
    (void)id;
    SMusicMainLock lock;
    CSndMusicSegment* seg = segment(kSegment);
    ASSERT_NE(seg, nullptr);
    UserParams user = {};
    CSndSegmentCtx* ctx = seg->CreateSegmentCtxAndAddRef(nullptr, nullptr, user);
    ASSERT_NE(ctx, nullptr);
    // From the entry cue, where the clip starts: the context begins 4000
    // samples before it.
    EXPECT_EQ(ctx->Prepare(0, false), 4000);
    EXPECT_EQ(ctx->Position(), -4000);
    EXPECT_EQ(ctx->RemainingLookAhead(), 4000);
    // From its middle, already under way: no look-ahead needed past it.
    EXPECT_EQ(ctx->ComputeMinSrcLookAhead(kPreEntry + 10000), 4000);
    ctx->Release();
}

TEST_F(SndMusicPlayTest, ACorruptLookAheadStartsTheSegmentContextAsEarlyAsMusicTimeGoes)
{
    // The largest look-ahead a bank can give (saturated music time): the
    // context's start lies before its requested position, not wrapped to
    // far after it.
    SMusicBankLayout layout;
    layout.streamType = 1;
    layout.lookAheadMs = INT32_MAX;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, 0), 0u);
    SMusicMainLock lock;
    CSndMusicSegment* seg = segment(kSegment);
    ASSERT_NE(seg, nullptr);
    ASSERT_EQ(track(kTrack)->LookAhead(), INT32_MAX);
    UserParams user = {};
    CSndSegmentCtx* ctx = seg->CreateSegmentCtxAndAddRef(nullptr, nullptr, user);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->Prepare(-kPreEntry, true), INT32_MAX);
    EXPECT_EQ(ctx->Position(), INT32_MIN);
    ctx->PerformNextFrameBehavior(0);
    EXPECT_EQ(ctx->Position(), INT32_MIN + kFrame);
    EXPECT_EQ(ctx->RemainingLookAhead(), INT32_MAX - kFrame);
    // From the end of music time the clock does not wrap either.
    ctx->Queue().SetClock(INT32_MAX - 10);
    ctx->PerformNextFrameBehavior(0);
    EXPECT_EQ(ctx->Position(), INT32_MAX);
    ctx->Release();
}

TEST_F(SndMusicPlayTest, AStopThatFindsTheQueueFullStopsItsInstanceAtOnce)
{
    // Two clips: the second starts once the stop queue has been filled.
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0), clip(500.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, 0), 0u);
    frames(10);
    {
        SMusicMainLock lock;
        CSndSegmentCtx* ctx = playingSegmentCtx();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ctx->Queue().Count(), 1u);
        // 255 stops far beyond the segment's end: the queue is full.
        CSndMusicPBI* const never = reinterpret_cast<CSndMusicPBI*>(0x40);
        for (int i = 0; i < 255; ++i)
            ASSERT_NE(ctx->Queue().ScheduleAction({0x7FFFFFF0, never}), nullptr);
    }
    frames(500 * 32 / kFrame + 2);
    {
        SMusicMainLock lock;
        const HostVector<CSndMusicPBI*> playing = musicInstances();
        uint32_t stoppedAtOnce = 0;
        for (CSndMusicPBI* pbi : playing)
            if (pbi->IsStoppedByContext())
                ++stoppedAtOnce;
        // The first plays on; the second was stopped as it was made.
        EXPECT_LE(playing.size(), 2u);
        EXPECT_EQ(stoppedAtOnce + (2 - uint32_t(playing.size())), 1u);
        // The context stops and forgets the 255 before they come due.
        topContext()->_Stop({0, eSndCurve_Linear}, 0);
    }
    frames(4);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
}

TEST_F(SndMusicPlayTest, TermWithMusicPlayingReturnsWithEveryContextGone)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, kAllMusicFlags), 0u);
    frames(100);
    ASSERT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    // Frames are stepped by the test: nobody would run them for Term.
    SND::MusicEngine::Term();
    EXPECT_FALSE(SND::MusicEngine::IsInitialized());
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    frames(4);
    EXPECT_TRUE(musicInstances().empty());
    // The fixture's own Term finds nothing left to do; Init comes back.
    ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
}

TEST_F(SndMusicPlayTest, ASeekRestartsTheSegmentAtThePositionOrItsClosestCue)
{
    struct SCase {
        int32_t ms;
        bool snap;
    };
    // 2000 ms from the entry is the second bar; 1900 ms snaps to its cue.
    for (const SCase c : {SCase{2000, false}, SCase{1900, true}}) {
        SCOPED_TRACE(c.snap ? "snap" : "exact");
        mCalls.clear();
        if (!mRegistered) {
            SMusicBankLayout layout;
            layout.clips = {clip(0.0, 150000 / 32.0)};
            ASSERT_NE(post(layout, kAllMusicFlags), 0u);
        } else {
            ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, kAllMusicFlags,
                                                  &SndMusicPlayFixture::record, this, nullptr),
                      0u);
        }
        frames(100);
        ASSERT_EQ(SND::SoundEngine::SeekOnEvent(bankNameID(kPlayEvent), kObject, c.ms, c.snap), SND_Success);
        const uint64_t seekFrame = frameNow();
        frames(kSegmentFrames);
        const HostVector<SMusicCall> exits = callsOf(SndCallback_MusicSyncExit);
        ASSERT_EQ(exits.size(), 1u);
        const int64_t after = int64_t(exits[0].frame - seekFrame) * kFrame;
        EXPECT_NEAR(after, kActive - kBar, 3 * kFrame);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    }
}

TEST_F(SndMusicPlayTest, APausedSegmentIsSilentAndItsCallbacksWaitUntilItResumes)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    ASSERT_NE(post(layout, SndCallback_MusicSyncBeat), 0u);
    frames(100);
    const size_t before = callsOf(SndCallback_MusicSyncBeat).size();
    ASSERT_EQ(before, 1u);
    ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kPauseEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
    frames(20);
    EXPECT_LT(axPeakOfLastFrames(4), 10);
    // Longer than a beat: no beat while paused.
    frames(kBeat / kFrame + 20);
    EXPECT_EQ(callsOf(SndCallback_MusicSyncBeat).size(), before);
    EXPECT_LT(axPeakOfLastFrames(4), 10);
    ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kResumeEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
    frames(kBeat / kFrame + 4);
    EXPECT_GT(axPeakOfLastFrames(4), 1000);
    EXPECT_EQ(callsOf(SndCallback_MusicSyncBeat).size(), before + 1);
}

TEST_F(SndMusicPlayTest, AnInstanceBackFromVirtualRestartsWhereItsSegmentStandsOrFails)
{
    // A clip of 500 ms from the start, and one of 1 s from 1 s on.
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0, 0.0, -(150000 / 32.0 - 500.0)),
                  clip(1000.0, 150000 / 32.0, 250.0, -(150000 / 32.0 - 1250.0))};
    ASSERT_NE(post(layout, 0), 0u);
    frames(12000 / kFrame);
    frames(32000 / kFrame);  // the first clip has ended, the second plays
    SMusicMainLock lock;
    CSndSegmentCtx* ctx = playingSegmentCtx();
    ASSERT_NE(ctx, nullptr);
    CSndMusicPBI* pbi = onlyMusicInstance();
    ASSERT_NE(pbi, nullptr);
    ASSERT_EQ(pbi->NotifyVirtualOff(SndVirtualQueueBehavior(0)), uint32_t(SND_Success));
    const int32_t physical = ctx->Position() + kPreEntry;
    // Trimmed by 250 ms (8000 samples), placed at 40000.
    EXPECT_EQ(pbi->SeekPosition(), uint32_t(8000 + physical - 40000));
    EXPECT_EQ(pbi->FrameOffset(), 0);
    EXPECT_TRUE(pbi->IsSeekPending());
    EXPECT_FALSE(pbi->IsSeekRelative());
    // Once its segment is past the clip's end, there is nothing to restart.
    int32_t lookAhead = 0;
    uint32_t offset = 0;
    ctx->Queue().SetClock(40000 + 32000 - kPreEntry);
    EXPECT_FALSE(ctx->GetSourceInfoForPlaybackRestart(pbi, lookAhead, offset));
    EXPECT_EQ(pbi->NotifyVirtualOff(SndVirtualQueueBehavior(0)), uint32_t(SND_Fail));
    ctx->Queue().SetClock(physical - kPreEntry);
}

TEST_F(SndMusicPlayTest, AnInstanceRestartsFromItsOwnClipAfterAnotherBankReReadsTheTrack)
{
    // The playing clip: 1 s trimmed by 250 ms, placed at 1 s.
    SMusicBankLayout layout;
    layout.clips = {clip(1000.0, 150000 / 32.0, 250.0, -(150000 / 32.0 - 1250.0))};
    ASSERT_NE(post(layout, 0), 0u);
    frames(44000 / kFrame);
    // Another bank holds the same track with more clips, elsewhere: the
    // track's clip list is rebuilt while the instance plays.
    SBankMusicTrack again;
    again.id = kTrack;
    SBankSource source;
    source.sourceID = kMedia;
    again.sources.push_back(source);
    again.clips = {clip(0.0, 150000 / 32.0, 0.0, -(150000 / 32.0 - 100.0)),
                   clip(3000.0, 150000 / 32.0, 0.0, -(150000 / 32.0 - 100.0)),
                   clip(4000.0, 150000 / 32.0, 0.0, -(150000 / 32.0 - 100.0))};
    CHircBuilder items;
    items.item(11, bankMusicTrackBody(again));
    ASSERT_EQ(loadItems(items, 0xB07), SND_Success);
    {
        SMusicMainLock lock;
        ASSERT_EQ(track(kTrack)->ClipCount(), 3u);
        CSndSegmentCtx* ctx = playingSegmentCtx();
        ASSERT_NE(ctx, nullptr);
        CSndMusicPBI* pbi = onlyMusicInstance();
        ASSERT_NE(pbi, nullptr);
        // It restarts where its own clip stands, not where the new ones do.
        ASSERT_EQ(pbi->NotifyVirtualOff(SndVirtualQueueBehavior(0)), uint32_t(SND_Success));
        const int32_t physical = ctx->Position() + kPreEntry;
        EXPECT_EQ(pbi->SeekPosition(), uint32_t(8000 + physical - 40000));
    }
    ASSERT_EQ(unload(0xB07), SND_Success);
}

}  // namespace
}  // namespace musicplay
