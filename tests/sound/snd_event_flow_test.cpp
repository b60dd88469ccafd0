// Posted events over many audio frames with real sounds in the mix: delayed
// plays of two game objects stopped, paused and cancelled by playing ID in
// mid-flight, with what is heard, the end-of-event callbacks and the memory
// of the engine's default pool checked afterwards.
#include "sound/snd_memory.h"
#include "sound/tlsf.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"

#include <algorithm>

namespace {

using namespace sndtest;

const uint32_t kTone = 0x9001, kToneMedia = 0x9201, kBus = 0x9301;
const uint32_t kPlayNow = 0x30, kPlay30 = 0x31, kPlay150 = 0x32, kPauseTone = 0x33, kResumeTone = 0x34;
const uint32_t kNowEvent = 0xF30, kEvent30 = 0xF31, kEvent150 = 0xF32, kPauseEvent = 0xF33, kResumeEvent = 0xF34;
const uint32_t kPlay90 = 0x35, kEvent90 = 0xF35;
const SndGameObjectID kDancerA = 100, kDancerB = 200;

std::vector<SndPlayingID> gEnded;

void onEnd(uint32_t type, void* info)
{
    if (type == SndCallback_EndOfEvent)
        gEnded.push_back(static_cast<const SndCallbackInfo*>(info)->playingID);
}

size_t endsOf(SndPlayingID id)
{
    return size_t(std::count(gEnded.begin(), gEnded.end(), id));
}

class SndEventFlowTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        gEnded.clear();
        CBankBuilder bank(0xB10);
        SBankSource source;
        source.sourceID = kToneMedia;
        bank.media({{kToneMedia, bankRifxWave(sndSquareWave(960))}});
        CHircBuilder items;
        items.bus(kBus).sound(kTone, source, kBus, 0);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        action(kPlayNow, 0x4011, kTone);
        action(kPlay30, 0x4011, kTone, 30);
        action(kPlay90, 0x4011, kTone, 90);
        action(kPlay150, 0x4011, kTone, 150);
        action(kPauseTone, 0x2011, kTone);  // on the posting's object only
        action(kResumeTone, 0x3011, kTone);
        event(kNowEvent, {kPlayNow});
        event(kEvent30, {kPlay30});
        event(kEvent90, {kPlay90});
        event(kEvent150, {kPlay150});
        event(kPauseEvent, {kPauseTone});
        event(kResumeEvent, {kResumeTone});
        registerObject(kDancerA);
        registerObject(kDancerB);
        frames(2);
        mPoolBefore = poolUsed();
    }
    SndPlayingID postNoRender(uint32_t eventID, SndGameObjectID object)
    {
        return SND::SoundEngine::PostEvent(eventID, object, SndCallback_EndOfEvent, onEnd, nullptr, nullptr);
    }
    void render(uint32_t n = 1)
    {
        for (uint32_t i = 0; i < n; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    }
    static uint32_t poolUsed()
    {
        SND::MemoryMgr::PoolMemInfo info = {};
        SND::MemoryMgr::GetPoolMemoryUsed(SND::SoundEngine::g_DefaultPoolId, info);
        return info.uUsed;
    }
    uint32_t mPoolBefore = 0;
};

// Dancer A plays a sound now and one 90 ms later, dancer B one 150 ms later.
// Stopping all of A mid-way silences A (once the stop's ramp is over) and
// drops its delayed play; B's play still comes. Each posting ends exactly
// once, and the engine's memory is back where it stood.
TEST_F(SndEventFlowTest, StoppingOneObjectDropsItsDelayedPlaysAndLeavesTheOthers)
{
    AXControlOutputBuffer();
    SndPlayingID aNow = postNoRender(kNowEvent, kDancerA);
    SndPlayingID a90 = postNoRender(kEvent90, kDancerA);
    SndPlayingID b150 = postNoRender(kEvent150, kDancerB);
    render(3);
    EXPECT_GT(axPeakOfLastFrames(3), 0);
    EXPECT_EQ(mgr().GetPendingCount(), 2u);
    SND::SoundEngine::StopAll(kDancerA);
    render(17);
    EXPECT_EQ(endsOf(aNow), 1u);
    EXPECT_EQ(endsOf(a90), 1u);
    EXPECT_EQ(endsOf(b150), 0u);
    EXPECT_EQ(mgr().GetPendingCount(), 1u);
    AXControlOutputBuffer();
    render(25);  // past A's launch at 30 ticks and the output's latency
    EXPECT_EQ(axPeakOfLastFrames(25), 0) << "A's delayed play is heard";
    render(20);  // B launches at tick 50
    EXPECT_GT(axPeakOfLastFrames(20), 0) << "B's delayed play is lost";
    render(20);
    EXPECT_EQ(endsOf(b150), 1u);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    EXPECT_EQ(gEnded.size(), 3u);
    EXPECT_EQ(poolUsed(), mPoolBefore);
    AXControlOutputNone();
}

