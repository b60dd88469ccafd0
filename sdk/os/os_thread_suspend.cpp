// Thread suspension, joining and exit, and the count of awake threads that
// deterministic drivers wait on (see os_thread_state.h).
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sdk/os/os_thread_state.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace {

// Threads made by OSCreateThread that are awake now. Waiters for the
// threads to settle sleep on it (a futex) and are woken when it falls.
std::atomic<int> sAwake{0};
std::atomic<int> sSettleWaiters{0};
thread_local bool tCounted = false;

int* awakeWord()
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "the count is a futex word");
    return reinterpret_cast<int*>(&sAwake);
}

// A thread stops counting as awake; a settle waiter looks again.
void uncountAwake(int count)
{
    sAwake.fetch_sub(count, std::memory_order_seq_cst);
    if (sSettleWaiters.load(std::memory_order_seq_cst) > 0)
        syscall(SYS_futex, awakeWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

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
        uncountAwake(1);
    tCounted = false;
}

void osThreadSleepBegin(void)
{
    if (tCounted)
        uncountAwake(1);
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
    uncountAwake(1);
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
            uncountAwake(1);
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
    const int self = tCounted ? 1 : 0;
    if (sAwake.load(std::memory_order_seq_cst) <= self)
        return TRUE;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long long limit = (long long)maxMilliseconds * 1000000LL;
    // Counted as a waiter before each look at the count, so a thread that
    // stops counting after the look wakes the sleep (or changes the count
    // it compares).
    sSettleWaiters.fetch_add(1, std::memory_order_seq_cst);
    BOOL settled = FALSE;
    for (;;) {
        const int awake = sAwake.load(std::memory_order_seq_cst);
        if (awake <= self) {
            settled = TRUE;
            break;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spent = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (spent >= limit)
            break;
        const long long left = limit - spent;
        timespec wait = {time_t(left / 1000000000LL), long(left % 1000000000LL)};
        syscall(SYS_futex, awakeWord(), FUTEX_WAIT_PRIVATE, awake, &wait, nullptr, 0);
    }
    sSettleWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return settled;
}

}  // extern "C"
