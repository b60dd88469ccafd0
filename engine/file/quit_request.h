// The program-wide quit request, as the foundation sees it.
//
// The flag itself (gQuitFlag) belongs to the menus, which sit above the
// foundation; they install its address here at start-up, so that package
// loading and other long loops of the lower libraries can stop once the
// player has asked to quit. With nothing installed no quit is ever
// requested. Read on the main thread.
#pragma once

// Installs the address of the quit flag (non-zero means quit); null
// uninstalls it.
void setQuitFlagSource(const volatile int* flag);

// True once the installed flag is non-zero.
bool isQuitRequested();
