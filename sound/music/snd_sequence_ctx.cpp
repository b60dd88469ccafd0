// CSndSequenceCtx (see snd_sequence_ctx.h).
#include "sound/music/snd_sequence_ctx.h"

#include "sound/music/snd_branch_item.h"
#include "sound/music/snd_matrix_seq.h"
#include "sound/snd_bank_mgr.h"

namespace {

const int32_t kSamplesPerMs = 32;

// The segment a bucket plays; none for an empty bucket.
CSndMusicSegment* bucketSegment(const CSndSegmentBucket* bucket)
{
    return bucket && bucket->SegmentCtx() ? bucket->SegmentCtx()->Segment() : nullptr;
}

// The music segment of that ID, with a reference; none when no segment has
// it.
CSndMusicSegment* findSegment(uint32_t id)
{
    if (!SND::SoundEngine::g_pIndex)
        return nullptr;
    CSndIndexable* found = SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(id);
    CSndAudioNode* node = static_cast<CSndAudioNode*>(found);
    if (node && node->NodeCategory() != eSndNodeCategory_MusicSegment) {
        node->Release();
        return nullptr;
    }
    return static_cast<CSndMusicSegment*>(node);
}

}  // namespace

CSndSequenceCtx::CSndSequenceCtx(CSndMusicRanSeqCntr* playlist, CSndMusicCtx* parent)
    : CSndChainCtx(parent), m_pPlaylist(playlist), m_iterator(playlist)
{
    playlist->AddRef();
}

CSndSequenceCtx::~CSndSequenceCtx()
{
    m_iterator.Term();
    CSndSegmentChain::Term();
    m_pPlaylist->Release();
}

CSndMusicNode* CSndSequenceCtx::Node() const
{
    return m_pPlaylist;
}

SNDRESULT CSndSequenceCtx::Init(CSndRegisteredObj* gameObject, UserParams& user, CSndSegmentBucket*& firstBucket)
{
    firstBucket = nullptr;
    CSndSegmentChain::Init();
    if (CSndMatrixAwareCtx::Init(gameObject, user) != SND_Success || m_iterator.Init() != SND_Success)
        return SND_Fail;
    CSndSegmentBucket* first = ScheduleNextSegment();
    if (!first || !first->SegmentCtx())
        return SND_Fail;
    firstBucket = first;
    m_pActiveItem = first;
    UpdateChainLength(first, 0);
    if (!m_pParent)
        return SetAsTopLevel();
    return SND_Success;
}

CSndSegmentBucket* CSndSequenceCtx::ScheduleNextSegment()
{
    if (!m_iterator.IsValid())
        return nullptr;
    const uint32_t destination = m_iterator.CurrentSegment();
    m_iterator.JumpNext();
    CSndSegmentBucket* last = LastBucket();
    const CSndMusicSegment* source = bucketSegment(last);
    const SndMusicTransitionRule rule = m_pPlaylist->GetTransitionRule(source ? source->key : 0, destination);
    const SndMusicTransitionObject* trans = rule.pTransObj;
    if (!trans)
        return AppendBucket(rule, last, destination);

    // Into the transition segment at its entry cue, with its fade-in ...
    SndMusicTransitionRule toTransition = rule;
    toTransition.destRule.fadeParams = trans->fadeInParams;
    toTransition.destRule.uCueFilterID = 0;
    toTransition.destRule.uJumpToID = 0;
    toTransition.destRule.eEntryType = SndEntryType_EntryMarker;
    toTransition.destRule.bPlayPreEntry = trans->bPlayPreEntry;
    toTransition.pTransObj = nullptr;
    CSndSegmentBucket* first = AppendBucket(toTransition, last, trans->segmentID);
    if (!first || first == last)
        return nullptr;
    if (!first->SegmentCtx())
        return HandleFatalError();
    // ... and out of it at its exit cue, with its fade-out, into the
    // destination as the rule enters it.
    SndMusicTransitionRule fromTransition = rule;
    fromTransition.srcFade = trans->fadeOutParams;
    fromTransition.eSrcSyncType = SndSyncType_ExitMarker;
    fromTransition.bSrcPlayPostExit = trans->bPlayPostExit;
    fromTransition.pTransObj = nullptr;
    AppendBucket(fromTransition, first, destination);
    return first;
}

