// Music switches heard: a bank of segments A, B and a transition segment T,
// each a square tone of its own pitch, under a music switch that follows a
// state group, played by an event and rendered frame by frame. Which tone
// sounds when is read back from the AX mix by its zero crossings.
#include "sound/music/snd_music_switch.h"
#include "sound/music/snd_music_switch_ctx.h"
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/music/snd_music_tones.h"

namespace {

using musicplay::SMusicMainLock;

const uint32_t kSwBus = 0x7E20;
const uint32_t kSwSwitch = 0x6200, kSwInner = 0x6201;
const uint32_t kSwSegA = 0x6210, kSwSegB = 0x6211, kSwSegT = 0x6212;
const uint32_t kSwTrackBase = 0x6220, kSwMediaBase = 0x6230;
const uint32_t kSwGroup = 0x6240, kSwInnerGroup = 0x6241;
const uint32_t kSwValA = 0x6250, kSwValB = 0x6251, kSwValNone = 0x6252, kSwValA2 = 0x6253;
const uint32_t kSwValInner = 0x6254, kSwValP = 0x6255, kSwValQ = 0x6256;
const uint32_t kSwPlayAction = 0x6260;
const char* const kSwPlayEvent = "Play_MusicSwitchTest";
const SndGameObjectID kSwObject = 0x3B;
const int32_t kSwFrame = 96;
// 480 bpm in 4/4: a beat of 4000 samples, a bar of 16000.
const int32_t kSwBar = 16000;
const uint32_t kAnyID = 0xFFFFFFFFu;

// Half periods of the tones, in samples.
const uint32_t kHalfA = 4, kHalfT = 8, kHalfB = 16;
const uint32_t kHalves[3] = {kHalfA, kHalfT, kHalfB};
const char kToneNames[3] = {'A', 'T', 'B'};
// The music reaches the mix this many frames after the post (the first
// segment's look-ahead): stories start after it.
const uint64_t kSwStart = 24;

HostVector<int16_t> toneOf(size_t samples, uint32_t half)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / half) % 2 ? 8000 : -8000;
    return s;
}

struct SSwitchBank {
    HostVector<SBankMusicRule> rules;          // of the outer switch
    HostVector<SBankMusicSwitchEntry> entries;  // of the outer switch
    bool inner = false;                         // kSwValInner plays an inner switch on kSwInnerGroup (P: B, Q: T)
    int32_t barsA = 4, barsB = 4, barsT = 1;
    int32_t postExitA = 0;  // samples of A's tone after its exit cue
    uint32_t innerP = kSwSegB;  // the inner switch's node for P
};

class MusicSwitchPlayTest : public musicplay::SndMusicMixFixture {
protected:
    MusicSwitchPlayTest() : SndMusicMixFixture(kSwObject) {}

    static SBankMusicRule ruleOf(uint32_t src, uint32_t dest, uint32_t sync, int32_t srcFadeMs = 0)
    {
        SBankMusicRule r;
        r.src = src;
        r.dest = dest;
        r.syncType = sync;
        r.srcFade.timeMs = srcFadeMs;
        r.srcFade.curve = 4;
        return r;
    }

    // A segment of whole bars with a track that plays its tone throughout.
    static void toneSegment(CHircBuilder& items, uint32_t id, uint32_t index, int32_t bars, int32_t postExit = 0)
    {
        const int32_t active = bars * kSwBar;
        wholeClipSegment(items, id, kSwTrackBase + index, kSwMediaBase + index, active + postExit, 0, active);
    }

