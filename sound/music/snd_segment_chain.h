// Segment chains: the timeline of one matrix-aware context.
//
// A chain (CSndSegmentChain) is an ordered list of time-sequenced items.
// A segment bucket (CSndSegmentBucket) places one segment context on it
// around its sync point (the moment the segment takes over: its entry cue,
// or where a transition enters it) and carries the commands that start and
// stop that context and the timed actions attached to it: stinger records
// and music-synchronised state changes. A branch item marks where a switch
// leaves this chain for another context's chain (its concrete kind comes
// with the music switch).
//
// Timeline: the time from the start of the present frame to bucket k's
// sync point is the sum of the non-negative times to sync of the buckets
// before it plus its own: a bucket's time to sync counts from the previous
// sync point while that one is ahead, from the frame start once every
// earlier one has passed, and is minus the time elapsed once its own has
// passed. Branch items take no part in the sum. All times are music time
// (i32 samples at 32 kHz); chains are processed once per 96-sample frame.
// Items live in the default pool. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_segment.h"
#include "sound/music/snd_segment_ctx.h"

class CSndMatrixAwareCtx;
class CSndSegmentChain;

// The playing segment as the game sees it, all milliseconds.
struct SndSegmentInfo {
    int32_t iCurrentPosition;  // from the entry cue
    int32_t iPreEntryDuration;
    int32_t iActiveDuration;
    int32_t iPostExitDuration;
    int32_t iRemainingLookAhead;
};

// Samples to milliseconds, halves away from zero.
int32_t sndMusicSamplesToMs(int32_t samples);

class CSndTimeSequencedItem {
public:
    CSndTimeSequencedItem(int32_t timeToSync, bool isBucket) : m_iTimeToSync(timeToSync), m_bIsBucket(isBucket) {}
    virtual ~CSndTimeSequencedItem() {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual bool CanUnlink() const = 0;
    virtual void Dispose() = 0;
    // The next bucket after this item (across branches) and its time to
    // sync; at the end of the list, what the chain can grow.
    virtual CSndSegmentBucket* GetNextBucket(CSndMatrixAwareCtx* ctx, CSndSegmentChain*& chain, int32_t& timeToSync);
    virtual void ExecuteImminentActions(int32_t t, int32_t n) = 0;

    // t: from the frame start to the sync point; n: the frame's length;
    // consumed: what the frame takes off the time to sync.
    void ProcessActions(int32_t t, int32_t n, int32_t consumed);

    bool IsBucket() const { return m_bIsBucket; }
    int32_t TimeToSync() const { return m_iTimeToSync; }
    void SetTimeToSync(int32_t t) { m_iTimeToSync = t; }
    int32_t EarliestAction() const { return m_iEarliestAction; }

    CSndTimeSequencedItem* pNextItem = nullptr;

protected:
    int32_t m_iEarliestAction = 0;
    int32_t m_iTimeToSync;
    bool m_bIsBucket;
};

// What a bucket action carries.
enum SndBucketActionType : uint32_t {
    eSndBucketAction_Stinger = 0,
    eSndBucketAction_DelayedState = 1,
};
struct SndBucketAction {
    int32_t time;  // from the bucket's sync point
    uint32_t type;
    void* data;    // stinger record, or delayed state-change handle
};

class CSndSegmentBucket : public CSndTimeSequencedItem {
public:
    // Holds a reference on the context (none: an empty bucket).
    CSndSegmentBucket(int32_t timeToSync, CSndSegmentCtx* ctx);
    ~CSndSegmentBucket() override;

    bool CanUnlink() const override;
    void Dispose() override { delete this; }
    void ExecuteImminentActions(int32_t t, int32_t n) override;

    // Prepares an entry at the segment position entry; the look-ahead.
    int32_t Prepare(int32_t entry, const SndMusicFade& fade, bool playPreEntry);
    // A segment played alone or sought: starts at start.
    int32_t PrepareFlexible(int32_t start);
    // The first sync point of the type in this bucket's segment at least
    // minDelay after the frame start and at least minPosition into the
    // segment; t is from the bucket's sync point. 1, or 2.
    SNDRESULT FindSyncPosition(CSndMatrixAwareCtx* ctx, CSndSegmentChain* chain, int32_t minDelay,
                               int32_t minPosition, uint32_t syncType, bool skipEntryCue, bool succeedWithoutSegment,
                               int32_t& t) const;
    int32_t ConvertToSegmentCtxPosition(int32_t t) const { return t + m_iEntryPosition; }
    int32_t ConvertToAbsoluteTime(int32_t t) const { return m_iTimeToSync < 0 ? t + m_iTimeToSync : t; }

    void AttachPlayCmd(int32_t fadeMs, uint32_t curve, int32_t fadeOffset, int32_t playTime);
    void AttachPlayCmd(int32_t playTime);
    void AttachStopCmd(int32_t fadeMs, uint32_t curve, int32_t stopTime);
    void AttachStopCmd(int32_t stopTime);
    void ForcePostExit(bool playPostExit);
    void FixStopTime() { m_iStopTime = m_iRequestedStopTime - m_iEntryPosition; }

    void DisablePlayback() { ++m_uPlaybackDisabled; }
    void EnablePlayback()
    {
        if (m_uPlaybackDisabled)
            --m_uPlaybackDisabled;
    }
    bool HasPlaybackStarted() const;
    void RevertPlayback();

