// Test and program controls of the OS stand-in.
//
// The deterministic mode (tests, CI, --deterministic) makes the clock a fake
// one that moves only when told, and the other stand-ins (disc, video) read
// the same flag to complete at once instead of waiting.
//
// Arena sizes must be chosen before the arenas are first touched. Because
// the engine's heaps are created during static initialisation, a program that
// wants other sizes defines these globals with C linkage and a constant value
// (for example in the file that holds its main):
//     extern "C" const unsigned OSControlMEM1ArenaSize = 64u << 20;
// OSControlSetArenaSizes does the same for programs that set them before any
// allocation. Each arena is at most OS_CONTROL_MAX_ARENA_SIZE bytes, which
// keeps the MEM1/MEM2 address rule of os.h.
#pragma once

#include "sdk/os/os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OS_CONTROL_DEFAULT_MEM1_SIZE (24u << 20)
#define OS_CONTROL_DEFAULT_MEM2_SIZE (64u << 20)
#define OS_CONTROL_MAX_ARENA_SIZE (256u << 20)

// Optional link-time arena sizes (see above); 0 or absent means the default.
extern const unsigned OSControlMEM1ArenaSize __attribute__((weak));
extern const unsigned OSControlMEM2ArenaSize __attribute__((weak));

// FALSE when the arenas already exist or a size is 0 or too large.
BOOL OSControlSetArenaSizes(u32 mem1Size, u32 mem2Size);
// The reserved ranges (the whole arenas, before any OSSet*ArenaLo).
void OSControlGetArenaRange(int mem2, void** lo, void** hi);

// The host memory of [physical, physical + bytes) when the whole range lies
// inside MEM1's or MEM2's reservation; null otherwise. Readers of physical
// addresses (the audio stand-in) go through it, so a stray address is seen.
const void* OSControlPhysicalToHost(u32 physical, u32 bytes);

// Deterministic mode: also switches the clock to the fake clock (on) or back
// to the host clock (off).
void OSControlSetDeterministic(BOOL on);
BOOL OSControlIsDeterministic(void);

// Fake clock. Using it does not require the deterministic mode.
void OSControlUseFakeClock(BOOL on);
BOOL OSControlIsFakeClock(void);
void OSControlSetFakeTime(OSTime ticks);
void OSControlAdvanceFakeTime(OSTime ticks);
// Called with the new time whenever the fake clock is set or advanced, on
// the thread that moved it (the audio stand-in follows the clock this way).
// One listener; null removes it.
typedef void (*OSControlFakeClockListener)(OSTime now);
void OSControlSetFakeClockListener(OSControlFakeClockListener listener);

// Reset and power buttons.
void OSControlSetResetButton(BOOL held);  // what OSGetResetButtonState answers
void OSControlPressReset(void);           // runs the reset callback, if any
void OSControlPressPower(void);           // runs the power callback, if any

// Waits until every thread made by OSCreateThread is asleep (suspended,
// sleeping on a thread queue or in OSSleepTicks) or ended, the caller
// excepted; gives up after maxMilliseconds of host time. TRUE when all slept.
// Deterministic drivers (the audio clock's tick) use it so that the threads
// they woke have done their work before the next step.
BOOL OSControlWaitThreadsAsleep(u32 maxMilliseconds);

// Host thread id of the calling thread (the owner value of OSMutex).
s32 OSControlGetHostThreadId(void);

#ifdef __cplusplus
}
#endif
