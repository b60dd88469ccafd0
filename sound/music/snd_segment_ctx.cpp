// CSndContextualMusicSequencer and CSndSegmentCtx (see snd_segment_ctx.h).
#include "sound/music/snd_segment_ctx.h"

#include "sound/music/snd_matrix_seq.h"
#include "sound/music/snd_music_pbi.h"
#include "sound/music/snd_music_node.h"
#include "sound/music/snd_music_renderer.h"
#include "sound/music/snd_music_segment.h"
#include "sound/music/snd_music_track.h"
#include "sound/snd_bank_mgr.h"

namespace {

// One audio frame of music time.
const int32_t kSegFrameSamples = 96;

// The streaming look-ahead of a clip's source: streamed sources only.
bool isStreamed(const CSndMusicSource* source)
{
    return source->SourceType() == eSndSourceType_Streamed;
}

bool isPrefetched(const CSndMusicSource* source)
{
    return source->MediaInfo().Has(SndMediaInformation::kPrefetch);
}

// Positions and look-aheads sum in 64 bits and saturate: a corrupt bank can
// bring either to the end of the i32 range.
int32_t sat(int64_t value)
{
    // Every position sum in this file is built in int64_t and comes back to 32 bits here, so two
    // large operands clamp instead of overflowing a signed int.
    return SndMusicSaturate(value);
}

// (value modulo duration) as the unsigned remainder; 0 for an empty source.
uint32_t wrapInSource(int64_t value, int32_t duration)
{
    // An empty source would make the remainder below divide by zero.
    if (duration <= 0)
        return 0;
    // A clip may run longer than its source and loop: 50000 in a source of 48000 samples gives
    // 2000.
    return uint32_t(uint64_t(value)) % uint32_t(duration);
}

}  // namespace

// ---- CSndContextualMusicSequencer -------------------------------------------------------------

SNDRESULT CSndContextualMusicSequencer::Init()
{
    m_iClock = 0;
    // A repeated Init keeps the block and its free list; only the clock and the limit are set
    // again.
    if (!m_pSpareBlock) {
        m_pSpareBlock = static_cast<SElement*>(sndBankAlloc(sizeof(SElement) * kSpareElements));
        if (!m_pSpareBlock) {
            // A limit of 0 makes ScheduleAction refuse everything, so callers need no separate
            // check for a failed Init.
            m_uMax = 0;
            return SND_InsufficientMemory;
        }
        for (uint32_t i = 0; i < kSpareElements; ++i) {
            m_pSpareBlock[i].next = m_pFree;
            m_pFree = &m_pSpareBlock[i];
        }
    }
    m_uMax = kMaxElements;
    return SND_Success;
}

void CSndContextualMusicSequencer::Term()
{
    // Must come first: it frees the queued heap elements and puts queued spares back on the free
    // list, which the loop below then empties before the block itself goes.
    Flush();
    while (SElement* e = m_pFree) {
        m_pFree = e->next;
        // Spare elements are slices of one allocation and may not be freed singly.
        if (e < m_pSpareBlock || e >= m_pSpareBlock + kSpareElements)
            sndBankFree(e);
    }
    if (m_pSpareBlock)
        sndBankFree(m_pSpareBlock);
    m_pSpareBlock = nullptr;
    // Refuses new actions until the next Init. A second Term finds both lists empty and the block
    // null, so the context's destructor and the queue's own may both call it.
    m_uMax = 0;
}

CSndContextualMusicSequencer::SElement* CSndContextualMusicSequencer::takeElement()
{
    // The spares are used before the heap, so a queue of up to two stops allocates nothing after
    // Init.
    if (SElement* e = m_pFree) {
        m_pFree = e->next;
        return e;
    }
    if (m_uCount >= m_uMax)
        return nullptr;
    return static_cast<SElement*>(sndBankAlloc(sizeof(SElement)));
}

void CSndContextualMusicSequencer::giveBack(SElement* element)
{
    // The address tells where an element came from: spares are kept for reuse, others go straight
    // back to the heap.
    if (m_pSpareBlock && element >= m_pSpareBlock && element < m_pSpareBlock + kSpareElements) {
        element->next = m_pFree;
        m_pFree = element;
    } else {
        sndBankFree(element);
    }
}

