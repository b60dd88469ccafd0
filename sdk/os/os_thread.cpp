// Threads on pthreads with console-style suspended creation and priorities.
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sdk/os/os_thread_state.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Console stacks are sized for 32-bit code; the host's 64-bit code and C
// library need far more, so each stack is scaled up with a floor.
const size_t kStackScale = 4;
const size_t kMinHostStack = 256 * 1024;

std::atomic<long> sLiveThreads{0};  // threads started and not yet ended
OSThread sMainThread;               // record of the process's first thread
thread_local OSThread* tCurrent = nullptr;
thread_local OSThread tForeign;     // record for threads the OS layer did not start

bool isMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

// The host thread exists from OSCreateThread on and waits here until the
// suspend count reaches 0.
void waitUntilResumed(OSThread* thread)
{
    for (;;) {
        s32 count = __atomic_load_n(&thread->suspend, __ATOMIC_ACQUIRE);
        if (count <= 0)
            return;
        syscall(SYS_futex, &thread->suspend, FUTEX_WAIT_PRIVATE, count, nullptr, nullptr, 0);
    }
}

void* threadTrampoline(void* arg)
{
    OSThread* thread = static_cast<OSThread*>(arg);
    waitUntilResumed(thread);
    tCurrent = thread;
    osThreadCountStart();  // counted awake by the resume that started it
    OSThreadStartFunction entry = thread->entry;
    void* param = thread->param;
    __atomic_store_n(&thread->state, OS_THREAD_STATE_RUNNING, __ATOMIC_RELEASE);
    void* result = entry(param);
    osThreadFinish(thread, result);
    return nullptr;
}

bool startHostThread(OSThread* thread)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    size_t stack = size_t(thread->stackSize) * kStackScale;
    if (stack < kMinHostStack)
        stack = kMinHostStack;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    thread->started = 1;
    sLiveThreads.fetch_add(1, std::memory_order_acq_rel);
    int rc = pthread_create(&handle, &attr, threadTrampoline, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        sLiveThreads.fetch_sub(1, std::memory_order_acq_rel);
        thread->started = 0;
        __atomic_store_n(&thread->state, OS_THREAD_STATE_MORIBUND, __ATOMIC_RELEASE);
        return false;
    }
    thread->host = u64(handle);
    return true;
}

}  // namespace

void osThreadFinish(OSThread* thread, void* result)
{
    thread->val = result;
    osThreadCountEnd();
    sLiveThreads.fetch_sub(1, std::memory_order_acq_rel);
    tCurrent = nullptr;
    // Last touch of the record: from here on its owner may reuse it.
    __atomic_store_n(&thread->state, OS_THREAD_STATE_MORIBUND, __ATOMIC_RELEASE);
}

extern "C" {

BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack,
                    u32 stackSize, s32 priority, u16 attr)
{
    if (!thread || !func || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX)
        return FALSE;
    thread->entry = func;
    thread->param = param;
    thread->stackBase = stack;
    thread->stackSize = stackSize;
    thread->priority = priority;
    thread->suspend = 1;
    thread->attr = attr;
    thread->started = 0;
    thread->host = 0;
    thread->val = nullptr;
    __atomic_store_n(&thread->state, OS_THREAD_STATE_READY, __ATOMIC_RELEASE);
    // The host thread is made now, so a failure shows here, and waits
    // suspended until OSResumeThread.
    return startHostThread(thread) ? TRUE : FALSE;
}

s32 OSResumeThread(OSThread* thread)
{
    if (!thread)
        return 0;
    // Under the interrupt lock, so a self-suspension never interleaves with
    // the count change and the awake accounting.
    BOOL level = OSDisableInterrupts();
    s32 before = __atomic_load_n(&thread->suspend, __ATOMIC_ACQUIRE);
    if (before > 0 && __atomic_sub_fetch(&thread->suspend, 1, __ATOMIC_ACQ_REL) == 0) {
        // Only a thread not yet started waits on its count; a suspended one
        // sleeps on the suspend queue, which osThreadResumed wakes.
        const bool starting = __atomic_load_n(&thread->state, __ATOMIC_ACQUIRE) == OS_THREAD_STATE_READY;
        osThreadResumed(thread);
        if (starting)
            syscall(SYS_futex, &thread->suspend, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    OSRestoreInterrupts(level);
    return before;
}

BOOL OSIsThreadTerminated(OSThread* thread)
{
    if (!thread)
        return TRUE;
    s32 state = __atomic_load_n(&thread->state, __ATOMIC_ACQUIRE);
    return (state == OS_THREAD_STATE_MORIBUND || state == OS_THREAD_STATE_NONE) ? TRUE : FALSE;
}

OSThread* OSGetCurrentThread(void)
{
    if (tCurrent)
        return tCurrent;
    if (isMainThread()) {
        if (sMainThread.state == OS_THREAD_STATE_NONE) {
            sMainThread.priority = 16;
            sMainThread.started = 1;
            sMainThread.host = u64(pthread_self());
            __atomic_store_n(&sMainThread.state, OS_THREAD_STATE_RUNNING, __ATOMIC_RELEASE);
        }
        tCurrent = &sMainThread;
    } else {
        tForeign.priority = 16;
        tForeign.started = 1;
        tForeign.host = u64(pthread_self());
        tForeign.state = OS_THREAD_STATE_RUNNING;
        tCurrent = &tForeign;
    }
    return tCurrent;
}

BOOL OSSetThreadPriority(OSThread* thread, s32 priority)
{
    if (!thread || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX)
        return FALSE;
    thread->priority = priority;
    return TRUE;
}

s32 OSGetThreadPriority(OSThread* thread)
{
    return thread ? thread->priority : 0;
}

long OSCheckActiveThreads(void)
{
    return 1 + sLiveThreads.load(std::memory_order_acquire);
}

void OSSleepTicks(OSTime ticks)
{
    if (OSControlIsFakeClock()) {
        // The main thread's sleeps move the fake clock, so a loop that waits
        // for time to pass ends, the same way on every run. Other threads'
        // sleeps leave it alone: their timing is the host's. Either way the
        // other threads get a moment to run.
        if (ticks > 0 && isMainThread())
            OSControlAdvanceFakeTime(ticks);
        timespec ts = {0, 50000};
        osThreadSleepBegin();
        nanosleep(&ts, nullptr);
        osThreadSleepEnd();
        return;
    }
    if (ticks <= 0) {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = time_t(ticks / OS_TIMER_CLOCK);
    ts.tv_nsec = long(((ticks % OS_TIMER_CLOCK) * 4000) / 243);
    osThreadSleepBegin();
    while (nanosleep(&ts, &ts) != 0) {
    }
    osThreadSleepEnd();
}

void OSYieldThread(void)
{
    sched_yield();
}

s32 OSControlGetHostThreadId(void)
{
    static thread_local s32 tid = 0;
    if (!tid)
        tid = s32(syscall(SYS_gettid));
    return tid;
}

}  // extern "C"
