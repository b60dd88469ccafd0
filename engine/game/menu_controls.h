// The menu control mode: while it is on, each controller poll turns every
// connected remote's d-pad into the arrow keys (with auto-repeat) and its
// PLUS, A and B into the PLUS, Enter and Escape keys of the key table
// (keys.h), then lets the Flash player take the frame's controller input.
//
// A held direction is reported at once, again after kMenuRepeatDelay and
// then every kMenuRepeatInterval. The per-slot translation reads the
// remote's direction events without clearing them, so a direction held
// through clearInput (which clears them) reports nothing until it is
// released and pressed again. Empty slots and keyboard-driven slots are
// skipped. The Flash player sits above this library and is reached through
// gFlashInputHooks, which it fills while it exists. Main thread only.
#pragma once

// Seconds before a held menu direction repeats, and between repeats.
const float kMenuRepeatDelay = 0.35f;
const float kMenuRepeatInterval = 0.1f;

// The Flash player's controller input; null while there is no Flash player.
struct SFlashInputHooks {
    // Forgets the slot's held Flash input (key-ups for what it holds).
    void (*clearControllerInput)(int slot);
    // Takes the frame's controller input into the Flash movies.
    void (*handleAllControllerInput)();
};
extern SFlashInputHooks gFlashInputHooks;

// 0 off; any other value turns controller input into menu keys.
extern int menuControlMode;
// Per slot: the directions last reported and the time until they repeat.
extern int menuX[];
extern int menuY[];
extern float menuRepeatTimer[];
// The slot that last produced a menu key; -1 before any did.
extern int gLastControllerToPushMenuControls;

int getMenuControlMode();
// A different value forgets every slot's reported directions and timers;
// switching the mode off also releases the menu keys.
void setMenuControlMode(int mode);
// Once per poll, after the controllers are read.
void processMenuControls();
