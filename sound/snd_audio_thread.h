// CSndAudioThread: the audio thread, which sleeps until woken (by the audio
// frame callback, RenderAudio, a writer blocked on a full queue or Stop) and
// then runs one CSndAudioMgr::Perform.
//
// The wake flag and the recorded suspended thread change only with
// interrupts disabled, so no wake-up is lost between the thread's test and
// its suspension; several wake-ups before it runs make one pass.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_types.h"

class CSndAudioThread {
public:
    // Starts the thread with the given priority and stack size (the stack
    // from SND::AllocHook); 1 when it runs, 2 otherwise.
    SNDRESULT Start(int32_t priority, uint32_t stackSize);
    // Any thread or interrupt context.
    void WakeupEventsConsumer();
    // Wakes the thread, waits for it to end and frees its stack.
    void Stop();
    bool Exists() const { return m_bThreadExists; }

    static void* EventMgrThreadFunc(void* argument);

private:
    OSThread* m_pSuspendedThread = nullptr;
    bool m_bWake = false;
    bool m_bStop = false;
    OSThread m_hEventMgrThread = {};
    bool m_bThreadExists = false;
    void* m_pStack = nullptr;
};

namespace SNDRANDOM {
extern uint32_t g_uiRandom;
// The engine's generator: state * 214013 + 2531011, 15-bit results.
uint32_t Random();
}  // namespace SNDRANDOM
