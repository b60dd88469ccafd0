// CSndAudioThread (see snd_audio_thread.h).
#include "sound/snd_audio_thread.h"

#include "sound/snd_alloc_hooks.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_voice_systems.h"
#include "engine/platform/deterministic.h"

#include <ctime>

namespace {

// The random generator's seed in the deterministic mode, where two runs of
// one input must give the same mix: the wall clock's second would choose
// other random pitches, delays and container entries on every run.
const uint32_t kDeterministicRandomSeed = 1;

}  // namespace

namespace SNDRANDOM {

// State shared by all callers of Random; the audio thread seeds it as it starts.
uint32_t g_uiRandom = 0;

uint32_t Random()
{
    g_uiRandom = g_uiRandom * 214013u + 2531011u;
    // The product wraps at 32 bits, and the upper bits are returned because the low ones repeat
    // with short periods. From state 1 the new state is 2745024, which gives 41.
    return (g_uiRandom >> 16) & 0x7FFF;
}

}  // namespace SNDRANDOM

SNDRESULT CSndAudioThread::Start(int32_t priority, uint32_t stackSize)
{
    // Cleared before the thread exists, so that a start after Stop does not see the old stop
    // request.
    m_pSuspendedThread = nullptr;
    m_bWake = false;
    m_bStop = false;
    m_pStack = SND::AllocHook(stackSize);
    if (!m_pStack)
        return SND_Fail;
    // The stack grows downwards, so the thread is given its upper end.
    void* top = static_cast<uint8_t*>(m_pStack) + stackSize;
    if (!OSCreateThread(&m_hEventMgrThread, EventMgrThreadFunc, this, top, stackSize, priority, 0)) {
        SND::FreeHook(m_pStack);
        m_pStack = nullptr;
        return SND_Fail;
    }
    m_bThreadExists = true;
    OSResumeThread(&m_hEventMgrThread);
    return SND_Success;
}

void CSndAudioThread::WakeupEventsConsumer()
{
    BOOL level = OSDisableInterrupts();
    m_bWake = true;
    if (OSThread* thread = m_pSuspendedThread) {
        // Forgotten before the resume, so that a second wake-up does not resume the thread twice.
        m_pSuspendedThread = nullptr;
        OSResumeThread(thread);
    }
    OSRestoreInterrupts(level);
}

void CSndAudioThread::Stop()
{
    BOOL level = OSDisableInterrupts();
    m_bStop = true;
    OSRestoreInterrupts(level);
    if (!m_bThreadExists)
        return;
    // The stop flag is already set, so the woken thread sees it. The join must come before the
    // stack is freed, since the thread runs on it.
    WakeupEventsConsumer();
    OSJoinThread(&m_hEventMgrThread, nullptr);
    SND::FreeHook(m_pStack);
    m_pStack = nullptr;
    m_bThreadExists = false;
}

void* CSndAudioThread::EventMgrThreadFunc(void* argument)
{
    CSndAudioThread* self = static_cast<CSndAudioThread*>(argument);
    SNDRANDOM::g_uiRandom = isDeterministicMode() ? kDeterministicRandomSeed : uint32_t(time(nullptr));
    if (gSndVoiceSystems.startVoice)
        gSndVoiceSystems.startVoice();
    for (;;) {
        BOOL level = OSDisableInterrupts();
        while (!self->m_bWake) {
            self->m_pSuspendedThread = OSGetCurrentThread();
            OSSuspendThread(self->m_pSuspendedThread);
        }
        // Cleared before Perform, so a wake-up that arrives during the pass causes another one. A
        // stop request ends the thread without a further pass.
        self->m_bWake = false;
        bool stop = self->m_bStop;
        OSRestoreInterrupts(level);
        if (stop)
            OSExitThread(nullptr);
        SND::SoundEngine::g_pAudioMgr->Perform();
    }
}
