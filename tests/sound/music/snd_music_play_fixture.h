// Music played through the engine's own paths: a bank of one segment
// (120 bpm, 4/4) with a track of tone clips, posted as an event with music
// callbacks, rendered frame by frame into the AX buffer. The callbacks are
// kept with the index of the frame being mixed when they came.
#pragma once

#include "sound/music/snd_matrix_seq.h"
#include "sound/music/snd_music_pbi.h"
#include "sound/music/snd_music_renderer.h"
#include "tests/sound/music/snd_music_item_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

#include <gtest/gtest.h>

namespace musicplay {

const uint32_t kBus = 0x7E00;
const uint32_t kSegment = 0x5E00;
const uint32_t kTrack = 0x5E10;
const uint32_t kMedia = 0x5E20;
const uint32_t kPlayAction = 0x5E30;
const uint32_t kStingerSegment = 0x5E40;
const uint32_t kStingerTrack = 0x5E50;
const uint32_t kStingerMedia = 0x5E60;
const char* const kPlayEvent = "Play_MusicSeg";
const char* const kPauseEvent = "Pause_MusicSeg";
const char* const kResumeEvent = "Resume_MusicSeg";
const uint32_t kPauseAction = 0x5E31;
const uint32_t kResumeAction = 0x5E32;
const SndGameObjectID kObject = 0x3A;

// 120 bpm in 4/4: beat and bar in samples.
const int32_t kBeat = 16000;
const int32_t kBar = 64000;
const int32_t kPreEntry = 2000;
const int32_t kActive = 2 * kBar;
const int32_t kPostExit = 10000;
const int32_t kFrame = 96;

// g_csMain for the scope.
struct SMusicMainLock {
    SMusicMainLock() { OSLockMutex(&g_csMain); }
    ~SMusicMainLock() { OSUnlockMutex(&g_csMain); }
};

struct SMusicCall {
    uint32_t type;
    uint64_t frame;  // index of the frame being mixed, from the post
};

// What a bank of the fixture holds.
struct SMusicBankLayout {
    HostVector<SBankTrackClip> clips;  // of the one track (source kMedia)
    uint32_t streamType = 0;           // 0 in memory, 1 streamed
    int32_t lookAheadMs = 0;
    uint32_t stateGroup = 0;           // a state group the segment follows, with its sync type
    uint8_t stateSync = 2;
    HostVector<SBankStinger> stingers;
    int32_t stingerActiveMs = 0;       // the stinger segment's active length (0: none)
    double gridOffsetMs = 0.0;         // of the segment's grid
    double gridPeriodMs = 2000.0;
    float tempo = 120.0f;              // the segment's meter
    uint8_t beatsPerBar = 4, beatValue = 4;
};

// Puts the tone (a square wave of `samples` samples) on the stream device as
// the streamed file of kMedia.
inline void addStreamedTone(CSndMemStreamDevice& device, size_t samples)
{
    SRifxMedia media;
    media.streamed = true;
    media.samples = sndSquareWave(samples);
    device.addFile(kMedia, writeRifx(media));
}

// A music test heard through the AX mix: the game object it plays on is
// registered by postOn() and stopped and unregistered at the end; callbacks
// are kept with the frame index, counted from the post.
class SndMusicMixFixture : public SndMusicItemFixture {
protected:
    explicit SndMusicMixFixture(SndGameObjectID object) : mObject(object) {}

    void SetUp() override
    {
        SndMusicItemFixture::SetUp();
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        if (mRegistered) {
            SND::SoundEngine::StopAll(mObject);
            sndRenderFrames(2);
            SND::SoundEngine::UnregisterGameObj(mObject);
            sndRenderFrames(1);
        }
        AXControlOutputNone();
        SndMusicItemFixture::TearDown();
    }