CSndSegmentBucket* CSndSequenceCtx::AppendBucket(const SndMusicTransitionRule& rule, CSndSegmentBucket* source,
                                                 uint32_t destinationID)
{
    int32_t exit = 0;
    if (const CSndMusicSegment* segment = bucketSegment(source)) {
        // The sync point, from the source's own sync point (its entry).
        const int32_t entered = source->EntryPosition();
        int32_t position = 0;
        if (segment->GetExitSyncPos(entered, SndSyncType(rule.eSrcSyncType), true, position) != SND_Success)
            position = segment->ActiveDuration();
        exit = position > entered ? position - entered : 0;
        // The fade-out, placed from the sync point; one that would start
        // before the source's own sync point starts there, shorter.
        int32_t fadeMs = rule.srcFade.transitionTime;
        int64_t fadeStart = int64_t(rule.srcFade.iFadeOffset) - int64_t(fadeMs) * kSamplesPerMs;
        if (fadeStart < -int64_t(exit)) {
            fadeMs = sndMusicSamplesToMs(int32_t(int64_t(rule.srcFade.iFadeOffset) + exit));
            fadeStart = -exit;
        }
        if (fadeStart == 0 && fadeMs == 0 && rule.bSrcPlayPostExit)
            fadeStart = segment->PostExitDuration();
        const int64_t stop = fadeStart + exit;
        source->AttachStopCmd(fadeMs, rule.srcFade.eFadeCurve,
                              stop > INT32_MAX ? INT32_MAX : stop < INT32_MIN ? INT32_MIN : int32_t(stop));
    }

    CSndSegmentCtx* ctx = nullptr;
    int32_t entry = 0;
    if (destinationID) {
        CSndMusicSegment* segment = findSegment(destinationID);
        CSndMatrixSequencer* sequencer = Sequencer();
        if (segment && sequencer) {
            if (segment->GetEntrySyncPos(rule.destRule, 0, entry) != SND_Success)
                entry = 0;
            ctx = segment->CreateSegmentCtxAndAddRef(this, sequencer->GameObject(), sequencer->GetUserParams());
        }
        // The playlist ends here: this bucket stays empty.
        if (!ctx)
            m_iterator.SetValid(false);
        if (segment)
            segment->Release();
    }
    CSndSegmentBucket* bucket = EnqueueSegment(exit, ctx);
    if (ctx)
        ctx->Release();  // the bucket holds it now
    if (!bucket)
        return HandleFatalError();
    if (ctx) {
        const SndMusicFade& fade = rule.destRule.fadeParams;
        const bool preEntry = rule.destRule.eEntryType == SndEntryType_EntryMarker && rule.destRule.bPlayPreEntry;
        const int32_t lookAhead = bucket->Prepare(entry, fade, preEntry);
        bucket->SetTimeToSync(exit);
        // The fade-in begins when the segment's media begins.
        bucket->AttachPlayCmd(fade.transitionTime, fade.eFadeCurve, ctx->RemainingLookAhead(), -lookAhead);
    }
    bucket->SetPlaybackDisabledCount(source ? source->PlaybackDisabledCount() : 0);
    return bucket;
}

CSndSegmentBucket* CSndSequenceCtx::ForceGrow(int32_t& time)
{
    time = -1;
    if (!m_iterator.IsValid())
        return nullptr;
    CSndSegmentBucket* last = LastBucket();
    CSndSegmentBucket* bucket = ScheduleNextSegment();
    if (!bucket || bucket == last)
        return nullptr;
    time = bucket->TimeToSync();
    return bucket;
}

void CSndSequenceCtx::UpdateChainLength(CSndTimeSequencedItem* item, int32_t time)
{
    const uint32_t wanted = time > 0 ? 3 : 2;
    uint32_t counted = 0;
    // The chain grows before its last bucket is counted, so one bucket
    // always lies beyond the wanted ones: a short segment still leaves its
    // successor's successor the time its look-ahead needs.
    for (CSndTimeSequencedItem* at = item; at; at = at->pNextItem) {
        if (at == LastBucket() || !at->pNextItem) {
            int32_t grown = 0;
            if (!ForceGrow(grown))
                return;
        }
        if (at->IsBucket() && ++counted >= wanted)
            return;
    }
}

CSndSegmentBucket* CSndSequenceCtx::HandleFatalError()
{
    // The playlist ends after what is already scheduled.
    m_iterator.SetValid(false);
    return LastBucket();
}

CSndSegmentBucket* CSndSequenceCtx::JumpToSegment(uint32_t playlistItemID)
{
    if (playlistItemID == 0)
        return m_pFirst && m_pFirst->IsBucket() ? static_cast<CSndSegmentBucket*>(m_pFirst) : nullptr;
    // The segment contexts that go with the flush hold this context.
    AddRef();
    FlushAllBuckets();
    CSndSegmentBucket* bucket = nullptr;
    if (m_iterator.JumpTo(playlistItemID) != SND_Success) {
        bucket = HandleFatalError();
    } else {
        bucket = ScheduleNextSegment();
        if (bucket && bucket->SegmentCtx()) {
            m_pActiveItem = bucket;
        } else {
            FlushAllBuckets();
            bucket = nullptr;
        }
    }
    Release();
    return bucket;
}

bool CSndSequenceCtx::CanRestartPlaying(CSndTimeSequencedItem* branch)
{
    return static_cast<CSndBranchItem*>(branch)->CanRestoreChainPlayback();
}

void CSndSequenceCtx::RestartPlaying(CSndTimeSequencedItem* branch)
{
    static_cast<CSndBranchItem*>(branch)->RestoreChainPlayback();
}
