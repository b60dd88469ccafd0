// The renderer's entries in the console screens' service table
// (engine/platform/consolescreen_hooks.h), filled by the program's start-up:
// presenting a frame (CMini3D::toggle) and the wide-screen test. Its other
// entries there (GX re-initialisation, valid states, quick clear, render
// state, texture cache, the 30 Hz lock) stay empty until the renderer has
// those services.
#pragma once

void installRendererConsoleHooks();
