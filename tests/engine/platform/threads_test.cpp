/*
 * Tests the engine's thread table, mutexes, clock and start-up language. The table is shared by
 * the whole process, and a slot stays taken until its thread has ended and idleCheck has run, so
 * tests that count slots first empty it with reclaimAll. Threads that must keep a slot wait on
 * gRelease, which reclaimAll raises and lowers again. Cases that end the process or need a fresh
 * one run as death tests.
 */
#include "engine/platform/rezuv.h"

#include "sdk/os/control.h"
#include "sdk/sc/control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Threads that wait until released, so that their slots stay taken.
std::atomic<bool> gRelease{false};
std::atomic<int> gStarted{0};

int holdUntilReleased(void* arg)
{
    ++gStarted;
    // Writing through the argument lets the starter prove that each thread received its own.
    if (arg)
        *static_cast<int*>(arg) = 1;
    while (!gRelease.load())
        OSYieldThread();
    return 0;
}

int returnAtOnce(void*)
{
    return 0;
}

// A slot counts as free when it has no stack. A thread that has ended but is not yet reclaimed
// therefore still counts as taken.
int freeSlots()
{
    int n = 0;
    for (const SThreadData& s : threadList)
        n += s.stack == nullptr;
    return n;
}

// Waits until every engine thread has ended and idleCheck has given its
// slot back.
void reclaimAll()
{
    // Must come first: the waiting threads end only after seeing it, and idleCheck keeps the slots
    // of running threads.
    gRelease = true;
    // The limit turns a thread that never ends into a failed assertion instead of a hang.
    for (int i = 0; i < 100000 && freeSlots() < kMaxThreads; ++i) {
        idleCheck();
        OSYieldThread();
    }
    ASSERT_EQ(freeSlots(), kMaxThreads);
    // Lowered only when all slots are free, since a thread that had not yet seen the flag would go
    // on waiting. Left raised, it would let the next test's threads end at once.
    gRelease = false;
    gStarted = 0;
}

TEST(ThreadTable, EightThreadsRunAndTheirSlotsAreReclaimedAfterTheyEnd)
{
    // The slot numbers expected below start at 0, which holds only for an empty table.
    reclaimAll();
    int flags[kMaxThreads] = {};
    OSThread* threads[kMaxThreads];
    for (int i = 0; i < kMaxThreads; ++i) {
        threads[i] = createThread(holdUntilReleased, &flags[i]);
        ASSERT_NE(threads[i], nullptr);
        EXPECT_EQ(threads[i], &threadList[i].thread);  // first free slot in order
        EXPECT_EQ(threadList[i].createInfo, nullptr);  // the hand-off is over
    }
    EXPECT_EQ(freeSlots(), 0);
    // Running threads keep their slots.
    idleCheck();
    EXPECT_EQ(freeSlots(), 0);
    reclaimAll();
    for (int f : flags)
        EXPECT_EQ(f, 1);
    // A freed slot is used again.
    OSThread* again = createThread(returnAtOnce, nullptr);
    EXPECT_EQ(again, &threadList[0].thread);
    reclaimAll();
}

TEST(ThreadTable, EndedButUnreclaimedThreadsStillHoldTheirSlots)
{
    reclaimAll();
    for (int i = 0; i < kMaxThreads; ++i)
        createThread(returnAtOnce, nullptr);
    // Waits for the threads to end without calling idleCheck, so the count that follows shows that
    // ending alone frees nothing.
    for (int i = 0; i < kMaxThreads; ++i)
        while (!OSIsThreadTerminated(&threadList[i].thread))
            OSYieldThread();
    EXPECT_EQ(freeSlots(), 0);
    idleCheck();
    EXPECT_EQ(freeSlots(), kMaxThreads);
}

