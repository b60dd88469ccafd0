// Start-up, debug reports, the fatal screen, restart and the reset and power
// buttons.
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

namespace {

// Reports go to stdout and fatal messages to stderr, and each call that ends the program leaves
// through endProcess with an exit code for its reason. The buttons are shared atomics: the program
// registers callbacks and reads the held state, while the OSControl calls play the user and run a
// callback on the caller's own thread. Pressing reset does not change the held state, which is set
// separately.
std::atomic<OSResetCallback> sResetCallback{nullptr};
std::atomic<OSPowerCallback> sPowerCallback{nullptr};
std::atomic<bool> sResetHeld{false};

[[noreturn]] void endProcess(int code)
{
    // Other threads may still run: leave without static destructors.
    fflush(nullptr);
    _exit(code);
}

}  // namespace

extern "C" {

void OSInit(void)
{
    // Touch what must exist before anything else runs: the arenas, the
    // clock and the main thread's record.
    OSGetMEM1ArenaLo();
    // With the host clock in use, the first call fixes the offset between the monotonic clock and
    // local time.
    OSGetTime();
    OSGetCurrentThread();
}

void OSReport(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stdout, fmt, args);
    va_end(args);
    fflush(stdout);
}

void OSFatal(GXColor fg, GXColor bg, const char* msg)
{
    (void)fg;
    (void)bg;
    // Earlier reports go out before the message, which bypasses stdio.
    fflush(stdout);
    if (msg) {
        size_t n = 0;
        while (msg[n])
            ++n;
        ssize_t ignored = write(STDERR_FILENO, msg, n);
        if (n == 0 || msg[n - 1] != '\n')
            ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
    endProcess(OS_EXIT_CODE_FATAL);
}

void OSPanic(const char* file, int line, const char* fmt, ...)
{
    char text[1024];
    int n = snprintf(text, sizeof(text), "OSPanic in %s on line %d: ", file ? file : "?", line);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what fitted. A prefix of 1100 characters fills
    // the buffer with 1023 and a terminator, and the formatted message is skipped; a shorter
    // prefix leaves the rest of the buffer to the message, cut to fit.
    if (n < int(sizeof(text))) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(text + n, sizeof(text) - size_t(n), fmt, args);
        va_end(args);
    }
    static const GXColor white = {255, 255, 255, 255};
    static const GXColor black = {0, 0, 0, 255};
    OSFatal(white, black, text);
}

void OSRestart(u32 resetCode)
{
    OSReport("OSRestart(%u)\n", resetCode);
    endProcess(OS_EXIT_CODE_RESTART);
}

void OSShutdownSystem(void)
{
    OSReport("OSShutdownSystem\n");
    endProcess(OS_EXIT_CODE_SHUTDOWN);
}

void OSReturnToMenu(void)
{
    OSReport("OSReturnToMenu\n");
    endProcess(OS_EXIT_CODE_RETURN_TO_MENU);
}

void OSReturnToDataManager(void)
{
    OSReport("OSReturnToDataManager\n");
    endProcess(OS_EXIT_CODE_DATA_MANAGER);
}

OSResetCallback OSSetResetCallback(OSResetCallback callback)
{
    // Hands back the previous callback, null if none was set, so a caller can restore it later.
    return sResetCallback.exchange(callback);
}

OSPowerCallback OSSetPowerCallback(OSPowerCallback callback)
{
    return sPowerCallback.exchange(callback);
}

BOOL OSGetResetButtonState(void)
{
    return sResetHeld.load() ? TRUE : FALSE;
}

void OSControlSetResetButton(BOOL held)
{
    sResetHeld.store(held != 0);
}

void OSControlPressReset(void)
{
    // Loaded once, so the pointer tested is the one called even if another thread replaces it
    // meanwhile.
    if (OSResetCallback cb = sResetCallback.load())
        cb();
}

void OSControlPressPower(void)
{
    if (OSPowerCallback cb = sPowerCallback.load())
        cb();
}

}  // extern "C"
