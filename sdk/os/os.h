// The console's operating-system interface on the host.
//
// What it provides:
// - Two memory arenas, MEM1 and MEM2, reserved once below 4 GB (MEM1 24 MB
//   and MEM2 64 MB unless a program chose other sizes, see control.h). Every
//   MEM1 address has bit 28 (0x10000000) clear and every MEM2 address has it
//   set, as on the console, so an address alone tells the two apart.
// - Simple OS heaps laid over an arena range (OSInitAlloc, OSCreateHeap,
//   OSAllocFromHeap), enough to hand one large block to the engine's heaps.
// - Threads on pthreads. OSCreateThread makes a suspended thread; the host
//   stack is the requested size enlarged for 64-bit code (the caller's stack
//   memory is not used). Priorities 0 (most urgent) to 31 are recorded only.
//   An OSThread record belongs to its creator; the thread never touches it
//   after it has marked itself terminated, so the record may be reused then.
// - Recursive mutexes that fit the console's 24-byte OSMutex.
// - The 64-bit time base at the console's timer rate (OS_TIMER_CLOCK ticks
//   a second) counted from 1 January 2000, local time. It follows the host's
//   monotonic clock, or a fake clock that only moves when told (control.h);
//   the deterministic mode uses the fake clock.
// - Reset and power callbacks (driven from control.h), restart, shut-down
//   and return to the menu, which end the process with the OS_EXIT_CODE_*
//   values below, and OSFatal, which writes its text to stderr and ends the
//   process with OS_EXIT_CODE_FATAL.
// All functions may be called from any thread unless noted.
#pragma once

#include "sdk/os/gxcolor.h"
#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Clock ------------------------------------------------------------------

#define OS_BUS_CLOCK 243000000u
#define OS_CORE_CLOCK 729000000u
#define OS_TIMER_CLOCK (OS_BUS_CLOCK / 4)  // 60,750,000 ticks a second

typedef s64 OSTime;
typedef u32 OSTick;

#define OSTicksToSeconds(ticks) ((ticks) / OS_TIMER_CLOCK)
#define OSTicksToMilliseconds(ticks) ((ticks) / (OS_TIMER_CLOCK / 1000))
#define OSTicksToMicroseconds(ticks) (((ticks) * 8) / (OS_TIMER_CLOCK / 125000))
#define OSSecondsToTicks(sec) ((sec) * (OSTime)OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(msec) ((msec) * (OSTime)(OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(usec) (((usec) * (OSTime)(OS_TIMER_CLOCK / 125000)) / 8)

typedef struct OSCalendarTime {
    int sec;   // 0 to 59
    int min;   // 0 to 59
    int hour;  // 0 to 23
    int mday;  // 1 to 31
    int mon;   // 0 to 11
    int year;  // full year, 2000 and later
    int wday;  // 0 (Sunday) to 6
    int yday;  // 0 to 365
    int msec;  // 0 to 999
    int usec;  // 0 to 999
} OSCalendarTime;

OSTime OSGetTime(void);
OSTick OSGetTick(void);
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td);

// ---- Alarms -------------------------------------------------------------------

// An alarm calls its handler at a time of the time base, once or every
// period. Handlers stand for the console's timer interrupt: they run with
// interrupts disabled, on the clock thread (a host thread of the OS layer)
// with the host clock, or with the fake clock on the thread that moves it,
// at each alarm time the move passes, in time order. A handler may set or
// cancel alarms, its own included. The OSAlarm record belongs to the caller
// and must stay in place while the alarm is set.
typedef struct OSContext OSContext;  // the interrupted context; handlers get null
typedef struct OSAlarm OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);

struct OSAlarm {
    OSAlarmHandler handler;  // null while not set
    OSTime fire;             // the next time it goes off
    OSTime period;           // 0: once
    OSAlarm* next;           // the list of set alarms
    void* userData;
};

#define OSNanosecondsToTicks(nsec) (((nsec) * (OSTime)243) / 4000)

void OSCreateAlarm(OSAlarm* alarm);
// Goes off once, `ticks` after now; replaces an earlier setting.
void OSSetAlarm(OSAlarm* alarm, OSTime ticks, OSAlarmHandler handler);
// Goes off at start + k * period for every k whose time lies after now;
// period must be positive (a non-positive one sets nothing).
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
// The alarm no longer goes off; a handler running on another thread ends
// first. Cancelling an alarm that is not set does nothing.
void OSCancelAlarm(OSAlarm* alarm);
void OSSetAlarmUserData(OSAlarm* alarm, void* data);
void* OSGetAlarmUserData(const OSAlarm* alarm);