SndMusicAction* CSndContextualMusicSequencer::ScheduleAction(const SndMusicAction& action)
{
    if (m_uCount >= m_uMax)
        return nullptr;
    SElement* e = takeElement();
    if (!e)
        return nullptr;
    e->action = action;
    SElement** link = &m_pFirst;
    // Passing equal times keeps the order of insertion: 200 added to 100, 200, 300 lands just
    // before 300. PopImminentAction relies on this order, as it looks at the head alone.
    while (*link && (*link)->action.time <= action.time)
        link = &(*link)->next;
    e->next = *link;
    *link = e;
    ++m_uCount;
    return &e->action;
}

SNDRESULT CSndContextualMusicSequencer::PopImminentAction(int32_t frameLength, SndMusicAction& out)
{
    SElement* first = m_pFirst;
    if (!first)
        return SND_NoMoreData;
    out = first->action;
    // The end is exclusive: at clock 960 with 96 samples, time 1055 is popped and 1056 waits for
    // the next frame. The sum is made in 64 bits because the clock can sit at the end of the i32
    // range.
    if (int64_t(first->action.time) >= int64_t(m_iClock) + frameLength)
        return SND_NoMoreData;
    m_pFirst = first->next;
    --m_uCount;
    giveBack(first);
    return SND_DataReady;
}

void CSndContextualMusicSequencer::ClearActionsByTarget(const CSndMusicPBI* target)
{
    // The link stays where it is after a removal, since it already points at the following
    // element; this also catches several actions for one target.
    for (SElement** link = &m_pFirst; *link;) {
        SElement* e = *link;
        if (e->action.target != target) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        --m_uCount;
        giveBack(e);
    }
}

void CSndContextualMusicSequencer::Flush()
{
    // The actions are dropped without being run: no target is stopped here.
    while (SElement* e = m_pFirst) {
        m_pFirst = e->next;
        giveBack(e);
    }
    m_uCount = 0;
}

// ---- CSndSegmentCtx ----------------------------------------------------------------------------

CSndSegmentCtx::CSndSegmentCtx(CSndMusicSegment* segment, CSndMusicCtx* parent)
    : CSndMusicCtx(parent), m_pSegment(segment)
{
    segment->AddRef();
    const uint16_t n = segment->Children();
    // If the reservation fails the context holds no tracks, and so starts no clips.
    if (m_tracks.Reserve(n))
        for (uint16_t i = 0; i < n; ++i)
            if (CSndMusicTrack* track = segment->Track(i)) {
                track->AddRef();
                m_tracks.Insert(m_tracks.Count(), track);
            }
}

CSndSegmentCtx::~CSndSegmentCtx()
{
    m_queue.Term();
    m_subTracks.Term();
    for (CSndMusicTrack* track : m_tracks)
        track->Release();
    m_tracks.Term();
    m_pSegment->Release();
}

SNDRESULT CSndSegmentCtx::Init(CSndRegisteredObj* gameObject, const UserParams& user)
{
    CSndMusicCtx::Init(gameObject, user);
    // A queue failure is kept for the return value, and the sub-tracks are still chosen.
    const SNDRESULT result = m_queue.Init();
    if (!m_subTracks.Reserve(m_tracks.Count()))
        return SND_InsufficientMemory;
    // Entry i belongs to m_tracks[i]. The choice is made once here, and clips of other sub-tracks
    // are ignored from then on.
    for (CSndMusicTrack* track : m_tracks)
        m_subTracks.Insert(m_subTracks.Count(), track->GetNextRS());
    return result;
}

int32_t CSndSegmentCtx::ComputeMinSrcLookAhead(int32_t p) const
{
    int32_t result = 0;
    // Both counts are checked because m_subTracks stays shorter than m_tracks when Init has not
    // filled it.
    for (uint32_t i = 0; i < m_tracks.Count() && i < m_subTracks.Count(); ++i) {
        const CSndMusicTrack* track = m_tracks[i];
        for (const SndTrackSrc& clip : track->Clips()) {
            if (clip.uSubTrackIndex != m_subTracks[i])
                continue;
            const CSndMusicSource* source = track->GetSourcePtr(clip.srcID);
            if (!source)
                continue;
            int32_t need = 0;
            // A prefetched clip that begins at or after p needs no lead; one entered partway does,
            // like any other streamed clip.
            if (isStreamed(source) && !(isPrefetched(source) && clip.iPlayAt >= p))
                need = source->StreamingLookAhead();
            const int64_t ahead = int64_t(clip.iPlayAt) - p;
            // Time left before the clip begins counts towards its need: a look-ahead of 9600 for a
            // clip 3000 samples after p leaves 6600. A clip that began before p needs its full
            // look-ahead.
            const int32_t left = sat(int64_t(need) - (ahead > 0 ? ahead : 0));
            if (left > result)
                result = left;
        }
    }
    return result;
}

