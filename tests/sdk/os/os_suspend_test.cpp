// Thread suspension, join and exit, and waiting for woken threads to sleep.
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>

namespace {

struct SSleeper {
    OSThread* self = nullptr;
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    bool woken = false;          // guarded by the interrupt lock
    OSThread* recorded = nullptr;  // guarded by the interrupt lock
};

// Sleeps until woken, counts a pass, again; the audio thread's pattern.
void* sleeperBody(void* arg)
{
    SSleeper* s = static_cast<SSleeper*>(arg);
    for (;;) {
        BOOL level = OSDisableInterrupts();
        while (!s->woken) {
            s->recorded = OSGetCurrentThread();
            OSSuspendThread(s->recorded);
        }
        s->woken = false;
        OSRestoreInterrupts(level);
        if (s->stop.load())
            OSExitThread(reinterpret_cast<void*>(42));
        s->passes.fetch_add(1);
    }
}

void wake(SSleeper* s)
{
    BOOL level = OSDisableInterrupts();
    s->woken = true;
    if (OSThread* t = s->recorded) {
        s->recorded = nullptr;
        OSResumeThread(t);
    }
    OSRestoreInterrupts(level);
}

TEST(OSSuspend, WakeUpsAreNeverLostAndJoinSeesTheExitValue)
{
    static OSThread thread;
    static SSleeper sleeper;
    ASSERT_TRUE(OSCreateThread(&thread, sleeperBody, &sleeper, nullptr, 0x4000, 8, 0));
    OSResumeThread(&thread);
    ASSERT_TRUE(OSControlWaitThreadsAsleep(5000));
    for (int i = 1; i <= 200; ++i) {
        wake(&sleeper);
        ASSERT_TRUE(OSControlWaitThreadsAsleep(5000));
        ASSERT_EQ(sleeper.passes.load(), i);  // every wake-up made exactly one pass
    }
    sleeper.stop.store(true);
    wake(&sleeper);
    void* value = nullptr;
    EXPECT_TRUE(OSJoinThread(&thread, &value));
    EXPECT_EQ(value, reinterpret_cast<void*>(42));
    EXPECT_TRUE(OSIsThreadTerminated(&thread));
    EXPECT_FALSE(OSJoinThread(OSGetCurrentThread(), nullptr));
}

// The settle wait gives up after its time while a thread stays awake, and
// ends as soon as the last awake thread ends.
struct SBusy {
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
};

void* busyBody(void* arg)
{
    SBusy* b = static_cast<SBusy*>(arg);
    b->running.store(true);
    while (!b->release.load())
        ;
    return nullptr;
}

long long millisecondsSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

TEST(OSSuspend, TheSettleWaitGivesUpOnAnAwakeThreadAndEndsWithIt)
{
    static OSThread thread;
    static SBusy busy;
    ASSERT_TRUE(OSCreateThread(&thread, busyBody, &busy, nullptr, 0x4000, 8, 0));
    OSResumeThread(&thread);
    while (!busy.running.load())
        OSYieldThread();
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_FALSE(OSControlWaitThreadsAsleep(50));
    EXPECT_GE(millisecondsSince(start), 50);
    busy.release.store(true);
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_TRUE(OSControlWaitThreadsAsleep(30000));
    EXPECT_LT(millisecondsSince(start), 10000);  // woken by the end, not timed out
    EXPECT_TRUE(OSJoinThread(&thread, nullptr));
}

TEST(OSSuspend, SuspendingAnotherThreadNeedsAResumeEach)
{
    static OSThread thread;
    ASSERT_TRUE(OSCreateThread(&thread, [](void*) -> void* { return nullptr; }, nullptr, nullptr, 0x4000, 8, 0));
    EXPECT_EQ(OSSuspendThread(&thread), 1);  // created suspended
    EXPECT_EQ(OSResumeThread(&thread), 2);
    EXPECT_FALSE(OSIsThreadTerminated(&thread));
    EXPECT_EQ(OSResumeThread(&thread), 1);
    EXPECT_TRUE(OSJoinThread(&thread, nullptr));
}

// The main thread (not made by OSCreateThread) waits as the music engine's
// end waits: it suspends itself holding the interrupt lock, which another
// thread then takes to record its signal and resume it.
struct SMainWaiter {
    OSThread* waiting = nullptr;  // guarded by the interrupt lock
    bool signalled = false;       // guarded by the interrupt lock
};

void* signallerBody(void* arg)
{
    SMainWaiter* w = static_cast<SMainWaiter*>(arg);
    for (;;) {
        BOOL level = OSDisableInterrupts();  // never blocks on the sleeper
        if (OSThread* t = w->waiting) {
            w->signalled = true;
            w->waiting = nullptr;
            OSResumeThread(t);
            OSRestoreInterrupts(level);
            return nullptr;
        }
        OSRestoreInterrupts(level);
        OSYieldThread();
    }
}

TEST(OSSuspend, AThreadSuspendedHoldingTheInterruptLockGivesItUpUntilResumed)
{
    static OSThread thread;
    static SMainWaiter waiter;
    ASSERT_TRUE(OSCreateThread(&thread, signallerBody, &waiter, nullptr, 0x4000, 8, 0));
    BOOL level = OSDisableInterrupts();
    OSResumeThread(&thread);
    while (!waiter.signalled) {
        waiter.waiting = OSGetCurrentThread();
        OSSuspendThread(waiter.waiting);
    }
    EXPECT_TRUE(OSInterruptsDisabledByCaller());  // taken back before the return
    OSRestoreInterrupts(level);
    EXPECT_TRUE(OSJoinThread(&thread, nullptr));
    EXPECT_EQ(waiter.waiting, nullptr);
}

}  // namespace
