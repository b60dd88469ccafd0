// The game's cinematic services; filled by the game's start-up.
#include "engine/anim/game_cinematic_hooks.h"

SGameCinematicHooks gGameCinematicHooks = {};
