// Progress lines of a run (see run_progress.h).
#include "game/ui/run_progress.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats printf-style lines in a stack buffer and passes them to one replaceable callback.
RunProgressHook gRunProgressHook = nullptr;

}  // namespace

void setRunProgressHook(RunProgressHook hook)
{
    gRunProgressHook = hook;
}

void runProgress(const char* format, ...)
{
    if (!gRunProgressHook)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The line dies with this call, so a hook that keeps it must copy it.
    gRunProgressHook(line);
}
