// Thread suspension, joining and exit, and the count of awake threads that
// deterministic drivers wait on (see os_thread_state.h).
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sdk/os/os_thread_state.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>

namespace {

// Threads made by OSCreateThread that are awake now.
std::atomic<int> sAwake{0};
thread_local bool tCounted = false;

// Self-suspended threads sleep here; every resume to 0 wakes them all and
// each checks its own count.
OSThreadQueue sSuspendQueue;

// Counted sleepers per thread queue, so a waker can count them awake.
const int kQueueSlots = 64;
struct SQueueSleepers {
    OSThreadQueue* queue;
    int count;
};
SQueueSleepers sQueueSleepers[kQueueSlots];

SQueueSleepers* findQueueSlot(OSThreadQueue* queue, bool create)
{
    SQueueSleepers* freeSlot = nullptr;
    for (SQueueSleepers& slot : sQueueSleepers) {
        if (slot.queue == queue)
            return &slot;
        if (!slot.queue && !freeSlot)
            freeSlot = &slot;
    }
    if (create && freeSlot)
        freeSlot->queue = queue;
    return create ? freeSlot : nullptr;
}

// Yields a waiter for settling threads makes before it sleeps.
const int kYieldsBeforeSleeping = 64;

void pauseBriefly()
{
    timespec ts = {0, 20000};
    nanosleep(&ts, nullptr);
}

}  // namespace

void osThreadCountStart(void)
{
    tCounted = true;
}

void osThreadCountEnd(void)
{
    if (tCounted)
        sAwake.fetch_sub(1, std::memory_order_acq_rel);
    tCounted = false;
}

void osThreadSleepBegin(void)
{
    if (tCounted)
        sAwake.fetch_sub(1, std::memory_order_acq_rel);
}

void osThreadSleepEnd(void)
{
    if (tCounted)
        sAwake.fetch_add(1, std::memory_order_acq_rel);
}

void osThreadQueueSleep(OSThreadQueue* queue)
{
    // Self-suspension does its own counting.
    if (!tCounted || queue == &sSuspendQueue)
        return;
    SQueueSleepers* slot = findQueueSlot(queue, true);
    if (!slot)
        return;  // more queues than slots: this sleeper stays counted awake
    ++slot->count;
    sAwake.fetch_sub(1, std::memory_order_acq_rel);
}

void osThreadQueueWoken(OSThreadQueue* queue)
{
    SQueueSleepers* slot = findQueueSlot(queue, false);
    if (!slot)
        return;
    sAwake.fetch_add(slot->count, std::memory_order_acq_rel);
    slot->queue = nullptr;
    slot->count = 0;
}

void osThreadResumed(OSThread* thread)
{
    BOOL level = OSDisableInterrupts();
    s32 state = __atomic_load_n(&thread->state, __ATOMIC_ACQUIRE);
    if (state == OS_THREAD_STATE_READY || state == OS_THREAD_STATE_WAITING) {
        // First start, or the end of a self-suspension: awake from now on.
        // Only threads made by OSCreateThread (they have an entry) count.
        __atomic_store_n(&thread->state, OS_THREAD_STATE_RUNNING, __ATOMIC_RELEASE);
        if (thread->entry)
            sAwake.fetch_add(1, std::memory_order_acq_rel);
        if (state == OS_THREAD_STATE_WAITING)
            OSWakeupThread(&sSuspendQueue);
    }
    OSRestoreInterrupts(level);
}

extern "C" {

s32 OSSuspendThread(OSThread* thread)
{
    if (!thread)
        return 0;
    BOOL level = OSDisableInterrupts();
    s32 before = __atomic_fetch_add(&thread->suspend, 1, __ATOMIC_ACQ_REL);
    if (thread == OSGetCurrentThread()) {
        __atomic_store_n(&thread->state, OS_THREAD_STATE_WAITING, __ATOMIC_RELEASE);
        if (tCounted)
            sAwake.fetch_sub(1, std::memory_order_acq_rel);
        // The resume that brings the count to 0 counts this thread awake
        // again (osThreadResumed).
        while (__atomic_load_n(&thread->suspend, __ATOMIC_ACQUIRE) > 0)
            OSSleepThread(&sSuspendQueue);
    }
    OSRestoreInterrupts(level);
    return before;
}

BOOL OSJoinThread(OSThread* thread, void** val)
{
    if (!thread || thread == OSGetCurrentThread())
        return FALSE;
    while (!OSIsThreadTerminated(thread))
        pauseBriefly();
    if (val)
        *val = thread->val;
    return TRUE;
}

void OSExitThread(void* val)
{
    OSThread* thread = OSGetCurrentThread();
    osThreadFinish(thread, val);
    pthread_exit(nullptr);
}

BOOL OSControlWaitThreadsAsleep(u32 maxMilliseconds)
{
    int self = tCounted ? 1 : 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The threads mostly settle within microseconds of a wake: yielding to
    // them first spares the sleep's timer latency.
    for (int spin = 0; spin < kYieldsBeforeSleeping; ++spin) {
        if (sAwake.load(std::memory_order_acquire) <= self)
            return TRUE;
        sched_yield();
    }
    for (;;) {
        if (sAwake.load(std::memory_order_acquire) <= self)
            return TRUE;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (ms >= (long long)maxMilliseconds)
            return FALSE;
        pauseBriefly();
    }
}

}  // extern "C"
