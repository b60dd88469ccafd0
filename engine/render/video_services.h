// Fills the framework's video player entries (gGameVideoSystems,
// gGameBaseSystems, gConsoleScreenHooks) with the global player vidPlayer.
#pragma once

void installVideoServices();
void uninstallVideoServices();
