// The game shell's answers to the placeable actors (their character list,
// main view camera, dot-matrix font and HUD messages), filled by start-up.
#pragma once

void installActorGameShellHooks();
void uninstallActorGameShellHooks();
