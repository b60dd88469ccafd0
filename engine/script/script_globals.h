// VeskoGlobals: the script language's global native functions.
//
// initClass exports, in a fixed order and with no class, the natives that
// every script may call: thread control (idle, beginThread, kill and find
// by handle or function), debug output (which does nothing), random numbers
// drawn from the shared generator gRandomNumber, arithmetic, vector
// products, number formatting, launch velocities, angle conversion, dialog
// lookup, the motion-blur switch and GTFO, the script's way to raise an
// error (the calling thread's run ends with -10; the program goes on).
// Before them it makes the dialog entry class known to scripts.
//
// The motion-blur switch belongs to the renderer above this library; it is
// reached through gVeskoGlobalsHooks, which does nothing until the game
// installs it. Main thread only; initClass runs once per machine init
// (twice is a fatal duplicate export).
#pragma once

#include "engine/core/qmstring.h"

// Services above the script machine that the globals reach.
struct SVeskoGlobalsHooks {
    // Sets the renderer's motion-blur switch (null: the call does nothing).
    void (*setMotionBlur)(bool enabled);
};
extern SVeskoGlobalsHooks gVeskoGlobalsHooks;

class VeskoGlobals {
public:
    // Exports the dialog entry class, then every global native.
    static void initClass();
};

// Exports the script class "CDialogDatabaseEntry": its members tag and
// text, and its methods getDuration and estimateDurationBasedOnText.
void initDialogDatabaseEntryClass();

// Longest fraction formatFloat prints; more digits are cut to this many so
// that a script's argument cannot overflow the string formatter.
const int kFormatFloatMaxDigits = 100;

// Starts a script thread at a code address and runs it at once, within the
// caller's tick, until its first idle(), its end or an error. The thread
// belongs to the current thread's program (or program "global" at table
// position 1 when none). Returns its handle while it still runs; 0 when it
// completed, the address is not a function, or (without
// allowDuplicateFunction) a thread of that function already exists.
int beginThread(int function, bool allowDuplicateFunction);

// The value printed with exactly decimalDigits digits after the point
// ("%.*f"); a negative count prints six, as printf does.
FastString formatFloat(float value, int decimalDigits);
