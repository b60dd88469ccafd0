// The game sound layer's part of the program's start-up: fills the
// framework's sound seams with gSoundBase's operations.
//
// Filled: the "_bnk" package handler (gGameBaseSystems), the actors' game
// objects (gActorSoundHooks), removing unused banks (gLevelPrepSystems),
// the sound step of videos and console screens (gGameVideoSystems,
// gConsoleScreenHooks) and the background music switches of videos.
#pragma once

void installSoundLayerServices();
