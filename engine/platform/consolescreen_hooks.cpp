// The console screens' service table and deterministic wait script.
#include "engine/platform/consolescreen_hooks.h"

#include "engine/platform/deterministic.h"
#include "sdk/dvd/control.h"

SConsoleScreenHooks gConsoleScreenHooks = {};
SConsoleScreenScript gConsoleScreenScript = {nullptr, kDefaultDiscWaitFrames};

void consoleScreenScriptFrame(int frame, bool discWait)
{
    if (!isDeterministicMode())
        return;
    if (gConsoleScreenScript.onFrame)
        gConsoleScreenScript.onFrame(frame);
    // Nobody will put the disc back: that is the scripted answer.
    if (discWait && frame + 1 >= gConsoleScreenScript.discWaitFrames)
        DVDControlSetDriveStatus(DVD_STATE_END);
}
