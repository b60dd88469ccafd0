// Music switches over time: several changes before a transition lands, a
// change while the destination's pre-entry already sounds, a playlist under
// a switch that runs out, a pause while a transition waits. Segments A, B
// and C are square tones of their own pitch; which one sounds when is read
// back from the AX mix by its zero crossings.
#include "sound/music/snd_music_switch.h"
#include "sound/music/snd_music_switch_ctx.h"
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/music/snd_music_tones.h"

namespace {

using musicplay::SMusicMainLock;

const uint32_t kFlBus = 0x7E30;
const uint32_t kFlSwitch = 0x6300, kFlPlaylist = 0x6301;
const uint32_t kFlSegA = 0x6310, kFlSegB = 0x6311, kFlSegC = 0x6312;
const uint32_t kFlTrackBase = 0x6320, kFlMediaBase = 0x6330;
const uint32_t kFlGroup = 0x6340;
const uint32_t kFlValA = 0x6350, kFlValB = 0x6351, kFlValC = 0x6352, kFlValNone = 0x6353, kFlValP = 0x6354;
const uint32_t kFlPlayAction = 0x6360, kFlPauseAction = 0x6361, kFlResumeAction = 0x6362;
const char* const kFlPlayEvent = "Play_MusicSwitchFlow";
const char* const kFlPauseEvent = "Pause_MusicSwitchFlow";
const char* const kFlResumeEvent = "Resume_MusicSwitchFlow";
const SndGameObjectID kFlObject = 0x3C;
const int32_t kFlFrame = 96;
// 480 bpm in 4/4: a bar of 16000 samples (166.7 frames).
const int32_t kFlBar = 16000;
const uint32_t kFlAny = 0xFFFFFFFFu;

// Half periods of the tones (samples) and their letters.
const uint32_t kFlHalves[3] = {4, 8, 16};
const char kFlNames[3] = {'A', 'C', 'B'};

HostVector<int16_t> flowTone(size_t samples, uint32_t half)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / half) % 2 ? 8000 : -8000;
    return s;
}

uint64_t flowFrames(int32_t samples)
{
    return uint64_t(samples / kFlFrame);
}

struct SFlowBank {
    HostVector<SBankMusicRule> rules;
    int32_t barsA = 4, barsB = 4, barsC = 4;
    int32_t preEntryB = 0;   // samples of B's tone before its entry cue
    int16_t playlistLoop = 1;  // P: a playlist of C then B
    bool stinger = false;      // kFlTrigger plays C at the next bar
};
const uint32_t kFlTrigger = 0x6370;

class MusicSwitchFlowTest : public musicplay::SndMusicMixFixture {
protected:
    MusicSwitchFlowTest() : SndMusicMixFixture(kFlObject) {}