    HostBytes bank(const SSwitchBank& layout)
    {
        CBankBuilder b(0xB00);
        b.media({{kSwMediaBase + 0, bankRifxWave(toneOf(size_t(layout.barsA * kSwBar + layout.postExitA), kHalfA))},
                 {kSwMediaBase + 1, bankRifxWave(toneOf(size_t(layout.barsB * kSwBar), kHalfB))},
                 {kSwMediaBase + 2, bankRifxWave(toneOf(size_t(layout.barsT * kSwBar), kHalfT))}});
        CHircBuilder items;
        items.bus(kSwBus);
        toneSegment(items, kSwSegA, 0, layout.barsA, layout.postExitA);
        toneSegment(items, kSwSegB, 1, layout.barsB);
        toneSegment(items, kSwSegT, 2, layout.barsT);
        SBankMusicSwitch outer;
        outer.music = meter(kSwSwitch, 480.0f);
        outer.music.node.bus = kSwBus;
        outer.music.children = {kSwSegA, kSwSegB, kSwSegT};
        outer.rules = layout.rules;
        outer.groupType = 1;
        outer.group = kSwGroup;
        outer.entries = layout.entries;
        if (layout.inner) {
            SBankMusicSwitch inner;
            inner.music = meter(kSwInner, 480.0f);
            // The inner switch leaves at the bar line after a 100 ms fade
            // (so not at the entry cue of what it just entered).
            inner.rules = {ruleOf(kAnyID, kAnyID, 2, 100)};
            inner.groupType = 1;
            inner.group = kSwInnerGroup;
            inner.entries = {{kSwValP, layout.innerP}, {kSwValQ, kSwSegT}};
            // The inner switch holds B and T; the outer A and the inner.
            inner.music.children = {kSwSegB, kSwSegT};
            outer.music.children = {kSwSegA, kSwInner};
            items.item(12, bankMusicSwitchBody(inner));
        }
        items.item(12, bankMusicSwitchBody(outer));
        SBankAction play;
        play.id = kSwPlayAction;
        play.target = kSwSwitch;
        items.action(play).event(bankNameID(kSwPlayEvent), {kSwPlayAction});
        return b.hirc(items).bytes();
    }

    // Loads the bank with the groups at their first values and plays the
    // switch; the playing ID.
    SndPlayingID post(const SSwitchBank& layout, uint32_t first, uint32_t flags = 0, uint32_t innerFirst = kSwValP)
    {
        EXPECT_EQ(declareStateGroups({kSwGroup, kSwInnerGroup}), SND_Success);
        EXPECT_EQ(load(bank(layout)), SND_Success);
        setState(kSwGroup, first);
        setState(kSwInnerGroup, innerFirst);
        return postOn("switch", kSwPlayEvent, flags);
    }
    static void setState(uint32_t group, uint32_t value)
    {
        SND::SoundEngine::SetState(group, value, false, false);
    }

    // The tone of the four frames from `frame` on: 'A', 'T', 'B' when the
    // distances between zero crossings are (nearly all) its half period,
    // '-' for silence, '?' for anything else (two tones at once).
    static char toneAt(uint64_t frame) { return toneOfFrames(frame, kSwFrame, kHalves, kToneNames); }
    // The peak of the left channel over the four frames from `frame` on.
    static int32_t peakAt(uint64_t frame)
    {
        uint32_t count = 0;
        const s16* out = AXControlGetBuffer(&count);
        int32_t peak = 0;
        for (uint32_t i = uint32_t(frame) * kSwFrame; i < (uint32_t(frame) + 4) * kSwFrame && i < count; ++i)
            peak = std::max(peak, std::abs(int32_t(out[2 * i])));
        return peak;
    }
    static int64_t firstFrameOf(char tone, uint64_t from, uint64_t to)
    {
        return firstFrameOfTone(toneAt, tone, from, to);
    }
    static HostString toneStory(uint64_t from, uint64_t to) { return toneStoryOf(toneAt, from, to); }
    static CSndMusicSwitchCtx* topSwitch()
    {
        return static_cast<CSndMusicSwitchCtx*>(CSndMusicRenderer::FirstContext());
    }

};

// Frames of music time.
uint64_t framesOf(int32_t samples)
{
    return uint64_t(samples / kSwFrame);
}