int32_t CSndSegmentCtx::Prepare(int32_t start, bool allowPreEntry)
{
    const int32_t preEntry = m_pSegment->PreEntryDuration();
    int32_t c = start;
    if (allowPreEntry) {
        if (c < -preEntry)
            c = -preEntry;
    } else if (c < 0) {
        c = 0;
    }
    // The clips are placed in physical positions, so the pre-entry is added to the clamped start.
    const int32_t lookAhead = ComputeMinSrcLookAhead(sat(int64_t(c) + preEntry));
    m_iRemainingLookAhead = lookAhead;
    m_queue.SetClock(sat(int64_t(c) - lookAhead));
    // Equals start minus the clock just set. For start 0 and look-ahead 4800 the clock is -4800
    // and the result 4800. It turns negative when start was clamped by more than the look-ahead:
    // start -5000, pre-entry 3200 and look-ahead 1000 give clock -4200 and result -800.
    return sat(int64_t(lookAhead) + (int64_t(start) - c));
}

void CSndSegmentCtx::OnPlayed(uint32_t offset)
{
    // Holds the context until the end of the call, as references may be dropped while instances
    // start and stop.
    AddRef();
    PerformNextFrameBehavior(offset);
    CSndMusicCtx::OnPlayed(offset);
    Release();
}

void CSndSegmentCtx::PerformNextFrameBehavior(uint32_t offset)
{
    if (offset >= uint32_t(kSegFrameSamples))
        offset = 0;
    // A start at offset 32 covers the remaining 64 samples of the frame.
    const int32_t n = kSegFrameSamples - int32_t(offset);
    // Starts come before the stops below, so that a clip ending within this same frame has its
    // stop queued in time to be popped.
    processSourcesPlaybackStart(sat(int64_t(m_queue.Clock()) + m_pSegment->PreEntryDuration()), offset, n);
    m_bFirstFrame = 0;
    SndMusicAction action;
    // Each action is copied out and unlinked before its target is called, so the queue may change
    // during _Stop. The clock still stands at the frame's start: time 1000 at clock 960 and offset
    // 0 stops at sample 40.
    while (m_queue.PopImminentAction(n, action) == SND_DataReady)
        action.target->_Stop(uint32_t(sat(int64_t(offset) + action.time - m_queue.Clock())));
    m_iRemainingLookAhead = sat(int64_t(m_iRemainingLookAhead) - n);
    m_queue.AdvanceClock(n);
}

