// The game shell's answers to the placeable actors (their character list
// and main view camera), filled by start-up.
#pragma once

void installActorGameShellHooks();
