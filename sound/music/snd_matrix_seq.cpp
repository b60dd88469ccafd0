// CSndMatrixSequencer (see snd_matrix_seq.h).
#include "sound/music/snd_matrix_seq.h"

#include "sound/music/snd_music_node.h"
#include "sound/music/snd_music_renderer.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_index.h"
#include "sound/snd_registry.h"

#include <climits>

namespace {

// One frame is 96 samples, which at 32 samples per millisecond is 3 ms.
const int32_t kSeqFrameSamples = 96;
const int32_t kMsToSamples = 32;
// Registered callback bits of the music (beat to sync point).
const uint32_t kMusicCallbackMask = 0xFF00;

// Codes of GetEarliestStateSyncTime.
enum : uint32_t {
    // Found comes with a valid time. Not found means the segment has sync types for the group but
    // no point left for them. No type means there is no segment, or it has no types for the group.
    kSyncFound = 0,
    kSyncNotFound = 1,
    kSyncImmediate = 2,
    kSyncNoType = 3,
};

CSndMusicSegment* segmentOf(const CSndSegmentBucket* bucket)
{
    return bucket && bucket->SegmentCtx() ? bucket->SegmentCtx()->Segment() : nullptr;
}

}  // namespace

void* CSndMatrixSequencer::operator new(size_t size) noexcept
{
    // The operator is noexcept, so when it returns null the new expression yields null and skips
    // the constructor.
    return sndBankAlloc(uint32_t(size));
}

void CSndMatrixSequencer::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

CSndMatrixSequencer::~CSndMatrixSequencer()
{
    // This gives back the references taken in Init. Stingers and the trigger registration are left
    // to Term, which has to run before.
    if (m_pGameObj)
        m_pGameObj->Release();
    m_pGameObj = nullptr;
    if (m_userParams.externalSources)
        m_userParams.externalSources->Release();
    m_userParams.externalSources = nullptr;
}

SNDRESULT CSndMatrixSequencer::Init(const UserParams& user, CSndRegisteredObj* gameObject)
{
    if (m_userParams.externalSources)
        m_userParams.externalSources->Release();
    m_userParams = user;
    // The struct copy duplicates the pointer without counting it, so the reference is added by
    // hand.
    if (m_userParams.externalSources)
        ++m_userParams.externalSources->refCount;
    // The new object is referenced before the old one is released, so passing the same object
    // again cannot drop its count to zero in between.
    if (gameObject)
        gameObject->AddRef();
    if (m_pGameObj)
        m_pGameObj->Release();
    m_pGameObj = gameObject;
    // A missing state manager or a failed registration does not fail Init. The flag records the
    // outcome so that Term unregisters only what was registered.
    if (CSndStateMgr* states = SND::SoundEngine::g_pStateMgr)
        m_bTriggerRegistered = states->RegisterTrigger(this, gameObject) == SND_Success;
    return SND_Success;
}

void CSndMatrixSequencer::dropAllStingers()
{
    // Each record leaves the list, and its context pointer is cleared, before the context is
    // stopped, so code called from the stop finds neither. The head is read afresh on every pass.
    while (SStingerRecord* r = m_pStingers) {
        m_pStingers = r->next;
        if (CSndSegmentCtx* ctx = r->ctx) {
            r->ctx = nullptr;
            ctx->OnStopped(0);
            ctx->Release();
        }
        sndBankFree(r);
    }
}

void CSndMatrixSequencer::Term()
{
    dropAllStingers();
    if (m_bTriggerRegistered && SND::SoundEngine::g_pStateMgr)
        SND::SoundEngine::g_pStateMgr->UnregisterTrigger(this);
    m_bTriggerRegistered = false;
}

// ---- per frame -----------------------------------------------------------------------------------

void CSndMatrixSequencer::Execute()
{
    // The owner is held through the frame because processing may stop it. The final Release goes
    // through the local pointer, and no member is touched after it.
    CSndMatrixAwareCtx* owner = m_pOwner;
    owner->AddRef();
    if (owner->IsPlaying() && !owner->IsPaused()) {
        ConsumePlayingStingersTime();
        // The notifications cover the 96 samples about to play, so they go out before Process
        // moves the timeline over them.
        UpdateBeatNotifications();
        owner->Process(kSeqFrameSamples);
    }
    // The owner may have stopped in its frame: its stingers go with it.
    if (!owner->IsPlaying() && owner->Sequencer() == this)
        dropAllStingers();
    owner->Release();
}

