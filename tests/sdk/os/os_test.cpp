/*
 * Tests the memory arenas and a heap, mutexes, threads, the clock and calendar, the reset and
 * power callbacks, and the exit codes. The arena size constant is read when the arenas are made,
 * and the arena tests then measure and probe the ranges that result. Threaded tests share a
 * pattern: create a suspended thread, resume it, and yield until it has terminated before reading
 * its results. The clock mode, the current heap and the callbacks are process-wide, so a test that
 * changes one puts the earlier setting back.
 */
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

// This test program asks for a larger MEM2 arena, the way any program can
// before its first allocation.
extern "C" const unsigned OSControlMEM2ArenaSize = 96u << 20;

namespace {

uintptr_t addr(void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(OSArena, ArenasAreLowAndTellMem1FromMem2ByBit28)
{
    void* lo1;
    void* hi1;
    void* lo2;
    void* hi2;
    OSControlGetArenaRange(0, &lo1, &hi1);
    OSControlGetArenaRange(1, &lo2, &hi2);
    // Below 4 GB an arena address fits in 32 bits.
    EXPECT_LT(addr(hi1), uintptr_t(1) << 32);
    EXPECT_LT(addr(hi2), uintptr_t(1) << 32);
    EXPECT_EQ(addr(hi1) - addr(lo1), OS_CONTROL_DEFAULT_MEM1_SIZE);
    EXPECT_EQ(addr(hi2) - addr(lo2), 96u << 20);
    // The high end is one past the last byte, so bit 28 is tested on hi - 1. Checking hi itself
    // could fail for an arena that ends right on a 0x10000000 boundary.
    EXPECT_EQ(addr(lo1) & 0x10000000u, 0u);
    EXPECT_EQ((addr(hi1) - 1) & 0x10000000u, 0u);
    EXPECT_NE(addr(lo2) & 0x10000000u, 0u);
    EXPECT_NE((addr(hi2) - 1) & 0x10000000u, 0u);
    // The memory is usable at both ends.
    static_cast<volatile char*>(lo2)[0] = 1;
    static_cast<volatile char*>(hi2)[-1] = 2;
    // Too late to change the sizes once the arenas exist.
    EXPECT_FALSE(OSControlSetArenaSizes(1u << 20, 1u << 20));
}

TEST(OSArena, OnlyArenaPointersHavePhysicalAddressesTheArenasHold)
{
    void* lo1;
    void* hi1;
    void* lo2;
    void* hi2;
    OSControlGetArenaRange(0, &lo1, &hi1);
    OSControlGetArenaRange(1, &lo2, &hi2);
    // Arena bytes round-trip: MEM1 from 0, MEM2 from 0x10000000.
    EXPECT_EQ(OSCachedToPhysical(lo1), 0u);
    EXPECT_EQ(OSCachedToPhysical(lo2), 0x10000000u);
    // First and last byte of each arena, asked for with a length of 1 because nothing follows the
    // last one.
    for (void* p : {lo1, static_cast<void*>(static_cast<char*>(hi1) - 1), lo2,
                    static_cast<void*>(static_cast<char*>(hi2) - 1)})
        EXPECT_EQ(OSControlPhysicalToHost(OSCachedToPhysical(p), 1), p);
    // Host pointers below, between and above the arenas, the last ones 4 GB
    // and more past MEM1 (where host stacks and mappings lie), whose low 32
    // bits would fall inside an arena.
    const uintptr_t base = addr(lo1);
    const uintptr_t far = uintptr_t(1) << 32;
    // Bare truncation would go wrong on these: base + far has the low 32 bits of MEM1's first
    // byte, and the last entry is offset from MEM1 by a value whose low 32 bits, 0x10000020, look
    // like byte 0x20 of MEM2.
    const uintptr_t outside[] = {base - 0x1000, addr(hi1) + 0x1000, addr(hi2),
                                 base + far,    base + far + 0x1000, addr(lo2) + far,
                                 base + (far << 8) + 0x10000020u};
    for (uintptr_t p : outside) {
        // A pointer outside the arenas still yields some number, and that number must be one which
        // neither arena holds.
        const u32 physical = OSCachedToPhysical(reinterpret_cast<const void*>(p));
        EXPECT_EQ(OSControlPhysicalToHost(physical, 1), nullptr) << std::hex << p;
        // Nor in the units the audio DSP counts in: 16-bit samples and
        // ADPCM nibbles.
        EXPECT_EQ(OSControlPhysicalToHost((physical / 2) * 2, 1), nullptr) << std::hex << p;
        // Doubling in 32 bits drops the top bit and halving does not bring it back: 0x80000010
        // would return as 0x10, an address inside MEM1. The number for an outside pointer must
        // therefore miss the arenas even without its top bit.
        EXPECT_EQ(OSControlPhysicalToHost(u32(physical * 2) / 2, 1), nullptr) << std::hex << p;
    }
}

TEST(OSArena, OSHeapHandsOutItsWholeFreeSizeInOneBlock)
{
    // Work on a slice at the top of MEM1 that the engine's heaps do not use.
    static char area[64 * 1024] __attribute__((aligned(32)));
    // The last argument allows one heap. The allocator keeps its records at the front of the area,
    // so usable memory starts above it.
    char* lo = static_cast<char*>(OSInitAlloc(area, area + sizeof(area), 1));
    EXPECT_GT(lo, area);
    OSHeapHandle heap = OSCreateHeap(lo, area + sizeof(area));
    ASSERT_GE(heap, 0);
    EXPECT_EQ(OSCreateHeap(lo, area + sizeof(area)), -1);  // room for one only
    OSHeapHandle old = OSSetCurrentHeap(heap);
    EXPECT_EQ(__OSCurrHeap, heap);
    // The answer is what a single allocation can ask for, with the block's own header already
    // taken off, so the request below for exactly this size must succeed.
    long free = OSCheckHeap(heap);
    ASSERT_GT(free, 60000);
    void* block = OSAllocFromHeap(heap, u32(free));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(addr(block) % 32, 0u);
    // 0 means a sound heap with nothing left, while -1 further down marks a handle that names no
    // heap.
    EXPECT_EQ(OSCheckHeap(heap), 0);
    EXPECT_EQ(OSAllocFromHeap(heap, 1), nullptr);
    EXPECT_EQ(OSCheckHeap(heap + 1), -1);
    // The current heap is global, so the earlier one is put back for whatever runs next.
    OSSetCurrentHeap(old);
}

TEST(OSMutex, IsRecursiveForItsOwnerAndExcludesOthers)
{
    OSMutex m;
    // Pins the size of the record, so that adding a field to it is noticed.
    EXPECT_EQ(sizeof(OSMutex), 24u);
    OSInitMutex(&m);
    OSLockMutex(&m);
    OSLockMutex(&m);
    OSUnlockMutex(&m);
    // Still held once: another thread cannot take it.
    std::atomic<int> got{-1};
    OSThread t;
    // A lambda without captures is needed to convert to a thread function, so its inputs travel
    // through this struct. The struct and the mutex are locals, which is sound because the test
    // waits for the thread to terminate before it returns.
    struct Arg { OSMutex* m; std::atomic<int>* got; } arg{&m, &got};
    auto probe = [](void* p) -> void* {
        Arg* a = static_cast<Arg*>(p);
        a->got->store(OSTryLockMutex(a->m));
        return nullptr;
    };
    ASSERT_TRUE(OSCreateThread(&t, probe, &arg, nullptr, 0x4000, 16, OS_THREAD_ATTR_DETACH));
    OSResumeThread(&t);
    while (!OSIsThreadTerminated(&t))
        OSYieldThread();
    // 0 is a refused lock; the initial -1 would mean that the probe never ran.
    EXPECT_EQ(got.load(), 0);
    OSUnlockMutex(&m);
    // The owner's second unlock brought the count to zero, so the mutex can be taken afresh.
    EXPECT_TRUE(OSTryLockMutex(&m));
    OSUnlockMutex(&m);
}

TEST(OSMutex, SerialisesManyThreads)
{
    static OSMutex m;
    static int counter;
    OSInitMutex(&m);
    counter = 0;
    // The counter is a plain int, so two threads inside at once could lose an increment. Locking
    // twice also checks that the inner unlock does not let another thread in early.
    auto work = [](void*) -> void* {
        for (int i = 0; i < 20000; ++i) {
            OSLockMutex(&m);
            OSLockMutex(&m);
            ++counter;
            OSUnlockMutex(&m);
            OSUnlockMutex(&m);
        }
        return nullptr;
    };
    OSThread threads[4];
    for (OSThread& t : threads) {
        ASSERT_TRUE(OSCreateThread(&t, work, nullptr, nullptr, 0x4000, 16, OS_THREAD_ATTR_DETACH));
        OSResumeThread(&t);
    }
    for (OSThread& t : threads)
        while (!OSIsThreadTerminated(&t))
            OSYieldThread();
    // 4 threads of 20000 turns each.
    EXPECT_EQ(counter, 80000);
}

TEST(OSThread, StartsSuspendedAndRunsOnResume)
{
    static std::atomic<int> ran;
    // Set here and not only at definition, so the test also holds when it is repeated in one
    // process.
    ran = 0;
    OSThread t;
    auto fn = [](void* p) -> void* {
        ran = 1;
        return p;
    };
    ASSERT_TRUE(OSCreateThread(&t, fn, &t, nullptr, 0x4000, 24, OS_THREAD_ATTR_DETACH));
    EXPECT_FALSE(OSIsThreadTerminated(&t));
    EXPECT_EQ(OSGetThreadPriority(&t), 24);
    // Gives a thread that wrongly started at once plenty of chances to run and be noticed.
    for (int i = 0; i < 1000; ++i)
        OSYieldThread();
    EXPECT_EQ(ran.load(), 0);
    // Resume returns the suspend count from before the call: 1 for a thread just created, and 0
    // below, once it has ended.
    EXPECT_EQ(OSResumeThread(&t), 1);
    while (!OSIsThreadTerminated(&t))
        OSYieldThread();
    EXPECT_EQ(ran.load(), 1);
    // The thread function returns its argument, here the record's own address, and the record
    // keeps that value after the end.
    EXPECT_EQ(t.val, &t);
    EXPECT_EQ(OSResumeThread(&t), 0);
}

TEST(OSThread, RejectsBadPrioritiesAndKnowsTheCurrentThread)
{
    OSThread t;
    auto fn = [](void*) -> void* { return nullptr; };
    // 32 and -1 are refused, and no thread is created for them.
    EXPECT_FALSE(OSCreateThread(&t, fn, nullptr, nullptr, 0x4000, 32, 0));
    EXPECT_FALSE(OSCreateThread(&t, fn, nullptr, nullptr, 0x4000, -1, 0));
    OSThread* self = OSGetCurrentThread();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self, OSGetCurrentThread());
    EXPECT_TRUE(OSSetThreadPriority(self, 8));
    EXPECT_EQ(OSGetThreadPriority(self), 8);
    EXPECT_FALSE(OSSetThreadPriority(self, 40));
    EXPECT_GE(OSCheckActiveThreads(), 1);
    // A thread sees its own record.
    static OSThread other;
    // Static so that the lambda can reach it without a capture.
    static std::atomic<OSThread*> seen;
    auto who = [](void*) -> void* {
        seen = OSGetCurrentThread();
        return nullptr;
    };
    ASSERT_TRUE(OSCreateThread(&other, who, nullptr, nullptr, 0x4000, 16, OS_THREAD_ATTR_DETACH));
    OSResumeThread(&other);
    while (!OSIsThreadTerminated(&other))
        OSYieldThread();
    EXPECT_EQ(seen.load(), &other);
}

TEST(OSTime, FakeClockMovesOnlyWhenToldOrWhenTheMainThreadSleeps)
{
    ASSERT_TRUE(OSControlIsDeterministic());
    ASSERT_TRUE(OSControlIsFakeClock());
    OSControlSetFakeTime(1000);
    EXPECT_EQ(OSGetTime(), 1000);
    EXPECT_EQ(OSGetTime(), 1000);
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK);
    EXPECT_EQ(OSGetTime(), 1000 + OSTime(OS_TIMER_CLOCK));
    // On the fake clock a sleep by this thread moves the time by exactly its length: 1000 + 500
    // gives the 1500 below.
    OSSleepTicks(500);
    EXPECT_EQ(OSGetTime(), 1500 + OSTime(OS_TIMER_CLOCK));
    EXPECT_EQ(OS_TIMER_CLOCK, 60750000u);
}

