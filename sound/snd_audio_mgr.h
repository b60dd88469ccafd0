// CSndAudioMgr: the command queue and the body of one audio frame.
//
// Any thread writes messages (Enqueue) and closes a batch (RenderAudio);
// the audio thread's Perform carries out, under g_csMain, exactly the
// batches closed before the pass (everything, after the queue was full),
// then renders every audio buffer the hardware has asked for. A writer that
// finds the queue full sleeps until the audio thread has finished a pass.
// The mutex guards only the ring's positions and the counters.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_queue.h"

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
};

// The engine's main lock: held by the audio thread for a whole frame and by
// the bank thread while it creates or releases a bank's objects.
extern OSMutex g_csMain;