// A delayed play paused twice, then cancelled by its playing ID while paused
// (as a sound instance's stop does): it is never heard, a later resume finds
// nothing, the posting ends once, and nothing stays in either list.
TEST_F(SndEventFlowTest, ADelayedPlayCancelledByPlayingIDWhilePausedIsNeverHeard)
{
    SndPlayingID late = postNoRender(kEvent30, kDancerA);
    render(2);
    post(kPauseEvent, kDancerA);
    post(kPauseEvent, kDancerA);
    render(12);  // past the launch it would have had
    EXPECT_EQ(endsOf(late), 0u);
    AXControlOutputBuffer();
    SND::SoundEngine::StopPlayingID(late, 0, 4);
    render(1);
    EXPECT_EQ(endsOf(late), 1u);
    post(kResumeEvent, kDancerA);
    post(kResumeEvent, kDancerA);
    render(20);
    EXPECT_EQ(axPeakOfLastFrames(20), 0);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    EXPECT_EQ(gEnded.size(), 1u);
    EXPECT_EQ(endsOf(late), 1u);
    EXPECT_EQ(poolUsed(), mPoolBefore);
    AXControlOutputNone();
}

// The same event posted on two objects and paused for one only: the other's
// play comes on time, the paused one comes late by the pause and is heard.
TEST_F(SndEventFlowTest, PausingOneObjectsDelayedPlayLeavesTheOtherOnTime)
{
    SndPlayingID a = postNoRender(kEvent30, kDancerA);
    SndPlayingID b = postNoRender(kEvent30, kDancerB);
    render(1);
    SND::SoundEngine::PostEvent(kPauseEvent, kDancerA, 0, nullptr, nullptr, nullptr);
    AXControlOutputBuffer();
    render(12);
    EXPECT_GT(axPeakOfLastFrames(4), 0) << "B's play is held by A's pause";
    render(15);
    EXPECT_EQ(endsOf(b), 1u);
    EXPECT_EQ(endsOf(a), 0u);
    EXPECT_EQ(axPeakOfLastFrames(5), 0);
    AXControlOutputBuffer();
    post(kResumeEvent, kDancerA);
    render(12);
    EXPECT_GT(axPeakOfLastFrames(12), 0) << "A's play is lost";
    render(15);
    EXPECT_EQ(endsOf(a), 1u);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    EXPECT_EQ(mgr().GetPausedCount(), 0u);
    EXPECT_EQ(poolUsed(), mPoolBefore);
    AXControlOutputNone();
}

// The default pool nearly full while a burst of delayed plays is posted (as
// when a crowd of actors fires sounds at once): whatever cannot be kept is
// dropped, every posting that got a playing ID still ends exactly once, the
// plays that were kept are heard, and once memory is back everything plays
// again; later bursts leave the pool where the first one left it.
TEST_F(SndEventFlowTest, ABurstOfDelayedPlaysInANearlyFullPoolEndsEveryPostingOnce)
{
    // Take the whole default pool, then give back about 8 KB in small blocks.
    std::vector<void*> hog;
    const SndMemPoolId pool = SND::SoundEngine::g_DefaultPoolId;
    for (uint32_t size = 0x10000; size >= 64; size /= 2)
        while (void* block = SND::MemoryMgr::Malloc(pool, size))
            hog.push_back(block);
    std::sort(hog.begin(), hog.end(), [](void* x, void* y) { return tlsf_block_size(x) > tlsf_block_size(y); });
    for (size_t freed = 0; freed < 0x2000 && !hog.empty(); hog.pop_back()) {
        freed += tlsf_block_size(hog.back());
        SND::MemoryMgr::Free(pool, hog.back());
    }
    auto burst = [this]() {
        std::vector<SndPlayingID> posted;
        for (int i = 0; i < 300; ++i) {
            SndPlayingID id = postNoRender(i % 2 ? kEvent30 : kEvent90, i % 3 ? kDancerA : kDancerB);
            if (id)
                posted.push_back(id);
        }
        return posted;
    };
    AXControlOutputBuffer();
    std::vector<SndPlayingID> posted = burst();
    EXPECT_GT(posted.size(), 0u);
    EXPECT_LT(posted.size(), 300u);  // the pool did run out
    render(60);
    EXPECT_GT(axPeakOfLastFrames(60), 0);
    for (SndPlayingID id : posted)
        EXPECT_EQ(endsOf(id), 1u) << id;
    EXPECT_EQ(gEnded.size(), posted.size());
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    for (void* block : hog)
        SND::MemoryMgr::Free(pool, block);
    // With memory back, every posting of a burst is taken and ends once.
    gEnded.clear();
    EXPECT_EQ(burst().size(), 300u);
    render(60);
    EXPECT_EQ(gEnded.size(), 300u);
    const uint32_t afterBurst = poolUsed();
    burst();
    render(60);
    EXPECT_EQ(poolUsed(), afterBurst);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    AXControlOutputBuffer();
    gEnded.clear();
    SndPlayingID again = postNoRender(kNowEvent, kDancerB);
    ASSERT_NE(again, 0u);
    render(3);
    EXPECT_GT(axPeakOfLastFrames(3), 0);
    render(25);
    EXPECT_EQ(endsOf(again), 1u);
    AXControlOutputNone();
}

}  // namespace