TEST_F(MusicSwitchPlayTest, AStateChangePlaysATheTransitionSegmentThenBFromTheSyncPoint)
{
    SSwitchBank layout;
    SBankMusicRule toB = ruleOf(kAnyID, kSwSegB, 2);
    toB.hasTransSegment = 1;
    toB.transSegment = kSwSegT;
    layout.rules = {ruleOf(kAnyID, kAnyID, 2), toB};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA, SndCallback_MusicSyncPoint), 0u);
    until(100);
    const int64_t origin = firstFrameOf('A', 0, 100);
    ASSERT_GE(origin, 0);
    setState(kSwGroup, kSwValB);
    until(framesOf(5 * kSwBar));
    const HostString story = toneStory(kSwStart, framesOf(5 * kSwBar));
    // A to its next bar line, T for its bar, then B from T's exit cue.
    EXPECT_EQ(story, "ATB") << story;
    const int64_t t = firstFrameOf('T', 0, 1000), b = firstFrameOf('B', 0, 1000);
    EXPECT_NEAR(t - origin, int64_t(framesOf(kSwBar)), 3) << story;
    EXPECT_NEAR(b - origin, int64_t(framesOf(2 * kSwBar)), 3) << story;
    // The sync point callback comes for the start from silence and for each
    // leg, in the frame of its sync point.
    HostVector<uint64_t> syncs;
    for (const musicplay::SMusicCall& c : mCalls)
        if (c.type == SndCallback_MusicSyncPoint)
            syncs.push_back(c.frame);
    ASSERT_EQ(syncs.size(), 3u);
    EXPECT_NEAR(double(syncs[1]), double(syncs[0]) + double(kSwBar) / kSwFrame, 2.0);
    EXPECT_NEAR(double(syncs[2]), double(syncs[0]) + double(2 * kSwBar) / kSwFrame, 2.0);
}

TEST_F(MusicSwitchPlayTest, SwitchingBackBeforeTheSyncPointRestoresAWithAFadeInAsLongAsItsFadeOut)
{
    SSwitchBank layout;
    // A fades out for 200 ms (6400 samples, 66 frames) before its next bar
    // line.
    layout.rules = {ruleOf(kAnyID, kAnyID, 2, 200)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA), 0u);
    // Even the start from silence waits for the rule's fade-out: A enters
    // at 6400 samples (frame 67).
    until(120);
    EXPECT_NEAR(double(firstFrameOf('A', 0, 120)), 6400.0 / kSwFrame, 3.0);
    const int32_t full = peakAt(110);
    ASSERT_GT(full, 1000);
    setState(kSwGroup, kSwValB);
    // Where the fade-out begins.
    uint64_t fadeStart = 0;
    for (uint64_t f = 121; f < 400 && !fadeStart; ++f) {
        until(f + 4);
        if (peakAt(f) < full * 9 / 10)
            fadeStart = f;
    }
    ASSERT_GT(fadeStart, 0u);
    // Back 30 frames into the fade-out, before the sync point.
    const uint64_t back = fadeStart + 30;
    until(back);
    setState(kSwGroup, kSwValA);
    until(framesOf(3 * kSwBar));
    // B never sounds; A comes back to full over as long as it had faded,
    // not at once and not over the rule's 66 frames.
    const HostString story = toneStory(kSwStart, framesOf(3 * kSwBar));
    EXPECT_EQ(firstFrameOf('B', 0, framesOf(3 * kSwBar)), -1) << story;
    uint64_t down = 0, bottom = 0, upAgain = 0;
    for (uint64_t f = 120; f < framesOf(3 * kSwBar) && !down; ++f)
        if (peakAt(f) < full * 97 / 100)
            down = f;
    ASSERT_GT(down, 0u);
    bottom = down;
    for (uint64_t f = down; f < down + 120; ++f)
        if (peakAt(f) < peakAt(bottom))
            bottom = f;
    for (uint64_t f = bottom; f < framesOf(3 * kSwBar) && !upAgain; ++f)
        if (peakAt(f) >= full * 99 / 100)
            upAgain = f;
    ASSERT_GT(upAgain, 0u);
    EXPECT_GT(peakAt(bottom), 100) << "reverted before the sync point, A never went silent";
    EXPECT_GE(bottom - down, 25u);
    EXPECT_LT(bottom - down, 60u);
    EXPECT_NEAR(double(upAgain - bottom), double(bottom - down), 6.0);
    EXPECT_EQ(toneAt(upAgain + 4), 'A');
    EXPECT_EQ(toneAt(framesOf(2 * kSwBar)), 'A');
    SMusicMainLock lock;
    CSndMusicSwitchCtx* top = topSwitch();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->CurrentSwitch(), kSwValA);
    EXPECT_FALSE(top->HasOrAscendentHasPendingTransition());
    EXPECT_EQ(top->ActiveTransition()->Destination()->Node()->key, kSwSegA);
}

