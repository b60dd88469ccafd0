// Interrupt disabling as one process-wide lock, and thread queues that sleep
// on it. A sleeper waits on its own queue's wake-up count (a futex): the
// count is read under the lock, so a wake-up between the caller's last check
// and the sleep changes the count and the sleep does not begin, as disabled
// interrupts make it on the console. Waking a queue wakes its sleepers only.
#include "sdk/os/os.h"
#include "sdk/os/os_thread_state.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
thread_local int tDepth = 0;  // nested disables held by this thread

void futexWait(volatile u32* word, u32 expected)
{
    syscall(SYS_futex, const_cast<u32*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(volatile u32* word)
{
    syscall(SYS_futex, const_cast<u32*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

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
    while (__atomic_load_n(&queue->wakeups, __ATOMIC_ACQUIRE) == seen) {
        pthread_mutex_unlock(&sLock);
        futexWait(&queue->wakeups, seen);
        pthread_mutex_lock(&sLock);
    }
    --queue->sleepers;
    tDepth = depth;
    OSRestoreInterrupts(level);
}

void OSWakeupThread(OSThreadQueue* queue)
{
    if (!queue)
        return;
    BOOL level = OSDisableInterrupts();
    __atomic_store_n(&queue->wakeups, queue->wakeups + 1, __ATOMIC_RELEASE);
    const bool sleepers = queue->sleepers != 0;
    if (sleepers)
        osThreadQueueWoken(queue);
    // Woken once the lock is free (when this call took it), so the sleepers
    // do not wake only to wait for it. A stale address is harmless: sleepers
    // always look at their count again.
    OSRestoreInterrupts(level);
    if (sleepers)
        futexWakeAll(&queue->wakeups);
}

}  // extern "C"