TEST(OSTime, HostClockIsMonotonicAndNearToday)
{
    OSControlUseFakeClock(FALSE);
    OSTime a = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(2));
    OSTime b = OSGetTime();
    // Switched back as soon as both readings are taken, since the other tests count on the fake
    // clock.
    OSControlUseFakeClock(TRUE);
    EXPECT_GE(b - a, OSMillisecondsToTicks(2));
    OSCalendarTime ct;
    OSTicksToCalendarTime(b, &ct);
    EXPECT_GE(ct.year, 2024);
}

// Months and days of the year count from 0, days of the month from 1, and weekday 0 is Sunday.
struct CalendarCase {
    OSTime ticks;
    int year, mon, mday, hour, min, sec, wday, yday, msec;
};

TEST(OSTime, TicksToCalendarTime)
{
    const OSTime day = OSSecondsToTicks(OSTime(86400));
    // Tick 0 is the start of 2000. The years 2000 to 2011 hold 3 * 366 + 9 * 365 = 4383 days, so
    // day 4394 is 12 January 2012, and 4383 + 366 = 4749 is the first day of 2013. Tick -1 must
    // round down into 1999 with 999 ms, not towards zero.
    const CalendarCase cases[] = {
        {0, 2000, 0, 1, 0, 0, 0, 6, 0, 0},                          // a Saturday
        {day * 59, 2000, 1, 29, 0, 0, 0, 2, 59, 0},                  // leap day
        {day * 60, 2000, 2, 1, 0, 0, 0, 3, 60, 0},
        {day * 366, 2001, 0, 1, 0, 0, 0, 1, 0, 0},
        {day * 4394 + OSSecondsToTicks(OSTime(19 * 3600 + 3 * 60 + 19)) + OSMillisecondsToTicks(250),
         2012, 0, 12, 19, 3, 19, 4, 11, 250},
        {day * 4749 - 1, 2012, 11, 31, 23, 59, 59, 1, 365, 999},  // end of a leap year
        {-1, 1999, 11, 31, 23, 59, 59, 5, 364, 999},
    };
    for (const CalendarCase& c : cases) {
        OSCalendarTime t;
        OSTicksToCalendarTime(c.ticks, &t);
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.mon, c.mon);
        EXPECT_EQ(t.mday, c.mday);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.min, c.min);
        EXPECT_EQ(t.sec, c.sec);
        EXPECT_EQ(t.wday, c.wday);
        EXPECT_EQ(t.yday, c.yday);
        EXPECT_EQ(t.msec, c.msec);
    }
}