// ---- Start-up, reports and ending -----------------------------------------

#define OS_EXIT_CODE_SHUTDOWN 0        // OSShutdownSystem: the console was switched off
#define OS_EXIT_CODE_FATAL 1           // OSFatal / OSPanic
#define OS_EXIT_CODE_RESTART 65        // OSRestart
#define OS_EXIT_CODE_RETURN_TO_MENU 66 // OSReturnToMenu
#define OS_EXIT_CODE_DATA_MANAGER 67   // OSReturnToDataManager

void OSInit(void);
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void OSFatal(GXColor fg, GXColor bg, const char* msg) __attribute__((noreturn));
void OSPanic(const char* file, int line, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));
void OSRestart(u32 resetCode) __attribute__((noreturn));
void OSShutdownSystem(void) __attribute__((noreturn));
void OSReturnToMenu(void) __attribute__((noreturn));
// Leaves for the console's data management screen: reports and ends the run.
void OSReturnToDataManager(void) __attribute__((noreturn));

typedef void (*OSResetCallback)(void);
typedef void (*OSPowerCallback)(void);
// Both return the callback installed before.
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
// TRUE while the reset button is held.
BOOL OSGetResetButtonState(void);

// ---- Arenas and OS heaps --------------------------------------------------

typedef int OSHeapHandle;

void* OSGetMEM1ArenaLo(void);
void* OSGetMEM1ArenaHi(void);
void* OSGetMEM2ArenaLo(void);
void* OSGetMEM2ArenaHi(void);
void OSSetMEM1ArenaLo(void* newLo);
void OSSetMEM1ArenaHi(void* newHi);
void OSSetMEM2ArenaLo(void* newLo);
void OSSetMEM2ArenaHi(void* newHi);

// Sets up the heap table in [arenaStart, arenaEnd) with room for maxHeaps
// heaps; returns the first byte after the table (the new arena start).
void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps);
// Creates a heap over [start, end) (rounded inwards to 32); -1 on failure.
OSHeapHandle OSCreateHeap(void* start, void* end);
// Returns the heap that was current before.
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);
// Free bytes of a heap: the largest block OSAllocFromHeap can still give;
// -1 for a handle that is not a heap.
long OSCheckHeap(OSHeapHandle heap);
// A 32-byte aligned block of at least size bytes, or null.
void* OSAllocFromHeap(OSHeapHandle heap, u32 size);
void OSFreeToHeap(OSHeapHandle heap, void* ptr);

// The current OS heap (-1 until OSSetCurrentHeap).
extern volatile OSHeapHandle __OSCurrHeap;

// ---- Physical addresses and the data cache --------------------------------

// A physical address is an arena pointer's offset from the start of the MEM1
// reservation: MEM1 starts at 0 and MEM2 at 0x10000000, as on the console,
// where a cached pointer is its physical address plus 0x80000000. Hardware
// that reads memory by address (the audio DSP) takes physical addresses.
// A pointer outside the arenas has no physical address: the result is then
// one that the arenas do not hold (see OSControlPhysicalToHost).
u32 OSCachedToPhysical(const void* cached);
void* OSPhysicalToCached(u32 physical);

// The data cache: the host has none to write back, so these only mark the
// places where the console needs them.
void DCStoreRange(void* start, u32 bytes);
void DCFlushRange(void* start, u32 bytes);
void DCInvalidateRange(void* start, u32 bytes);

// ---- Threads ----------------------------------------------------------------

#define OS_PRIORITY_MIN 0   // most urgent
#define OS_PRIORITY_MAX 31  // least urgent

#define OS_THREAD_ATTR_DETACH 0x0001u

#define OS_THREAD_STATE_NONE 0
#define OS_THREAD_STATE_READY 1
#define OS_THREAD_STATE_RUNNING 2
#define OS_THREAD_STATE_WAITING 4
#define OS_THREAD_STATE_MORIBUND 8

typedef void* (*OSThreadStartFunction)(void* param);

