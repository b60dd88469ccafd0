// CSndMusicSegment: a music segment (bank item type 10, node category 7),
// a stretch of music of fixed duration made of music tracks that play
// together. Its cues mark where it may be entered and left: the first cue
// is the entry cue, the last the exit cue, those between are user cues.
// The time before the entry cue is the pre-entry, after the exit cue the
// post-exit.
//
// Positions the segment exchanges with the sequencer count from the entry
// cue (0 there, negative in the pre-entry, the active duration at the exit
// cue); cue positions themselves count from the start of the media. All in
// music time. Audio thread, or the bank thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_trans_aware.h"

class CSndMusicTrack;
class CSndSegmentCtx;
class CSndStateSyncArray;

struct SndMusicMarker {
    uint32_t id;
    int32_t position;  // music time from the start of the media
};

class CSndMusicSegment : public CSndMusicNode {
public:
    // A segment with the two default cues {0, 0} and reference count 1 in
    // the audio node index; null when memory runs out.
    static CSndMusicSegment* Create(uint32_t id);
    ~CSndMusicSegment() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_MusicSegment; }
    // Body: the music block, f64 duration (ms), u32 cue count and the cues
    // (u32 ID, f64 position in ms). With no cue the default cues stay. 1;
    // the music block's failure; 2 for a body that ends early or cues that
    // cannot be stored.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Music tracks only (category 6), with the shared music refusals.
    SNDRESULT CanAddChild(CSndAudioNode* child) override;
    // Plays the segment alone: a sequencable segment context started from
    // its pre-entry look-ahead; 2 when it cannot be made.
    SNDRESULT Play(SndPBIParams& params) override;
    // Seek goes to the music renderer; the others to CSndMusicNode's.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    CSndMatrixAwareCtx* CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject, UserParams& userParams,
                                      CSndSegmentBucket*& firstBucket) override;
    // A segment context with one reference that belongs to the caller, or
    // none.
    CSndSegmentCtx* CreateSegmentCtxAndAddRef(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                              UserParams& userParams);

    // The child track at that position, or none.
    CSndMusicTrack* Track(uint16_t index) const;

    // The first position at or after minPosition where the segment may be
    // left with the sync type (skipEntryCue: the entry cue itself does not
    // count). 1 and the position, or 2 when none qualifies.
    SNDRESULT GetExitSyncPos(int32_t minPosition, SndSyncType syncType, bool skipEntryCue, int32_t& position) const;
    // Where a transition with the rule enters the segment; sourcePosition
    // is where the source stands (same-time entries). 1, or 2.
    SNDRESULT GetEntrySyncPos(const SndMusicTransDestRule& rule, int32_t sourcePosition, int32_t& position) const;

    // Position of the entry cue; duration after the exit cue; from entry
    // to exit cue (saturated to the i32 range).
    int32_t PreEntryDuration() const;
    int32_t PostExitDuration() const;
    int32_t ActiveDuration() const;
    int32_t Duration() const { return m_duration; }
    // User cues at or after start and before end (both from the entry cue).
    uint32_t GetNumUserCuesInRange(int32_t start, int32_t end) const;
    // The cue (not the exit cue) nearest to the position; its position.
    int32_t GetClosestCuePosition(int32_t position) const;
    uint32_t CueCount() const { return m_markers.Count(); }
    const SndMusicMarker& Cue(uint32_t i) const { return m_markers[i]; }

    // Asks each child track, then the segment's own state settings.
    bool GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list);

private:
    explicit CSndMusicSegment(uint32_t id) : CSndMusicNode(id) {}
    // Hands a seek to the music renderer: a fraction clamped to [0, 1], or
    // a time in ms (snd_music_play.cpp, with the contexts).
    void SeekToRenderer(CSndRegisteredObj* object, const SeekActionParams& seek);

    CSndPodArray<SndMusicMarker> m_markers{8};
    int32_t m_duration = 0;
};