    static SBankMusicRule flowRule(uint32_t sync, int32_t srcFadeMs = 0)
    {
        SBankMusicRule r;
        r.syncType = sync;
        r.srcFade.timeMs = srcFadeMs;
        r.srcFade.curve = 4;
        return r;
    }
    static void flowSegment(CHircBuilder& items, uint32_t id, uint32_t index, int32_t bars, int32_t preEntry)
    {
        const int32_t samples = preEntry + bars * kFlBar;
        SBankMusicTrack track;
        track.id = kFlTrackBase + index;
        SBankSource source;
        source.sourceID = kFlMediaBase + index;
        track.sources.push_back(source);
        SBankTrackClip c;
        c.sourceID = source.sourceID;
        c.srcDurationMs = samplesToMs(samples);
        track.clips.push_back(c);
        items.item(11, bankMusicTrackBody(track));
        SBankMusicNode m = meter(id, 480.0f);
        m.children = {track.id};
        items.item(10, segmentBody(m, samplesToMs(samples), {samplesToMs(preEntry), samplesToMs(samples)}));
    }
    HostBytes flowBank(const SFlowBank& layout)
    {
        CBankBuilder b(0xB00);
        b.media({{kFlMediaBase + 0, bankRifxWave(flowTone(size_t(layout.barsA * kFlBar), 4))},
                 {kFlMediaBase + 1, bankRifxWave(flowTone(size_t(layout.preEntryB + layout.barsB * kFlBar), 16))},
                 {kFlMediaBase + 2, bankRifxWave(flowTone(size_t(layout.barsC * kFlBar), 8))}});
        CHircBuilder items;
        items.bus(kFlBus);
        flowSegment(items, kFlSegA, 0, layout.barsA, 0);
        flowSegment(items, kFlSegB, 1, layout.barsB, layout.preEntryB);
        flowSegment(items, kFlSegC, 2, layout.barsC, 0);
        SBankMusicPlaylist playlist;
        playlist.music = meter(kFlPlaylist, 480.0f);
        playlist.music.children = {kFlSegC, kFlSegB};
        playlist.rules = {flowRule(7)};
        SBankPlaylistItem root;
        root.itemID = 1;
        root.children = 2;
        root.loop = layout.playlistLoop;
        SBankPlaylistItem c;
        c.segment = kFlSegC;
        c.itemID = 2;
        SBankPlaylistItem bItem;
        bItem.segment = kFlSegB;
        bItem.itemID = 3;
        playlist.items = {root, c, bItem};
        items.item(13, bankMusicPlaylistBody(playlist));
        SBankMusicSwitch sw;
        sw.music = meter(kFlSwitch, 480.0f);
        sw.music.node.bus = kFlBus;
        sw.music.children = {kFlSegA, kFlPlaylist};
        sw.rules = layout.rules;
        sw.groupType = 1;
        sw.group = kFlGroup;
        if (layout.stinger)
            sw.music.stingers = {{kFlTrigger, kFlSegC, 2, 0, 0}};
        sw.entries = {{kFlValA, kFlSegA}, {kFlValB, kFlSegB}, {kFlValC, kFlSegC}, {kFlValP, kFlPlaylist}};
        items.item(12, bankMusicSwitchBody(sw));
        SBankAction play;
        play.id = kFlPlayAction;
        play.target = kFlSwitch;
        SBankAction pause = play;
        pause.id = kFlPauseAction;
        pause.type = 0x2011;
        SBankAction resume = play;
        resume.id = kFlResumeAction;
        resume.type = 0x3011;
        items.action(play).event(bankNameID(kFlPlayEvent), {kFlPlayAction});
        items.action(pause).event(bankNameID(kFlPauseEvent), {kFlPauseAction});
        items.action(resume).event(bankNameID(kFlResumeEvent), {kFlResumeAction});
        return b.hirc(items).bytes();
    }
    SndPlayingID flowPost(const SFlowBank& layout, uint32_t first)
    {
        EXPECT_EQ(declareStateGroups({kFlGroup}), SND_Success);
        EXPECT_EQ(load(flowBank(layout)), SND_Success);
        setValue(first);
        return postOn("switchflow", kFlPlayEvent, 0);
    }
    static void setValue(uint32_t value) { SND::SoundEngine::SetState(kFlGroup, value, false, false); }
    void post(const char* event)
    {
        SND::SoundEngine::PostEvent(bankNameID(event), kFlObject, 0, nullptr, nullptr, nullptr);
    }
    void until(uint64_t frame)
    {
        while (AXControlGetFrameCount() - mFirstFrame < frame)
            sndRenderFrames(1);
    }
    // The tone of the four frames from `frame` on ('-' silence, '?' a mix).
    static char toneAt(uint64_t frame)
    {
        uint32_t count = 0;
        const s16* out = AXControlGetBuffer(&count);
        const uint32_t first = uint32_t(frame) * kFlFrame, length = 4 * kFlFrame;
        if (first + length > count)
            return ' ';
        uint32_t intervals[3] = {}, all = 0, last = 0, peak = 0;
        bool seen = false;
        for (uint32_t i = first; i < first + length; ++i)
            peak = std::max(peak, uint32_t(std::abs(int32_t(out[2 * i]))));
        for (uint32_t i = first + 1; i < first + length; ++i) {
            if ((out[2 * i] >= 0) == (out[2 * i - 2] >= 0))
                continue;
            if (seen) {
                const uint32_t d = i - last;
                ++all;
                for (uint32_t k = 0; k < 3; ++k)
                    if (d + 1 >= kFlHalves[k] && d <= kFlHalves[k] + 1)
                        ++intervals[k];
            }
            seen = true;
            last = i;
        }
        if (all < 4 || peak < 20)
            return '-';
        for (uint32_t k = 0; k < 3; ++k)
            if (intervals[k] * 10 >= all * 9)
                return kFlNames[k];
        return '?';
    }
    static int64_t firstOf(char tone, uint64_t from, uint64_t to) { return firstFrameOfTone(toneAt, tone, from, to); }
    static HostString story(uint64_t from, uint64_t to) { return toneStoryOf(toneAt, from, to); }
    static CSndMusicSwitchCtx* top()
    {
        return static_cast<CSndMusicSwitchCtx*>(CSndMusicRenderer::FirstContext());
    }
    // Stops the music and checks that nothing of it is left.
    void stopAndExpectNothingLeft()
    {
        ASSERT_EQ(SND::SoundEngine::StopAll(kFlObject), SND_Success);
        for (int i = 0; i < 60 && CSndMusicRenderer::ContextCount(); ++i)
            sndRenderFrames(1);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
};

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
