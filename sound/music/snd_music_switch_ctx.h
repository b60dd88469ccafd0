// The music switch context and its transitions.
//
// CSndMusicSwitchCtx plays a music switch container for one game object:
// it follows the container's switch or state group, and whenever the value
// changes it plays the node the container gives for it. Each change is a
// pending switch transition (CSndPendingSwitchTransition): a branch item
// inserted into the timeline of what plays now, at the sync point the
// container's transition rule chooses, carrying the source's fade-out and
// the destination's fade-in; a rule with a transition segment makes two
// transitions, source to transition segment and transition segment to
// destination. A new change reverts the trailing transitions whose
// destination has not started yet, restoring their source. A change
// under a switch that is itself mid-transition waits for that switch's
// sync point (the delayed switch).
//
// CSndNullCtx stands for silence: the destination of a value without a
// node (and the starting point of a top-level switch).
//
// Times: a transition's time to sync counts samples from the present
// frame's start to its sync point. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_branch_item.h"
#include "sound/music/snd_matrix_ctx.h"
#include "sound/music/snd_matrix_seq.h"
#include "sound/snd_rtpc.h"

class CSndMusicSwitchCntr;
class CSndMusicSwitchCtx;

class CSndPendingSwitchTransition : public CSndBranchItem {
public:
    // Link count 1 (the transition list's).
    CSndPendingSwitchTransition(int32_t branchTime, CSndMusicSwitchCtx* ctx, CSndMatrixAwareCtx* destination,
                                bool secondHalf);

    // Neither command pending and no destination.
    bool CanUnlink() const override;
    // One holder lets go; the last destroys it.
    void Dispose() override;
    void Linked(CSndSegmentChain* chain) override;

    // One frame (or the part of it after a split) of n samples.
    void ProcessSwitchTransition(int32_t n);
    // Undoes the transition: restoring brings its source back (with a
    // fade-in as long as its fade-out has run, no longer than newer's time
    // to sync); the destination stops at once. Lets go of the list's link.
    void RevertTransition(CSndPendingSwitchTransition* newer, bool restore);
    // The destination stops mattering (the switch context stopped).
    void Abandon();

    int32_t SyncTime() const { return m_iTimeToSyncNow; }
    void SetSyncTime(int32_t t) { m_iTimeToSyncNow = t; }
    bool IsSecondHalf() const { return m_bSecondHalf; }
    bool DestPlayPending() const { return m_bDestPlayPending; }
    bool SrcStopPending() const { return m_bSrcStopPending; }
    int32_t DestPlayTime() const { return m_iDestPlayTime; }
    const SndMusicFade& DestFade() const { return m_destFade; }
    int32_t SrcStopTime() const { return m_iSrcStopTime; }
    int32_t SrcStopFadeMs() const { return m_iSrcStopFadeMs; }
    CSndMatrixAwareCtx* Source() const { return m_pSource; }

private:
    friend class CSndMusicSwitchCtx;

    int32_t m_iDestPlayTime = 0;
    SndMusicFade m_destFade = {0, 0, 0};
    bool m_bDestPlayPending = false;
    int32_t m_iSrcStopTime = 0;
    int32_t m_iSrcStopFadeMs = 0;
    uint32_t m_eSrcStopCurve = 0;
    CSndMatrixAwareCtx* m_pSource = nullptr;  // no reference: the previous transition holds it
    bool m_bSrcStopPending = false;
    int32_t m_iTimeToSyncNow = 0;
    uint32_t m_uLinkCount = 1;
    bool m_bSecondHalf;
};

class CSndMusicSwitchCtx : public CSndMatrixAwareCtx, public CSndSwitchAware {
public:
    // The working record of one scheduling.
    struct SndMusicSwitchTransitionData {
        int32_t syncTime;       // from the iterator bucket's sync point
        int32_t timeOffset;     // from now to the iterator bucket's time origin
        int32_t destLookAhead;
        bool secondHalf;
    };
    typedef CSndMatrixSequencer::Iterator Iterator;

    // Holds a reference on the container.
    CSndMusicSwitchCtx(CSndMusicSwitchCntr* container, CSndMusicCtx* parent);
    ~CSndMusicSwitchCtx() override;

    // 1; 2 when a destination or transition cannot be made; 52 when the
    // transition list cannot be set up.
    SNDRESULT Init(CSndRegisteredObj* gameObject, UserParams& user, uint32_t group, SndGroupType type,
                   CSndSegmentBucket*& bucket);
    void EndInit() override;

    void SetSwitch(uint32_t switchID, CSndRegisteredObj* object) override;
    void PerformDelayedSwitchChange() override;

