// A segment followed over its whole life while other things happen to it:
// two plays of it side by side on one object with one stopped by its
// playing ID, a second play after the first has ended, and a play posted
// again while a stop fade runs.
#include "tests/sound/music/snd_music_play_fixture.h"

namespace musicplay {
namespace {

const uint32_t kFlags =
    SndCallback_EndOfEvent | SndCallback_MusicSyncEntry | SndCallback_MusicSyncBar | SndCallback_MusicSyncExit;
const uint32_t kSegmentFrames = (kPreEntry + kActive + kPostExit) / kFrame + 1;

struct SIdCall {
    uint32_t type;
    SndPlayingID id;
    uint64_t frame;
};

class SndMusicScenarioTest : public SndMusicPlayFixture {
protected:
    // Posts the play event again on the fixture's object, recording each
    // callback with its playing ID.
    SndPlayingID postAgain()
    {
        return SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, kFlags, &SndMusicScenarioTest::keep,
                                           this, nullptr);
    }
    static void keep(uint32_t type, void* data)
    {
        SndCallbackInfo* info = static_cast<SndCallbackInfo*>(data);
        SndMusicScenarioTest* self = static_cast<SndMusicScenarioTest*>(info->pCookie);
        self->mIdCalls.push_back({type, info->playingID, AXControlGetFrameCount() - self->mFirstFrame});
    }
    SndPlayingID postFirst(const SMusicBankLayout& layout)
    {
        EXPECT_EQ(load(musicBank(layout, 150000)), SND_Success);
        SND::SoundEngine::RegisterGameObj(mObject, "music");
        mRegistered = true;
        sndRenderFrames(1);
        AXControlClearBuffer();
        mFirstFrame = AXControlGetFrameCount();
        return postAgain();
    }
    HostVector<uint64_t> framesOf(SndPlayingID id, uint32_t type) const
    {
        HostVector<uint64_t> out;
        for (const SIdCall& c : mIdCalls)
            if (c.id == id && c.type == type)
                out.push_back(c.frame);
        return out;
    }
    static size_t instanceCount()
    {
        SMusicMainLock lock;
        return musicInstances().size();
    }

    HostVector<SIdCall> mIdCalls;
};

TEST_F(SndMusicScenarioTest, StoppingOneOfTwoPlaysByItsIDLeavesTheOtherOnItsOwnTimeline)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    const SndPlayingID first = postFirst(layout);
    ASSERT_NE(first, 0u);
    frames(37);
    const SndPlayingID second = postAgain();
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    frames(20);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 2u);
    EXPECT_EQ(instanceCount(), 2u);

    // The first is stopped without fade by its ID, past its entry cue.
    ASSERT_EQ(SND::SoundEngine::StopPlayingID(first, 0, eSndCurve_Linear), SND_Success);
    // Its instance ramps down over the voice's minimum ramp, then goes
    // with its contexts.
    frames(20);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    EXPECT_EQ(instanceCount(), 1u);
    EXPECT_EQ(framesOf(first, SndCallback_EndOfEvent).size(), 1u);
    EXPECT_TRUE(framesOf(second, SndCallback_EndOfEvent).empty());

    frames(kSegmentFrames + 40);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(instanceCount(), 0u);

    // The first reported its entry and first bar only; the second all of
    // its own, 37 frames after where the first would have (one frame of
    // rounding allowed by where the post falls in the tick).
    const HostVector<uint64_t> entry1 = framesOf(first, SndCallback_MusicSyncEntry);
    const HostVector<uint64_t> entry2 = framesOf(second, SndCallback_MusicSyncEntry);
    ASSERT_EQ(entry1.size(), 1u);
    ASSERT_EQ(entry2.size(), 1u);
    EXPECT_EQ(framesOf(first, SndCallback_MusicSyncBar).size(), 1u);
    EXPECT_TRUE(framesOf(first, SndCallback_MusicSyncExit).empty());
    const HostVector<uint64_t> bars2 = framesOf(second, SndCallback_MusicSyncBar);
    ASSERT_EQ(bars2.size(), uint32_t(kActive / kBar + 1));
    EXPECT_EQ(bars2[0], entry2[0]);
    // Bar lines 64000 samples (666.67 frames) apart.
    EXPECT_GE(bars2[1] - bars2[0], uint64_t(kBar / kFrame));
    EXPECT_LE(bars2[1] - bars2[0], uint64_t(kBar / kFrame + 1));
    EXPECT_GE(bars2[2] - bars2[0], uint64_t(2 * kBar / kFrame));
    EXPECT_LE(bars2[2] - bars2[0], uint64_t(2 * kBar / kFrame + 1));
    EXPECT_GE(entry2[0], entry1[0] + 37);
    EXPECT_LE(entry2[0], entry1[0] + 38);
    ASSERT_EQ(framesOf(second, SndCallback_MusicSyncExit).size(), 1u);
    EXPECT_EQ(framesOf(second, SndCallback_MusicSyncExit)[0], bars2[2]);
    EXPECT_EQ(framesOf(second, SndCallback_EndOfEvent).size(), 1u);
}

