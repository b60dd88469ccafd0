#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(OSInterrupts, NestedDisablesRestoreInOrder)
{
    ASSERT_FALSE(OSInterruptsDisabledByCaller());
    BOOL outer = OSDisableInterrupts();
    EXPECT_TRUE(outer);
    BOOL inner = OSDisableInterrupts();
    EXPECT_FALSE(inner);
    OSRestoreInterrupts(inner);
    EXPECT_TRUE(OSInterruptsDisabledByCaller());
    OSRestoreInterrupts(outer);
    EXPECT_FALSE(OSInterruptsDisabledByCaller());
    // Enable answers what was there before and leaves nothing held.
    OSDisableInterrupts();
    OSDisableInterrupts();
    EXPECT_FALSE(OSEnableInterrupts());
    EXPECT_FALSE(OSInterruptsDisabledByCaller());
    EXPECT_TRUE(OSEnableInterrupts());
}

TEST(OSInterrupts, DisabledInterruptsKeepOtherThreadsOut)
{
    std::atomic<int> stage{0};
    BOOL level = OSDisableInterrupts();
    std::thread other([&] {
        stage = 1;
        BOOL l = OSDisableInterrupts();
        stage = 2;
        OSRestoreInterrupts(l);
    });
    while (stage.load() < 1)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(stage.load(), 1);
    OSRestoreInterrupts(level);
    other.join();
    EXPECT_EQ(stage.load(), 2);
}

// A waiter checks a flag with interrupts disabled and sleeps; the waker sets
// the flag and wakes. However the two interleave, no wake-up is lost.
TEST(OSThreadQueue, CheckThenSleepLosesNoWakeup)
{
    for (int round = 0; round < 2000; ++round) {
        OSThreadQueue queue;
        OSInitThreadQueue(&queue);
        volatile bool ready = false;
        std::thread waiter([&] {
            BOOL level = OSDisableInterrupts();
            while (!ready)
                OSSleepThread(&queue);
            OSRestoreInterrupts(level);
        });
        std::thread waker([&] {
            BOOL level = OSDisableInterrupts();
            ready = true;
            OSWakeupThread(&queue);
            OSRestoreInterrupts(level);
        });
        waker.join();
        waiter.join();
        EXPECT_EQ(queue.sleepers, 0u);
    }
}

// Sleepers on several queues: waking a queue lets out its own sleepers,
// all of them, and no other queue's.
TEST(OSThreadQueue, AWakeUpLetsOutItsOwnQueuesSleepersOnly)
{
    const int kQueues = 3, kPerQueue = 2;
    OSThreadQueue queues[kQueues];
    std::atomic<int> out[kQueues] = {};
    bool woken[kQueues] = {};  // guarded by the interrupt lock
    for (OSThreadQueue& q : queues)
        OSInitThreadQueue(&q);
    std::thread sleepers[kQueues * kPerQueue];
    for (int i = 0; i < kQueues * kPerQueue; ++i) {
        const int q = i % kQueues;
        sleepers[i] = std::thread([&, q] {
            BOOL level = OSDisableInterrupts();
            while (!woken[q])
                OSSleepThread(&queues[q]);
            OSRestoreInterrupts(level);
            out[q].fetch_add(1);
        });
    }
    const auto allAsleep = [&] {
        BOOL level = OSDisableInterrupts();
        u32 n = 0;
        for (const OSThreadQueue& q : queues)
            n += q.sleepers;
        OSRestoreInterrupts(level);
        return n == u32(kQueues * kPerQueue);
    };
    while (!allAsleep())
        std::this_thread::yield();
    for (int q = kQueues; q-- > 0;) {
        BOOL level = OSDisableInterrupts();
        woken[q] = true;
        OSWakeupThread(&queues[q]);
        OSRestoreInterrupts(level);
        while (out[q].load() < kPerQueue)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        for (int other = 0; other < q; ++other)
            EXPECT_EQ(0, out[other].load()) << "queue " << other << " after waking " << q;
        EXPECT_EQ(kPerQueue, out[q].load());
    }
    for (std::thread& t : sleepers)
        t.join();
}

TEST(OSThreadQueue, SleepKeepsTheCallersNestingDepth)
{
    OSThreadQueue queue;
    OSInitThreadQueue(&queue);
    std::atomic<bool> asleep{false};
    std::thread waiter([&] {
        BOOL outer = OSDisableInterrupts();
        BOOL inner = OSDisableInterrupts();
        asleep = true;
        OSSleepThread(&queue);
        // Still two deep: the inner restore keeps the lock, the outer frees it.
        OSRestoreInterrupts(inner);
        EXPECT_TRUE(OSInterruptsDisabledByCaller());
        OSRestoreInterrupts(outer);
        EXPECT_FALSE(OSInterruptsDisabledByCaller());
    });
    while (!asleep.load())
        std::this_thread::yield();
    // The waker can only get the lock once the waiter sleeps.
    BOOL level = OSDisableInterrupts();
    OSWakeupThread(&queue);
    OSRestoreInterrupts(level);
    waiter.join();
}

}  // namespace
