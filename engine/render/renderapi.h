// The render API table: the renderer's front end reaches the graphics back
// end only through these function pointers. Each slot is null (the
// operation does nothing) or the back end's function of the same operation;
// only loadDLL fills slots and only unloadDLL clears them. APImode is
// non-zero while the back end is active.
//
// The least table: the slots that start-up and the frame end need.
#pragma once

extern int (*pAPIDLLinit)(char* message);
extern int (*pAPIDLLtoggle)();
extern int APImode;

// Fills the table with the GX back end's functions and marks it active.
void loadDLL();
// Empties the table; APImode 0.
void unloadDLL();