TEST(ThreadTableDeathTest, ANinthThreadIsFatalWithTheFullReport)
{
    // The first eight threads may have ended by the time of the ninth call, but with no idleCheck
    // in between their slots are still taken.
    auto ninth = [] {
        for (int i = 0; i < kMaxThreads; ++i)
            createThread(returnAtOnce, nullptr);
        createThread(returnAtOnce, nullptr);
    };
    EXPECT_EXIT(ninth(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: No free threads! Incrase kMaxThreads in rezuv!\n"
                "File: rezuv\n"
                "Line: [0-9]+\n"
                "Time: .*\n"
                "Source code revision: 2012/01/12 19:03:19 \\(6142\\)\n");
}

TEST(ThreadTable, StackSizesAndCreationPriorities)
{
    reclaimAll();
    struct Case {
        int stackSize;
        EThreadPriority priority;
        u32 expectedStack;
        int expectedOsPriority;
    };
    // A stack size of zero or less gives 0x4000, and a priority outside the known ones gives 16,
    // the same as normal. At creation neighbouring priorities lie 8 apart, and a lower number is
    // more urgent.
    const Case cases[] = {
        {0, eThreadPriority_Low, 0x4000, 24},
        {-5, eThreadPriority_Normal, 0x4000, 16},
        {0x8000, eThreadPriority_High, 0x8000, 8},
        {0x1000, eThreadPriority_Highest, 0x1000, 0},
        {0x1000, EThreadPriority(7), 0x1000, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stackSize);
        SCreateThreadInfo info;
        info.setDefaults();
        // These threads wait, so their slots and stacks are still in place when the loop over
        // threadList compares them.
        info.function = holdUntilReleased;
        info.stackSize = c.stackSize;
        info.priority = c.priority;
        OSThread* t = createThread(info);
        EXPECT_EQ(t->stackSize, c.expectedStack);
        EXPECT_EQ(t->priority, c.expectedOsPriority);
    }
    // The short form of createThread has its own stack size, 0x20000, not the 0x4000 a record with
    // size 0 gets.
    OSThread* big = createThread(holdUntilReleased, nullptr);
    EXPECT_EQ(big->stackSize, 0x20000u);
    EXPECT_EQ(big->priority, 16);
    // Each stack's top is the end of its MEM2 block.
    for (const SThreadData& s : threadList) {
        if (s.stack) {
            // Stacks grow downwards, so the base is the address just past the end of the block.
            EXPECT_EQ(s.thread.stackBase, static_cast<char*>(s.stack) + s.thread.stackSize);
        }
    }
    reclaimAll();
}

TEST(ThreadTable, SetDefaultsClearsTheRecord)
{
    SCreateThreadInfo info;
    // Filled with a non-zero pattern first, so that a field setDefaults leaves out would show.
    memset(&info, 0x5A, sizeof(info));
    info.setDefaults();
    EXPECT_EQ(info.function, nullptr);
    EXPECT_EQ(info.argument, nullptr);
    EXPECT_EQ(info.stackSize, 0);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(info.name[31], 0);
    EXPECT_EQ(info.priority, eThreadPriority_Normal);
}

TEST(ThreadTable, LaterPriorityChangesUseTheirOwnMapping)
{
    // Indexed by engine priority. The steps are 1 here, not 8 as at creation, and the out-of-range
    // 4 again gives 16.
    const int expected[] = {17, 16, 15, 14, 16};
    OSThread* self = getCurrentThread();
    ASSERT_EQ(self, OSGetCurrentThread());
    s32 before = OSGetThreadPriority(self);
    for (int p = 0; p < 5; ++p) {
        setThreadPriority(self, EThreadPriority(p));
        EXPECT_EQ(OSGetThreadPriority(self), expected[p]) << p;
    }
    // The test changed the priority of the thread it runs on, which the following tests share.
    OSSetThreadPriority(self, before);
}

TEST(Mutexes, AreRecursiveForTheOwnerAndExcludeOthers)
{
    // Static, because tryTake must capture nothing to be usable as a thread function.
    static void* sMutex;
    static std::atomic<int> sTook;
    sMutex = createMutex();
    ASSERT_NE(sMutex, nullptr);
    EXPECT_TRUE(lockMutex(sMutex));
    EXPECT_TRUE(lockMutex(sMutex));
    // Two locks and one unlock leave one hold, so the other thread must be refused until the
    // second unlock below.
    unlockMutex(sMutex);
    // Still held once: another thread cannot take it.
    auto tryTake = [](void*) -> int {
        // Tries instead of waiting: a blocking lock would never return, as the owner is itself
        // waiting for this thread to end.
        if (OSTryLockMutex(static_cast<OSMutex*>(sMutex))) {
            sTook = 1;
            unlockMutex(sMutex);
        } else {
            sTook = 2;
        }
        return 0;
    };
    // 0 means the thread has not reported, 1 that it took the mutex and 2 that it was refused.
    // Resetting keeps an old answer from passing for a new one.
    sTook = 0;
    OSThread* t = createThread(tryTake, nullptr);
    while (!OSIsThreadTerminated(t))
        OSYieldThread();
    EXPECT_EQ(sTook.load(), 2);
    unlockMutex(sMutex);
    sTook = 0;
    t = createThread(tryTake, nullptr);
    while (!OSIsThreadTerminated(t))
        OSYieldThread();
    EXPECT_EQ(sTook.load(), 1);
    // Both threads have ended but still hold their slots and stacks until this runs.
    idleCheck();
}

TEST(EngineClock, CountsTimeBaseTicksDividedBy51)
{
    OSControlSetFakeTime(0);
    EXPECT_EQ(getTime(), 0u);
    OSControlSetFakeTime(OSTime(OS_TIMER_CLOCK));
    EXPECT_EQ(getTime(), unsigned(OS_TIMER_CLOCK / 51));  // about 1.19 million a second
    // Keeps the low 32 bits.
    OSControlSetFakeTime(OSTime(51) << 32 | 102);
    // The ticks are 51 times 2 to the 32nd, plus 102. Divided by 51 that is 2 to the 32nd plus 2,
    // of which the low 32 bits are 2.
    EXPECT_EQ(getTime(), 2u);
    OSControlSetFakeTime(0);
}

TEST(EngineClock, SleepingOnTheMainThreadMovesTheFakeClock)
{
    OSControlSetFakeTime(0);
    sleepThread(0.5);
    EXPECT_EQ(OSGetTime(), OSTime(OS_TIMER_CLOCK / 2));
    // A negative time must not turn the clock back, so it stays at the half second reached above.
    sleepThread(-1.0);
    EXPECT_EQ(OSGetTime(), OSTime(OS_TIMER_CLOCK / 2));
    OSControlSetFakeTime(0);
}

// Seconds beyond the tick count's range (or infinite) sleep the longest
// time there is, rather than a wrapped count that does not sleep at all.
TEST(EngineClock, AnOverlongSleepIsTheLongestOne)
{
    // Even the smallest, 1e12 seconds at roughly 61 million ticks each, is about 6e19 ticks, while
    // a signed 64-bit count ends near 9.2e18.
    for (double seconds : {1e30, std::numeric_limits<double>::infinity(), 1e12}) {
        OSControlSetFakeTime(0);
        sleepThread(seconds);
        EXPECT_EQ(OSGetTime(), std::numeric_limits<OSTime>::max()) << seconds;
    }
    OSControlSetFakeTime(0);
    // Not a number is not treated as overlong: there is no sleep and the clock stays at 0.
    sleepThread(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(OSGetTime(), OSTime(0));
}

// Each pair holds the console's language and the engine language number expected for it.
class StartupLanguageDeathTest : public testing::TestWithParam<std::pair<int, int>> {};

// The answer is read once per process, so each case runs in its own.
TEST_P(StartupLanguageDeathTest, MapsTheConsoleLanguage)
{
    const int console = GetParam().first;
    const int expected = GetParam().second;
    // The child asks twice and changes the console's language in between. It exits with the first
    // answer, or with 100 if the second differs, so one exit code checks both the mapping and that
    // the answer is kept.
    EXPECT_EXIT(
        {
            SCControlSetLanguage(u8(console));
            int first = getInitialLanguage();
            SCControlSetLanguage(SC_LANG_JAPANESE);
            std::_Exit(getInitialLanguage() == first ? first : 100);
        },
        testing::ExitedWithCode(expected), "");
}

// German, Italian, Korean and the unknown value 200 all give 0, the same as English.
INSTANTIATE_TEST_SUITE_P(Languages, StartupLanguageDeathTest,
                         testing::Values(std::make_pair(SC_LANG_JAPANESE, 5), std::make_pair(SC_LANG_ENGLISH, 0),
                                         std::make_pair(SC_LANG_GERMAN, 0), std::make_pair(SC_LANG_FRENCH, 1),
                                         std::make_pair(SC_LANG_SPANISH, 3), std::make_pair(SC_LANG_ITALIAN, 0),
                                         std::make_pair(SC_LANG_DUTCH, 7), std::make_pair(SC_LANG_KOREAN, 0),
                                         std::make_pair(200, 0)));

}  // namespace
