// CSndMatrixAwareCtx and CSndSequencableSegmentCtx (see snd_matrix_ctx.h).
#include "sound/music/snd_matrix_ctx.h"

#include "sound/music/snd_matrix_seq.h"
#include "sound/music/snd_music_renderer.h"

#include <cmath>

// ---- CSndMatrixAwareCtx --------------------------------------------------------------------------

SNDRESULT CSndMatrixAwareCtx::Init(CSndRegisteredObj* gameObject, UserParams& user)
{
    CSndMusicCtx::Init(gameObject, user);
    if (m_pParent) {
        // A child takes the sequencer pointer from its parent, so the parent must have its own
        // before a child is initialised.
        m_pSequencer = static_cast<CSndMatrixAwareCtx*>(m_pParent)->Sequencer();
        return SND_Success;
    }
    return CSndMusicRenderer::AddChild(this, user, gameObject);
}

void CSndMatrixAwareCtx::OnLastReleaseAtTop()
{
    // This undoes the AddChild that Init made for a context without a parent.
    CSndMusicRenderer::RemoveChild(this);
}

SNDRESULT CSndMatrixAwareCtx::GetPlayingSegmentInfo(SndSegmentInfo& info)
{
    CSndSegmentChain* chain = GetActiveChain();
    CSndSegmentBucket* bucket = chain ? chain->ActiveBucket() : nullptr;
    if (!bucket)
        return SND_Fail;
    return bucket->GetInfo(info);
}

SNDRESULT CSndMatrixAwareCtx::Prepare(const SndMusicTransDestRule& rule, int32_t syncPosition, int32_t& lookAhead)
{
    CSndSegmentChain* chain = GetActiveChain();
    if (!chain) {
        // The look-ahead is set on failure too, so the caller never reads a stale value.
        lookAhead = 0;
        return SND_Fail;
    }
    return chain->Prepare(rule, syncPosition, lookAhead);
}

CSndTimeSequencedItem* CSndMatrixAwareCtx::GetActiveItem()
{
    CSndSegmentChain* chain = GetActiveChain();
    return chain ? chain->GetActiveItem() : nullptr;
}

// ---- CSndChainCtx --------------------------------------------------------------------------------

void CSndChainCtx::Process(int32_t n)
{
    // Processing can stop this context and drop the references that kept it alive. The extra one
    // holds it until the chain walk is over; nothing may touch a member after the Release.
    AddRef();
    ProcessChainItems(n);
    Release();
}

void CSndChainCtx::OnStopped(uint32_t offset)
{
    // The chain is cleared after the base class has handled the stop. Its buckets hold references
    // on their segment contexts, and letting those go could end this context in mid-call without
    // the extra reference.
    AddRef();
    CSndMusicCtx::OnStopped(offset);
    ClearChain();
    Release();
}

bool CSndMatrixAwareCtx::HasOrAscendentHasPendingTransition()
{
    // A matrix-aware context's parent is a matrix-aware context.
    return m_pParent && static_cast<CSndMatrixAwareCtx*>(m_pParent)->HasOrAscendentHasPendingTransition();
}

CSndSegmentBucket* CSndMatrixAwareCtx::JumpToSegment(uint32_t)
{
    CSndSegmentChain* chain = GetActiveChain();
    // The first item may be a branch rather than a bucket, hence the type test before the cast.
    CSndTimeSequencedItem* first = chain ? chain->FirstItem() : nullptr;
    return first && first->IsBucket() ? static_cast<CSndSegmentBucket*>(first) : nullptr;
}

// ---- CSndSequencableSegmentCtx -----------------------------------------------------------------

CSndSequencableSegmentCtx::CSndSequencableSegmentCtx(CSndMusicSegment* segment, CSndMusicCtx* parent)
    : CSndChainCtx(parent), m_pSegment(segment)
{
    segment->AddRef();
}

CSndSequencableSegmentCtx::~CSndSequencableSegmentCtx()
{
    // The chain is taken down by hand because the base destructors run after this body, when the
    // segment's reference is already gone, and the buckets may still hold contexts made from that
    // segment.
    CSndSegmentChain::Term();
    m_pSegment->Release();
}

CSndMusicNode* CSndSequencableSegmentCtx::Node() const
{
    return m_pSegment;
}

SNDRESULT CSndSequencableSegmentCtx::Init(CSndRegisteredObj* gameObject, UserParams& user,
                                          CSndSegmentBucket*& firstBucket)
{
    firstBucket = nullptr;
    CSndSegmentChain::Init();
    const SNDRESULT result = CSndMatrixAwareCtx::Init(gameObject, user);
    if (result != SND_Success)
        return result;
    // Segment position 0 is the entry cue, so the negated pre-entry duration is where the
    // pre-entry begins.
    return SetupSegmentChain(gameObject, user, -m_pSegment->PreEntryDuration(), firstBucket);
}