void CSndMatrixSequencer::ConsumePlayingStingersTime()
{
    // The loop keeps the address of the link that leads to the record, so the head and the middle
    // of the list are unlinked the same way.
    for (SStingerRecord** link = &m_pStingers; *link;) {
        SStingerRecord* r = *link;
        // The countdown runs on below zero and halts just short of INT32_MIN, where another
        // subtraction would overflow and turn it positive, blocking the trigger again.
        if (r->dontRepeatCountdown >= INT32_MIN + kSeqFrameSamples)
            r->dontRepeatCountdown -= kSeqFrameSamples;
        if (r->ctx && r->ctx->IsPlaying())
            r->ctx->PerformNextFrameBehavior(0);
        // A record outlives its stinger while the don't-repeat time runs, since HandleTrigger
        // looks for it in this list. A countdown of exactly 0 still blocks there, hence the strict
        // comparison here.
        if (!r->ctx && !r->started && r->dontRepeatCountdown < 0) {
            *link = r->next;
            sndBankFree(r);
            continue;
        }
        link = &r->next;
    }
}

void CSndMatrixSequencer::StopStingerContext(SStingerRecord* record, uint32_t offset)
{
    // The record stays in the list and keeps blocking repeats; only its context goes. The stop
    // takes effect at the given offset, without a fade.
    if (CSndSegmentCtx* ctx = record->ctx) {
        record->ctx = nullptr;
        static const TransParams kNoFade = {0, eSndCurve_Linear};
        ctx->_Stop(kNoFade, offset);
        ctx->Release();
    }
    record->started = 0;
}

void CSndMatrixSequencer::DropStingerRecord(SStingerRecord* record)
{
    // Like StopStingerContext, but through OnStopped and without an offset. Unlinking and freeing
    // the record are left to the caller.
    if (CSndSegmentCtx* ctx = record->ctx) {
        record->ctx = nullptr;
        ctx->OnStopped(0);
        ctx->Release();
    }
    record->started = 0;
}

// ---- triggers and stingers ---------------------------------------------------------------------

CSndMatrixSequencer::Iterator CSndMatrixSequencer::GetCurBucket(CSndMatrixAwareCtx* ctx)
{
    // The item can be null or something other than a bucket, so callers test it before casting.
    Iterator it = {ctx->GetActiveChain(), nullptr};
    if (it.chain)
        it.item = it.chain->GetActiveItem();
    return it;
}