TEST(OSSystem, ResetAndPowerAreInjected)
{
    static int resets;
    static int powers;
    resets = powers = 0;
    // The lambdas take no captures, as the setters want plain functions, so the counters are
    // static.
    OSResetCallback oldReset = OSSetResetCallback([] { ++resets; });
    OSPowerCallback oldPower = OSSetPowerCallback([] { ++powers; });
    EXPECT_FALSE(OSGetResetButtonState());
    OSControlSetResetButton(TRUE);
    EXPECT_TRUE(OSGetResetButtonState());
    OSControlSetResetButton(FALSE);
    OSControlPressReset();
    OSControlPressPower();
    OSControlPressPower();
    // Read right after the presses, so each callback must have run before its press returned.
    // Setting the button's state does not count as a press.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(powers, 2);
    OSSetResetCallback(oldReset);
    OSSetPowerCallback(oldPower);
}

// None of these calls returns, so each runs in a child process, where the exit code and the text
// on stderr are checked.
TEST(OSSystemDeathTest, EndingsUseTheirExitCodes)
{
    static const GXColor white = {255, 255, 255, 255};
    static const GXColor black = {0, 0, 0, 255};
    EXPECT_EXIT(OSFatal(white, black, "the end"), testing::ExitedWithCode(OS_EXIT_CODE_FATAL), "the end");
    EXPECT_EXIT(OSPanic("font.c", 12, "bad %s", "glyph"), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "font.c.*12.*bad glyph");
    EXPECT_EXIT(OSRestart(0), testing::ExitedWithCode(OS_EXIT_CODE_RESTART), "");
    EXPECT_EXIT(OSReturnToMenu(), testing::ExitedWithCode(OS_EXIT_CODE_RETURN_TO_MENU), "");
    EXPECT_EXIT(OSShutdownSystem(), testing::ExitedWithCode(OS_EXIT_CODE_SHUTDOWN), "");
}

}  // namespace