typedef struct OSThread {
    OSThreadStartFunction entry;
    void* param;
    void* stackBase;        // the caller's stack top, recorded only
    u32 stackSize;          // the caller's stack size in bytes
    s32 priority;           // 0 to 31
    s32 suspend;            // suspend count; the thread starts at 0
    volatile s32 state;     // OS_THREAD_STATE_*
    u16 attr;               // OS_THREAD_ATTR_*
    u16 started;            // non-zero once the host thread exists
    u64 host;               // host thread handle
    void* val;              // the entry function's result
} OSThread;

// Creates a suspended thread. stack is the top of the caller's stack memory,
// stackSize its size; priority 0 to 31. FALSE for a bad priority, a null
// function or a failed host thread.
BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack,
                    u32 stackSize, s32 priority, u16 attr);
// Lowers the suspend count; the thread runs once it reaches 0. Returns the
// count before the call.
s32 OSResumeThread(OSThread* thread);
// TRUE once the entry function has returned (or for a record never started).
BOOL OSIsThreadTerminated(OSThread* thread);
OSThread* OSGetCurrentThread(void);
BOOL OSSetThreadPriority(OSThread* thread, s32 priority);
s32 OSGetThreadPriority(OSThread* thread);
// Number of live threads, the main thread included.
long OSCheckActiveThreads(void);
// Suspends the caller for the given ticks. With the fake clock the call
// returns at once after letting other threads run; on the main thread it
// also advances the fake clock by the ticks, so timed waits there end and
// end alike on every run.
void OSSleepTicks(OSTime ticks);
// Lets other threads run.
void OSYieldThread(void);

// Raises the thread's suspend count; a thread whose count is above 0 does not
// run. A thread that suspends itself sleeps here until OSResumeThread brings
// the count back to 0; called with interrupts disabled, the lock is given up
// while asleep and taken back before return, so a resume between the caller's
// last check and the suspension is never lost. Returns the count before.
s32 OSSuspendThread(OSThread* thread);
// Waits until the thread has ended; its entry function's result (or
// OSExitThread's value) goes to *val when val is not null. FALSE for a null
// thread or the caller itself.
BOOL OSJoinThread(OSThread* thread, void** val);
// Ends the calling thread (one made by OSCreateThread) with the given result.
void OSExitThread(void* val) __attribute__((noreturn));

// ---- Mutexes ----------------------------------------------------------------

// Recursive for its owner. Zero-filled memory is an unlocked mutex too.
typedef struct OSMutex {
    volatile s32 word;   // 0 free, 1 locked, 2 locked with waiters
    volatile s32 owner;  // host thread id of the owner, 0 when free
    s32 count;           // lock depth of the owner
    s32 reserved[3];
} OSMutex;

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

// ---- Interrupts and thread queues -------------------------------------------

// Disabling interrupts is one process-wide lock. Code that stands for an
// interrupt or a system callback (retrace, audio frame, disc completion)
// takes it too, so a thread that disabled interrupts is never interleaved
// with such a callback. Nested disables are counted per thread.
// OSDisableInterrupts and OSEnableInterrupts return TRUE when interrupts were
// enabled before the call; OSRestoreInterrupts takes such a value back.
BOOL OSDisableInterrupts(void);
BOOL OSEnableInterrupts(void);
BOOL OSRestoreInterrupts(BOOL level);
// TRUE while the calling thread holds interrupts disabled.
BOOL OSInterruptsDisabledByCaller(void);

// A queue of sleeping threads. Zero-filled memory is an empty queue.
typedef struct OSThreadQueue {
    volatile u32 wakeups;  // counts OSWakeupThread calls
    volatile u32 sleepers; // threads sleeping on the queue now
} OSThreadQueue;

void OSInitThreadQueue(OSThreadQueue* queue);
// Sleeps until another thread wakes the queue. Called with interrupts
// disabled, the lock is given up while asleep and taken back before return,
// so a wake-up between the caller's last check and the sleep is never lost.
void OSSleepThread(OSThreadQueue* queue);
// Wakes every thread sleeping on the queue.
void OSWakeupThread(OSThreadQueue* queue);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Interrupts disabled for the scope of the object.
struct OSInterruptsOff {
    BOOL level = OSDisableInterrupts();
    OSInterruptsOff() = default;
    ~OSInterruptsOff() { OSRestoreInterrupts(level); }
    OSInterruptsOff(const OSInterruptsOff&) = delete;
    OSInterruptsOff& operator=(const OSInterruptsOff&) = delete;
};
#endif
