// CSndSegmentCtx: one scheduled play of one music segment, and
// CSndContextualMusicSequencer, its queue of timed stops.
//
// A segment context is the parent of the music playback instances that
// play the clips of its segment's tracks. It keeps the segment position
// (the queue's clock: 0 at the entry cue, negative in the pre-entry and the
// look-ahead), starts each clip's source early enough for streaming (its
// look-ahead) so that the clip sounds exactly at its place, and stops each
// instance on the sample where its clip ends through the queue. The segment
// node creates it for a parent matrix-aware context; a segment bucket (or a
// stinger record) gives it its play and stop commands. Clip times are
// physical positions: segment position + pre-entry duration. Audio thread,
// under g_csMain; the constructor and destructor also take the node index
// lock while they add and release node references.
#pragma once

#include "sound/music/snd_music_ctx.h"
#include "sound/snd_array.h"

class CSndMusicPBI;
class CSndMusicSegment;
class CSndMusicTrack;
class CSndSegmentBucket;

struct SndMusicAction {
    int32_t time;          // segment position at which it runs
    CSndMusicPBI* target;  // the instance to stop
};

class CSndContextualMusicSequencer {
public:
    // Elements kept aside at Init, and the most that may be queued.
    static const uint32_t kSpareElements = 2;
    static const uint32_t kMaxElements = 256;

    CSndContextualMusicSequencer() {}
    virtual ~CSndContextualMusicSequencer() { Term(); }
    CSndContextualMusicSequencer(const CSndContextualMusicSequencer&) = delete;
    CSndContextualMusicSequencer& operator=(const CSndContextualMusicSequencer&) = delete;

    // 1, or 52 when the spare elements cannot be had (then nothing can be
    // queued). The clock starts at 0.
    SNDRESULT Init();
    // Removes everything and frees every element.
    void Term();
    // The stored action, or null when no element can be had. An action goes
    // after those of the same time.
    SndMusicAction* ScheduleAction(const SndMusicAction& action);
    // 45 with the first action (removed) when it falls before
    // clock + frameLength; otherwise 17. A non-empty queue copies its first
    // action out either way.
    SNDRESULT PopImminentAction(int32_t frameLength, SndMusicAction& out);
    void ClearActionsByTarget(const CSndMusicPBI* target);
    void Flush();

    int32_t Clock() const { return m_iClock; }
    void SetClock(int32_t clock) { m_iClock = clock; }
    // Saturates at the end of the i32 range (a corrupt look-ahead can put
    // the clock there).
    void AdvanceClock(int32_t samples)
    {
        const int64_t clock = int64_t(m_iClock) + samples;
        m_iClock = clock > INT32_MAX ? INT32_MAX : clock < INT32_MIN ? INT32_MIN : int32_t(clock);
    }
    uint32_t Count() const { return m_uCount; }

private:
    struct SElement {
        SElement* next;
        SndMusicAction action;
    };
    SElement* takeElement();
    void giveBack(SElement* element);

    SElement* m_pFirst = nullptr;
    SElement* m_pFree = nullptr;
    uint32_t m_uMax = 0;
    uint32_t m_uCount = 0;
    SElement* m_pSpareBlock = nullptr;
    int32_t m_iClock = 0;
};

class CSndSegmentCtx : public CSndMusicCtx {
public:
    // Takes a reference on the segment and on each of its tracks.
    CSndSegmentCtx(CSndMusicSegment* segment, CSndMusicCtx* parent);
    ~CSndSegmentCtx() override;

    // Connects to the parent, starts the queue and picks each track's
    // sub-track: the queue's result, or 52 without room for the choices.
    SNDRESULT Init(CSndRegisteredObj* gameObject, const UserParams& user);
    // Prepares a start at segment position start; the time from the
    // context's start until start is reached.
    int32_t Prepare(int32_t start, bool allowPreEntry);
    void OnPlayed(uint32_t offset) override;
    void OnStopped(uint32_t offset) override;
    // One audio frame from the sub-frame offset on.
    void PerformNextFrameBehavior(uint32_t offset);
    // The largest streaming look-ahead the clips need to sound at their
    // places from physical position p on.
    int32_t ComputeMinSrcLookAhead(int32_t physicalPosition) const;
    bool GetSourceInfoForPlaybackRestart(const CSndMusicPBI* pbi, int32_t& lookAhead, uint32_t& sourceOffset) const;
    void RemoveAllReferences(const CSndMusicPBI* pbi) { m_queue.ClearActionsByTarget(pbi); }
    void AttachToBucket(CSndSegmentBucket* bucket) { m_pBucket = bucket; }
    void DetachFromBucket() { m_pBucket = nullptr; }

    CSndMusicSegment* Segment() const { return m_pSegment; }
    CSndSegmentBucket* Bucket() const { return m_pBucket; }
    int32_t Position() const { return m_queue.Clock(); }
    int32_t RemainingLookAhead() const { return m_iRemainingLookAhead; }
    uint32_t TrackCount() const { return m_tracks.Count(); }
    uint16_t SelectedSubTrack(uint32_t track) const { return m_subTracks[track]; }
    CSndContextualMusicSequencer& Queue() { return m_queue; }

private:
    void processSourcesPlaybackStart(int32_t p, uint32_t offset, int32_t n);

    CSndContextualMusicSequencer m_queue;
    CSndMusicSegment* m_pSegment;
    CSndSegmentBucket* m_pBucket = nullptr;
    int32_t m_iRemainingLookAhead = 0;
    CSndPodArray<CSndMusicTrack*> m_tracks{8};
    CSndPodArray<uint16_t> m_subTracks{16};
    uint8_t m_bFirstFrame = 1;
};