// Positions count from the entry cue. With an active duration of 3200 and a post-exit of 640 the
// segment ends at 3840. A start of -320 puts the stop at 3840 and the end bucket at 3200; a start
// of 1000 gives 2840 and 2200. A start of 3840 or more fails before anything is created. A later
// failure can leave buckets in the chain and firstBucket set; sndInitMusicContext then stops the
// context and clears the pointer.
SNDRESULT CSndSequencableSegmentCtx::SetupSegmentChain(CSndRegisteredObj* gameObject, UserParams& user, int32_t start,
                                                       CSndSegmentBucket*& firstBucket)
{
    firstBucket = nullptr;
    const int32_t active = m_pSegment->ActiveDuration();
    const int64_t end = int64_t(active) + m_pSegment->PostExitDuration();
    if (start >= end)
        return SND_Fail;
    CSndSegmentCtx* ctx = m_pSegment->CreateSegmentCtxAndAddRef(this, gameObject, user);
    if (!ctx)
        return SND_Fail;
    CSndSegmentBucket* bucket = EnqueueSegment(0, ctx);
    ctx->Release();  // the bucket holds it now
    if (!bucket)
        return SND_Fail;
    firstBucket = bucket;
    m_pActiveItem = bucket;
    bucket->AttachPlayCmd(0);
    bucket->PrepareFlexible(start);
    const int32_t from = start > 0 ? start : 0;
    bucket->AttachStopCmd(int32_t(end - from));
    if (!m_pParent && SetAsTopLevel() != SND_Success)
        return SND_Fail;
    // The end bucket has no context. A start inside the post-exit gives it a negative time, a sync
    // point that has already passed: with the durations above, 3500 gives -300.
    if (!EnqueueSegment(active - from, nullptr))
        return SND_Fail;
    return SND_Success;
}

SNDRESULT CSndSequencableSegmentCtx::GetPlayingSegmentInfo(SndSegmentInfo& info)
{
    // The chain is searched for the bucket with a context instead of asking the active one, which
    // may be the empty end bucket.
    for (CSndTimeSequencedItem* item = FirstItem(); item; item = item->pNextItem)
        if (item->IsBucket() && static_cast<CSndSegmentBucket*>(item)->SegmentCtx())
            return static_cast<CSndSegmentBucket*>(item)->GetInfo(info);
    return SND_Fail;
}

SNDRESULT CSndSequencableSegmentCtx::restartAt(int32_t position)
{
    // Stopping the children and clearing the chain may drop the last other references, so one is
    // held across the restart. The result sits in a local because the Release may destroy this
    // context. Without a sequencer, or with a position at or past the end of the post-exit, the
    // restart fails and the chain stays empty.
    AddRef();
    // Every child stops at once; the chain starts again at the position.
    StopChildren(0);
    ClearChain();
    CSndSegmentBucket* first = nullptr;
    SNDRESULT result = SND_Fail;
    if (CSndMatrixSequencer* seq = Sequencer())
        result = SetupSegmentChain(seq->GameObject(), seq->GetUserParams(), position, first);
    Release();
    return result;
}

SNDRESULT CSndSequencableSegmentCtx::SeekTimeAbsolute(int32_t& ms, bool snapToCue)
{
    // Music time runs at 32 samples per millisecond, so 1000 ms is position 32000. The product is
    // formed in 64 bits and clamped: 70000000 ms would give 2240000000, more than an int32_t
    // holds.
    int64_t wide = int64_t(ms) * 32;
    int32_t position = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : int32_t(wide);
    if (snapToCue) {
        position = m_pSegment->GetClosestCuePosition(position);
        ms = sndMusicSamplesToMs(position);
    }
    return restartAt(position);
}

SNDRESULT CSndSequencableSegmentCtx::SeekPercent(float& fraction, bool snapToCue)
{
    const int32_t active = m_pSegment->ActiveDuration();
    // The fraction is taken of the active duration, without pre-entry and post-exit: 0.25 of 64000
    // is 16000, and 1.0 is the exit cue. After a snap the caller gets back the fraction of the
    // cue, or 0 when the active duration is 0.
    int32_t position = int32_t(double(fraction) * double(active));
    if (snapToCue) {
        position = m_pSegment->GetClosestCuePosition(position);
        fraction = active ? float(double(position) / double(active)) : 0.0f;
    }
    return restartAt(position);
}
