// Interrupt disabling as one process-wide lock, and thread queues that sleep
// on it. A condition variable tied to the lock makes "check, then sleep"
// atomic against a wake-up, as disabled interrupts do on the console.
#include "sdk/os/os.h"
#include "sdk/os/os_thread_state.h"

#include <pthread.h>

namespace {

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sWake = PTHREAD_COND_INITIALIZER;
thread_local int tDepth = 0;  // nested disables held by this thread

}  // namespace

extern "C" {

BOOL OSDisableInterrupts(void)
{
    if (tDepth == 0) {
        pthread_mutex_lock(&sLock);
        tDepth = 1;
        return TRUE;
    }
    ++tDepth;
    return FALSE;
}

BOOL OSEnableInterrupts(void)
{
    if (tDepth == 0)
        return TRUE;
    tDepth = 0;
    pthread_mutex_unlock(&sLock);
    return FALSE;
}

BOOL OSRestoreInterrupts(BOOL level)
{
    BOOL wasEnabled = tDepth == 0 ? TRUE : FALSE;
    if (level) {
        if (tDepth > 0) {
            tDepth = 0;
            pthread_mutex_unlock(&sLock);
        }
    } else if (tDepth == 0) {
        pthread_mutex_lock(&sLock);
        tDepth = 1;
    }
    return wasEnabled;
}

BOOL OSInterruptsDisabledByCaller(void)
{
    return tDepth > 0 ? TRUE : FALSE;
}

void OSInitThreadQueue(OSThreadQueue* queue)
{
    if (!queue)
        return;
    queue->wakeups = 0;
    queue->sleepers = 0;
}

void OSSleepThread(OSThreadQueue* queue)
{
    if (!queue)
        return;
    BOOL level = OSDisableInterrupts();
    // The lock is held exactly once here whatever the caller's depth; the
    // depth is kept aside while the wait gives the lock up.
    int depth = tDepth;
    u32 seen = queue->wakeups;
    ++queue->sleepers;
    osThreadQueueSleep(queue);
    while (queue->wakeups == seen)
        pthread_cond_wait(&sWake, &sLock);
    --queue->sleepers;
    tDepth = depth;
    OSRestoreInterrupts(level);
}

void OSWakeupThread(OSThreadQueue* queue)
{
    if (!queue)
        return;
    BOOL level = OSDisableInterrupts();
    ++queue->wakeups;
    if (queue->sleepers) {
        osThreadQueueWoken(queue);
        pthread_cond_broadcast(&sWake);
    }
    OSRestoreInterrupts(level);
}

}  // extern "C"