TEST_F(MusicSwitchPlayTest, AValueWithoutNodeFadesToSilence)
{
    SSwitchBank layout;
    layout.rules = {ruleOf(kAnyID, kAnyID, 3, 50)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA), 0u);
    until(40);
    const int32_t full = peakAt(30);
    setState(kSwGroup, kSwValNone);
    until(200);
    // A fades out to its next beat (at most 4000 + 1600 samples, 59
    // frames, away), then nothing: silence does not fade in.
    const HostString story = toneStory(kSwStart, 200);
    EXPECT_EQ(story, "A-") << story;
    bool faded = false;
    for (uint64_t f = 40; f < 100; ++f)
        faded = faded || (peakAt(f) > 20 && peakAt(f) < full * 9 / 10);
    EXPECT_TRUE(faded) << "A is cut, not faded";
    EXPECT_LT(peakAt(110), 20);
    SMusicMainLock lock;
    CSndMusicSwitchCtx* top = topSwitch();
    ASSERT_NE(top, nullptr);
    CSndPendingSwitchTransition* active = top->ActiveTransition();
    ASSERT_NE(active, nullptr);
    ASSERT_NE(active->Destination(), nullptr);
    EXPECT_TRUE(active->Destination()->IsNullCtx());
    EXPECT_EQ(active->DestFade().transitionTime, 0);
}

TEST_F(MusicSwitchPlayTest, AValueMappingToThePlayingNodeChangesNothing)
{
    SSwitchBank layout;
    layout.rules = {ruleOf(kAnyID, kAnyID, 3, 50)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValA2, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA), 0u);
    until(30);
    setState(kSwGroup, kSwValA2);
    until(300);
    EXPECT_EQ(toneStory(kSwStart, 300), "A");
    SMusicMainLock lock;
    CSndMusicSwitchCtx* top = topSwitch();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->CurrentSwitch(), kSwValA2);
    EXPECT_FALSE(top->HasOrAscendentHasPendingTransition());
    EXPECT_EQ(top->ActiveTransition()->Destination()->Node()->key, kSwSegA);
}

TEST_F(MusicSwitchPlayTest, AChangeUnderAParentMidTransitionWaitsForTheParentsSyncPoint)
{
    SSwitchBank layout;
    layout.inner = true;
    layout.rules = {ruleOf(kAnyID, kAnyID, 2)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValInner, kSwInner}};
    ASSERT_NE(post(layout, kSwValA, 0, kSwValP), 0u);
    until(50);
    const int64_t origin = firstFrameOf('A', 0, 50);
    ASSERT_GE(origin, 0);
    setState(kSwGroup, kSwValInner);  // A to the inner switch (B) at the next bar
    until(60);
    setState(kSwInnerGroup, kSwValQ);  // the inner switch waits
    until(70);
    {
        SMusicMainLock lock;
        CSndMusicSwitchCtx* top = topSwitch();
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(top->HasOrAscendentHasPendingTransition());
        CSndMatrixAwareCtx* dest = top->Transition(top->TransitionCount() - 1)->Destination();
        ASSERT_NE(dest, nullptr);
        ASSERT_EQ(dest->Node()->key, kSwInner);
        CSndMusicSwitchCtx* inner = static_cast<CSndMusicSwitchCtx*>(dest);
        EXPECT_EQ(inner->DelayedSwitch(), kSwValQ);
        EXPECT_EQ(inner->CurrentSwitch(), kSwValQ);
        EXPECT_EQ(inner->TransitionCount(), 1u);
        EXPECT_TRUE(inner->HasOrAscendentHasPendingTransition());
    }
    until(uint64_t(origin) + framesOf(kSwBar) + 10);
    {
        SMusicMainLock lock;
        CSndMusicSwitchCtx* top = topSwitch();
        CSndMusicSwitchCtx* inner = static_cast<CSndMusicSwitchCtx*>(top->ActiveTransition()->Destination());
        EXPECT_EQ(inner->DelayedSwitch(), 0u);
        EXPECT_EQ(inner->TransitionCount(), 2u);
    }
    until(framesOf(4 * kSwBar));
    // A, then B (the inner switch's value when it was entered) for a bar,
    // then T from B's next bar line.
    const HostString story = toneStory(kSwStart, framesOf(4 * kSwBar));
    EXPECT_EQ(story.substr(0, 3), "ABT") << story;
    EXPECT_NEAR(firstFrameOf('B', 0, 1000) - origin, int64_t(framesOf(kSwBar)), 3) << story;
    EXPECT_NEAR(firstFrameOf('T', 0, 1000) - origin, int64_t(framesOf(2 * kSwBar)), 3) << story;
}

