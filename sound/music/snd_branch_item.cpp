// CSndBranchItem, CSndNullChain and the segment chain's playback guards
// around branches (see snd_branch_item.h).
#include "sound/music/snd_branch_item.h"

#include "sound/music/snd_matrix_ctx.h"

// ---- CSndBranchItem ----------------------------------------------------------------------------

CSndBranchItem::CSndBranchItem(int32_t timeToSync, CSndMatrixAwareCtx* switchCtx, CSndMatrixAwareCtx* destination)
    : CSndTimeSequencedItem(timeToSync, false), m_pSwitchCtx(switchCtx), m_pDestination(destination)
{
    // A null destination is allowed; GetNextBucket then stays in this chain. The switch context is
    // kept as a plain pointer without a reference.
    if (destination)
        destination->AddRef();
}

CSndBranchItem::~CSndBranchItem()
{
    ReleaseDestination();
}

void CSndBranchItem::ReleaseDestination()
{
    // The member is cleared before the release, so code that runs inside Release no longer finds
    // the destination here. A second call does nothing, which lets a derived class drop the
    // reference early and the destructor call this again.
    if (CSndMatrixAwareCtx* destination = m_pDestination) {
        m_pDestination = nullptr;
        destination->Release();
    }
}

CSndSegmentBucket* CSndBranchItem::GetNextBucket(CSndMatrixAwareCtx* ctx, CSndSegmentChain*& chain,
                                                 int32_t& timeToSync)
{
    bool follow = m_pDestination && !m_bReverted;
    // The parents of ctx are searched for the switch context. Finding it means ctx is nested
    // inside the switch; a null ctx, or one whose parents end without a match, follows the branch.
    if (follow && ctx != m_pSwitchCtx) {
        // A context inside the switch keeps to its own timeline.
        for (CSndMusicCtx* up = ctx ? ctx->Parent() : nullptr; up; up = up->Parent())
            if (up == m_pSwitchCtx) {
                follow = false;
                break;
            }
    }
    if (!follow)
        return CSndTimeSequencedItem::GetNextBucket(ctx, chain, timeToSync);
    // The caller's chain reference moves to the destination's chain, so a caller that walks on
    // from the returned bucket continues there. Without an active chain both the chain and the
    // result are null.
    chain = m_pDestination->GetActiveChain();
    timeToSync = m_iTimeToSync;
    return chain ? chain->ActiveBucket() : nullptr;
}

void CSndBranchItem::DisableChainPlayback()
{
    // The count is kept even while the item is in no chain. RestoreChainPlayback checks it, so a
    // restore without an earlier disable changes nothing.
    ++m_uChainPlaybackDisabled;
    if (m_pChain)
        m_pChain->DisablePlaybackAfter(this);
}

void CSndBranchItem::RestoreChainPlayback()
{
    if (!m_uChainPlaybackDisabled)
        return;
    if (m_pChain)
        m_pChain->RestorePlaybackAfter(this);
    --m_uChainPlaybackDisabled;
}

bool CSndBranchItem::CanRestoreChainPlayback() const
{
    return m_pChain && m_pChain->CanRestorePlayback();
}

// ---- the chain around branches -----------------------------------------------------------------

void CSndSegmentChain::DisablePlaybackAfter(CSndTimeSequencedItem* branch)
{
    // The next pointer is read after the body has run, so a bucket that ForceGrow appends behind
    // the last one is visited and disabled as well.
    for (CSndTimeSequencedItem* item = branch->pNextItem; item; item = item->pNextItem) {
        if (!item->IsBucket())
            continue;
        CSndSegmentBucket* bucket = static_cast<CSndSegmentBucket*>(item);
        bucket->DisablePlayback();
        if (bucket->HasPlaybackStarted()) {
            // What plays after it must be in the chain before it fades.
            if (bucket == m_pLastBucket) {
                int32_t time = 0;
                ForceGrow(time);
            }
            bucket->RevertPlayback();
        }
    }
}

void CSndSegmentChain::RestorePlaybackAfter(CSndTimeSequencedItem* branch)
{
    for (CSndTimeSequencedItem* item = branch->pNextItem; item; item = item->pNextItem)
        if (item->IsBucket())
            static_cast<CSndSegmentBucket*>(item)->EnablePlayback();
}

bool CSndSegmentChain::CanRestorePlayback() const
{
    // The whole chain is searched from its first item, not from a branch: one reverted bucket,
    // wherever it stands, blocks the restore.
    for (const CSndTimeSequencedItem* item = m_pFirst; item; item = item->pNextItem)
        if (item->IsBucket() && static_cast<const CSndSegmentBucket*>(item)->IsReverted())
            return false;
    return true;
}

// ---- CSndNullChain -----------------------------------------------------------------------------

SNDRESULT CSndNullChain::Init(CSndSegmentBucket*& bucket)
{
    // The old items go first, so a failed allocation leaves an empty chain and a null bucket. The
    // null context makes the new bucket silent.
    ClearChain();
    bucket = EnqueueSegment(-1, nullptr);
    if (!bucket)
        return SND_Fail;
    m_pActiveItem = bucket;
    return SND_Success;
}
