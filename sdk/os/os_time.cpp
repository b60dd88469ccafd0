// The time base: host monotonic clock or the fake clock, and calendar times.
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sdk/os/os_alarm_state.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace {

// Seconds from 1970-01-01 to 2000-01-01, where the console's time base starts.
const s64 kEpoch2000 = 946684800;

std::atomic<bool> sDeterministic{false};
std::atomic<bool> sFakeClock{false};
std::atomic<s64> sFakeTime{0};
std::once_flag sOffsetOnce;
s64 sRealOffset = 0;  // ticks to add to the monotonic clock

s64 monotonicTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 60.75 ticks a microsecond: split to keep the product in range.
    return s64(ts.tv_sec) * OS_TIMER_CLOCK + (s64(ts.tv_nsec) * 243) / 4000;
}

// The monotonic clock shifted so that its value at start-up is the local
// wall-clock time since 2000: it never jumps, and calendar conversions give
// today's date as the console's own clock would.
void computeOffset()
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    s64 localSeconds = s64(timegm(&local)) - kEpoch2000;
    sRealOffset = localSeconds * OS_TIMER_CLOCK - monotonicTicks();
}

s64 floorDiv(s64 a, s64 b)
{
    s64 q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

}  // namespace

extern "C" {

OSTime OSGetTime(void)
{
    if (sFakeClock.load(std::memory_order_acquire))
        return sFakeTime.load(std::memory_order_acquire);
    std::call_once(sOffsetOnce, computeOffset);
    return monotonicTicks() + sRealOffset;
}

OSTick OSGetTick(void)
{
    return OSTick(OSGetTime());
}

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td)
{
    if (!td)
        return;
    const s64 ticksPerDay = s64(OS_TIMER_CLOCK) * 86400;
    s64 days = floorDiv(ticks, ticksPerDay);
    s64 rest = ticks - days * ticksPerDay;  // 0 .. ticksPerDay-1
    s64 secs = rest / OS_TIMER_CLOCK;
    s64 subTicks = rest % OS_TIMER_CLOCK;
    td->hour = int(secs / 3600);
    td->min = int((secs / 60) % 60);
    td->sec = int(secs % 60);
    s64 usecTotal = (subTicks * 4000) / 243000;  // ticks to microseconds
    td->msec = int(usecTotal / 1000);
    td->usec = int(usecTotal % 1000);
    // 2000-01-01 was a Saturday.
    td->wday = int(((days % 7) + 7 + 6) % 7);
    // Civil date from a day count (days since 1970 in the usual algorithm).
    s64 z = days + 10957 + 719468;
    s64 era = floorDiv(z, 146097);
    s64 doe = z - era * 146097;
    s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    s64 y = yoe + era * 400;
    s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    s64 mp = (5 * doy + 2) / 153;
    s64 d = doy - (153 * mp + 2) / 5 + 1;
    s64 m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    td->year = int(y);
    td->mon = int(m - 1);
    td->mday = int(d);
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    td->yday = kDaysBefore[m - 1] + int(d) - 1 + ((leap && m > 2) ? 1 : 0);
}

void OSControlSetDeterministic(BOOL on)
{
    sDeterministic.store(on != 0, std::memory_order_release);
    sFakeClock.store(on != 0, std::memory_order_release);
}

BOOL OSControlIsDeterministic(void)
{
    return sDeterministic.load(std::memory_order_acquire) ? TRUE : FALSE;
}

void OSControlUseFakeClock(BOOL on)
{
    sFakeClock.store(on != 0, std::memory_order_release);
}

BOOL OSControlIsFakeClock(void)
{
    return sFakeClock.load(std::memory_order_acquire) ? TRUE : FALSE;
}

static std::atomic<OSControlFakeClockListener> sFakeClockListener{nullptr};

void OSControlSetFakeClockListener(OSControlFakeClockListener listener)
{
    sFakeClockListener.store(listener, std::memory_order_release);
}

static void tellFakeClockListener(OSTime now)
{
    if (OSControlFakeClockListener listener = sFakeClockListener.load(std::memory_order_acquire))
        listener(now);
}

// Moves the fake clock forward to `target` through every alarm time on the
// way: at each one the listener (the audio) catches up first, then the
// alarms due go off, so both see time pass in the same order as with the
// host clock. A move made from inside a handler or the listener only sets
// the time; the outer move fires what it passes.
static thread_local bool tMovingFakeClock = false;

static void moveFakeClock(OSTime target)
{
    if (!tMovingFakeClock) {
        tMovingFakeClock = true;
        OSTime when = 0;
        while (osAlarmNextDue(sFakeTime.load(std::memory_order_acquire), target, &when)) {
            sFakeTime.store(when, std::memory_order_release);
            tellFakeClockListener(when);
            osAlarmFireDue(when);
        }
        sFakeTime.store(target, std::memory_order_release);
        tellFakeClockListener(target);
        // Alarms set for a time the clock had reached already.
        osAlarmFireDue(target);
        tMovingFakeClock = false;
        return;
    }
    sFakeTime.store(target, std::memory_order_release);
    tellFakeClockListener(target);
}

void OSControlSetFakeTime(OSTime ticks)
{
    moveFakeClock(ticks);
}

void OSControlAdvanceFakeTime(OSTime ticks)
{
    moveFakeClock(sFakeTime.load(std::memory_order_acquire) + ticks);
}

}  // extern "C"