class MusicSwitchExitCueTest : public MusicSwitchPlayTest {
protected:
    // A (one bar, then 4000 samples, 42 frames, of post-exit) goes to B at
    // its exit cue: B enters there either way; with the post-exit A sounds
    // on under it for 42 frames (two tones: '?'), without it A stops.
    void leaveAtExitCue(uint8_t postExit)
    {
        SSwitchBank layout;
        layout.barsA = 1;
        layout.postExitA = 4000;
        SBankMusicRule atExit = ruleOf(kAnyID, kAnyID, 7);
        atExit.playPostExit = postExit;
        layout.rules = {atExit};
        layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
        ASSERT_NE(post(layout, kSwValA), 0u);
        until(40);
        const int64_t origin = firstFrameOf('A', 0, 40);
        ASSERT_GE(origin, 0);
        setState(kSwGroup, kSwValB);
        const uint64_t exitFrame = uint64_t(origin) + framesOf(kSwBar);
        until(exitFrame + 120);
        const HostString story = toneStory(kSwStart, exitFrame + 100);
        EXPECT_EQ(toneAt(exitFrame - 8), 'A') << story;
        EXPECT_EQ(toneAt(exitFrame + 20), postExit ? '?' : 'B') << story;
        EXPECT_EQ(toneAt(exitFrame + 60), 'B') << story;
    }
};

TEST_F(MusicSwitchExitCueTest, WithThePostExitTheSourcePlaysItOutUnderTheDestination)
{
    leaveAtExitCue(1);
}

TEST_F(MusicSwitchExitCueTest, WithoutThePostExitTheSourceStopsAtItsExitCue)
{
    leaveAtExitCue(0);
}

TEST_F(MusicSwitchPlayTest, ASameTimeEntryEntersTheDestinationWhereTheSourceStands)
{
    SSwitchBank layout;
    SBankMusicRule sameTime = ruleOf(kAnyID, kAnyID, 3);
    sameTime.entryType = 1;
    layout.rules = {sameTime};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA), 0u);
    until(100);
    const int64_t origin = firstFrameOf('A', 0, 100);
    ASSERT_GE(origin, 0);
    setState(kSwGroup, kSwValB);
    until(300);
    // A's next beat after 100 frames (9600 samples) is its fourth (12000):
    // B enters there at its own 12000, and sounds from that moment on.
    SMusicMainLock lock;
    CSndMusicSwitchCtx* top = topSwitch();
    ASSERT_NE(top, nullptr);
    CSndMatrixAwareCtx* dest = top->ActiveTransition()->Destination();
    ASSERT_NE(dest, nullptr);
    ASSERT_EQ(dest->Node()->key, kSwSegB);
    CSndSegmentChain* chain = dest->GetActiveChain();
    ASSERT_NE(chain, nullptr);
    CSndSegmentBucket* bucket = chain->ActiveBucket();
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->EntryPosition(), 3 * 4000);
    EXPECT_NEAR(double(firstFrameOf('B', 0, 300) - origin), 12000.0 / kSwFrame, 3.0) << toneStory(kSwStart, 300);
}

