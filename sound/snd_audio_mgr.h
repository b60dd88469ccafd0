// CSndAudioMgr: the command queue and the body of one audio frame.
//
// Any thread writes messages (Enqueue) and closes a batch (RenderAudio);
// the audio thread's Perform carries out, under g_csMain, exactly the
// batches closed before the pass (everything, after the queue was full),
// then renders every audio buffer the hardware has asked for. A writer that
// finds the queue full sleeps until the audio thread has finished a pass.
// The mutex guards only the ring's positions and the counters.
//
// Delayed action instances wait in the pending list until their buffer
// tick, or in the paused list while paused; the operations below select
// them by target element (the element or anything below it, 0 for any),
// game object (null for any), playing ID or action ID, and flush, pause or
// resume them. Audio thread only.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_pending.h"
#include "sound/snd_queue.h"

class CSndAction;
class CSndPBI;

class CSndAudioMgr {
public:
    SNDRESULT Init();
    SNDRESULT Start();
    void Stop();
    void Term();

    SNDRESULT Enqueue(SndQueuedMsg& msg, uint32_t size);
    SNDRESULT RenderAudio();
    SNDRESULT ProcessMsgQueue();
    void Perform();
    void RemoveAllPreallocAndReferences();

    // One instance per action of the event, in order (those that need a
    // game object only with one), each run now or queued for its tick.
    void ExecuteEvent(class CSndEvent* event, CSndRegisteredObj* object, SndPlayingID playingID,
                      const SndCustomParamType& custom);
    // Runs the instance now when its delay is under one buffer, else queues
    // it for its tick; either way the audio manager owns it.
    void EnqueueOrExecuteAction(SndPendingAction* instance);
    void StopPendingAction(uint32_t element, CSndRegisteredObj* object);
    void StopPendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions);
    void PausePendingAction(uint32_t element, CSndRegisteredObj* object, bool includeResumes);
    void PausePendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions, bool includeResumes);
    void ResumePausedPendingAction(uint32_t element, CSndRegisteredObj* object, bool master);
    void ResumePausedPendingActionAllExcept(CSndRegisteredObj* object, const CSndAction* exceptions, bool master);
    void BreakPendingAction(uint32_t element, CSndRegisteredObj* object);
    void PausePendingItems(SndPlayingID playingID);
    void ResumePausedPendingItems(SndPlayingID playingID);
    void ClearPendingItems(SndPlayingID playingID);
    void StopAction(uint32_t actionID);
    void PauseAction(uint32_t actionID);
    void ResumeAction(uint32_t actionID);
    void RemovePendingAction(uint32_t element);
    void RemovePausedPendingAction(uint32_t element);
    void StopPending(SndPendingAction* instance);
    // Moves a queued instance to the paused list, paused once (a
    // continuous play as often as its run is).
    void PausePending(SndPendingAction* instance);
    // Every queued continuous play that would fade the instance out
    // forgets it (the instance is ending).
    void ClearCrossFadeOccurence(const CSndPBI* pbi);
    // True when target is element or lies below it (through its parents,
    // then its output bus and that bus's parents).
    static bool IsElementOf(uint32_t element, uint32_t target);
    // True when the action's target, an ancestor or a bus above it is one
    // of the exceptions' listed IDs.
    static bool IsAnException(const CSndAction* action, const CSndAction* exceptions);
    uint32_t GetPendingCount() const { return m_pendingList.Count(); }
    uint32_t GetPausedCount() const { return m_pausedList.Count(); }

    CSndAudioThread& Thread() { return m_audioThread; }
    uint32_t GetBufferTick() const { return __atomic_load_n(&m_uBufferTick, __ATOMIC_ACQUIRE); }
    // Diagnostics: messages carried out by code, batches closed and done.
    uint32_t GetHandledCount(uint32_t code) const;
    uint32_t GetRenderCount();
    uint32_t GetProcessedCount();
    uint32_t GetChunkCount();

private:
    // Writes under the held mutex, sleeping while the queue is full.
    SNDRESULT writeWaiting(const void* data, uint32_t size);
    void handle(const SndQueuedMsg& msg);
    void dropReferences(const SndQueuedMsg& msg);
    void handleEvent(const SndQueuedMsg& msg);
    // Game parameters, states, switches, triggers and environments.
    void handleGameSync(const SndQueuedMsg& msg);
    void handleStopAll(const SndQueuedMsg& msg);
    void handleStopPlayingID(const SndQueuedMsg& msg);
    void handleSeek(const SndQueuedMsg& msg);
    // The object commands: active listeners, obstruction, scaling factor
    // and positions (snd_audio_mgr_commands.cpp).
    void handleObjectValues(const SndQueuedMsg& msg);
    void handleEventAction(const SndQueuedMsg& msg);
    // A play action's share of an event action: its target's delayed
    // actions, then the node itself.
    void ProcessCustomAction(uint32_t element, CSndRegisteredObj* object, uint32_t kind, int32_t transitionMs,
                             SndCurveInterpolation curve);
    // Runs and frees one instance.
    void execute(SndPendingAction* instance);
    // Drops the instance's playing ID count and action, frees it.
    void flush(SndPendingAction* instance);
    // Moves an unlinked pending instance into the paused list.
    void pauseInstance(SndPendingAction* instance, uint32_t pauseCount);
    // Applies a pause to the paused list and moves the selected pending
    // instances there; sel(instance) picks them.
    template <class Sel>
    void pauseSelected(Sel sel);
    template <class Sel>
    void resumeSelected(Sel sel, bool master);
    template <class Sel>
    void flushSelected(Sel sel, bool pending, bool paused);
    void launchDue();
    void flushAll();

    OSMutex m_lock;
    SndSparseChunkRing m_ring;
    bool m_bQueueFull = false;
    uint32_t m_uBufferTick = 0;
    uint32_t m_uRenderCount = 0;
    uint32_t m_uProcessedCount = 0;
    CSndAudioThread m_audioThread;
    OSThreadQueue m_writersQueue;
    bool m_bConsumed = false;
    uint32_t m_handled[SndQueuedMsgType_Last + 1] = {};
    CSndPendingList m_pendingList;
    CSndPendingList m_pausedList;
};

// The engine's main lock: held by the audio thread for a whole frame and by
// the bank thread while it creates or releases a bank's objects.
extern OSMutex g_csMain;