    SNDRESULT GetInfo(SndSegmentInfo& info) const;
    void OnSegmentStoppedNotification(uint32_t offset);
    // The music callbacks of the next span samples of this bucket's
    // segment. handedOn: a segment that takes over at the span's end
    // reports the bar, beat and grid lines that fall exactly there (one
    // instant, one callback).
    void NotifyMusicCallbacks(int32_t span, uint32_t flags, uint32_t playingID, bool handedOn = false) const;
    void RecomputeEarliestActionTime(int32_t now);

    // Actions: false when the array cannot grow.
    bool AddAction(int32_t time, uint32_t type, void* data);
    void LowerEarliestAction(int32_t time)
    {
        if (time < m_iEarliestAction)
            m_iEarliestAction = time;
    }
    uint32_t ActionCount() const { return m_actions.Count(); }
    const SndBucketAction& Action(uint32_t i) const { return m_actions[i]; }
    // Takes out every action later than cut (from the sync point) except
    // started stingers, into out; true when any was taken.
    bool TakeActionsAfter(int32_t cut, bool inclusive, CSndPodArray<SndBucketAction>& out);

    CSndSegmentCtx* SegmentCtx() const { return m_pCtx; }
    int32_t PlayTime() const { return m_iPlayTime; }
    int32_t StopTime() const { return m_iStopTime; }
    int32_t StopFadeMs() const { return m_iStopFadeMs; }
    int32_t EntryPosition() const { return m_iEntryPosition; }
    const SndMusicFade& PlayFade() const { return m_playFade; }
    uint16_t PlaybackDisabledCount() const { return m_uPlaybackDisabled; }
    void SetPlaybackDisabledCount(uint16_t n) { m_uPlaybackDisabled = n; }
    bool IsReverted() const { return m_bReverted; }
    bool IsFinished() const { return m_bFinished; }
    void SetFinished() { m_bFinished = true; }

private:
    CSndPodArray<SndBucketAction> m_actions{5};
    int32_t m_iPlayTime = 0;
    SndMusicFade m_playFade = {0, 0, 0};
    uint16_t m_uPlaybackDisabled = 0;
    bool m_bReverted = false;
    int32_t m_iStopTime = 0;
    int32_t m_iStopFadeMs = 0;
    uint32_t m_eStopFadeCurve = 0;
    CSndSegmentCtx* m_pCtx;
    int32_t m_iEntryPosition = 0;
    int32_t m_iRequestedStopTime = 0;
    bool m_bFinished = false;
};

class CSndSegmentChain {
public:
    CSndSegmentChain() {}
    virtual ~CSndSegmentChain() { Term(); }
    CSndSegmentChain(const CSndSegmentChain&) = delete;
    CSndSegmentChain& operator=(const CSndSegmentChain&) = delete;

    void Init() { ClearChain(); }
    void Term() { ClearChain(); }
    void ClearChain();

    // This chain cannot grow: time -1, none.
    virtual CSndSegmentBucket* ForceGrow(int32_t& time)
    {
        time = -1;
        return nullptr;
    }
    virtual void UpdateChainLength(CSndTimeSequencedItem*, int32_t) {}
    virtual CSndMatrixAwareCtx* MatrixAwareCtx() = 0;
    virtual CSndSegmentBucket* HandleFatalError() { return m_pLastBucket; }

    CSndTimeSequencedItem* GetActiveItem() const { return m_pActiveItem; }
    CSndSegmentBucket* ActiveBucket() const;
    CSndTimeSequencedItem* FirstItem() const { return m_pFirst; }
    CSndSegmentBucket* LastBucket() const { return m_pLastBucket; }
    uint32_t ItemCount() const { return m_uCount; }

    // A new bucket at the end, the last bucket; null without memory.
    CSndSegmentBucket* EnqueueSegment(int32_t timeToSync, CSndSegmentCtx* ctx);
    // Makes the chain the timeline of a top-level context. 1, or 2.
    SNDRESULT SetAsTopLevel();
    // Links the item after `after`; the item that followed.
    CSndTimeSequencedItem* InsertBranchItem(CSndTimeSequencedItem* after, CSndTimeSequencedItem* item);
    void ProcessChainItems(int32_t n);
    void ProcessRelativeChainItems(int32_t t0, int32_t n);
    void Clean();
    void FlushAllBuckets();
    // Prepares the chain for an entry by the rule at the sync position.
    SNDRESULT Prepare(const SndMusicTransDestRule& rule, int32_t syncPosition, int32_t& lookAhead);
    // Around a branch item of this chain (snd_branch_item.cpp): every
    // bucket after it may not start (one that has started fades out), or
    // may again; false when a bucket of the chain was reverted.
    void DisablePlaybackAfter(CSndTimeSequencedItem* branch);
    void RestorePlaybackAfter(CSndTimeSequencedItem* branch);
    bool CanRestorePlayback() const;

    // The most items one frame processes before the chain is in error.
    static const uint32_t kMaxItemsPerFrame = 64;

protected:
    // The lead time of the chain: how long before the first item's sync
    // point its earliest command falls.
    int32_t leadTime() const;
    void unlink(CSndTimeSequencedItem* prev, CSndTimeSequencedItem* item);

    CSndTimeSequencedItem* m_pFirst = nullptr;
    CSndTimeSequencedItem* m_pLast = nullptr;
    uint32_t m_uCount = 0;
    CSndTimeSequencedItem* m_pActiveItem = nullptr;
    CSndSegmentBucket* m_pLastBucket = nullptr;
};