TEST_F(MusicSwitchPlayTest, AValueLeadingBackToTheSwitchItselfPlaysSilence)
{
    // A bank whose switch lists itself (directly, and through the inner
    // switch's P) must not nest contexts without end.
    SSwitchBank layout;
    layout.inner = true;
    layout.innerP = kSwSwitch;
    layout.rules = {ruleOf(kAnyID, kAnyID, 3)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSwitch}, {kSwValInner, kSwInner}};
    ASSERT_NE(post(layout, kSwValB), 0u);
    until(60);
    setState(kSwGroup, kSwValInner);
    until(120);
    EXPECT_EQ(toneStory(0, 120), "-");
    {
        SMusicMainLock lock;
        CSndMusicSwitchCtx* top = topSwitch();
        ASSERT_NE(top, nullptr);
        CSndMatrixAwareCtx* inner = top->Transition(top->TransitionCount() - 1)->Destination();
        ASSERT_EQ(inner->Node()->key, kSwInner);
        EXPECT_TRUE(static_cast<CSndMusicSwitchCtx*>(inner)->ActiveTransition()->Destination()->IsNullCtx());
    }
    setState(kSwGroup, kSwValA);
    until(250);
    EXPECT_EQ(toneStory(kSwStart, 250).back(), 'A');
}

TEST_F(MusicSwitchPlayTest, MoreThan64RuleLookupsInOneSchedulingTakeThePanicRule)
{
    SSwitchBank layout;
    layout.rules = {ruleOf(kAnyID, kAnyID, 3, 50)};
    layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
    ASSERT_NE(post(layout, kSwValA), 0u);
    until(10);
    SMusicMainLock lock;
    CSndMusicSwitchCtx* top = topSwitch();
    ASSERT_NE(top, nullptr);
    CSndMatrixSequencer::Iterator it = top->Sequencer()->GetCurBucket(top);
    ASSERT_NE(it.item, nullptr);
    CSndSegmentBucket* bucket = nullptr;
    CSndMatrixAwareCtx* dest = top->CreateDestinationContext(kSwSegB, bucket);
    ASSERT_NE(dest, nullptr);
    const SndMusicTransitionRule& panic = CSndMusicTransAware::GetPanicTransitionRule();
    struct {
        uint32_t counterBefore;
        bool panic;
    } cases[] = {{0, false}, {63, false}, {64, true}, {100, true}};
    for (const auto& c : cases) {
        uint32_t counter = c.counterBefore;
        const SndMusicTransitionRule& rule = top->GetTransitionRule(it, dest, bucket, counter);
        EXPECT_EQ(counter, c.counterBefore + 1);
        EXPECT_EQ(&rule == &panic, c.panic) << c.counterBefore;
        if (!c.panic) {
            EXPECT_EQ(rule.srcFade.transitionTime, 50);
        }
    }
    dest->OnStopped(0);
}

TEST_F(MusicSwitchPlayTest, ATransitionSegmentRuleWithoutSyncPointInTheBucketLooksFurtherOn)
{
    // Every change goes through T. The start from silence plays T, then A;
    // the change to B finds no sync point of the rule's kind where it is
    // asked, so the transition waits for the next bucket: A's end, then T
    // and B.
    struct SCase {
        const char* name;
        uint32_t sync;
        uint64_t changeAt;  // frame of the change to B
    } cases[] = {
        // No user cue in A: the sync point is A's end.
        {"during A", SndSyncType_NextUserMarker, 300},
        // Nor in T: the leg from T to A comes back, and B follows A.
        {"during the first T", SndSyncType_NextUserMarker, 60},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (mRegistered) {
            SND::SoundEngine::StopAll(kSwObject);
            for (int i = 0; i < 60 && CSndMusicRenderer::ContextCount(); ++i)
                sndRenderFrames(1);
            ASSERT_EQ(CSndMusicRenderer::ContextCount(), 0u);
            SND::SoundEngine::UnregisterGameObj(kSwObject);
            mRegistered = false;
            // post() loads both banks again (the state groups too).
            ASSERT_EQ(unload(), SND_Success);
            ASSERT_EQ(unload(0xB99), SND_Success);
        }
        SSwitchBank layout;
        SBankMusicRule viaT = ruleOf(kAnyID, kAnyID, c.sync);
        viaT.hasTransSegment = 1;
        viaT.transSegment = kSwSegT;
        layout.rules = {viaT};
        layout.entries = {{kSwValA, kSwSegA}, {kSwValB, kSwSegB}};
        ASSERT_NE(post(layout, kSwValA), 0u);
        until(c.changeAt);
        setState(kSwGroup, kSwValB);
        const uint64_t end = framesOf(7 * kSwBar);
        until(end);
        const HostString story = toneStory(kSwStart, end);
        EXPECT_EQ(story, "TATB") << story;
    }
}

}  // namespace
