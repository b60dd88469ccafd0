// The start-up thread: while CGame::init brings the system up it keeps the
// disc polled (and its error screens drawn) every 1/60 s, under the
// renderer's mutex. init starts it (unless one is active already), and the
// stop sequence ends it: run does so after the automation file, the level
// loop's start does too, and kill when run never got that far.
//
// loadThreadActive and loadThreadQuit are the hand-shake: set before the
// thread starts, then written and read only under the renderer's mutex.
// In the deterministic mode the thread runs in lock-step: each pass waits
// for the main thread to grant it (stepStartupThread), and the main thread
// waits until the pass is done, so the polls fall at the same points of
// start-up on every run.
#pragma once

#include "sdk/os/os.h"

extern OSThread* loadThread;
extern bool loadThreadActive;
extern bool loadThreadQuit;
// 0 in the front end, 1 while song levels run.
extern int inTheGame;

// Seconds between two polls of the start-up thread.
const double kStartupThreadPollInterval = 0.016666668;

// The thread's body; ends with 1.
int initThreadProc(void*);
// Starts the thread unless one is active: sets the hand-shake, enters the
// renderer's thread-safe mode and starts it at priority 2. No free thread
// slot is fatal: "Could not create thread for loading.".
void startStartupThread();
// Deterministic mode: lets the thread make one pass and waits for it.
// Nothing otherwise, or when no thread is active.
void stepStartupThread();
// The stop sequence: asks the thread to end and waits until it has, then
// leaves the renderer's thread-safe mode.
void stopLoadingThread();
// How many passes the thread has made since it started (each polled the
// disc once).
int getStartupThreadPasses();
