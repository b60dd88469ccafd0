// The music switch of the switch flow tests: a switch over segments A, B
// and C (square tones of their own pitch) and a playlist of C then B, posted
// on its own object; which segment sounds when is read back from the AX mix
// by its zero crossings.
#pragma once

#include "sound/music/snd_music_switch.h"
#include "sound/music/snd_music_switch_ctx.h"
#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/music/snd_music_tones.h"

namespace musicswitchflow {

using musicplay::SMusicMainLock;

const uint32_t kFlBus = 0x7E30;
const uint32_t kFlSwitch = 0x6300, kFlPlaylist = 0x6301;
const uint32_t kFlSegA = 0x6310, kFlSegB = 0x6311, kFlSegC = 0x6312;
const uint32_t kFlTrackBase = 0x6320, kFlMediaBase = 0x6330;
const uint32_t kFlGroup = 0x6340;
// kFlValNone has no entry in the switch, so setting it leads to silence; the other values map to a
// segment or, for kFlValP, to the playlist.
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
// Parallel to kFlHalves and in the order A, C, B, for half periods of 4, 8 and 16 samples. They
// must match the tones flowBank gives the media, or the read-back names the wrong segment.
const char kFlNames[3] = {'A', 'C', 'B'};

// Integer division flips the sign each half period: with a half of 4, samples 0 to 3 are -8000 and
// 4 to 7 are 8000.
inline HostVector<int16_t> flowTone(size_t samples, uint32_t half)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / half) % 2 ? 8000 : -8000;
    return s;
}

inline uint64_t flowFrames(int32_t samples)
{
    // Rounds down: a bar of 16000 samples gives 166 frames, not 166.7, so sums of several bars
    // fall short by a fraction of a frame each and the tests compare with a tolerance.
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
    // The exit cue is put at the very end, so there is no post-exit: B with a pre-entry of 4000
    // and two bars is 36000 samples with its entry cue at 4000. The index picks the track and
    // media IDs and must agree with the media order in flowBank.
    static void flowSegment(CHircBuilder& items, uint32_t id, uint32_t index, int32_t bars, int32_t preEntry)
    {
        const int32_t samples = preEntry + bars * kFlBar;
        wholeClipSegment(items, id, kFlTrackBase + index, kFlMediaBase + index, samples, preEntry, samples);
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
        // The root comes first and announces two children, which follow it in playing order; its
        // loop count repeats the pair, so 2 plays C, B, C, B.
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
        // B and C are already children of the playlist and a node can have only one parent, so the
        // switch lists the playlist; its entries below still name B and C directly.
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
        // Set before the post, so the music starts on this value and no transition from another
        // one comes first.
        setValue(first);
        return postOn("switchflow", kFlPlayEvent, 0);
    }
    static void setValue(uint32_t value) { SND::SoundEngine::SetState(kFlGroup, value, false, false); }
    void post(const char* event)
    {
        SND::SoundEngine::PostEvent(bankNameID(event), kFlObject, 0, nullptr, nullptr, nullptr);
    }
    // The tone of the four frames from `frame` on ('-' silence, '?' a mix).
    static char toneAt(uint64_t frame) { return toneOfFrames(frame, kFlFrame, kFlHalves, kFlNames); }
    // Gives -1 when the tone is not found, so check the result before casting it to uint64_t.
    static int64_t firstOf(char tone, uint64_t from, uint64_t to) { return firstFrameOfTone(toneAt, tone, from, to); }
    static HostString story(uint64_t from, uint64_t to) { return toneStoryOf(toneAt, from, to); }
    static CSndMusicSwitchCtx* top()
    {
        // The cast is unchecked and holds only while the switch is the first music context. The
        // result may be null, and callers keep SMusicMainLock for as long as they use it.
        return static_cast<CSndMusicSwitchCtx*>(CSndMusicRenderer::FirstContext());
    }
    // Stops the music and checks that nothing of it is left.
    void stopAndExpectNothingLeft()
    {
        ASSERT_EQ(SND::SoundEngine::StopAll(kFlObject), SND_Success);
        // Stopping takes some frames to finish; the limit of 60 makes a context that never goes
        // away fail the check below instead of hanging the test.
        for (int i = 0; i < 60 && CSndMusicRenderer::ContextCount(); ++i)
            sndRenderFrames(1);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
};

}  // namespace musicswitchflow
