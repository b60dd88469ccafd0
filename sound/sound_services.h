// The game sound layer's part of the program's start-up: fills the
// framework's sound seams with gSoundBase's operations.
//
// Filled: the "_bnk" package handler (gGameBaseSystems), the actors' game
// objects (gActorSoundHooks), removing unused banks (gLevelPrepSystems),
// the sound step of videos and console screens (gGameVideoSystems,
// gConsoleScreenHooks) and the background music switches of videos; the
// reset's stop, stopping every sound when a level goes, the music,
// ambience and pause around videos, and the console screens' pause, events
// and remote speakers, and the controllers' connection callback (to the
// remote speakers).
#pragma once

void installSoundLayerServices();
void uninstallSoundLayerServices();