void CSndSegmentCtx::processSourcesPlaybackStart(int32_t p, uint32_t offset, int32_t n)
{
    CSndMatrixSequencer* seq = nullptr;
    // The cast relies on every ancestor of a segment context being matrix-aware. The nearest one
    // with a sequencer supplies the game object and user parameters; without one, a null object
    // and empty parameters are used.
    for (CSndMusicCtx* c = m_pParent; c; c = c->Parent()) {
        CSndMatrixAwareCtx* m = static_cast<CSndMatrixAwareCtx*>(c);
        if ((seq = m->Sequencer()))
            break;
    }
    static const UserParams kNoUser = {};
    CSndRegisteredObj* object = seq ? seq->GameObject() : nullptr;
    const UserParams& user = seq ? seq->GetUserParams() : kNoUser;
    for (uint32_t i = 0; i < m_tracks.Count() && i < m_subTracks.Count(); ++i) {
        CSndMusicTrack* track = m_tracks[i];
        for (uint32_t k = 0; k < track->ClipCount(); ++k) {
            const SndTrackSrc& clip = track->Clip(k);
            if (clip.uSubTrackIndex != m_subTracks[i])
                continue;
            CSndMusicSource* source = track->GetSourcePtr(clip.srcID);
            if (!source)
                continue;
            int32_t a = 0;
            if (isStreamed(source) && (!isPrefetched(source) || (p > clip.iPlayAt && clip.iSourceTrimOffset == 0)))
                a = source->StreamingLookAhead();
            // The position at which the source has to be started to sound at iPlayAt.
            const int64_t t = int64_t(clip.iPlayAt) - a;
            const int64_t frameEnd = int64_t(p) + n;
            int64_t delay = 0;
            uint32_t sourceOffset = 0;
            if (!m_bFirstFrame) {
                // The half-open window gives each clip one frame to start in. With iPlayAt 10000
                // and a look-ahead of 960, t is 9040: the frame at p 9024 starts it with a delay
                // of 976.
                if (!(p <= t && t < frameEnd))
                    continue;
                delay = int64_t(clip.iPlayAt) - p;
                sourceOffset = uint32_t(clip.iSourceTrimOffset);
            } else {
                // The first position to be heard, since the remaining look-ahead passes in
                // silence. The first frame also takes clips already under way there and leaves out
                // those that end at or before it.
                const int64_t requested = int64_t(p) + m_iRemainingLookAhead;
                if (!(t < frameEnd && int64_t(clip.iPlayAt) + clip.iClipDuration > requested))
                    continue;
                const int64_t r = requested - clip.iPlayAt;
                if (r >= 0) {
                    delay = m_iRemainingLookAhead;
                    // Enters the clip partway: requested 5000, iPlayAt 2000 and trim 300 give
                    // source offset 3300, heard once the look-ahead has passed.
                    sourceOffset = wrapInSource(r + clip.iSourceTrimOffset, clip.iSrcDuration);
                } else {
                    delay = int64_t(clip.iPlayAt) - p;
                    sourceOffset = wrapInSource(clip.iSourceTrimOffset, clip.iSrcDuration);
                }
            }
            // p is the position at the sub-frame offset, while the delay handed to Play counts
            // from the start of the frame.
            delay += offset;
            static const TransParams kNoFade = {0, eSndCurve_Linear};
            CSndMusicPBI* pbi = nullptr;
            if (CSndMusicRenderer::Play(this, track, source, object, kNoFade, user, &clip, sourceOffset,
                                        uint32_t(delay < 0 ? 0 : sat(delay)), pbi) != SND_Success || !pbi)
                continue;
            // Converts the clip's end to the queue's clock, which is 0 at the entry cue: 10000 +
            // 48000 with a pre-entry of 4000 stops at 54000.
            const SndMusicAction stop = {
                sat(int64_t(clip.iPlayAt) + clip.iClipDuration - m_pSegment->PreEntryDuration()), pbi};
            if (!m_queue.ScheduleAction(stop))
                pbi->OnStopped(0);  // no room for its stop: it cannot play
        }
    }
}

void CSndSegmentCtx::OnStopped(uint32_t offset)
{
    AddRef();
    // Pending stops are discarded before the base class stops the context, so none can reach an
    // instance afterwards.
    m_queue.Flush();
    // Read before the base call and notified after it. The bucket holds a reference on this
    // context and may give it up, hence the extra one taken above.
    if (CSndSegmentBucket* bucket = m_pBucket) {
        CSndMusicCtx::OnStopped(offset);
        bucket->OnSegmentStoppedNotification(offset);
    } else {
        CSndMusicCtx::OnStopped(offset);
    }
    Release();
}

bool CSndSegmentCtx::GetSourceInfoForPlaybackRestart(const CSndMusicPBI* pbi, int32_t& lookAhead,
                                                     uint32_t& sourceOffset) const
{
    const SndTrackSrc* clip = pbi->TrackSource();
    const CSndMusicSource* source = static_cast<const CSndMusicSource*>(pbi->GetSource());
    if (!clip || !source)
        return false;
    lookAhead = isStreamed(source) ? source->StreamingLookAhead() : 0;
    const int64_t p = int64_t(m_queue.Clock()) + m_pSegment->PreEntryDuration();
    // The clip would be over before the restarted source could sound, so there is nothing to
    // restart; lookAhead has been written by then, sourceOffset has not.
    if (p + lookAhead >= int64_t(clip->iPlayAt) + clip->iClipDuration)
        return false;
    // The source resumes where the clip will be once the look-ahead has passed: p 12000,
    // look-ahead 960, iPlayAt 10000 and trim 300 give 3260.
    sourceOffset = wrapInSource(int64_t(clip->iSourceTrimOffset) + lookAhead + p - clip->iPlayAt, clip->iSrcDuration);
    return true;
}
