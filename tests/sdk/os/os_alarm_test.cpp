// Alarms: once and periodic, fired by the fake clock's moves in time order
// after the clock's listener has seen that time, and by the clock thread
// with the host clock.
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// OS_TIMER_CLOCK is 60750000, an exact multiple of this, so a move of one second ends right on the
// 150th firing.
const OSTime kAlarmPeriod = 405000;  // 150 a second

// Plain vectors without a lock: the tests read them as soon as a clock move returns, so the
// firings must be finished by then.
std::vector<std::string> gAlarmEvents;
std::vector<OSTime> gAlarmTimes;

// The alarm's user data must already be a C string, as it goes straight into the event text. The
// clock is read inside the handler, so the recorded time is the one the fake clock shows during
// the firing, not the end of the move.
void recordAlarm(OSAlarm* alarm, OSContext*)
{
    gAlarmTimes.push_back(OSGetTime());
    gAlarmEvents.push_back(std::string("alarm ") + static_cast<const char*>(OSGetAlarmUserData(alarm)));
    EXPECT_TRUE(OSInterruptsDisabledByCaller());
}

void recordListener(OSTime now)
{
    gAlarmEvents.push_back("clock " + std::to_string(now));
}

// Records before cancelling, so the one firing that does happen is counted.
void cancelSelf(OSAlarm* alarm, OSContext* context)
{
    recordAlarm(alarm, context);
    OSCancelAlarm(alarm);
}

class OSAlarmTest : public ::testing::Test {
protected:
    // Both lists are globals shared by the tests, so they start empty here, at a known time.
    void SetUp() override
    {
        ASSERT_TRUE(OSControlIsFakeClock());
        OSControlSetFakeTime(1000000);
        gAlarmEvents.clear();
        gAlarmTimes.clear();
    }
    // Runs after a failed assertion too, so neither a listener nor the host clock leaks into the
    // next test.
    void TearDown() override
    {
        OSControlSetFakeClockListener(nullptr);
        OSControlUseFakeClock(TRUE);
    }
};

TEST_F(OSAlarmTest, APeriodicAlarmFiresOncePerPeriodPassedAtItsOwnTimes)
{
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetAlarmUserData(&alarm, const_cast<char*>("p"));
    const OSTime start = OSGetTime();
    OSSetPeriodicAlarm(&alarm, start, kAlarmPeriod, recordAlarm);
    // One tick short of the first firing. With a start equal to the present time, the first firing
    // comes one period later, not at once.
    OSControlAdvanceFakeTime(kAlarmPeriod - 1);
    EXPECT_TRUE(gAlarmTimes.empty());
    // One virtual second in one move: 150 firings, each at its own time.
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK - kAlarmPeriod + 1);
    // The two moves add up to exactly one second, and the firing due at the very end of the move
    // counts: 60750000 / 405000 = 150.
    ASSERT_EQ(gAlarmTimes.size(), 150u);
    for (size_t k = 0; k < gAlarmTimes.size(); ++k)
        ASSERT_EQ(gAlarmTimes[k], start + OSTime(k + 1) * kAlarmPeriod) << k;
    EXPECT_EQ(OSGetTime(), start + OS_TIMER_CLOCK);
    OSCancelAlarm(&alarm);
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK);
    EXPECT_EQ(gAlarmTimes.size(), 150u);
}

TEST_F(OSAlarmTest, TheListenerSeesEachAlarmTimeBeforeTheAlarmsDueThen)
{
    OSAlarm once, periodic;
    OSCreateAlarm(&once);
    OSCreateAlarm(&periodic);
    OSSetAlarmUserData(&once, const_cast<char*>("once"));
    OSSetAlarmUserData(&periodic, const_cast<char*>("periodic"));
    const OSTime t0 = OSGetTime();
    OSSetAlarm(&once, 150, recordAlarm);
    // A start still ahead is itself the first firing time, so this alarm fires at t0 + 100 and t0
    // + 200.
    OSSetPeriodicAlarm(&periodic, t0 + 100, 100, recordAlarm);
    OSControlSetFakeClockListener(recordListener);
    OSControlAdvanceFakeTime(250);
    // The last entry has no alarm beside it: the listener also sees the end of the move, t0 + 250.
    const std::vector<std::string> expected = {
        "clock " + std::to_string(t0 + 100), "alarm periodic",
        "clock " + std::to_string(t0 + 150), "alarm once",
        "clock " + std::to_string(t0 + 200), "alarm periodic",
        "clock " + std::to_string(t0 + 250),
    };
    EXPECT_EQ(gAlarmEvents, expected);
    OSCancelAlarm(&periodic);
    // A one-shot alarm is gone once fired; cancelling it again is harmless.
    OSCancelAlarm(&once);
}

TEST_F(OSAlarmTest, AHandlerMayCancelItsOwnPeriodicAlarm)
{
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetAlarmUserData(&alarm, const_cast<char*>("self"));
    OSSetPeriodicAlarm(&alarm, OSGetTime(), 10, cancelSelf);
    // Ten periods pass in this move, but the cancel inside the first firing stops the other nine.
    OSControlAdvanceFakeTime(100);
    EXPECT_EQ(gAlarmTimes.size(), 1u);
    // A period of 0 and null records set nothing.
    OSSetPeriodicAlarm(&alarm, OSGetTime(), 0, recordAlarm);
    OSSetAlarm(nullptr, 1, recordAlarm);
    OSCancelAlarm(nullptr);
    OSControlAdvanceFakeTime(100);
    EXPECT_EQ(gAlarmTimes.size(), 1u);
}

std::atomic<int> gHostFirings{0};
std::atomic<bool> gOnOtherThread{false};
pthread_t gTestThread;

// Runs on another thread than the test, hence the atomics.
void countHostFiring(OSAlarm*, OSContext*)
{
    if (!pthread_equal(pthread_self(), gTestThread))
        gOnOtherThread.store(true);
    gHostFirings.fetch_add(1);
}

TEST_F(OSAlarmTest, WithTheHostClockTheClockThreadFiresThem)
{
    OSControlUseFakeClock(FALSE);
    // Set before the alarm exists, since the handler compares against it.
    gTestThread = pthread_self();
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetPeriodicAlarm(&alarm, OSGetTime(), OSMillisecondsToTicks(2), countHostFiring);
    // Waits at least 5 ms a turn, so about two seconds or more before giving up, and stops early
    // at five firings.
    for (int i = 0; i < 400 && gHostFirings.load() < 5; ++i) {
        timespec ts = {0, 5000000};
        nanosleep(&ts, nullptr);
    }
    OSCancelAlarm(&alarm);
    const int fired = gHostFirings.load();
    EXPECT_GE(fired, 5);
    EXPECT_TRUE(gOnOtherThread.load());
    // A cancel waits for a handler under way: nothing fires after it.
    timespec ts = {0, 20000000};
    // 20 ms is ten periods of 2 ms, enough for an alarm still running to show itself.
    nanosleep(&ts, nullptr);
    EXPECT_EQ(gHostFirings.load(), fired);
}

}  // namespace