    void Process(int32_t n) override;
    void ProcessRelative(int32_t t, int32_t n) override;
    void OnPlayed(uint32_t offset) override;
    void OnStopped(uint32_t offset) override;
    CSndMusicNode* Node() const override;
    CSndSegmentChain* GetActiveChain() override;
    bool CanRestartPlaying(CSndTimeSequencedItem* branch) override;
    void RestartPlaying(CSndTimeSequencedItem* branch) override;
    bool HasOrAscendentHasPendingTransition() override;

    CSndMatrixAwareCtx* CreateDestinationContext(uint32_t nodeID, CSndSegmentBucket*& bucket);
    void ScheduleSwitchTransition(uint32_t nodeID, CSndSegmentBucket*& destBucket, CSndMatrixAwareCtx*& destination);
    const SndMusicTransitionRule& GetTransitionRule(const Iterator& it, CSndMatrixAwareCtx*& destination,
                                                    CSndSegmentBucket*& destBucket, uint32_t& counter);
    SNDRESULT ComputeTransitionData(const SndMusicTransitionRule& rule, const Iterator& it,
                                    CSndMatrixAwareCtx* destination, SndMusicSwitchTransitionData& data);
    CSndPendingSwitchTransition* ScheduleTransition(const SndMusicTransitionRule& rule, const Iterator& it,
                                                    CSndMatrixAwareCtx* destination,
                                                    const SndMusicSwitchTransitionData& data);
    CSndPendingSwitchTransition* CreateSwitch(const Iterator& it, CSndMatrixAwareCtx* destination,
                                              const SndMusicSwitchTransitionData& data);
    bool HandleTransitionsReversal(Iterator& it, int32_t& timeOffset,
                                   CSndPodArray<CSndPendingSwitchTransition*>& reverted);

    // The transition list, oldest first, and the active one's index.
    uint32_t TransitionCount() const { return m_transitions.Count(); }
    CSndPendingSwitchTransition* Transition(uint32_t i) const { return m_transitions[i]; }
    CSndPendingSwitchTransition* ActiveTransition() const;
    uint32_t CurrentSwitch() const { return m_uCurrentSwitch; }
    uint32_t DelayedSwitch() const { return m_uDelayedSwitch; }
    // The sync point of the active transition was reached.
    void OnSyncPoint(CSndPendingSwitchTransition* transition);

    // Rule look-ups one scheduling may take before the panic rule.
    static const uint32_t kMaxRuleLookups = 64;

private:
    // True when the node of the last transition's destination is the node
    // (0: silence) and the container continues playback.
    bool continuesOn(uint32_t nodeID) const;
    bool lastPlays(uint32_t nodeID) const;
    // A change to the node now (steps 3 of a switch change).
    void changeTo(uint32_t switchID);
    // Every playing destination applies its delayed switch.
    void performDelayedOnDestinations();
    void removeAt(uint32_t i);
    // Wraps a destination as the active transition, already past.
    bool addActive(CSndMatrixAwareCtx* destination);
    // Two legs through the rule's transition segment: false when it has
    // none that is a loaded segment (the plain rule applies); true when
    // tried, done telling whether both legs were scheduled and noSync
    // whether they were not for want of a sync point in this bucket (the
    // search then goes on further).
    bool scheduleThroughSegment(const SndMusicTransitionRule& rule, const Iterator& it,
                                CSndMatrixAwareCtx* destination, SndMusicSwitchTransitionData& data, bool& done,
                                bool& noSync);

    CSndMusicSwitchCntr* m_pContainer;
    uint32_t m_uCurrentSwitch = 0;
    SndGroupType m_eGroupType = eSndGroupType_Switch;
    uint32_t m_uDelayedSwitch = 0;
    CSndPodArray<CSndPendingSwitchTransition*> m_transitions{8};
    uint32_t m_uActive = 0;
    bool m_bHoldsItself = false;
};

class CSndNullCtx : public CSndMatrixAwareCtx, public CSndNullChain {
public:
    explicit CSndNullCtx(CSndMusicCtx* parent) : CSndMatrixAwareCtx(parent) {}
    ~CSndNullCtx() override { CSndSegmentChain::Term(); }

    // The matrix-aware part, the chain's one empty bucket, and a reference
    // on itself. 1, or 2.
    SNDRESULT Init(CSndRegisteredObj* gameObject, UserParams& user, CSndSegmentBucket*& bucket);
    void OnPlayed(uint32_t offset) override;
    void OnStopped(uint32_t offset) override;
    void Process(int32_t n) override { ProcessChainItems(n); }
    void ProcessRelative(int32_t, int32_t) override {}
    CSndSegmentChain* GetActiveChain() override { return this; }
    bool IsNullCtx() const override { return true; }
    CSndMusicNode* Node() const override { return nullptr; }
    CSndMatrixAwareCtx* MatrixAwareCtx() override { return this; }

private:
    bool m_bHoldsItself = false;
};