// Looks for a sync point in the current bucket and, if the stinger allows it, in the one after.
// With startAfterCurrent it looks in the following bucket alone, which is how handleTakenActions
// places a stinger again after the path has changed. A trigger that finds no stinger, no segment
// or no sync point is dropped silently.
void CSndMatrixSequencer::HandleTrigger(uint32_t trigger, bool startAfterCurrent)
{
    Iterator it = GetCurBucket(m_pOwner);
    if (!it.item)
        return;
    int32_t offset = 0, nextTime = 0;
    uint32_t steps = 0;
    CSndSegmentChain* nextChain = it.chain;
    CSndSegmentBucket* next = it.item->GetNextBucket(m_pOwner, nextChain, nextTime);
    if (startAfterCurrent) {
        if (!next)
            return;
        it = {nextChain, next};
        offset = nextTime;
        nextChain = it.chain;
        next = it.item->GetNextBucket(m_pOwner, nextChain, nextTime);
        // Counting this as a step rules out a further look-ahead, both at the end of the loop and
        // in the new record.
        steps = 1;
    }
    for (;;) {
        if (!it.item->IsBucket())
            return;
        CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(it.item);
        // A bucket without a segment takes its stingers from the node of the context that owns the
        // chain, or from that context's parent when it has no node itself.
        CSndMusicNode* node = segmentOf(bucket);
        if (!node) {
            CSndMatrixAwareCtx* chainOwner = it.chain ? it.chain->MatrixAwareCtx() : m_pOwner;
            node = chainOwner->Node();
            if (!node && chainOwner->Parent())
                node = static_cast<CSndMatrixAwareCtx*>(chainOwner->Parent())->Node();
        }
        if (!node)
            return;
        CSndMusicNode::CSndStingers stingers;
        node->GetStingers(&stingers);
        const CSndStinger* stinger = nullptr;
        for (const CSndStinger& s : stingers)
            if (s.m_TriggerID == trigger) {
                stinger = &s;
                break;
            }
        if (!stinger)
            return;
        // A record for the same trigger whose countdown has not gone below zero blocks the new
        // one, whether its stinger is still waiting or already over.
        for (const SStingerRecord* r = m_pStingers; r; r = r->next)
            if (r->triggerID == trigger && r->dontRepeatCountdown >= 0)
                return;
        CSndSegmentCtx* ctx = nullptr;
        int32_t lookAhead = 0;
        // A stinger without a segment ID goes on with a null context and no look-ahead. One that
        // names a segment which is absent or of another kind ends the trigger. The reference from
        // the index is needed just until the context exists.
        if (stinger->m_SegmentID) {
            CSndIndexable* found = SND::SoundEngine::g_pIndex ? SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(stinger->m_SegmentID)
                                            : nullptr;
            CSndAudioNode* audio = static_cast<CSndAudioNode*>(found);
            if (audio && audio->NodeCategory() == eSndNodeCategory_MusicSegment)
                ctx = static_cast<CSndMusicSegment*>(audio)->CreateSegmentCtxAndAddRef(m_pOwner, m_pGameObj,
                                                                                        m_userParams);
            if (audio)
                audio->Release();
            if (!ctx)
                return;
            lookAhead = ctx->Prepare(0, true);
        }
        int32_t syncTime = 0;
        // The time until this bucket takes over counts towards the look-ahead the stinger needs:
        // with 960 samples of look-ahead and a bucket 4000 samples away, -3040 is passed.
        if (bucket->FindSyncPosition(m_pOwner, it.chain, lookAhead - offset, 0, stinger->m_SyncPlayAt, false, false,
                                     syncTime) == SND_Success) {
            // The sync time is relative to the bucket and is turned into samples from now. In the
            // current bucket, 9600 with a time to sync of -6400 gives 3200.
            const int32_t start = syncTime + (offset > 0 ? offset : bucket->TimeToSync());
            SStingerRecord* record = EnqueueStingerRecord(*stinger, ctx, start, lookAhead, steps == 0);
            if (record) {
                // The action is set earlier by the look-ahead, so that the stinger's own sync
                // point meets the bucket's: 9600 less 960 is 8640.
                const int32_t at = syncTime - lookAhead;
                if (bucket->AddAction(at, eSndBucketAction_Stinger, record)) {
                    if (bucket->SegmentCtx())
                        bucket->LowerEarliestAction(at);
                    else
                        bucket->RecomputeEarliestActionTime(bucket->EarliestAction());
                } else {
                    // Without an action the stinger would never start, so the record is taken out
                    // again; left in the list, it would block the trigger for nothing.
                    DropStingerRecord(record);
                    for (SStingerRecord** link = &m_pStingers; *link; link = &(*link)->next)
                        if (*link == record) {
                            *link = record->next;
                            sndBankFree(record);
                            break;
                        }
                }
            }
            if (ctx) {
                // Without a record nobody holds the context: it goes.
                if (!record)
                    ctx->OnStopped(0);
                // This drops the creation reference; a record that was queued holds its own.
                ctx->Release();
            }
            return;
        }
        if (ctx) {
            // The context is thrown away because the next bucket may belong to another node, whose
            // stinger for this trigger can name another segment.
            ctx->OnStopped(0);
            ctx->Release();
        }
        // The search goes on once at most, from the current bucket to the next, and for a
        // look-ahead of exactly 1.
        if (!next || stinger->m_numSegmentLookAhead != 1 || steps != 0)
            return;
        it = {nextChain, next};
        offset = nextTime;
        nextChain = it.chain;
        next = it.item->GetNextBucket(m_pOwner, nextChain, nextTime);
        ++steps;
    }
}

CSndMatrixSequencer::SStingerRecord* CSndMatrixSequencer::EnqueueStingerRecord(const CSndStinger& stinger,
                                                                              CSndSegmentCtx* ctx, int32_t startTime,
                                                                              int32_t lookAhead, bool inCurrentBucket)
{
    SStingerRecord* r = static_cast<SStingerRecord*>(sndBankAlloc(sizeof(SStingerRecord)));
    if (!r)
        return nullptr;
    *r = {};
    r->triggerID = stinger.m_TriggerID;
    r->segmentID = stinger.m_SegmentID;
    // In 64 bits: a don't-repeat time beyond music time blocks the trigger
    // as long as music time goes, it does not wrap to "at once".
    const int64_t countdown = int64_t(startTime) + int64_t(stinger.m_DontRepeatTime) * kMsToSamples;
    // The don't-repeat time counts from the moment the stinger is due, not from the trigger: due
    // in 3200 samples with 1000 ms gives 3200 + 32000 = 35200.
    r->dontRepeatCountdown = SndMusicSaturate(countdown);
    if (ctx) {
        const CSndMusicSegment* segment = ctx->Segment();
        // The end covers the look-ahead, the active part and the post-exit: 960 + 64000 + 6400 is
        // 71360. The sum is made in 64 bits and capped.
        const int64_t end = int64_t(lookAhead) + segment->ActiveDuration() + segment->PostExitDuration();
        r->endTime = end > INT32_MAX ? INT32_MAX : int32_t(end);
        ctx->AddRef();
        r->ctx = ctx;
    } else {
        // With no context to keep it, the record is marked as started, so
        // ConsumePlayingStingersTime does not free it until that mark is cleared.
        r->endTime = -1;
        r->started = 1;
    }
    r->lookAheadAllowed = inCurrentBucket && stinger.m_numSegmentLookAhead != 0;
    r->next = m_pStingers;
    m_pStingers = r;
    return r;
}

