// CSndMatrixSequencer: the per-frame driver of one top-level music context.
//
// The music renderer makes one for every top-level context; every context
// below shares it. Once per 96-sample frame it advances the playing
// stingers, reports the music callbacks the play request asked for
// (entry, bars, beats, grid, user cues, exit) and processes the context's
// timeline. It receives the triggers that start stingers, schedules the
// music-synchronised state changes on the timeline, and keeps the game
// object and user parameters every playback instance of the tree is made
// with. Stinger records live from their trigger until both their stinger
// has ended and their don't-repeat countdown has run out, or until the
// owner stops. Audio thread, under g_csMain.
#pragma once

#include "sound/music/snd_matrix_ctx.h"
#include "sound/snd_state.h"

class CSndMatrixSequencer : public ISndTriggerAware {
public:
    struct Iterator {
        CSndSegmentChain* chain;
        CSndTimeSequencedItem* item;
    };
    struct SStingerRecord {
        SStingerRecord* next;
        uint32_t triggerID;
        uint32_t segmentID;
        int32_t dontRepeatCountdown;
        int32_t endTime;
        CSndSegmentCtx* ctx;  // counted
        uint8_t started;
        uint8_t lookAheadAllowed;
    };

    explicit CSndMatrixSequencer(CSndMatrixAwareCtx* owner) : m_pOwner(owner) {}
    ~CSndMatrixSequencer() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    SNDRESULT Init(const UserParams& user, CSndRegisteredObj* gameObject);
    void Term();
    void Execute();
    void Trigger(uint32_t trigger) override { HandleTrigger(trigger, false); }
    void HandleTrigger(uint32_t trigger, bool startAfterCurrent);
    SStingerRecord* EnqueueStingerRecord(const CSndStinger& stinger, CSndSegmentCtx* ctx, int32_t startTime,
                                         int32_t lookAhead, bool inCurrentBucket);
    void ConsumePlayingStingersTime();
    void UpdateBeatNotifications();
    void OnPathChange(CSndSegmentBucket* source, CSndSegmentBucket* formerNext, int32_t branchTime);

    int32_t QueryStateChangeDelay(uint32_t group, uint32_t& inNextBucket, int32_t& syncTime);
    SNDRESULT ProcessDelayedStateChange(void* handle, uint32_t bucketsAhead, int32_t syncTime);
    uint32_t GetEarliestStateSyncTime(const Iterator& it, uint32_t group, int32_t& time);
    Iterator GetCurBucket(CSndMatrixAwareCtx* ctx);

    CSndMatrixAwareCtx* Owner() const { return m_pOwner; }
    CSndRegisteredObj* GameObject() const { return m_pGameObj; }
    UserParams& GetUserParams() { return m_userParams; }
    SndPlayingID PlayingID() const { return m_userParams.playingID; }
    const SStingerRecord* FirstStinger() const { return m_pStingers; }
    // A started stinger's action came back: its context (if any) stops at
    // the offset and is released; the record waits for its countdown.
    static void StopStingerContext(SStingerRecord* record, uint32_t offset);
    // A stinger that will not start: its context is released; the record
    // waits for its countdown.
    static void DropStingerRecord(SStingerRecord* record);

private:
    void dropAllStingers();
    void handleTakenActions(CSndPodArray<SndBucketAction>& taken);

    CSndMatrixAwareCtx* m_pOwner;
    UserParams m_userParams = {};
    CSndRegisteredObj* m_pGameObj = nullptr;
    SStingerRecord* m_pStingers = nullptr;
    bool m_bTriggerRegistered = false;
};