    // Registers the object, mixes one frame, clears the mix and posts the
    // event with the flags, recording its callbacks; the playing ID.
    SndPlayingID postOn(const char* objectName, const char* event, uint32_t flags)
    {
        SND::SoundEngine::RegisterGameObj(mObject, objectName);
        mRegistered = true;
        sndRenderFrames(1);
        AXControlClearBuffer();
        mFirstFrame = AXControlGetFrameCount();
        return SND::SoundEngine::PostEvent(bankNameID(event), mObject, flags, &SndMusicMixFixture::record, this,
                                           nullptr);
    }
    // A segment `id` at 480 bpm of `samples` samples, its entry and exit cues
    // at `entry` and `exit` samples, with one track whose one clip plays the
    // source across the whole segment.
    static void wholeClipSegment(CHircBuilder& items, uint32_t id, uint32_t trackId, uint32_t sourceId,
                                 int32_t samples, int32_t entry, int32_t exit)
    {
        SBankMusicTrack track;
        track.id = trackId;
        SBankSource source;
        source.sourceID = sourceId;
        track.sources.push_back(source);
        SBankTrackClip c;
        c.sourceID = sourceId;
        c.srcDurationMs = samplesToMs(samples);
        track.clips.push_back(c);
        items.item(11, bankMusicTrackBody(track));
        SBankMusicNode m = meter(id, 480.0f);
        m.children = {track.id};
        items.item(10, segmentBody(m, samplesToMs(samples), {samplesToMs(entry), samplesToMs(exit)}));
    }
    // Renders until `frame` frames have been mixed since the post.
    void until(uint64_t frame)
    {
        while (AXControlGetFrameCount() - mFirstFrame < frame)
            sndRenderFrames(1);
    }
    static void record(uint32_t type, void* data)
    {
        SndMusicMixFixture* self = static_cast<SndMusicMixFixture*>(static_cast<SndCallbackInfo*>(data)->pCookie);
        self->mCalls.push_back({type, AXControlGetFrameCount() - self->mFirstFrame});
    }

    const SndGameObjectID mObject;
    HostVector<SMusicCall> mCalls;
    uint64_t mFirstFrame = 0;
    bool mRegistered = false;
};

class SndMusicPlayFixture : public SndMusicMixFixture {
public:
    SndMusicPlayFixture() : SndMusicMixFixture(kObject) {}

    // A clip of the track's one source (ms).
    static SBankTrackClip clipOf(double playAtMs, double srcDurationMs, double beginTrimMs = 0.0,
                                 double endTrimMs = 0.0)
    {
        return clip(playAtMs, srcDurationMs, beginTrimMs, endTrimMs);
    }

protected:
    static SBankTrackClip clip(double playAtMs, double srcDurationMs, double beginTrimMs = 0.0, double endTrimMs = 0.0)
    {
        SBankTrackClip c;
        c.sourceID = kMedia;
        c.playAtMs = playAtMs;
        c.beginTrimMs = beginTrimMs;
        c.endTrimMs = endTrimMs;
        c.srcDurationMs = srcDurationMs;
        return c;
    }

    // The segment: pre-entry 2000, two bars, post-exit 10000 samples; a
    // user cue at the second bar.
    HostBytes musicBank(const SMusicBankLayout& layout, size_t toneSamples)
    {
        CBankBuilder bank(0xB00);
        bank.media({{kMedia, bankRifxWave(sndSquareWave(toneSamples))},
                    {kStingerMedia, bankRifxWave(sndSquareWave(4000))}});
        CHircBuilder items;
        items.bus(kBus);
        if (layout.stateGroup)
            items.state(0x5E70, 0.0f, 0.0f, 0.0f, 0.0f);
        SBankMusicTrack track;
        track.id = kTrack;
        SBankSource source;
        source.sourceID = kMedia;
        source.streamType = layout.streamType;
        source.fileID = layout.streamType ? kMedia : 0;
        track.sources.push_back(source);
        track.clips = layout.clips;
        track.lookAheadMs = layout.lookAheadMs;
        items.item(11, bankMusicTrackBody(track));
        if (layout.stingerActiveMs) {
            SBankMusicTrack st;
            st.id = kStingerTrack;
            SBankSource s;
            s.sourceID = kStingerMedia;
            st.sources.push_back(s);
            SBankTrackClip c;
            c.sourceID = kStingerMedia;
            c.srcDurationMs = 4000 / 32.0;
            st.clips.push_back(c);
            items.item(11, bankMusicTrackBody(st));
            SBankMusicNode m = meter(kStingerSegment);
            m.node.bus = kBus;
            m.children = {kStingerTrack};
            items.item(10, segmentBody(m, layout.stingerActiveMs + 20.0, {0.0, double(layout.stingerActiveMs)}));
        }
        SBankMusicNode music = meter(kSegment, layout.tempo);
        music.beatsPerBar = layout.beatsPerBar;
        music.beatValue = layout.beatValue;
        music.gridOffsetMs = layout.gridOffsetMs;
        music.gridPeriodMs = layout.gridPeriodMs;
        music.node.bus = kBus;
        music.children = {kTrack};
        music.stingers = layout.stingers;
        if (layout.stateGroup)
            music.node.stateGroups.push_back({layout.stateGroup, layout.stateSync, {{0x5E71, 0x5E70}}});
        items.item(10, segmentBody(music, samplesToMs(kPreEntry + kActive + kPostExit),
                                   {samplesToMs(kPreEntry), samplesToMs(kPreEntry + kBar),
                                    samplesToMs(kPreEntry + kActive)}));
        SBankAction play;
        play.id = kPlayAction;
        play.target = kSegment;
        items.action(play).event(bankNameID(kPlayEvent), {kPlayAction});
        SBankAction pause;
        pause.id = kPauseAction;
        pause.type = 0x2011;  // pause the segment on the object
        pause.target = kSegment;
        SBankAction resume = pause;
        resume.id = kResumeAction;
        resume.type = 0x3011;
        items.action(pause).event(bankNameID(kPauseEvent), {kPauseAction});
        items.action(resume).event(bankNameID(kResumeEvent), {kResumeAction});
        return bank.hirc(items).bytes();
    }