void CSndMatrixSequencer::handleTakenActions(CSndPodArray<SndBucketAction>& taken)
{
    for (const SndBucketAction& a : taken) {
        if (a.type == eSndBucketAction_DelayedState) {
            // A delayed state change is not lost with its bucket: the renderer gets its handle
            // back to schedule it anew.
            CSndMusicRenderer::RescheduleDelayedStateChange(a.data);
            continue;
        }
        SStingerRecord* record = static_cast<SStingerRecord*>(a.data);
        // Both values are copied because the record is freed before the trigger is repeated. It
        // also has to be out of the list by then, or its own countdown would block the repeat.
        const uint32_t trigger = record->triggerID;
        const bool again = record->lookAheadAllowed;
        for (SStingerRecord** link = &m_pStingers; *link; link = &(*link)->next)
            if (*link == record) {
                *link = record->next;
                break;
            }
        DropStingerRecord(record);
        sndBankFree(record);
        if (again)
            HandleTrigger(trigger, true);
    }
}

void CSndMatrixSequencer::OnPathChange(CSndSegmentBucket* source, CSndSegmentBucket* formerNext, int32_t branchTime)
{
    CSndPodArray<SndBucketAction> taken{5};
    if (source) {
        // The branch time counts from now, while actions are stored in the bucket's own time. Once
        // the sync point has passed, the time since then is added: a branch in 3200 samples with a
        // time to sync of -6400 cuts at 9600.
        const int32_t cut = source->TimeToSync() >= 0 ? branchTime : branchTime - source->TimeToSync();
        if (source->TakeActionsAfter(cut, false, taken))
            source->RecomputeEarliestActionTime(source->EarliestAction());
    }
    // The negated time to sync is the present position in the bucket that no longer follows, so
    // the actions it still had to come are taken.
    if (formerNext)
        formerNext->TakeActionsAfter(-formerNext->TimeToSync(), true, taken);
    // Handling waits until both buckets have been emptied, because repeating a trigger can add new
    // actions to buckets on the new path.
    handleTakenActions(taken);
}

// ---- music-synchronised states -----------------------------------------------------------------

uint32_t CSndMatrixSequencer::GetEarliestStateSyncTime(const Iterator& it, uint32_t group, int32_t& time)
{
    time = 0;
    if (!it.item || !it.item->IsBucket())
        return kSyncNoType;
    const CSndSegmentBucket* bucket = static_cast<const CSndSegmentBucket*>(it.item);
    CSndMusicSegment* segment = segmentOf(bucket);
    if (!segment)
        return kSyncNoType;
    CSndStateSyncArray types;
    segment->GetStateSyncTypes(group, &types);
    if (types.Count() == 0)
        return kSyncNoType;
    // An immediate type in first place settles the answer before any position is searched.
    if (types[0] == SndSyncType_Immediate)
        return kSyncImmediate;
    bool found = false;
    for (uint32_t type : types) {
        int32_t t = 0;
        // The earliest point among the types wins: points at 9600 and 3200 give 3200. Types
        // without a point are skipped.
        if (bucket->FindSyncPosition(m_pOwner, it.chain, 0, 0, type, false, false, t) == SND_Success &&
            (!found || t < time)) {
            time = t;
            found = true;
        }
    }
    return found ? kSyncFound : kSyncNotFound;
}

