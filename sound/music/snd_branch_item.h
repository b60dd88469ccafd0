// Branch items and null chains: where a music switch leaves a timeline.
//
// A branch item (CSndBranchItem) sits in a segment chain right after the
// bucket whose segment a switch leaves; walking the timeline past it
// (GetNextBucket) continues in the destination context's chain, unless the
// branch was reverted. It holds a counted reference on the destination.
// Its only concrete kind is the pending switch transition
// (snd_music_switch_ctx.h).
//
// A null chain (CSndNullChain) is the timeline of silence: one empty
// bucket whose sync point has already passed. Audio thread, under
// g_csMain.
#pragma once

#include "sound/music/snd_segment_chain.h"

class CSndBranchItem : public CSndTimeSequencedItem {
public:
    // Holds a reference on the destination.
    CSndBranchItem(int32_t timeToSync, CSndMatrixAwareCtx* switchCtx, CSndMatrixAwareCtx* destination);
    ~CSndBranchItem() override;

    // Follows the branch into the destination's active chain when it has a
    // destination, is not reverted and ctx is the branch's switch context
    // or lies outside it; otherwise the next bucket of this chain.
    CSndSegmentBucket* GetNextBucket(CSndMatrixAwareCtx* ctx, CSndSegmentChain*& chain, int32_t& timeToSync) override;
    void ExecuteImminentActions(int32_t, int32_t) override {}
    // The chain the item is linked in now.
    virtual void Linked(CSndSegmentChain* chain) = 0;

    // What follows the branch in its chain may not start (and what has
    // started fades out); the restore undoes one disable.
    void DisableChainPlayback();
    void RestoreChainPlayback();
    bool CanRestoreChainPlayback() const;

    CSndMatrixAwareCtx* Destination() const { return m_pDestination; }
    CSndMatrixAwareCtx* SwitchCtx() const { return m_pSwitchCtx; }
    CSndSegmentChain* Chain() const { return m_pChain; }
    bool IsReverted() const { return m_bReverted; }
    void SetReverted(bool reverted) { m_bReverted = reverted; }
    void LowerEarliest(int32_t time)
    {
        if (time < m_iEarliestAction)
            m_iEarliestAction = time;
    }

protected:
    // Drops the reference on the destination.
    void ReleaseDestination();

    CSndMatrixAwareCtx* m_pSwitchCtx;
    CSndSegmentChain* m_pChain = nullptr;
    CSndMatrixAwareCtx* m_pDestination;
    uint16_t m_uChainPlaybackDisabled = 0;
    bool m_bReverted = false;
};

class CSndNullChain : public CSndSegmentChain {
public:
    // Empties the chain and appends one empty bucket whose sync point has
    // passed (time to sync -1): the last bucket, the active item and the
    // out value. 1, or 2 when it cannot be allocated.
    SNDRESULT Init(CSndSegmentBucket*& bucket);
};
