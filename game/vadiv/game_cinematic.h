// The game's main view and screen fade as cinematics see them.
//
// Cinematics reach the main view (gRenderView, game_view.h) for its camera
// path, its streamed placement and its zoom; the screen fade lives in the
// game object (CGame::processScreenFade). Main thread only.
#pragma once

#include "engine/anim/game_cinematic_hooks.h"
#include "game/vadiv/game_view.h"

// Steps a fade by dt seconds: current moves toward target by dt over the
// remaining time; at the end current is target and nothing remains.
void stepScreenFade(SScreenFade& fade, float dt);

// Makes the main view and fills gGameCinematicHooks; done by start-up.
void installGameCinematicServices();
void uninstallGameCinematicServices();

// Fills the characters' view services (game/actors/character_view_hooks.h)
// with the main view; done by start-up.
void installCharacterViewServices();
void uninstallCharacterViewServices();
