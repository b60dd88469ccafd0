// What drives the mixer: a 3 ms real-time thread, the OS fake clock, or
// explicit ticks. Each audio frame is mixed under the voice lock with
// interrupts disabled, handed to the output, and then the frame callback
// runs with interrupts disabled.
#include "sdk/ax/ax_internal.h"
#include "sdk/ax/control.h"
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <time.h>

#include <atomic>
#include <cstring>

namespace {

const OSTime kTicksPerFrame = OS_TIMER_CLOCK / 1000 * 3;  // 182,250: exactly 3 ms
const long kFrameNanoseconds = 3000000;
// How long a tick waits for woken threads to sleep again before it goes on.
const u32 kSettleMilliseconds = 2000;

std::atomic<int> sChosenClock{AX_CLOCK_DEFAULT};
std::atomic<int> sRunningClock{AX_CLOCK_DEFAULT};
pthread_mutex_t sTickLock = PTHREAD_MUTEX_INITIALIZER;  // one frame at a time

pthread_t sThread;
std::atomic<bool> sThreadRunning{false};
std::atomic<bool> sThreadStop{false};

OSTime sFakeStart = 0;  // fake time of frame 0
u64 sFakeFrames = 0;    // frames mixed for the fake clock
thread_local bool tInFakeListener = false;

void* realTimeThread(void*)
{
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!sThreadStop.load(std::memory_order_acquire)) {
        next.tv_nsec += kFrameNanoseconds;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        axRunFrame();
    }
    return nullptr;
}

void fakeClockMoved(OSTime now)
{
    // A frame's callbacks may move the fake clock again; those frames wait
    // for the next move.
    if (tInFakeListener || now < sFakeStart)
        return;
    tInFakeListener = true;
    u64 due = u64((now - sFakeStart) / kTicksPerFrame);
    if (due > sFakeFrames) {
        u64 frames = due - sFakeFrames;
        sFakeFrames = due;
        AXControlTick(u32(frames));
    }
    tInFakeListener = false;
}

}  // namespace

void axRunFrame(void)
{
    pthread_mutex_lock(&sTickLock);
    s16 frame[AX_FRAME_SAMPLES * 2];
    // The frame's voice sync, write-back and aux effects happen in the audio
    // interrupt on the console: a program that reads or writes a voice's
    // block with interrupts disabled never sees it half way through a frame.
    // Interrupts go before the voice lock, the order every caller keeps.
    BOOL level = OSDisableInterrupts();
    pthread_mutex_lock(&gAX.lock);
    if (!gAX.initialised) {
        pthread_mutex_unlock(&gAX.lock);
        OSRestoreInterrupts(level);
        pthread_mutex_unlock(&sTickLock);
        return;
    }
    axMixFrame(frame);
    ++gAX.frames;
    AXUserCallback callback = gAX.frameCallback;
    pthread_mutex_unlock(&gAX.lock);
    OSRestoreInterrupts(level);
    axOutputFrame(frame);
    if (callback) {
        level = OSDisableInterrupts();
        callback();
        OSRestoreInterrupts(level);
    }
    pthread_mutex_unlock(&sTickLock);
}

void axStartClock(void)
{
    int clock = sChosenClock.load();
    if (clock == AX_CLOCK_DEFAULT)
        clock = OSControlIsDeterministic() ? AX_CLOCK_FAKE : AX_CLOCK_REALTIME;
    sRunningClock.store(clock);
    if (clock == AX_CLOCK_REALTIME) {
        sThreadStop.store(false);
        if (pthread_create(&sThread, nullptr, realTimeThread, nullptr) == 0)
            sThreadRunning.store(true);
    } else if (clock == AX_CLOCK_FAKE) {
        sFakeStart = OSGetTime();
        sFakeFrames = 0;
        OSControlSetFakeClockListener(fakeClockMoved);
    }
}

void axStopClock(void)
{
    if (sThreadRunning.exchange(false)) {
        sThreadStop.store(true);
        pthread_join(sThread, nullptr);
    }
    if (sRunningClock.load() == AX_CLOCK_FAKE)
        OSControlSetFakeClockListener(nullptr);
    sRunningClock.store(AX_CLOCK_DEFAULT);
}

extern "C" {

void AXControlSetClock(int clock)
{
    sChosenClock.store(clock);
}

int AXControlGetClock(void)
{
    return sRunningClock.load();
}

void AXControlTick(u32 frames)
{
    for (u32 i = 0; i < frames; ++i) {
        OSControlWaitThreadsAsleep(kSettleMilliseconds);
        axRunFrame();
        OSControlWaitThreadsAsleep(kSettleMilliseconds);
    }
}

u64 AXControlGetFrameCount(void)
{
    pthread_mutex_lock(&gAX.lock);
    u64 frames = gAX.frames;
    pthread_mutex_unlock(&gAX.lock);
    return frames;
}

static u32 countVoices(bool runningOnly)
{
    pthread_mutex_lock(&gAX.lock);
    u32 n = 0;
    for (const SAXVoice& v : gAX.voices)
        n += (v.v.priority != AX_PRIORITY_FREE && (!runningOnly || v.v.pb.state == AX_VOICE_RUN)) ? 1 : 0;
    pthread_mutex_unlock(&gAX.lock);
    return n;
}

u32 AXControlRunningVoices(void)
{
    return countVoices(true);
}

u32 AXControlAcquiredVoices(void)
{
    return countVoices(false);
}

BOOL AXControlGetVoiceInfo(u32 index, AXControlVoiceInfo* out)
{
    if (index >= AX_MAX_VOICES || !out)
        return FALSE;
    pthread_mutex_lock(&gAX.lock);
    const SAXVoice& v = gAX.voices[index];
    out->priority = v.v.priority;
    out->state = v.v.pb.state;
    out->format = v.v.pb.addr.format;
    out->currentAddress = v.v.pb.addr.currentAddress;
    out->userContext = v.userContext;
    out->srcType = v.srcType;
    out->srcRatio = v.srcRatio;
    out->lpf = v.lpf;
    out->mixerCtrl = v.mixerCtrl;
    memcpy(out->mixLevel, v.mixLevel, sizeof out->mixLevel);
    memcpy(out->mixDelta, v.mixDelta, sizeof out->mixDelta);
    out->rmtIIR = v.rmtIIR;
    pthread_mutex_unlock(&gAX.lock);
    return TRUE;
}

const s16* AXControlGetRemoteFrame(int remote)
{
    if (remote < 0 || remote >= AX_REMOTES)
        return nullptr;
    return gAX.remoteFrame[remote];
}

}  // extern "C"
