// CSndTimeSequencedItem, CSndSegmentBucket and CSndSegmentChain (see
// snd_segment_chain.h).
#include "sound/music/snd_segment_chain.h"

#include "sound/music/snd_branch_item.h"
#include "sound/music/snd_matrix_seq.h"
#include "sound/music/snd_music_renderer.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"

#include <climits>

namespace {

// One frame lasts 3 ms at 32000 samples per second. Where only the last n samples of a frame are
// processed, 96 - n is the offset at which that part begins.
const int32_t kChainFrameSamples = 96;
const int32_t kMusicSamplesPerMs = 32;
// A linear fade (RevertPlayback).
const uint32_t kLinearCurve = 4;

// A look-ahead in the i32 range that can be negated (a corrupt bank can
// bring it to the end of the range).
int32_t satLead(int64_t value)
{
    // The lower limit is -INT32_MAX rather than INT32_MIN, because negating INT32_MIN overflows.
    return value > INT32_MAX ? INT32_MAX : value < -INT32_MAX ? -INT32_MAX : int32_t(value);
}

int32_t minOf(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

}  // namespace

int32_t sndMusicSamplesToMs(int32_t samples)
{
    // Worked out in double, since samples * 1000 would overflow 32 bits after about 67 seconds.
    // Halves round away from zero: 48 samples are 1.5 ms and give 2, -48 give -2.
    const double ms = double(samples) * 1000.0 / 32000.0;
    return int32_t(ms > 0.0 ? ms + 0.5 : ms - 0.5);
}

// ---- CSndTimeSequencedItem ---------------------------------------------------------------------

void* CSndTimeSequencedItem::operator new(size_t size) noexcept
{
    // The operator is noexcept, so a null from the allocator makes the whole new expression yield
    // null without running the constructor. Code that creates items has to test for that.
    return sndBankAlloc(uint32_t(size));
}

void CSndTimeSequencedItem::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

CSndSegmentBucket* CSndTimeSequencedItem::GetNextBucket(CSndMatrixAwareCtx* ctx, CSndSegmentChain*& chain,
                                                        int32_t& timeToSync)
{
    // The search looks past items that are not buckets by asking each in turn. At the end of the
    // list the chain, if there is one, is asked to grow instead.
    CSndTimeSequencedItem* next = pNextItem;
    if (!next)
        return chain ? chain->ForceGrow(timeToSync) : nullptr;
    if (next->IsBucket()) {
        timeToSync = next->TimeToSync();
        return static_cast<CSndSegmentBucket*>(next);
    }
    return next->GetNextBucket(ctx, chain, timeToSync);
}

void CSndTimeSequencedItem::ProcessActions(int32_t t, int32_t n, int32_t consumed)
{
    if (m_bIsBucket) {
        CSndSegmentCtx* ctx = static_cast<CSndSegmentBucket*>(this)->SegmentCtx();
        if (ctx && ctx->IsPlaying())
            ctx->PerformNextFrameBehavior(uint32_t(kChainFrameSamples - n));
    }
    // Action times count from the item's sync point, and t is that point seen from the frame
    // start. With t = 50 and an earliest action at -20 the action falls on sample 30 and is due in
    // a frame of 96. The sum is 64 bits wide because t may be saturated at INT32_MAX.
    const int64_t earliest = int64_t(t) + m_iEarliestAction;
    if (0 <= earliest && earliest < n)
        ExecuteImminentActions(t, n);
    // Counted down last, so that the work above still sees the sync time as it was at the start of
    // the frame.
    m_iTimeToSync -= consumed;
}

// ---- CSndSegmentBucket -------------------------------------------------------------------------

CSndSegmentBucket::CSndSegmentBucket(int32_t timeToSync, CSndSegmentCtx* ctx)
    : CSndTimeSequencedItem(timeToSync, true), m_pCtx(ctx)
{
    // The bucket holds one reference to its context, given back in the destructor or in
    // OnSegmentStoppedNotification, whichever comes first.
    if (ctx) {
        ctx->AddRef();
        ctx->AttachToBucket(this);
    }
}

CSndSegmentBucket::~CSndSegmentBucket()
{
    // A state change still waiting here is handed back: rescheduled on
    // music that plays on, or applied now, never lost. (Stinger records
    // belong to the sequencer, which drops them with its owner.)
    for (const SndBucketAction& a : m_actions)
        if (a.type == eSndBucketAction_DelayedState)
            CSndMusicRenderer::RescheduleDelayedStateChange(a.data);
    if (CSndSegmentCtx* ctx = m_pCtx) {
        // The pointer is cleared before the calls, so that anything reaching the bucket during
        // them finds no context. Release comes last because it may give up the final reference.
        m_pCtx = nullptr;
        ctx->DetachFromBucket();
        ctx->Release();
    }
    m_actions.Term();
}

bool CSndSegmentBucket::CanUnlink() const
{
    // In bucket time the frame start lies at -m_iTimeToSync. With the sync point 500 samples past
    // and the earliest action at 300, nothing is left to do and the bucket may go.
    return !m_pCtx && m_iEarliestAction < -m_iTimeToSync;
}

int32_t CSndSegmentBucket::Prepare(int32_t entry, const SndMusicFade& fade, bool playPreEntry)
{
    int32_t lookAhead = 0;
    if (m_pCtx) {
        m_iEntryPosition = entry;
        int64_t start = entry;
        // A fade-in takes precedence over the pre-entry: its offset alone then decides where
        // reading starts.
        if (fade.transitionTime > 0)
            start = int64_t(entry) + fade.iFadeOffset;
        else if (playPreEntry)
            start = int64_t(entry) - m_pCtx->Segment()->PreEntryDuration();
        start = start > INT32_MAX ? INT32_MAX : start < INT32_MIN ? INT32_MIN : start;
        // The lead is what the context needs plus the stretch between start and entry. Entry 32000
        // with a pre-entry of 8000 starts at 24000; if the context asks for 1000, the look-ahead
        // is 9000 and playback is due at -9000.
        const int64_t sum = int64_t(m_pCtx->Prepare(int32_t(start), playPreEntry)) + (entry - start);
        lookAhead = satLead(sum);
    }
    m_iPlayTime = -lookAhead;
    m_playFade.transitionTime = 0;
    m_iEarliestAction = minOf(-lookAhead, m_iStopTime);
    // With the sync point one look-ahead away, the play time falls exactly on the present moment.
    m_iTimeToSync = lookAhead;
    return lookAhead;
}

int32_t CSndSegmentBucket::PrepareFlexible(int32_t start)
{
    m_iEntryPosition = start;
    int64_t wide = m_pCtx ? m_pCtx->Prepare(start, true) : 0;
    // A negative start lies in the pre-entry. The sync point then moves to position 0 and the lead
    // grows by the difference: start -3200 with 500 from the context gives 3700.
    if (start < 0) {
        m_iEntryPosition = 0;
        wide -= start;
    }
    const int32_t lookAhead = satLead(wide);
    m_iPlayTime = -lookAhead;
    m_playFade.transitionTime = 0;
    m_iEarliestAction = -lookAhead;
    m_iTimeToSync = lookAhead;
    return lookAhead;
}

SNDRESULT CSndSegmentBucket::FindSyncPosition(CSndMatrixAwareCtx*, CSndSegmentChain*, int32_t minDelay,
                                              int32_t minPosition, uint32_t syncType, bool skipEntryCue,
                                              bool succeedWithoutSegment, int32_t& t) const
{
    t = 0;
    if (!m_pCtx) {
        if (!succeedWithoutSegment)
            return SND_Fail;
        // Any moment will do, but not one already past; t counts from the
        // sync point like a segment's.
        const int32_t passed = m_iTimeToSync < 0 ? -m_iTimeToSync : 0;
        // With the sync point 200 samples past and a minimum delay of 100, t becomes 300.
        const int64_t at = int64_t(minDelay > 0 ? minDelay : 0) + passed;
        t = at > INT32_MAX ? INT32_MAX : int32_t(at);
        return SND_Success;
    }
    // minDelay counts from the frame start; once the sync point has passed,
    // the frame start lies -time-to-sync after it.
    const int64_t relative = int64_t(minDelay) - (m_iTimeToSync < 0 ? m_iTimeToSync : 0);
    // Turns the delay into a position in the segment. A delay of 96, a sync point 1000 samples
    // past and entry position 0 ask for an exit at 1096 or later.
    int64_t position = relative + m_iEntryPosition;
    if (position < minPosition)
        position = minPosition;
    if (position > INT32_MAX)
        return SND_Fail;
    int32_t found = 0;
    if (m_pCtx->Segment()->GetExitSyncPos(int32_t(position), SndSyncType(syncType), skipEntryCue, found) !=
        SND_Success)
        return SND_Fail;
    // Converted back from a segment position to bucket time: an exit at 64000 with entry at 32000
    // lies 32000 after the sync point.
    t = found - m_iEntryPosition;
    return SND_Success;
}

void CSndSegmentBucket::AttachPlayCmd(int32_t fadeMs, uint32_t curve, int32_t fadeOffset, int32_t playTime)
{
    m_playFade = {fadeMs, curve, fadeOffset};
    m_iPlayTime = playTime;
    // ProcessActions looks only at the earliest action time, so a command that did not lower it
    // could be passed over.
    LowerEarliestAction(playTime);
}

void CSndSegmentBucket::AttachPlayCmd(int32_t playTime)
{
    (void)playTime;  // the time set by Prepare stands
    m_playFade.transitionTime = 0;
    m_playFade.iFadeOffset = 0;
    LowerEarliestAction(m_iPlayTime);
}

void CSndSegmentBucket::AttachStopCmd(int32_t fadeMs, uint32_t curve, int32_t stopTime)
{
    // Playback cannot stop before it starts. The stop moves to the play time and the fade loses
    // the part skipped: play at -3200, stop at -6400 and a fade of 500 ms become a stop at -3200
    // with 400 ms.
    if (stopTime < m_iPlayTime) {
        fadeMs -= sndMusicSamplesToMs(m_iPlayTime - stopTime);
        stopTime = m_iPlayTime;
    }
    m_iStopFadeMs = fadeMs;
    m_eStopFadeCurve = curve;
    // The requested time is kept apart because ForcePostExit overwrites only m_iStopTime.
    m_iStopTime = m_iRequestedStopTime = stopTime;
    LowerEarliestAction(stopTime);
}

void CSndSegmentBucket::AttachStopCmd(int32_t stopTime)
{
    // A zero fade also marks the stop as one that ForcePostExit may move.
    m_iStopFadeMs = 0;
    m_iStopTime = m_iRequestedStopTime = stopTime;
    LowerEarliestAction(stopTime);
}

void CSndSegmentBucket::ForcePostExit(bool playPostExit)
{
    if (m_pCtx && m_iStopFadeMs == 0) {
        const CSndMusicSegment* segment = m_pCtx->Segment();
        // With an active duration of 64000, entry at 32000 and a post-exit of 8000, the stop falls
        // at 40000, or at 32000 when the post-exit is not played.
        m_iStopTime = segment->ActiveDuration() - m_iEntryPosition + (playPostExit ? segment->PostExitDuration() : 0);
    }
    RecomputeEarliestActionTime(m_iEarliestAction);
}

bool CSndSegmentBucket::HasPlaybackStarted() const
{
    return m_pCtx && m_pCtx->IsPlaying();
}

void CSndSegmentBucket::RevertPlayback()
{
    if (m_pCtx) {
        // This is how long the segment has been playing, as its start lies at m_iTimeToSync +
        // m_iPlayTime from now. The fade lasts no longer than that, nor longer than the time left
        // to the sync point: 6400 to go and play time -9600 give 3200 samples, or 100 ms.
        int32_t samples = -(m_iTimeToSync + m_iPlayTime);
        if (m_iTimeToSync < samples)
            samples = m_iTimeToSync;
        const TransParams fade = {sndMusicSamplesToMs(samples), SndCurveInterpolation(kLinearCurve)};
        m_pCtx->_Stop(fade, kSndNoSubFrameOffset);
    }
    m_bReverted = true;
}

bool CSndSegmentBucket::AddAction(int32_t time, uint32_t type, void* data)
{
    const SndBucketAction action = {time, type, data};
    return m_actions.Add(action);
}

bool CSndSegmentBucket::TakeActionsAfter(int32_t cut, bool inclusive, CSndPodArray<SndBucketAction>& out)
{
    bool taken = false;
    for (uint32_t i = 0; i < m_actions.Count();) {
        // Taken by value, because EraseSwap puts another action into this slot. For the same
        // reason the index does not advance after a removal.
        const SndBucketAction a = m_actions[i];
        const bool later = inclusive ? a.time >= cut : a.time > cut;
        // Once a stinger has started, its action is the one that will stop it, so it has to stay
        // with the bucket.
        const bool startedStinger = a.type == eSndBucketAction_Stinger &&
                                    static_cast<CSndMatrixSequencer::SStingerRecord*>(a.data)->started;
        if (!later || startedStinger) {
            ++i;
            continue;
        }
        out.Add(a);
        m_actions.EraseSwap(i);
        taken = true;
    }
    return taken;
}

void CSndSegmentBucket::RecomputeEarliestActionTime(int32_t now)
{
    // The latest time is the starting value, so a result exists even when play and stop are both
    // behind now. It then lies in the past, which is what CanUnlink waits for.
    int32_t latest = m_iPlayTime > m_iStopTime ? m_iPlayTime : m_iStopTime;
    for (const SndBucketAction& a : m_actions)
        if (a.time > latest)
            latest = a.time;
    int32_t earliest = latest;
    if (m_iPlayTime >= now && m_iPlayTime < earliest)
        earliest = m_iPlayTime;
    if (m_iStopTime >= now && m_iStopTime < earliest)
        earliest = m_iStopTime;
    // Actions count even when they are before now: those still listed have not been carried out.
    for (const SndBucketAction& a : m_actions)
        if (a.time < earliest)
            earliest = a.time;
    m_iEarliestAction = earliest;
}

void CSndSegmentBucket::ExecuteImminentActions(int32_t t, int32_t n)
{
    const int32_t lead = kChainFrameSamples - n;
    if (CSndSegmentCtx* ctx = m_pCtx) {
        // Starting or stopping may end the segment and make the bucket drop its own reference.
        // This one keeps the context alive until the block is done, and m_pCtx is tested again
        // before the stop.
        ctx->AddRef();
        const int64_t play = int64_t(t) + m_iPlayTime;
        if (0 <= play && play < n) {
            // A disabled bucket does not start its segment but is marked as reverted, just as
            // RevertPlayback would leave it.
            if (m_uPlaybackDisabled)
                m_bReverted = true;
            else
                ctx->_Play(m_playFade.transitionTime, SndCurveInterpolation(m_playFade.eFadeCurve),
                           m_playFade.iFadeOffset, uint32_t(play + lead));
        }
        const int64_t stop = int64_t(t) + m_iStopTime;
        if (m_pCtx && 0 <= stop && stop < n) {
            const TransParams fade = {m_iStopFadeMs, SndCurveInterpolation(m_eStopFadeCurve)};
            m_pCtx->_Stop(fade, uint32_t(stop + lead));
        }
        ctx->Release();
    }
    for (uint32_t i = 0; i < m_actions.Count();) {
        SndBucketAction& a = m_actions[i];
        // Only the upper limit is tested, so an overdue action is carried out now, at the
        // beginning of the processed part. Play and stop, by contrast, must fall inside the frame.
        if (int64_t(t) + a.time >= n) {
            ++i;
            continue;
        }
        if (a.type == eSndBucketAction_Stinger) {
            CSndMatrixSequencer::SStingerRecord* record = static_cast<CSndMatrixSequencer::SStingerRecord*>(a.data);
            if (!record->started) {
                if (record->ctx) {
                    static const TransParams kNoFade = {0, eSndCurve_Linear};
                    const int64_t at = int64_t(t) + a.time;
                    record->ctx->_Play(kNoFade, uint32_t((at > 0 ? at : 0) + lead));
                }
                // The same action comes back to stop it (examined again
                // at once, in case the stinger also ends in this frame).
                a.time += record->endTime;
                // From here on the action means stop. The index stays where it is, so the new time
                // is compared with the frame end straight away.
                record->started = 1;
                continue;
            }
            const int64_t at = int64_t(t) + a.time;
            CSndMatrixSequencer::StopStingerContext(record, uint32_t(lead + (at > 0 ? at : 0)));
        } else {
            CSndMusicRenderer::PerformDelayedStateChange(a.data);
        }
        m_actions.EraseSwap(i);  // the last action moves here and is examined next
    }
    // The frame end in bucket time: t = -1000 and n = 96 give 1096. Play and stop times before it
    // are done with.
    RecomputeEarliestActionTime(n - t);
}

SNDRESULT CSndSegmentBucket::GetInfo(SndSegmentInfo& info) const
{
    // A bucket without a context reports all zeros and still succeeds.
    info = {};
    if (!m_pCtx)
        return SND_Success;
    const CSndMusicSegment* segment = m_pCtx->Segment();
    // Negative during the pre-entry: entry position 0 with 3200 samples to the sync point gives
    // -100 ms.
    info.iCurrentPosition = sndMusicSamplesToMs(m_iEntryPosition - m_iTimeToSync);
    info.iPreEntryDuration = sndMusicSamplesToMs(segment->PreEntryDuration());
    info.iActiveDuration = sndMusicSamplesToMs(segment->ActiveDuration());
    info.iPostExitDuration = sndMusicSamplesToMs(segment->PostExitDuration());
    const int32_t remaining = m_pCtx->RemainingLookAhead();
    info.iRemainingLookAhead = sndMusicSamplesToMs(remaining > 0 ? remaining : 0);
    return SND_Success;
}

void CSndSegmentBucket::OnSegmentStoppedNotification(uint32_t offset)
{
    m_iPlayTime = m_iStopTime = m_iTimeToSync - 1;
    // The moment of the stop in bucket time. With the sync point 1000 samples past, an offset of
    // 40 gives 1040; without an offset the frame end counts, 1096.
    const int32_t c =
        offset == kSndNoSubFrameOffset ? kChainFrameSamples - m_iTimeToSync : int32_t(offset) - m_iTimeToSync;
    CSndPodArray<SndBucketAction> taken{5};
    // Actions later than the stop can no longer wait for this segment: state changes are
    // rescheduled and stinger records dropped. One exactly at the stop stays in the bucket.
    TakeActionsAfter(c, false, taken);
    for (const SndBucketAction& a : taken) {
        if (a.type == eSndBucketAction_DelayedState)
            CSndMusicRenderer::RescheduleDelayedStateChange(a.data);
        else
            CSndMatrixSequencer::DropStingerRecord(static_cast<CSndMatrixSequencer::SStingerRecord*>(a.data));
    }
    RecomputeEarliestActionTime(-m_iTimeToSync);
    if (CSndSegmentCtx* ctx = m_pCtx) {
        m_pCtx = nullptr;
        ctx->DetachFromBucket();
        ctx->Release();
    }
    // Clean removes a passed bucket only once this is set.
    m_bFinished = true;
}

void CSndSegmentBucket::NotifyMusicCallbacks(int32_t span, uint32_t flags, uint32_t playingID, bool handedOn) const
{
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    if (!m_pCtx || !playing)
        return;
    const CSndMusicSegment* segment = m_pCtx->Segment();
    const SndMusicGrid& grid = segment->GetMusicGrid();
    const uint32_t beat = uint32_t(grid.uBeatDuration), bar = uint32_t(grid.uBarDuration);
    const uint32_t period = uint32_t(grid.uGridDuration);
    // Grid lines are counted from the first one; a line before the start
    // of the segment's media (a corrupt offset) is no line of it.
    int64_t gridOffset = grid.uGridOffset;
    const int64_t mediaStart = -int64_t(segment->PreEntryDuration());
    // Rounds up to the first line at or after the start of the media. Offset -5000, media start
    // -3000 and period 1600 need two steps, giving -1800.
    if (period && gridOffset < mediaStart)
        gridOffset += (mediaStart - gridOffset + period - 1) / period * period;
    const int32_t p = m_iEntryPosition - m_iTimeToSync;
    uint32_t beatsDone = 0, barsDone = 0, gridsDone = 0;
    int32_t end = 0;
    // At or before the entry nothing has been reported yet, so the counters stay 0 and the lines
    // at position 0 are included. The span is then counted from the entry, not from p.
    if (p <= 0) {
        if (flags & SndCallback_MusicSyncEntry)
            playing->NotifyMusic(playingID, SndCallback_MusicSyncEntry, grid);
        end = span;
    } else {
        // Counts the lines up to and including p, which earlier spans covered. With a beat of
        // 16000, p = 15950 and a span of 96, one line is done and two lie before the end at 16046,
        // so one beat is reported.
        if (beat)
            beatsDone = uint32_t(p) / beat + 1;
        if (bar)
            barsDone = uint32_t(p) / bar + 1;
        if (period)
            gridsDone = p < gridOffset ? 0 : uint32_t((p - gridOffset) / period + 1);
        end = p + span;
    }
    // Lines exactly at the end belong to this span, unless the segment that
    // takes over there reports them as its own entry's.
    const int32_t last = handedOn && end > 0 ? end - 1 : end;
    // A zero duration (a meter that was never valid) reports nothing.
    if ((flags & SndCallback_MusicSyncBar) && bar)
        for (uint32_t i = barsDone; i < uint32_t(last) / bar + 1; ++i)
            playing->NotifyMusic(playingID, SndCallback_MusicSyncBar, grid);
    if ((flags & SndCallback_MusicSyncBeat) && beat)
        for (uint32_t i = beatsDone; i < uint32_t(last) / beat + 1; ++i)
            playing->NotifyMusic(playingID, SndCallback_MusicSyncBeat, grid);
    if ((flags & SndCallback_MusicSyncGrid) && period) {
        const uint32_t lines = last < gridOffset ? 0 : uint32_t((last - gridOffset) / period + 1);
        for (uint32_t i = gridsDone; i < lines; ++i)
            playing->NotifyMusic(playingID, SndCallback_MusicSyncGrid, grid);
    }
    if (flags & SndCallback_MusicSyncUserCue) {
        const uint32_t cues = segment->GetNumUserCuesInRange(p, end);
        for (uint32_t i = 0; i < cues; ++i)
            playing->NotifyMusic(playingID, SndCallback_MusicSyncUserCue, grid);
    }
    // Compared with end and not with last: an exit exactly at the end is reported even when
    // another segment takes over there.
    if ((flags & SndCallback_MusicSyncExit) && segment->ActiveDuration() <= end)
        playing->NotifyMusic(playingID, SndCallback_MusicSyncExit, grid);
}

// ---- CSndSegmentChain --------------------------------------------------------------------------

CSndSegmentBucket* CSndSegmentChain::ActiveBucket() const
{
    return m_pActiveItem && m_pActiveItem->IsBucket() ? static_cast<CSndSegmentBucket*>(m_pActiveItem) : nullptr;
}

void CSndSegmentChain::ClearChain()
{
    // The head moves on before Dispose, after which the item must not be read. Contexts get no
    // stop notification here, unlike in FlushAllBuckets.
    while (CSndTimeSequencedItem* item = m_pFirst) {
        m_pFirst = item->pNextItem;
        item->Dispose();
    }
    m_pLast = nullptr;
    m_uCount = 0;
    m_pActiveItem = nullptr;
    m_pLastBucket = nullptr;
}

CSndSegmentBucket* CSndSegmentChain::EnqueueSegment(int32_t timeToSync, CSndSegmentCtx* ctx)
{
    CSndSegmentBucket* bucket = new CSndSegmentBucket(timeToSync, ctx);
    if (!bucket)
        return nullptr;
    if (m_pLast)
        m_pLast->pNextItem = bucket;
    else
        m_pFirst = bucket;
    m_pLast = bucket;
    ++m_uCount;
    m_pLastBucket = bucket;
    return bucket;
}

int32_t CSndSegmentChain::leadTime() const
{
    if (!m_pFirst)
        return 0;
    // Finds how far before the first sync point the chain's earliest action lies. If the first
    // item acts at -1000 and the second, 32000 later, at -40000, the second needs 8000 and decides
    // the result.
    int32_t lead = -m_pFirst->EarliestAction();
    int32_t sum = 0;
    for (const CSndTimeSequencedItem* item = m_pFirst->pNextItem; item; item = item->pNextItem) {
        sum += item->TimeToSync();
        const int32_t l = -(sum + item->EarliestAction());
        if (l > lead)
            lead = l;
    }
    return lead;
}

SNDRESULT CSndSegmentChain::SetAsTopLevel()
{
    // The first sync point is put one lead time away, so the earliest action of the whole chain is
    // due now.
    if (m_pFirst)
        m_pFirst->SetTimeToSync(leadTime());
    // A finished bucket without a segment is active until the first real sync point. Its time of
    // -1 counts as passed, so ProcessChainItems adds nothing for it.
    CSndSegmentBucket* start = new CSndSegmentBucket(-1, nullptr);
    if (!start)
        return SND_Fail;
    start->SetFinished();
    start->pNextItem = m_pFirst;
    m_pFirst = start;
    if (!m_pLast)
        m_pLast = start;
    ++m_uCount;
    m_pActiveItem = start;
    if (!m_pLastBucket)
        m_pLastBucket = start;
    return SND_Success;
}

CSndTimeSequencedItem* CSndSegmentChain::InsertBranchItem(CSndTimeSequencedItem* after, CSndTimeSequencedItem* item)
{
    CSndTimeSequencedItem* following = after->pNextItem;
    item->pNextItem = following;
    after->pNextItem = item;
    if (m_pLast == after)
        m_pLast = item;
    ++m_uCount;
    // Called once links and count are in order, so the branch item receives a chain that already
    // contains it.
    if (!item->IsBucket())
        static_cast<CSndBranchItem*>(item)->Linked(this);
    return following;
}

void CSndSegmentChain::ProcessChainItems(int32_t n)
{
    int64_t cumulative = 0;
    int32_t remaining = n;
    uint32_t count = 0;
    for (CSndTimeSequencedItem* item = m_pFirst; item; item = item->pNextItem) {
        const bool fatal = ++count > kMaxItemsPerFrame;
        // Read before ProcessActions, which reduces the item's own value; the sums below need the
        // time as of the frame start.
        const int32_t tts = item->TimeToSync();
        // Saturated: sync points beyond music time stay beyond it.
        const int64_t sum = cumulative + tts;
        const int32_t t = sum > INT32_MAX ? INT32_MAX : int32_t(sum);
        if (item->IsBucket() && 0 <= t && t < n) {
            m_pActiveItem = item;
            if (!fatal)
                UpdateChainLength(item, 0);
        }
        // The link to the next item is followed only afterwards, so items linked behind this one
        // meanwhile are still visited in this frame.
        item->ProcessActions(t, n, remaining);
        if (item->IsBucket() && tts >= 0) {
            // Sync times are relative to the bucket before, so each bucket is charged only the
            // part of the frame after its predecessor's sync point. With n = 96 and times 40 and
            // 100, the first becomes -56 and the second loses 56, leaving 44, which is 140 - 96.
            remaining = tts >= remaining ? 0 : remaining - tts;
            cumulative += tts;
        }
        if (fatal) {
            HandleFatalError();
            break;
        }
    }
    // Items are removed only after the walk, which would otherwise step through disposed ones.
    Clean();
}

void CSndSegmentChain::ProcessRelativeChainItems(int32_t t0, int32_t n)
{
    for (CSndTimeSequencedItem* item = m_pFirst; item; item = item->pNextItem) {
        t0 += item->TimeToSync();
        // Nothing is consumed: the caller supplies the moving start time in t0, and the items' own
        // times stay relative to each other.
        item->ProcessActions(t0, n, 0);
    }
}

void CSndSegmentChain::unlink(CSndTimeSequencedItem* prev, CSndTimeSequencedItem* item)
{
    (prev ? prev->pNextItem : m_pFirst) = item->pNextItem;
    if (m_pLast == item)
        m_pLast = prev;
    --m_uCount;
    // Both shortcuts are cleared rather than moved to a neighbour, so they may be null while the
    // chain still has items.
    if (m_pActiveItem == item)
        m_pActiveItem = nullptr;
    if (m_pLastBucket == item)
        m_pLastBucket = nullptr;
    item->pNextItem = nullptr;
}

void CSndSegmentChain::Clean()
{
    CSndTimeSequencedItem* prev = nullptr;
    CSndTimeSequencedItem* item = m_pFirst;
    while (item) {
        // Fetched first because the item may be disposed of below.
        CSndTimeSequencedItem* next = item->pNextItem;
        if (!item->IsBucket()) {
            if (item->CanUnlink()) {
                unlink(prev, item);
                item->Dispose();
            } else {
                prev = item;
            }
            item = next;
            continue;
        }
        // A passed bucket may go only when its follower has passed too; the last one passed is
        // still the current one. With times -500, -100 and 3000, only the first qualifies.
        if (item->TimeToSync() >= 0 || !next || next->TimeToSync() >= 0 || !item->CanUnlink())
            break;
        if (static_cast<CSndSegmentBucket*>(item)->IsFinished()) {
            unlink(prev, item);
            item->Dispose();
        } else {
            prev = item;
        }
        item = next;
    }
    // Second pass: branch items only.
    while (item) {
        // Starts at the bucket that ended the first pass, with prev still pointing to its
        // predecessor. Buckets from here on stay.
        CSndTimeSequencedItem* next = item->pNextItem;
        if (!item->IsBucket() && item->CanUnlink()) {
            unlink(prev, item);
            item->Dispose();
        } else {
            prev = item;
        }
        item = next;
    }
}

void CSndSegmentChain::FlushAllBuckets()
{
    while (CSndTimeSequencedItem* item = m_pFirst) {
        // The bucket leaves the list before it is notified, so the chain no longer leads to it
        // while its waiting actions are handed back.
        m_pFirst = item->pNextItem;
        --m_uCount;
        if (item->IsBucket()) {
            CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(item);
            if (bucket->SegmentCtx())
                bucket->OnSegmentStoppedNotification(0);
        }
        item->Dispose();
    }
    m_pLast = nullptr;
    m_uCount = 0;
    m_pActiveItem = nullptr;
    m_pLastBucket = nullptr;
}

SNDRESULT CSndSegmentChain::Prepare(const SndMusicTransDestRule& rule, int32_t syncPosition, int32_t& lookAhead)
{
    lookAhead = 0;
    if (!m_pFirst || !m_pFirst->IsBucket())
        return SND_Fail;
    CSndSegmentBucket* first = static_cast<CSndSegmentBucket*>(m_pFirst);
    int32_t entry = 0;
    CSndMusicSegment* segment = first->SegmentCtx() ? first->SegmentCtx()->Segment() : nullptr;
    if (segment && segment->GetEntrySyncPos(rule, syncPosition, entry) != SND_Success)
        return SND_Fail;
    // The pre-entry leads up to position 0, so it is played only when the segment is entered
    // there, and not for an entry at the same time as the source.
    const bool preEntry = rule.bPlayPreEntry && entry == 0 && rule.eEntryType != SndEntryType_SameTime;
    UpdateChainLength(first, entry);
    lookAhead = first->Prepare(entry, rule.fadeParams, preEntry);
    if (CSndTimeSequencedItem* second = first->pNextItem) {
        // The second item syncs where the first segment's active part ends: duration 64000 entered
        // at 16000 gives 48000.
        if (segment)
            second->SetTimeToSync(segment->ActiveDuration() - entry);
        first->FixStopTime();
        // A later item may have to start before the first one does, so the lead of the whole chain
        // replaces that of the first bucket. It depends on the sync time set just above.
        lookAhead = leadTime();
    }
    return SND_Success;
}
