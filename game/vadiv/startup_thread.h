// The start-up and loading threads: one at a time, sharing the hand-shake
// and the stop sequence.
//
// The start-up thread: while CGame::init brings the system up it keeps the
// disc polled (and its error screens drawn) every 1/60 s, under the
// renderer's mutex. init starts it (unless one is active already), and the
// stop sequence ends it: run does so after the automation file, the level
// loop's start does too, and kill when run never got that far.
//
// The loading thread: while the front end's menus are cached or a song
// level is prepared it runs the sound engine, polls the disc and draws one
// frame of the loading screen every 1/61 s, under the renderer's mutex;
// each frame drawn counts toward the frame limit.
//
// loadThreadActive and loadThreadQuit are the hand-shake (atomics): set
// before the thread starts, then written and read under the renderer's
// mutex. In the deterministic mode the thread runs in lock-step: each pass
// waits for the main thread to grant it (stepStartupThread,
// stepLoadingThread), and the main thread waits until the pass is done, so
// the polls and frames fall at the same points on every run; the main
// thread moves the fake clock by 1/61 s for each pass of the loading thread.
#pragma once

#include "sdk/os/os.h"

#include <atomic>

extern OSThread* loadThread;
extern std::atomic<bool> loadThreadActive;
extern std::atomic<bool> loadThreadQuit;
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
// Seconds between two frames of the loading thread.
const double kLoadingThreadFrameInterval = 0.016393442;

// The loading thread's body; ends with 1.
int loadThreadProc(void*);
// The loading screen: the hand-shake set, the renderer's thread-safe mode,
// under the mutex the 2-D textures cached and (when the loading screen can
// be prepared) the menus activated, then the loading thread started at
// priority 2 ("Could not create thread for loading." is fatal). In the
// deterministic mode it draws one frame before this returns.
void startLoadingScreen();
// Deterministic mode: one more loading frame (the fake clock moves 1/61 s
// first). Nothing otherwise, or when no thread is active.
void stepLoadingThread();
// Loading frames drawn since the last startLoadingScreen.
int getLoadingFramesDrawn();

// How many passes the thread has made since it started (each polled the
// disc once).
int getStartupThreadPasses();
