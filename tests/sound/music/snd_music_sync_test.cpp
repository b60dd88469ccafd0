// What waits for the music: state changes held until their sync point,
// and stingers started by triggers on the next beat, with their
// don't-repeat time.
#include "tests/sound/music/snd_music_play_fixture.h"

namespace musicplay {
namespace {

const uint32_t kMood = 0x6D00;
const uint32_t kCalm = 0x6D01;
const uint32_t kWild = 0x6D02;
const uint32_t kHit = 0x7100;

class SndMusicSyncTest : public SndMusicPlayFixture {
protected:
    static uint32_t mood()
    {
        SMusicMainLock lock;
        return SND::SoundEngine::g_pStateMgr->GetState(kMood);
    }
    // Renders until the mood is `state` (at most `limit` frames); the frame
    // of the mix it was first seen after, or -1. Every state seen goes to
    // mSeen.
    int64_t framesUntilMood(uint32_t state, uint32_t limit)
    {
        for (uint32_t i = 0; i < limit; ++i) {
            frames(1);
            const uint32_t now = mood();
            if (mSeen.empty() || mSeen.back() != now)
                mSeen.push_back(now);
            if (now == state)
                return int64_t(frameNow()) - 1;
        }
        return -1;
    }
    static uint32_t stingerInstances()
    {
        SMusicMainLock lock;
        uint32_t n = 0;
        for (CSndMusicPBI* pbi : musicInstances())
            if (pbi->GetSound()->key == kStingerTrack && !pbi->IsStopped())
                ++n;
        return n;
    }
    HostVector<uint32_t> mSeen;
};

SMusicBankLayout moodLayout(uint8_t sync)
{
    SMusicBankLayout layout;
    layout.clips = {SndMusicPlayFixture::clipOf(0.0, 150000 / 32.0)};
    layout.stateGroup = kMood;
    layout.stateSync = sync;
    return layout;
}

TEST_F(SndMusicSyncTest, ANextBarStateChangeTakesEffectAtTheBarInTheMix)
{
    ASSERT_NE(post(moodLayout(2), 0), 0u);
    frames(200);  // into the first bar
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kCalm, false, false), SND_Success);
    frames(2);
    EXPECT_NE(mood(), kCalm);  // held back for the bar
    const int64_t at = framesUntilMood(kCalm, 1000);
    ASSERT_GE(at, 0);
    const int64_t bar = (origin + kPreEntry + kBar) / kFrame;
    EXPECT_GE(at, bar);
    EXPECT_LE(at, bar + 2);
}

TEST_F(SndMusicSyncTest, TheEarlierOfTwoChangesIsNeverAppliedAfterTheLater)
{
    ASSERT_NE(post(moodLayout(2), 0), 0u);
    frames(200);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kCalm, false, false), SND_Success);
    frames(3);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kWild, false, false), SND_Success);
    ASSERT_GE(framesUntilMood(kWild, 1000), 0);
    framesUntilMood(kCalm, 800);  // past the next bar too
    ASSERT_FALSE(mSeen.empty());
    EXPECT_EQ(mSeen.back(), kWild);
    for (size_t i = 0; i + 1 < mSeen.size(); ++i)
        EXPECT_FALSE(mSeen[i] == kWild && mSeen[i + 1] == kCalm);
    SMusicMainLock lock;
    EXPECT_EQ(CSndMusicRenderer::FirstStateChange(), nullptr);  // nothing left held
}

TEST_F(SndMusicSyncTest, AHeldChangeWhoseMusicStopsIsAppliedNotLost)
{
    ASSERT_NE(post(moodLayout(2), 0), 0u);
    frames(200);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kCalm, false, false), SND_Success);
    frames(2);
    ASSERT_NE(mood(), kCalm);
    {
        SMusicMainLock lock;
        ASSERT_NE(CSndMusicRenderer::FirstStateChange(), nullptr);
    }
    SND::SoundEngine::StopAll(kObject);
    const int64_t at = framesUntilMood(kCalm, 20);
    EXPECT_GE(at, 0);
    SMusicMainLock lock;
    EXPECT_EQ(CSndMusicRenderer::FirstStateChange(), nullptr);
}

TEST_F(SndMusicSyncTest, WithoutMusicTheChangeIsAtOnce)
{
    ASSERT_EQ(declareStateGroups({kMood}), SND_Success);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kCalm, false, false), SND_Success);
    frames(2);
    EXPECT_EQ(mood(), kCalm);
}

TEST_F(SndMusicSyncTest, AnImmediateSyncChangesAtOnceWhileMusicPlays)
{
    ASSERT_NE(post(moodLayout(0), 0), 0u);
    frames(200);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kCalm, false, false), SND_Success);
    frames(2);
    EXPECT_EQ(mood(), kCalm);
    ASSERT_EQ(SND::SoundEngine::SetState(kMood, kWild, false, false), SND_Success);
    frames(2);
    EXPECT_EQ(mood(), kWild);
}

TEST_F(SndMusicSyncTest, AStingerPlaysOnTheNextBeatAndIgnoresRetriggersWithinItsDontRepeatTime)
{
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    layout.stingerActiveMs = 250;
    layout.stingers = {{kHit, kStingerSegment, 3, 2000, 0}};
    ASSERT_NE(post(layout, 0), 0u);
    frames(100);
    const int32_t origin = axFirstRise() - 8;
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    frames(2);
    EXPECT_EQ(stingerRecords(), 1u);
    // It starts on the first beat after the trigger.
    int64_t started = -1;
    for (int i = 0; i < 200 && started < 0; ++i) {
        frames(1);
        if (stingerInstances())
            started = int64_t(frameNow()) - 1;
    }
    const int64_t beat = (origin + kPreEntry + kBeat) / kFrame;
    EXPECT_GE(started, beat - 1);
    EXPECT_LE(started, beat + 1);
    // Again while it plays: ignored.
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    frames(2);
    EXPECT_EQ(stingerRecords(), 1u);
    frames(150);  // the stinger has ended; its countdown runs on
    EXPECT_EQ(stingerInstances(), 0u);
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    frames(2);
    EXPECT_EQ(stingerRecords(), 1u);
    frames(550);  // 2000 ms after the first stinger's start
    EXPECT_EQ(stingerRecords(), 0u);
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    frames(2);
    EXPECT_EQ(stingerRecords(), 1u);
    int played = 0;
    for (int i = 0; i < 200 && !played; ++i) {
        frames(1);
        played = int(stingerInstances());
    }
    EXPECT_EQ(played, 1);
}

TEST_F(SndMusicSyncTest, AStingerWithTheLongestDontRepeatTimeIsNeverRepeated)
{
    // A don't-repeat time at the end of its field: far beyond what music
    // time can count, so the trigger stays blocked.
    SMusicBankLayout layout;
    layout.clips = {clip(0.0, 150000 / 32.0)};
    layout.stingerActiveMs = 250;
    layout.stingers = {{kHit, kStingerSegment, 3, INT32_MAX, 0}};
    ASSERT_NE(post(layout, 0), 0u);
    frames(100);
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    frames(400);  // the stinger has played and ended
    EXPECT_EQ(stingerInstances(), 0u);
    EXPECT_EQ(stingerRecords(), 1u);
    ASSERT_EQ(SND::SoundEngine::PostTrigger(kHit, kObject), SND_Success);
    int played = 0;
    for (int i = 0; i < 300 && !played; ++i) {
        frames(1);
        played = int(stingerInstances());
    }
    EXPECT_EQ(played, 0);
    EXPECT_EQ(stingerRecords(), 1u);
}

}  // namespace
}  // namespace musicplay