TEST_F(SndMusicScenarioTest, ASecondPlayAfterTheFirstHasEndedRepeatsItFrameForFrame)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    const SndPlayingID first = postFirst(layout);
    ASSERT_NE(first, 0u);
    frames(kSegmentFrames + 10);
    ASSERT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    ASSERT_EQ(instanceCount(), 0u);
    const int32_t rise1 = axFirstRise();
    const uint64_t restart = frameNow();
    AXControlClearBuffer();
    const SndPlayingID second = postAgain();
    ASSERT_NE(second, 0u);
    frames(kSegmentFrames + 10);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(instanceCount(), 0u);
    // The tone starts at the same sample of its own run.
    EXPECT_EQ(axFirstRise(), rise1);
    for (uint32_t type : {uint32_t(SndCallback_MusicSyncEntry), uint32_t(SndCallback_MusicSyncBar),
                          uint32_t(SndCallback_MusicSyncExit), uint32_t(SndCallback_EndOfEvent)}) {
        SCOPED_TRACE(type);
        const HostVector<uint64_t> a = framesOf(first, type);
        const HostVector<uint64_t> b = framesOf(second, type);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(b[i] - restart, a[i]) << i;
    }
}

TEST_F(SndMusicScenarioTest, APlayPostedDuringAStopFadeStartsAfreshWhileTheOldOneFadesAway)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    const SndPlayingID first = postFirst(layout);
    ASSERT_NE(first, 0u);
    frames(300);
    // A 150 ms (50 frames) fade-out; a new play 10 frames into it.
    ASSERT_EQ(SND::SoundEngine::StopPlayingID(first, 150, eSndCurve_Linear), SND_Success);
    frames(10);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    const uint64_t posted = frameNow();
    const SndPlayingID second = postAgain();
    ASSERT_NE(second, 0u);
    frames(20);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 2u);
    EXPECT_TRUE(framesOf(first, SndCallback_EndOfEvent).empty());
    // The fade has run out (plus the voice's ramp): the old one is gone,
    // the new one plays on.
    frames(40);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    EXPECT_EQ(instanceCount(), 1u);
    EXPECT_EQ(framesOf(first, SndCallback_EndOfEvent).size(), 1u);
    EXPECT_TRUE(framesOf(first, SndCallback_MusicSyncExit).empty());
    frames(kSegmentFrames);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(instanceCount(), 0u);
    // The new play reports from its own start, as the first one did.
    const HostVector<uint64_t> entry1 = framesOf(first, SndCallback_MusicSyncEntry);
    const HostVector<uint64_t> entry2 = framesOf(second, SndCallback_MusicSyncEntry);
    ASSERT_EQ(entry1.size(), 1u);
    ASSERT_EQ(entry2.size(), 1u);
    EXPECT_GE(entry2[0] - posted, entry1[0]);
    EXPECT_LE(entry2[0] - posted, entry1[0] + 1);
    EXPECT_EQ(framesOf(second, SndCallback_MusicSyncBar).size(), uint32_t(kActive / kBar + 1));
    EXPECT_EQ(framesOf(second, SndCallback_MusicSyncExit).size(), 1u);
    EXPECT_EQ(framesOf(second, SndCallback_EndOfEvent).size(), 1u);
}

}  // namespace
}  // namespace musicplay
