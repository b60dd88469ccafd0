// Running a level script entry point to completion: the set-up entry points
// and "void unLoadActiveSoundBanks()" run synchronously, a 1/30 s slice at a
// time, before the caller goes on. Main thread only.
#pragma once

#include "engine/core/qmstring.h"

// Drives the script thread in `slot` until it stops idling, then kills it.
// Returns the last result (1 finished; negative: the failure, with the
// machine's message in error). A thread that still idles after ten minutes
// of script time fails with eProcessTick_ThreadError instead of hanging.
int runScriptEntryToCompletion(int slot, String& error);

// Points the script machine's game services (error reports, frame time) at
// the game base, gGameBase.
void installScriptGameHooks();
void uninstallScriptGameHooks();
