// Music switches over time: several changes before a transition lands, a
// change while the destination's pre-entry already sounds, a playlist under
// a switch that runs out, a pause while a transition waits. Segments A, B
// and C are square tones of their own pitch; which one sounds when is read
// back from the AX mix by its zero crossings.
#include "tests/sound/music/snd_music_switch_flow_fixture.h"

namespace {

using namespace musicswitchflow;

// Several changes before the first lands: only the last value's node is
// heard, at the bar line the first change chose, and the transitions that
// never sounded are gone.
TEST_F(MusicSwitchFlowTest, SeveralChangesBeforeTheBarLineLandOnTheLastValueOnly)
{
    struct SCase {
        const char* name;
        HostVector<uint32_t> values;
        const char* heard;
    } cases[] = {
        {"B, C", {kFlValB, kFlValC}, "AC"},
        {"B, none, C", {kFlValB, kFlValNone, kFlValC}, "AC"},
        {"C, B, none", {kFlValC, kFlValB, kFlValNone}, "A-"},
        {"B, C, A: back", {kFlValB, kFlValC, kFlValA}, "A"},
        {"none, B, A, C", {kFlValNone, kFlValB, kFlValA, kFlValC}, "AC"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (mRegistered) {
            stopAndExpectNothingLeft();
            SND::SoundEngine::UnregisterGameObj(kFlObject);
            mRegistered = false;
            ASSERT_EQ(unload(), SND_Success);
            ASSERT_EQ(unload(0xB99), SND_Success);
        }
        SFlowBank layout;
        layout.rules = {flowRule(2)};
        ASSERT_NE(flowPost(layout, kFlValA), 0u);
        until(40);
        const int64_t origin = firstOf('A', 0, 40);
        ASSERT_GE(origin, 0);
        uint64_t at = uint64_t(origin) + 50;
        for (uint32_t v : c.values) {
            until(at);
            setValue(v);
            at += 12;
        }
        const uint64_t bar = uint64_t(origin) + flowFrames(kFlBar);
        until(bar + 200);
        const HostString heard = story(uint64_t(origin), bar + 190);
        EXPECT_EQ(heard, c.heard) << heard;
        if (heard.size() > 1) {
            const int64_t second = firstOf(heard[1] == '-' ? '-' : heard[1], uint64_t(origin) + 10, bar + 100);
            EXPECT_NEAR(double(second), double(bar), 4.0) << heard;
        }
        SMusicMainLock lock;
        CSndMusicSwitchCtx* sw = top();
        ASSERT_NE(sw, nullptr);
        EXPECT_FALSE(sw->HasOrAscendentHasPendingTransition());
        EXPECT_LE(sw->TransitionCount(), 2u);
    }
}

// The destination's pre-entry already sounds when the value changes again:
// that transition can no longer be undone, so B enters as scheduled and the
// new change leaves B by the rule for leaving B (at its exit cue), not A by
// the rule for leaving A.
TEST_F(MusicSwitchFlowTest, AChangeWhileTheDestinationsPreEntrySoundsLeavesThatDestinationNext)
{
    SFlowBank layout;
    layout.preEntryB = 4000;  // 41.7 frames
    layout.barsB = 2;
    SBankMusicRule r = flowRule(2);
    r.playPreEntry = 1;
    SBankMusicRule fromB = flowRule(7);
    fromB.src = kFlSegB;
    layout.rules = {r, fromB};
    ASSERT_NE(flowPost(layout, kFlValA), 0u);
    until(40);
    const int64_t origin = firstOf('A', 0, 40);
    ASSERT_GE(origin, 0);
    const uint64_t bar = uint64_t(origin) + flowFrames(kFlBar);
    until(uint64_t(origin) + 60);
    setValue(kFlValB);
    // B's pre-entry starts 4000 samples before the bar line, under A.
    until(bar - 20);
    {
        SMusicMainLock lock;
        CSndMusicSwitchCtx* sw = top();
        ASSERT_NE(sw, nullptr);
        ASSERT_EQ(sw->TransitionCount(), 2u);
        CSndMatrixAwareCtx* b = sw->Transition(1)->Destination();
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsPlaying());
    }
    setValue(kFlValC);
    const uint64_t exitB = bar + 2 * flowFrames(kFlBar);
    until(exitB + 100);
    const HostString heard = story(uint64_t(origin), exitB + 90);
    // A, A with B's pre-entry, B for its two bars, then C.
    EXPECT_EQ(heard, "A?BC") << heard;
    EXPECT_NEAR(double(firstOf('B', bar - 10, bar + 100)), double(bar), 4.0) << heard;
    EXPECT_NEAR(double(firstOf('C', bar, exitB + 100)), double(exitB), 4.0) << heard;
    {
        SMusicMainLock lock;
        CSndMusicSwitchCtx* sw = top();
        ASSERT_NE(sw, nullptr);
        EXPECT_FALSE(sw->HasOrAscendentHasPendingTransition());
        EXPECT_EQ(sw->ActiveTransition()->Destination()->Node()->key, kFlSegC);
    }
    stopAndExpectNothingLeft();
}

// A playlist under a switch: C then B, then the playlist has ended and the
// switch is silent; a change after that still brings A back, at once.
TEST_F(MusicSwitchFlowTest, APlaylistThatRunsOutLeavesSilenceAndALaterChangeStillPlays)
{
    SFlowBank layout;
    layout.barsB = 1;
    layout.barsC = 1;
    layout.rules = {flowRule(2)};
    ASSERT_NE(flowPost(layout, kFlValA), 0u);
    until(40);
    const int64_t origin = firstOf('A', 0, 40);
    ASSERT_GE(origin, 0);
    const uint64_t bar = uint64_t(origin) + flowFrames(kFlBar);
    until(uint64_t(origin) + 30);
    setValue(kFlValP);
    const uint64_t end = bar + 2 * flowFrames(kFlBar);
    until(end + 100);
    const HostString heard = story(uint64_t(origin), end + 90);
    EXPECT_EQ(heard, "ACB-") << heard;
    EXPECT_NEAR(double(firstOf('C', 0, end)), double(bar), 4.0) << heard;
    EXPECT_NEAR(double(firstOf('B', 0, end)), double(bar + flowFrames(kFlBar)), 4.0) << heard;
    // From silence there is no bar line to wait for: A enters at once.
    setValue(kFlValA);
    until(end + 400);
    const HostString after = story(end + 100, end + 390);
    EXPECT_EQ(after, "A") << after;
    EXPECT_NEAR(double(firstOf('A', end + 90, end + 400)), double(end + 100), 3.0) << after;
    stopAndExpectNothingLeft();
}

// A playlist looping twice plays C, B, C, B, then ends.
TEST_F(MusicSwitchFlowTest, APlaylistLoopingTwiceUnderASwitchPlaysItsRunTwiceThenEnds)
{
    SFlowBank layout;
    layout.barsB = 1;
    layout.barsC = 1;
    layout.playlistLoop = 2;
    layout.rules = {flowRule(2)};
    ASSERT_NE(flowPost(layout, kFlValP), 0u);
    until(40);
    const int64_t origin = firstOf('C', 0, 40);
    ASSERT_GE(origin, 0);
    const uint64_t end = uint64_t(origin) + 4 * flowFrames(kFlBar) + 2;
    until(end + 100);
    const HostString heard = story(uint64_t(origin), end + 90);
    EXPECT_EQ(heard, "CBCB-") << heard;
    stopAndExpectNothingLeft();
}

// A pause while a transition waits for its bar line (and while B's
// pre-entry sounds): the whole music stands still, then goes on, B
// entering later by the pause.
TEST_F(MusicSwitchFlowTest, APauseWhileATransitionWaitsDelaysItsSyncPointByThePause)
{
    for (uint64_t pauseAt : {80u, 150u}) {
        SCOPED_TRACE(testing::Message() << "pause " << pauseAt << " frames after A's start");
        if (mRegistered) {
            stopAndExpectNothingLeft();
            SND::SoundEngine::UnregisterGameObj(kFlObject);
            mRegistered = false;
            ASSERT_EQ(unload(), SND_Success);
            ASSERT_EQ(unload(0xB99), SND_Success);
        }
        SFlowBank layout;
        layout.preEntryB = 4000;
        SBankMusicRule r = flowRule(2);
        r.playPreEntry = 1;
        layout.rules = {r};
        ASSERT_NE(flowPost(layout, kFlValA), 0u);
        until(40);
        const int64_t origin = firstOf('A', 0, 40);
        ASSERT_GE(origin, 0);
        until(uint64_t(origin) + 60);
        setValue(kFlValB);
        until(uint64_t(origin) + pauseAt);
        post(kFlPauseEvent);
        until(uint64_t(origin) + pauseAt + 100);
        EXPECT_EQ(toneAt(uint64_t(origin) + pauseAt + 60), '-');
        post(kFlResumeEvent);
        const uint64_t bar = uint64_t(origin) + flowFrames(kFlBar) + 100;
        until(bar + 300);
        const HostString heard = story(uint64_t(origin), bar + 290);
        EXPECT_NEAR(double(firstOf('B', uint64_t(origin), bar + 290)), double(bar), 5.0) << heard;
        EXPECT_EQ(heard.back(), 'B') << heard;
        EXPECT_EQ(heard.find('C'), HostString::npos) << heard;
    }
    stopAndExpectNothingLeft();
}

// A stinger and a switch change aimed at the same bar line, in either
// order: the stinger (C, one bar) sounds once from that bar line over B,
// then B alone; nothing is left after the stop.
TEST_F(MusicSwitchFlowTest, AStingerAndASwitchChangeOnTheSameBarLineBothLandOnce)
{
    for (bool triggerFirst : {true, false}) {
        SCOPED_TRACE(triggerFirst ? "trigger, then change" : "change, then trigger");
        if (mRegistered) {
            stopAndExpectNothingLeft();
            SND::SoundEngine::UnregisterGameObj(kFlObject);
            mRegistered = false;
            ASSERT_EQ(unload(), SND_Success);
            ASSERT_EQ(unload(0xB99), SND_Success);
        }
        SFlowBank layout;
        layout.barsC = 1;
        layout.stinger = true;
        layout.rules = {flowRule(2)};
        ASSERT_NE(flowPost(layout, kFlValA), 0u);
        until(40);
        const int64_t origin = firstOf('A', 0, 40);
        ASSERT_GE(origin, 0);
        const uint64_t bar = uint64_t(origin) + flowFrames(kFlBar);
        until(uint64_t(origin) + 60);
        if (triggerFirst)
            ASSERT_EQ(SND::SoundEngine::PostTrigger(kFlTrigger, kFlObject), SND_Success);
        else
            setValue(kFlValB);
        until(uint64_t(origin) + 75);
        if (triggerFirst)
            setValue(kFlValB);
        else
            ASSERT_EQ(SND::SoundEngine::PostTrigger(kFlTrigger, kFlObject), SND_Success);
        const uint64_t second = bar + flowFrames(kFlBar);
        until(second + 200);
        const HostString heard = story(uint64_t(origin), second + 190);
        EXPECT_EQ(heard, "A?B") << heard;
        for (uint64_t f = bar + 4; f + 8 < second; f += 20)
            EXPECT_EQ(toneAt(f), '?') << "frame " << f - bar << " after the bar line: " << heard;
        EXPECT_EQ(toneAt(second + 4), 'B') << heard;
        EXPECT_EQ(toneAt(bar - 8), 'A') << heard;
    }
    stopAndExpectNothingLeft();
}

}  // namespace
