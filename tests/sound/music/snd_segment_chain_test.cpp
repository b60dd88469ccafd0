// Segment chains and buckets on their own: the timeline's arithmetic, the
// commands' times, and the frame walk's limits.
#include "sound/music/snd_segment_chain.h"
#include "tests/sound/objects/snd_node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A chain that belongs to no context and counts its fatal errors.
class CBareChain : public CSndSegmentChain {
public:
    // With no context behind it, the chain has to do its timing without one.
    CSndMatrixAwareCtx* MatrixAwareCtx() override { return nullptr; }
    // Counts the error, then lets the base class handle it as usual, so the chain's own reaction
    // is still part of the test.
    CSndSegmentBucket* HandleFatalError() override
    {
        ++fatal;
        return CSndSegmentChain::HandleFatalError();
    }
    int fatal = 0;
};

// Holds the main lock for the whole of each test, as the chain is worked on directly here. It is
// taken after the base set-up and given back before the base tear-down, so neither of those runs
// under it.
class SndSegmentChainTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        OSLockMutex(&g_csMain);
    }
    void TearDown() override
    {
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
};

TEST_F(SndSegmentChainTest, ASyncPoint30SamplesIntoAFrameMakesItsBucketActiveAndCountsTheNextFromTheFrame)
{
    CBareChain chain;
    CSndSegmentBucket* a = chain.EnqueueSegment(30, nullptr);
    CSndSegmentBucket* b = chain.EnqueueSegment(1000, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    chain.ProcessChainItems(96);
    EXPECT_EQ(chain.GetActiveItem(), a);
    // 30 - 96: the sync point fell inside this frame, so the bucket is active and its time to sync
    // goes on falling below zero.
    EXPECT_EQ(a->TimeToSync(), -66);
    // b's sync point lies 1030 samples after the previous frame's start.
    EXPECT_EQ(b->TimeToSync(), 1030 - 96);
    chain.ProcessChainItems(96);
    // 838 samples are still to go, so a stays the active item.
    EXPECT_EQ(b->TimeToSync(), 1030 - 192);
    EXPECT_EQ(chain.GetActiveItem(), a);
    EXPECT_EQ(chain.LastBucket(), b);
}

TEST_F(SndSegmentChainTest, TopLevelChainsStartTheirEarliestCommandInTheNextFrameAndCleanWhatHasPassed)
{
    CBareChain chain;
    CSndSegmentBucket* seg = chain.EnqueueSegment(0, nullptr);
    seg->PrepareFlexible(0);
    seg->AttachPlayCmd(0, 0, 0, -4000);  // a look-ahead of 4000
    CSndSegmentBucket* end = chain.EnqueueSegment(48000, nullptr);
    // Called once the play command is attached, because the lead comes from the earliest command:
    // a play 4000 samples before the sync point puts that point at 4000, and the play itself at 0,
    // the start of the next frame.
    ASSERT_EQ(chain.SetAsTopLevel(), SND_Success);
    // The start bucket, finished and empty, leads; the segment's sync point
    // is 4000 samples ahead.
    ASSERT_NE(chain.GetActiveItem(), nullptr);
    EXPECT_EQ(chain.ItemCount(), 3u);
    EXPECT_EQ(seg->TimeToSync(), 4000);
    // 4000 / 96 is 41 whole frames, which end at 3936, still short of the sync point. The 42nd
    // reaches 4032 and passes it by 32 samples.
    for (int i = 0; i < 4000 / 96 + 1; ++i)
        chain.ProcessChainItems(96);
    EXPECT_EQ(chain.GetActiveItem(), seg);
    EXPECT_EQ(seg->TimeToSync(), 4000 - 96 * (4000 / 96 + 1));
    // The start bucket has gone; the segment's bucket stays while the end
    // bucket is ahead.
    EXPECT_EQ(chain.FirstItem(), seg);
    // 52000 - 4032 = 47968: the end bucket counts from the segment's sync point, so the look-ahead
    // moves it back too.
    EXPECT_EQ(end->TimeToSync(), 48000 + 4000 - 96 * (4000 / 96 + 1));
}

TEST_F(SndSegmentChainTest, AStopBeforeThePlayMovesToThePlayAndShortensItsFade)
{
    // Times are samples relative to the sync point, fades are ms. A stop moved later takes the
    // shift off its fade: 500 - 63 = 437. In the last case the shift is 2000 ms, and the result of
    // 1000 - 2000 is kept as -1000.
    struct SCase {
        int32_t play, stop, fadeMs;
        int32_t wantStop, wantFadeMs;
    };
    const SCase cases[] = {
        {-1000, -3000, 500, -1000, 437},  // 2000 samples = 62.5 ms -> 63
        {-1000, -1000, 500, -1000, 500},
        {-1000, 2000, 500, 2000, 500},
        {0, -64000, 1000, 0, -1000},      // the fade may fall to nothing
    };
    for (const SCase& c : cases) {
        CSndSegmentBucket bucket(0, nullptr);
        // The play goes in first, since the stop is measured against the play time already there.
        bucket.AttachPlayCmd(0, 4, 0, c.play);
        bucket.AttachStopCmd(c.fadeMs, 4, c.stop);
        EXPECT_EQ(bucket.StopTime(), c.wantStop) << c.stop;
        EXPECT_EQ(bucket.StopFadeMs(), c.wantFadeMs) << c.stop;
        EXPECT_EQ(bucket.EarliestAction(), std::min(c.play, c.wantStop));
    }
}

TEST_F(SndSegmentChainTest, TheEarliestActionIsTheFirstOneStillToCome)
{
    CSndSegmentBucket bucket(0, nullptr);
    bucket.AttachPlayCmd(0, 4, 0, -500);
    bucket.AttachStopCmd(9000);
    ASSERT_TRUE(bucket.AddAction(3000, eSndBucketAction_DelayedState, nullptr));
    // Seen from -600, the play at -500 is the next thing due. From 0 it is past, and the action at
    // 3000 comes before the stop at 9000.
    bucket.RecomputeEarliestActionTime(-600);
    EXPECT_EQ(bucket.EarliestAction(), -500);
    bucket.RecomputeEarliestActionTime(0);  // the play is past
    EXPECT_EQ(bucket.EarliestAction(), 3000);
    CSndPodArray<SndBucketAction> taken;
    // The action at 3000 lies after 2000, so it moves out of the bucket into `taken`. That leaves
    // the stop as the earliest thing to come.
    EXPECT_TRUE(bucket.TakeActionsAfter(2000, false, taken));
    ASSERT_EQ(taken.Count(), 1u);
    EXPECT_EQ(bucket.ActionCount(), 0u);
    bucket.RecomputeEarliestActionTime(0);
    EXPECT_EQ(bucket.EarliestAction(), 9000);
}

TEST_F(SndSegmentChainTest, AFrameOfMoreThan64ItemsIsAFatalErrorOfTheOwner)
{
    // Pairs of bucket count and expected errors. 64 items still fit one walk; 70 give one error
    // and not six, so the walk reports the overrun once.
    const uint32_t counts[][2] = {{64, 0}, {65, 1}, {70, 1}};
    for (const auto& c : counts) {
        CBareChain chain;
        for (uint32_t i = 0; i < c[0]; ++i)
            ASSERT_NE(chain.EnqueueSegment(1000, nullptr), nullptr);
        chain.ProcessChainItems(96);
        EXPECT_EQ(chain.fatal, int(c[1])) << c[0];
        // After an error or not, flushing must leave no active or last bucket pointing at a freed
        // one.
        chain.FlushAllBuckets();
        EXPECT_EQ(chain.ItemCount(), 0u);
        EXPECT_EQ(chain.GetActiveItem(), nullptr);
        EXPECT_EQ(chain.LastBucket(), nullptr);
    }
}

TEST(SndMusicTime, SamplesToMillisecondsRoundHalvesAwayFromZero)
{
    // A millisecond is 32 samples, so 16 is exactly half and rounds to 1, -16 to -1, while 15
    // falls to 0. 2000 samples are 62.5 ms and give 63, the shift used in the stop test above.
    const int32_t cases[][2] = {{0, 0}, {16, 1}, {15, 0}, {-16, -1}, {-15, 0}, {32000, 1000}, {2000, 63}};
    for (const auto& c : cases)
        EXPECT_EQ(sndMusicSamplesToMs(c[0]), c[1]) << c[0];
}

}  // namespace
