// The music context tree: references that hold it together, and play,
// stop, pause and resume as fades handed down to the children.
#include "sound/music/snd_music_ctx.h"
#include "sound/music/snd_segment_ctx.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include <gtest/gtest.h>

namespace {

// A leaf that records what its context asks of it.
struct SRecordingChild : CSndChildCtx {
    // Only passes the parent on. The child joins the parent's list when a test calls Connect(),
    // and that also takes a reference on the parent.
    explicit SRecordingChild(CSndMusicCtx* parent) : CSndChildCtx(parent) {}
    void OnPlayed(uint32_t) override { ++played; }
    void OnStopped(uint32_t offset) override { stops.push_back(offset); }
    void OnPaused() override { ++paused; }
    void OnResumed() override { ++resumed; }
    // Keeps just the latest key and ratio, so a test sees where a fade stands after the frames it
    // rendered, not the path it took.
    void SetPBIFade(void* key, float ratio) override
    {
        lastKey = key;
        lastRatio = ratio;
        ++fades;
    }
    // These two count without deleting anything, because the tests keep these children on the
    // stack. A balance of 0 means every hold was given back.
    void VirtualAddRef() override { ++holds; }
    void VirtualRelease() override { --holds; }
    int played = 0, paused = 0, resumed = 0, fades = 0, holds = 0;
    HostVector<uint32_t> stops;
    void* lastKey = nullptr;
    // Lies outside the 0 to 1 of a fade, so a child that got no fade can be told from one faded to
    // silence.
    float lastRatio = -1.0f;
};

// A context that reports its destruction.
struct STracedCtx : CSndMusicCtx {
    // The flag belongs to the caller and must outlive the context, since the destructor writes
    // through the pointer.
    STracedCtx(CSndMusicCtx* parent, bool* gone) : CSndMusicCtx(parent), mGone(gone) {}
    ~STracedCtx() override { *mGone = true; }
    bool* mGone;
};

// A child context that leaves its parent when it stops.
struct SLeavingCtx : STracedCtx {
    // Stops, then leaves its parent's list.
    using STracedCtx::STracedCtx;
    // The base class handles the stop first, while the parent link still stands. The last line
    // reads mGone through this object after RemoveChild, so somebody must still hold a reference
    // at that point.
    void OnStopped(uint32_t offset) override
    {
        CSndMusicCtx::OnStopped(offset);
        if (CSndMusicCtx* parent = Parent())
            parent->RemoveChild(this);
        stoppedWhileAlive = !*mGone;
    }
    bool stoppedWhileAlive = false;
};

const TransParams kCtxNoFade = {0, eSndCurve_Linear};
// Long enough that 4 rendered frames land inside the fade and 16 complete it; the frame counts in
// the tests depend on this.
const TransParams kCtxFade30 = {30, eSndCurve_Linear};
const UserParams kCtxNoUser = {};

class SndMusicCtxTest : public SndNodeFixture {
protected:
    // The tests give the lock up around sndRenderFrames and take it again before they look at a
    // context.
    void lock() { OSLockMutex(&g_csMain); }
    void unlock() { OSUnlockMutex(&g_csMain); }
};

TEST_F(SndMusicCtxTest, ReleasingTheLastChildTakesEveryParentThatOnlyItHeld)
{
    bool topGone = false, midGone = false, leafGone = false;
    lock();
    STracedCtx* top = new STracedCtx(nullptr, &topGone);
    STracedCtx* mid = new STracedCtx(top, &midGone);
    mid->Init(nullptr, kCtxNoUser);
    STracedCtx* leaf = new STracedCtx(mid, &leafGone);
    leaf->Init(nullptr, kCtxNoUser);
    // Nobody called AddRef on top or mid: the single reference on each is the one its child holds.
    EXPECT_EQ(top->RefCount(), 1u);
    EXPECT_EQ(mid->RefCount(), 1u);
    EXPECT_EQ(top->FirstChild(), mid);
    leaf->AddRef();
    // Something else still holds the top: only the chain below goes.
    top->AddRef();
    top->AddRef();
    // The leaf goes from 1 to 0 and gives back its reference on mid, which also drops from 1 to 0
    // and gives back its own on top, from 3 to 2.
    leaf->Release();
    EXPECT_TRUE(leafGone);
    EXPECT_TRUE(midGone);
    EXPECT_FALSE(topGone);
    EXPECT_EQ(top->RefCount(), 2u);
    EXPECT_EQ(top->FirstChild(), nullptr);
    top->Release();
    top->Release();
    EXPECT_TRUE(topGone);
    unlock();
}

TEST_F(SndMusicCtxTest, AStopWithoutFadeStopsTheSubtreeAtOnceWithItsOffset)
{
    lock();
    bool gone = false;
    STracedCtx* ctx = new STracedCtx(nullptr, &gone);
    ctx->AddRef();
    SRecordingChild a(ctx), b(ctx);
    a.Connect();
    b.Connect();
    // One reference from the test and one for each connected child.
    EXPECT_EQ(ctx->RefCount(), 3u);
    ctx->_Play(kCtxNoFade, 0);
    EXPECT_TRUE(ctx->IsPlaying());
    ctx->_Stop(kCtxNoFade, 37);
    // No frame is rendered after _Stop, so the children must have been stopped inside that call.
    ASSERT_EQ(a.stops.size(), 1u);
    ASSERT_EQ(b.stops.size(), 1u);
    EXPECT_EQ(a.stops[0], 37u);
    EXPECT_EQ(b.stops[0], 37u);
    EXPECT_EQ(a.holds, 0);  // each child was held for its stop and let go
    EXPECT_FALSE(ctx->IsPlaying());
    // The children are on the stack and must leave the list before they go out of scope. Each
    // removal also gives back a reference, 3 down to 1, without which the final Release would not
    // destroy the context.
    ctx->RemoveChild(&a);
    ctx->RemoveChild(&b);
    EXPECT_EQ(ctx->RefCount(), 1u);
    ctx->Release();
    EXPECT_TRUE(gone);
    unlock();
}

TEST_F(SndMusicCtxTest, AStopFadeLowersTheChildrenThroughTheKeyAndStopsThemWithoutOffset)
{
    lock();
    bool gone = false;
    STracedCtx* ctx = new STracedCtx(nullptr, &gone);
    ctx->AddRef();
    SRecordingChild child(ctx);
    child.Connect();
    ctx->_Play(kCtxNoFade, 0);
    ctx->_Stop(kCtxFade30, 0);
    EXPECT_TRUE(child.stops.empty());
    // While the fade runs the context keeps its transition, and the children have not been told to
    // stop.
    ASSERT_NE(ctx->PlayStopTransition(), nullptr);
    unlock();
    sndRenderFrames(4);
    lock();
    EXPECT_EQ(child.lastKey, ctx->PlayStopFadeKey());
    EXPECT_GT(child.lastRatio, 0.0f);
    EXPECT_LT(child.lastRatio, 1.0f);
    EXPECT_TRUE(child.stops.empty());
    unlock();
    sndRenderFrames(12);
    lock();
    ASSERT_EQ(child.stops.size(), 1u);
    // The stop was given offset 0, so this value shows that a stop at the end of a fade does not
    // pass the caller's offset on.
    EXPECT_EQ(child.stops[0], kSndNoSubFrameOffset);
    EXPECT_FLOAT_EQ(child.lastRatio, 0.0f);
    EXPECT_EQ(ctx->PlayStopTransition(), nullptr);
    ctx->RemoveChild(&child);
    ctx->Release();
    unlock();
}

TEST_F(SndMusicCtxTest, PlayDuringAStopFadeTurnsTheSameFadeBack)
{
    lock();
    bool gone = false;
    STracedCtx* ctx = new STracedCtx(nullptr, &gone);
    ctx->AddRef();
    SRecordingChild child(ctx);
    child.Connect();
    ctx->_Play(kCtxNoFade, 0);
    ctx->_Stop(kCtxFade30, 0);
    CSndTransition* fade = ctx->PlayStopTransition();
    ASSERT_NE(fade, nullptr);
    ctx->_Play(kCtxFade30, 0);
    // The running transition is reused with a new target. A second one beside it would leave the
    // first to reach its end and stop the child.
    EXPECT_EQ(ctx->PlayStopTransition(), fade);
    EXPECT_EQ(fade->Target(), eTransTarget_Play);
    unlock();
    // As many frames as the stop fade needs to finish in the test above, so a stop still pending
    // would show up here.
    sndRenderFrames(16);
    lock();
    EXPECT_TRUE(child.stops.empty());
    EXPECT_FLOAT_EQ(child.lastRatio, 1.0f);
    EXPECT_TRUE(ctx->IsPlaying());
    ctx->RemoveChild(&child);
    ctx->Release();
    unlock();
}

TEST_F(SndMusicCtxTest, PausesCountAndOnlyAMasterResumeClearsThemAll)
{
    lock();
    bool gone = false;
    STracedCtx* ctx = new STracedCtx(nullptr, &gone);
    ctx->AddRef();
    SRecordingChild child(ctx);
    child.Connect();
    ctx->_Play(kCtxNoFade, 0);
    ctx->_Pause(kCtxNoFade);
    ctx->_Pause(kCtxNoFade);
    unlock();
    sndRenderFrames(2);  // a pause without fade still lands on the next tick
    lock();
    EXPECT_TRUE(ctx->IsPaused());
    // Two pauses raise the count to 2, but the child hears of it once.
    EXPECT_EQ(child.paused, 1);
    EXPECT_EQ(ctx->PauseCount(), 2u);
    // An ordinary resume takes one pause off, 2 to 1. The context stays paused and the child is
    // not told.
    ctx->_Resume(kCtxNoFade, false);
    EXPECT_TRUE(ctx->IsPaused());
    EXPECT_EQ(ctx->PauseCount(), 1u);
    EXPECT_EQ(child.resumed, 0);
    // Brings the count back to 2, so that the master resume has more than one pause to clear.
    ctx->_Pause(kCtxNoFade);
    ctx->_Resume(kCtxNoFade, true);
    EXPECT_FALSE(ctx->IsPaused());
    EXPECT_EQ(ctx->PauseCount(), 0u);
    EXPECT_EQ(child.resumed, 1);  // at once, while the volume rises
    unlock();
    sndRenderFrames(2);
    lock();
    // Pause and resume fade under a key of their own, apart from the one used for play and stop.
    EXPECT_EQ(child.lastKey, ctx->PauseFadeKey());
    EXPECT_FLOAT_EQ(child.lastRatio, 1.0f);
    ctx->RemoveChild(&child);
    ctx->Release();
    unlock();
}

TEST_F(SndMusicCtxTest, AChildThatLeavesDuringItsStopLivesUntilTheWalkEnds)
{
    lock();
    bool parentGone = false, childGone = false;
    STracedCtx* parent = new STracedCtx(nullptr, &parentGone);
    parent->AddRef();
    SLeavingCtx* child = new SLeavingCtx(parent, &childGone);
    child->Init(nullptr, kCtxNoUser);
    child->AddRef();  // its one holder (a bucket, say)
    // The child removes itself from the list that this call is walking, so the walk must not
    // depend on the child staying linked.
    parent->_Stop(kCtxNoFade, 5);
    EXPECT_TRUE(child->stoppedWhileAlive);
    EXPECT_FALSE(childGone);  // the test's reference
    EXPECT_EQ(parent->FirstChild(), nullptr);
    child->Release();
    EXPECT_TRUE(childGone);
    // RemoveChild already gave back the child's reference on the parent, 2 to 1. Giving it back
    // again when the child is destroyed would have taken the parent too.
    EXPECT_FALSE(parentGone);
    parent->Release();
    EXPECT_TRUE(parentGone);
    unlock();
}

// ---- the queue of timed stops ------------------------------------------------------------------

TEST_F(SndMusicCtxTest, StopQueueKeepsTimeOrderAndTheOrderOfEqualTimes)
{
    lock();
    CSndContextualMusicSequencer queue;
    ASSERT_EQ(queue.Init(), SND_Success);
    // Made-up addresses that serve only as identities to compare; nothing here may dereference
    // them.
    CSndMusicPBI* const a = reinterpret_cast<CSndMusicPBI*>(0x10);
    CSndMusicPBI* const b = reinterpret_cast<CSndMusicPBI*>(0x20);
    CSndMusicPBI* const c = reinterpret_cast<CSndMusicPBI*>(0x30);
    ASSERT_NE(queue.ScheduleAction({500, a}), nullptr);
    ASSERT_NE(queue.ScheduleAction({100, b}), nullptr);
    ASSERT_NE(queue.ScheduleAction({500, c}), nullptr);
    ASSERT_NE(queue.ScheduleAction({90, a}), nullptr);
    SndMusicAction out = {};
    // Nothing before clock + 90.
    EXPECT_EQ(queue.PopImminentAction(90, out), SND_NoMoreData);
    EXPECT_EQ(out.time, 90);  // the first is copied out all the same
    EXPECT_EQ(queue.PopImminentAction(91, out), SND_DataReady);
    EXPECT_EQ(out.target, a);
    // Removes the action of a at 500, wherever it stands in the queue, and leaves b at 100 and c
    // at 500.
    queue.ClearActionsByTarget(a);
    EXPECT_EQ(queue.Count(), 2u);
    queue.SetClock(450);
    // The limit is now 450 + 96 = 546, which covers 500. The action at 100, already behind the
    // clock, is still handed out, and first.
    EXPECT_EQ(queue.PopImminentAction(96, out), SND_DataReady);
    EXPECT_EQ(out.target, b);
    EXPECT_EQ(queue.PopImminentAction(96, out), SND_DataReady);
    EXPECT_EQ(out.target, c);  // the later of the two at 500 went after
    EXPECT_EQ(queue.PopImminentAction(96, out), SND_NoMoreData);
    queue.Term();
    unlock();
}

TEST_F(SndMusicCtxTest, StopQueueHoldsAtMost256AndTakesMoreOnceOneIsGone)
{
    lock();
    CSndContextualMusicSequencer queue;
    ASSERT_EQ(queue.Init(), SND_Success);
    CSndMusicPBI* const target = reinterpret_cast<CSndMusicPBI*>(0x40);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_NE(queue.ScheduleAction({i, target}), nullptr) << i;
    // The 257th action is refused with null and the queued ones stay.
    EXPECT_EQ(queue.ScheduleAction({1000, target}), nullptr);
    SndMusicAction out = {};
    // Only the action at time 0 lies before the limit of 1, so exactly one place becomes free.
    EXPECT_EQ(queue.PopImminentAction(1, out), SND_DataReady);
    EXPECT_NE(queue.ScheduleAction({1000, target}), nullptr);
    queue.Flush();
    EXPECT_EQ(queue.Count(), 0u);
    queue.Term();
    // Without Init nothing can be queued.
    CSndContextualMusicSequencer idle;
    EXPECT_EQ(idle.ScheduleAction({0, target}), nullptr);
    unlock();
}

}  // namespace
