// CSndMusicTrack: a music track (bank item type 11, node category 6), one
// layer of a music segment. It owns the sources it may play and a list of
// clips; each clip places one source, trimmed, on the segment's time line.
// A track may hold alternative sub-tracks: each scheduled play of the
// segment picks one (the first, at random, or the next in sequence) and
// plays only its clips. Tracks are never played through the node tree:
// the segment context starts a music playback instance per clip.
//
// CSndMusicSource: a track's source, with the look-ahead by which a
// streamed source starts before its clip's play-at. Audio thread, or the
// bank thread, under g_csMain.
#pragma once

#include "sound/objects/snd_sound.h"

class CByteReader;
class CSndStateSyncArray;

class CSndMusicSource : public CSndSource {
public:
    CSndMusicSource() = default;

    // How long before its clip's play-at a streamed source starts (music time).
    int32_t StreamingLookAhead() const { return m_iStreamingLookAhead; }
    void StreamingLookAhead(int32_t samples) { m_iStreamingLookAhead = samples; }

    // A music instance starts or ends playing the source. A source a
    // re-read of its track replaced (retired) lives until its last
    // instance ends, and goes with it.
    void AddInstance() { ++m_uInstances; }
    void ReleaseInstance();
    uint32_t Instances() const { return m_uInstances; }
    // The track lets the source go: destroyed now when no instance plays
    // it, else by its last instance.
    void Retire();

private:
    int32_t m_iStreamingLookAhead = 0;
    uint32_t m_uInstances = 0;
    bool m_bRetired = false;
};

// One clip, music time.
struct SndTrackSrc {
    uint32_t uSubTrackIndex;
    uint32_t srcID;          // key into the track's sources
    int32_t iPlayAt;         // in the segment's media (0 = start of the pre-entry)
    int32_t iClipDuration;   // audible length
    int32_t iSrcDuration;    // length of the source media
    int32_t iSourceTrimOffset;  // where in the source the clip starts, 0 <= offset < source duration (0 for an empty source)
};

// A clip as a bank gives it (40 bytes): ms values.
struct SndTrackSrcInfo {
    uint32_t trackID;  // sub-track index
    uint32_t sourceID;
    double fPlayAt;
    double fBeginTrimOffset;
    double fEndTrimOffset;
    double fSrcDuration;
};

// Sub-track selection.
enum SndRSType : uint32_t {
    SndRSType_Normal = 0,  // always sub-track 0
    SndRSType_Random = 1,
    SndRSType_Sequence = 2,
};

class CSndMusicTrack : public CSndSoundBase {
public:
    struct SSourceEntry {
        uint32_t sourceID;
        CSndMusicSource* source;  // owned
    };

    // A track that loops forever, with reference count 1 in the audio node
    // index; null when memory runs out.
    static CSndMusicTrack* Create(uint32_t id);
    ~CSndMusicTrack() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_MusicTrack; }
    // Node category 8 of the engine's object kinds.
    uint32_t Category() const { return 8; }
    // Body: u32 ID, sources, clips (with the sub-track count when there are
    // clips), the node parameter block; a full read then takes the loop
    // count and range, the sub-track selection and the look-ahead (ms). 1;
    // the source reader's failure; 2 for a body that ends early or memory
    // that runs out; the node block's failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // A further bank re-reads sources, clips and effects.
    bool ReadAgainWhenShared() const override { return true; }
    // Tracks are started by their segment context only: 0.
    SNDRESULT Play(SndPBIParams&) override { return SND_NotAvailableToPlay; }
    // A master call pauses (for pause) or resumes the track's transitions;
    // the instances follow their contexts. 1.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    // Prepares every source's media in map order; a failure undoes the
    // earlier ones.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;

    // Converts and appends one clip; a clip of length 0 or less is left out
    // (1). 2 when the clip cannot be appended.
    SNDRESULT AddPlaylistItem(const SndTrackSrcInfo& info);
    CSndMusicSource* GetSourcePtr(uint32_t sourceID) const;
    // The sub-track for one scheduled play of the segment.
    uint16_t GetNextRS();
    bool GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list);

    uint32_t SubTrackCount() const { return m_uNumSubTrack; }
    uint32_t SourceCount() const { return m_sources.Count(); }
    const SSourceEntry& SourceAt(uint32_t i) const { return m_sources[i]; }
    uint32_t ClipCount() const { return m_playlist.Count(); }
    const SndTrackSrc& Clip(uint32_t i) const { return m_playlist[i]; }
    const CSndPodArray<SndTrackSrc>& Clips() const { return m_playlist; }
    int32_t LookAhead() const { return m_iLookAheadTime; }
    uint32_t RSType() const { return m_eRSType; }

private:
    explicit CSndMusicTrack(uint32_t id) : CSndSoundBase(id) {}
    SNDRESULT ReadSources(CByteReader& in);
    SNDRESULT ReadClips(CByteReader& in);
    int32_t FindSource(uint32_t sourceID) const;

    CSndPodArray<SSourceEntry> m_sources{8};
    uint32_t m_uNumSubTrack = 0;
    CSndPodArray<SndTrackSrc> m_playlist{1};
    int32_t m_iLookAheadTime = 0;
    uint32_t m_eRSType = SndRSType_Normal;
    uint16_t m_uSequenceIndex = 0xFFFF;
};
