// The game base's side of the console screens and the reset poll.
//
// The disc-error screens, the home-button menu, the strap reminder and the
// reset and power poll live in the platform layer, below the framework;
// they reach the game object and the logical controls through the seams
// gConsoleScreenHooks and gResetHooks. installConsoleHooks fills the slots
// this library provides; every slot it fills forwards to gGameBase when it
// is called (nothing, or consent for canReset, while there is no game
// object). The slots of the renderer, sound and videos, and the game's
// loading thread, are left to their own modules. Main thread only.
#pragma once

// Fills the game object's, the disc wait's and the logical controls' slots
// of gConsoleScreenHooks, gResetHooks.canReset, and the home-button asset
// release of gGameBaseSystems.
void installConsoleHooks();
void uninstallConsoleHooks();

// Waits until the drive has no disc error: each error is shown by its screen
// until the drive leaves it.
void waitForDisc();
