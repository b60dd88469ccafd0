// Disc errors: the drive status check with its texts in six languages, the
// checked disc read that every engine disc read goes through, and the
// full-screen retry screen.
//
// A disc error (no disc, wrong disc, retry) stops the game where it stands:
// sound and video are paused and a screen drawn straight through GX shows
// the error's text until the drive reports something else; then sound and
// videos resume and the game object's postDiskErrorFunction runs. A fatal
// drive error shows its text on the fatal screen and stops. While the
// game's loading thread exists, only that thread handles disc errors; a
// read on any other thread just fails and its caller repeats it. The texts
// are Latin-1 (the title's trade-mark sign is the font's 0x99). Main thread
// or the loading thread; checked reads run on one thread at a time (they
// share bytesRead), and the screens must not run while another thread
// renders. In the deterministic mode every wait is driven by the screen
// script (consolescreen_hooks.h) and ends with the disc back.
#pragma once

#include "engine/core/newmsg.h"
#include "sdk/dvd/dvd.h"

// Entries of the text tables: one for each ELanguage.
const int kDiscTextLanguages = 13;

extern const char aszAPP_NAME[kDiscTextLanguages][64];
extern const char wiiDiscOutMessage[kDiscTextLanguages][64];     // %s: the title
extern const char wiiDiscRetryMessage[kDiscTextLanguages][128];
extern const char wiiDiscFatalMessage[kDiscTextLanguages][200];

// Priority of every checked read.
const int kDiscReadPriority = 2;
// Share of the screen width the retry screen's lines may take.
const float kRetryTextWidth = 0.844f;
// The retry screen draws its text from this frame on (0 is the first).
const int kRetryTextFirstFrame = 3;

// The byte count the last checked read reported (-1: it failed).
extern volatile int bytesRead;

// The disc-out text for a language, formatted with its title.
void formatDiscOutMessage(ELanguage language, char* out, int size);

// Handles a disc error state (4, 6, 11 or -1) with its screen; any other
// state does nothing. Returns 1 when a wrong disc was handled, else 0.
int checkDVDStatusCode(int state);
// False on a thread other than the loading thread while that thread exists:
// checkDVDStatusCode then returns at once and the caller waits or retries.
bool discErrorsHandledHere();
// True for the drive states the disc screens handle: no disc, wrong disc,
// retry and fatal error.
bool isDiscErrorState(int state);
// A disc read that survives disc errors: length is rounded down to a
// multiple of 32. Returns the bytes read, or -1 (callers repeat the read).
int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset);
void errorCheckCallback(s32 result, DVDFileInfo* file);
// The game's per-frame check: for states 4, 6, 11 and -1 the result of
// checkDVDStatusCode, otherwise the drive state.
int pollDVDStatus();
// Shows message until the drive leaves state (and is not busy); returns the
// drive's new state.
int wiiDVDRetry(const char* message, int state);
// There is no threaded loading indicator: reports so and returns -1.
int wiiEndThreadedLoadIndicator();