// Returns the samples from now until the state may change, 0 meaning at once. For a delay it also
// sets which bucket carries the change and the time within that bucket, the form in which
// ProcessDelayedStateChange takes them.
int32_t CSndMatrixSequencer::QueryStateChangeDelay(uint32_t group, uint32_t& inNextBucket, int32_t& syncTime)
{
    Iterator it = GetCurBucket(m_pOwner);
    inNextBucket = 0;
    syncTime = 0;
    if (!it.item || !it.item->IsBucket())
        return 0;
    const CSndSegmentBucket* current = static_cast<const CSndSegmentBucket*>(it.item);
    uint32_t code = kSyncNoType;
    const bool currentPlays = current->HasPlaybackStarted();
    if (currentPlays) {
        code = GetEarliestStateSyncTime(it, group, syncTime);
        if (code == kSyncImmediate)
            return 0;
        // Bucket time becomes time from now: a point at 9600 with a time to sync of -6400 is 3200
        // samples away.
        if (code == kSyncFound)
            return syncTime + current->TimeToSync();
    }
    CSndSegmentChain* chain = it.chain;
    int32_t nextTime = 0;
    CSndSegmentBucket* next = it.item->GetNextBucket(m_pOwner, chain, nextTime);
    if (!next)
        return 0;
    if (!next->SegmentCtx()) {
        // The current segment has sync types but no point left, and silence follows, so the change
        // waits for the end of this bucket. A hand-over in 3200 samples with a time to sync of
        // -6400 is stored as 9600 in the current bucket.
        if (code == kSyncNotFound && currentPlays) {
            syncTime = nextTime - current->TimeToSync();
            return nextTime;
        }
        return 0;
    }
    if (code == kSyncNoType && !next->HasPlaybackStarted())
        return 0;
    inNextBucket = 1;
    // The current bucket's answer is kept because the next call overwrites it. If the current
    // segment wanted to wait and the next one sets no condition, the change falls on the next
    // bucket's sync point, time 0.
    const uint32_t first = code;
    const Iterator nextIt = {chain, next};
    code = GetEarliestStateSyncTime(nextIt, group, syncTime);
    if (code == kSyncImmediate || code == kSyncNoType) {
        if (first == kSyncNoType)
            return 0;
        syncTime = 0;
        return nextTime;
    }
    // A point 1600 into a bucket that takes over in 3200 samples is 4800 samples away.
    if (code == kSyncFound)
        return syncTime + nextTime;
    return 0;
}

SNDRESULT CSndMatrixSequencer::ProcessDelayedStateChange(void* handle, uint32_t bucketsAhead, int32_t syncTime)
{
    Iterator it = GetCurBucket(m_pOwner);
    if (!it.item)
        return SND_Fail;
    CSndTimeSequencedItem* item = it.item;
    // The walk uses GetNextBucket, so it crosses branches into a destination's chain, just as the
    // query did. If the timeline ends too early the call fails and the handle is stored nowhere.
    for (uint32_t i = 0; i < bucketsAhead && item; ++i) {
        int32_t t = 0;
        item = item->GetNextBucket(m_pOwner, it.chain, t);
    }
    if (!item || !item->IsBucket())
        return SND_Fail;
    CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(item);
    if (!bucket->AddAction(syncTime, eSndBucketAction_DelayedState, handle))
        return SND_Fail;
    // The bucket's earliest action time has to take in the new action; a bucket without a segment
    // works it out again.
    if (bucket->SegmentCtx())
        bucket->LowerEarliestAction(syncTime);
    else
        bucket->RecomputeEarliestActionTime(bucket->EarliestAction());
    return SND_Success;
}

// ---- callbacks -----------------------------------------------------------------------------------

void CSndMatrixSequencer::UpdateBeatNotifications()
{
    // Without a registered music callback the timeline walk is skipped altogether.
    const uint32_t flags = m_pOwner->GetRegisteredNotif() & kMusicCallbackMask;
    if (!flags)
        return;
    Iterator it = GetCurBucket(m_pOwner);
    CSndTimeSequencedItem* item = it.item;
    CSndSegmentChain* chain = it.chain;
    // The frame is shared out along the timeline: if the next bucket takes over after 40 of the 96
    // samples, the current one reports 40 and 56 remain for what follows.
    int32_t remaining = kSeqFrameSamples;
    while (item) {
        int32_t nextTime = 0;
        CSndSegmentBucket* next = item->GetNextBucket(m_pOwner, chain, nextTime);
        int32_t span = remaining;
        if (next && nextTime < span)
            span = nextTime;
        // A next bucket whose time has already passed leaves the current one no share; it reports
        // nothing and the walk moves on.
        if (span < 0)
            span = 0;
        // A segment that takes over within this frame reports the lines at
        // its sync point.
        const bool handedOn = next && next->SegmentCtx() && nextTime <= remaining;
        if (item->IsBucket() && span != 0)
            static_cast<CSndSegmentBucket*>(item)->NotifyMusicCallbacks(span, flags, m_userParams.playingID,
                                                                        handedOn);
        remaining -= span;
        if (remaining <= 0)
            break;
        item = next;
    }
}
