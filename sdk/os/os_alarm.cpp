// Alarms: one list of set alarms under the interrupt lock (as on the
// console, where the list is changed with interrupts disabled). The host
// clock fires them from a clock thread that sleeps until the earliest one;
// the fake clock fires them as it moves (os_time.cpp).
#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sdk/os/os_alarm_state.h"

#include <pthread.h>
#include <time.h>

namespace {

OSAlarm* sAlarms = nullptr;  // set alarms, in no order; under the interrupt lock

// The clock thread: started by the first alarm set on the host clock, it
// lives as long as the process. A setting or a cancel bumps the generation
// so that a sleep computed before it is cut short.
pthread_mutex_t sSleepLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sSleepWake;
bool sThreadStarted = false;
u64 sGeneration = 0;

void unlink(OSAlarm* alarm)
{
    for (OSAlarm** p = &sAlarms; *p; p = &(*p)->next) {
        if (*p == alarm) {
            *p = alarm->next;
            break;
        }
    }
    alarm->next = nullptr;
}

// The earliest set alarm due at `now`, or null; interrupts disabled.
OSAlarm* earliestDue(OSTime now)
{
    OSAlarm* best = nullptr;
    for (OSAlarm* a = sAlarms; a; a = a->next)
        if (a->fire <= now && (!best || a->fire < best->fire))
            best = a;
    return best;
}

void fireDue(OSTime now)
{
    for (;;) {
        BOOL level = OSDisableInterrupts();
        OSAlarm* alarm = earliestDue(now);
        if (!alarm) {
            OSRestoreInterrupts(level);
            return;
        }
        OSAlarmHandler handler = alarm->handler;
        if (alarm->period > 0) {
            alarm->fire += alarm->period;
        } else {
            unlink(alarm);
            alarm->handler = nullptr;
        }
        handler(alarm, nullptr);
        OSRestoreInterrupts(level);
    }
}

void* clockThread(void*)
{
    for (;;) {
        pthread_mutex_lock(&sSleepLock);
        const u64 generation = sGeneration;
        pthread_mutex_unlock(&sSleepLock);
        if (!OSControlIsFakeClock())
            fireDue(OSGetTime());
        OSTime next = 0;
        BOOL level = OSDisableInterrupts();
        bool any = false;
        for (OSAlarm* a = sAlarms; a; a = a->next)
            if (!any || a->fire < next)
                next = a->fire, any = true;
        OSRestoreInterrupts(level);
        pthread_mutex_lock(&sSleepLock);
        if (generation == sGeneration) {
            // With the fake clock (or nothing set) the thread only waits for
            // a change; the clock's moves fire the alarms.
            if (!any || OSControlIsFakeClock()) {
                pthread_cond_wait(&sSleepWake, &sSleepLock);
            } else {
                OSTime wait = next - OSGetTime();
                if (wait > 0) {
                    timespec until;
                    clock_gettime(CLOCK_MONOTONIC, &until);
                    const s64 ns = (wait * 4000) / 243 + 1;
                    until.tv_sec += time_t(ns / 1000000000);
                    until.tv_nsec += long(ns % 1000000000);
                    if (until.tv_nsec >= 1000000000L) {
                        until.tv_nsec -= 1000000000L;
                        ++until.tv_sec;
                    }
                    pthread_cond_timedwait(&sSleepWake, &sSleepLock, &until);
                }
            }
        }
        pthread_mutex_unlock(&sSleepLock);
    }
    return nullptr;
}

// Tells the clock thread the list changed, starting it the first time an
// alarm is set on the host clock.
void wakeClockThread()
{
    pthread_mutex_lock(&sSleepLock);
    ++sGeneration;
    if (!sThreadStarted && !OSControlIsFakeClock()) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&sSleepWake, &attr);
        pthread_condattr_destroy(&attr);
        pthread_t thread;
        pthread_attr_t threadAttr;
        pthread_attr_init(&threadAttr);
        pthread_attr_setdetachstate(&threadAttr, PTHREAD_CREATE_DETACHED);
        sThreadStarted = pthread_create(&thread, &threadAttr, clockThread, nullptr) == 0;
        pthread_attr_destroy(&threadAttr);
    } else if (sThreadStarted) {
        pthread_cond_broadcast(&sSleepWake);
    }
    pthread_mutex_unlock(&sSleepLock);
}

void arm(OSAlarm* alarm, OSTime fire, OSTime period, OSAlarmHandler handler)
{
    BOOL level = OSDisableInterrupts();
    unlink(alarm);
    alarm->handler = handler;
    alarm->fire = fire;
    alarm->period = period;
    alarm->next = sAlarms;
    sAlarms = alarm;
    OSRestoreInterrupts(level);
    wakeClockThread();
}

}  // namespace

bool osAlarmNextDue(OSTime after, OSTime limit, OSTime* when)
{
    BOOL level = OSDisableInterrupts();
    bool any = false;
    for (OSAlarm* a = sAlarms; a; a = a->next) {
        if (a->fire > after && a->fire <= limit && (!any || a->fire < *when)) {
            *when = a->fire;
            any = true;
        }
    }
    OSRestoreInterrupts(level);
    return any;
}

void osAlarmFireDue(OSTime now)
{
    fireDue(now);
}

extern "C" {

void OSCreateAlarm(OSAlarm* alarm)
{
    if (!alarm)
        return;
    alarm->handler = nullptr;
    alarm->fire = 0;
    alarm->period = 0;
    alarm->next = nullptr;
    alarm->userData = nullptr;
}

void OSSetAlarm(OSAlarm* alarm, OSTime ticks, OSAlarmHandler handler)
{
    if (!alarm || !handler)
        return;
    arm(alarm, OSGetTime() + (ticks > 0 ? ticks : 0), 0, handler);
}

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler)
{
    if (!alarm || !handler || period <= 0)
        return;
    const OSTime now = OSGetTime();
    OSTime fire = start;
    if (fire <= now)
        fire += ((now - start) / period + 1) * period;
    arm(alarm, fire, period, handler);
}

void OSCancelAlarm(OSAlarm* alarm)
{
    if (!alarm)
        return;
    BOOL level = OSDisableInterrupts();
    unlink(alarm);
    alarm->handler = nullptr;
    OSRestoreInterrupts(level);
}

void OSSetAlarmUserData(OSAlarm* alarm, void* data)
{
    if (alarm)
        alarm->userData = data;
}

void* OSGetAlarmUserData(const OSAlarm* alarm)
{
    return alarm ? alarm->userData : nullptr;
}

}  // extern "C"