    // Loads the bank and posts the event with the flags; the playing ID.
    SndPlayingID post(const SMusicBankLayout& layout, uint32_t flags, size_t toneSamples = 150000)
    {
        if (layout.stateGroup) {
            EXPECT_EQ(declareStateGroups({layout.stateGroup}), SND_Success);
        }
        EXPECT_EQ(load(musicBank(layout, toneSamples)), SND_Success);
        return postOn("music", kPlayEvent, flags);
    }
    // Renders frames one at a time, as the game does.
    void frames(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            sndRenderFrames(1);
    }
    uint64_t frameNow() const { return AXControlGetFrameCount() - mFirstFrame; }

    HostVector<SMusicCall> callsOf(uint32_t type) const
    {
        HostVector<SMusicCall> out;
        for (const SMusicCall& c : mCalls)
            if (c.type == type)
                out.push_back(c);
        return out;
    }

    // The top-level context of the played segment, its segment context.
    static CSndSequencableSegmentCtx* topContext()
    {
        return static_cast<CSndSequencableSegmentCtx*>(CSndMusicRenderer::FirstContext());
    }
    static CSndSegmentCtx* playingSegmentCtx()
    {
        CSndSequencableSegmentCtx* top = topContext();
        if (!top)
            return nullptr;
        for (CSndTimeSequencedItem* item = top->FirstItem(); item; item = item->pNextItem)
            if (item->IsBucket() && static_cast<CSndSegmentBucket*>(item)->SegmentCtx())
                return static_cast<CSndSegmentBucket*>(item)->SegmentCtx();
        return nullptr;
    }
    // The stinger records of the played segment's sequencer.
    static uint32_t stingerRecords()
    {
        SMusicMainLock lock;
        CSndSequencableSegmentCtx* top = topContext();
        if (!top || !top->Sequencer())
            return 0;
        uint32_t n = 0;
        for (const CSndMatrixSequencer::SStingerRecord* r = top->Sequencer()->FirstStinger(); r; r = r->next)
            ++n;
        return n;
    }
    // The music instances listed now.
    static HostVector<CSndMusicPBI*> musicInstances()
    {
        HostVector<CSndMusicPBI*> out;
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
            if (pbi->GetSound() && pbi->GetSound()->NodeCategory() == eSndNodeCategory_MusicTrack)
                out.push_back(static_cast<CSndMusicPBI*>(pbi));
        return out;
    }
    // The one music instance playing now; null when there is none or more.
    static CSndMusicPBI* onlyMusicInstance()
    {
        const HostVector<CSndMusicPBI*> playing = musicInstances();
        return playing.size() == 1 ? playing[0] : nullptr;
    }
};

}  // namespace musicplay
