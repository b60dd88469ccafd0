// Lock-step of a helper thread in the deterministic mode: the thread makes
// a pass only when the main thread grants one, and the main thread waits
// until the pass is done, so the thread's work falls at the same point of
// the main thread's run every time. The flags change with interrupts
// disabled, the rule of the OS thread queues.
#pragma once

#include "sdk/os/os.h"

class CLockStep {
public:
    // Before the thread starts: no pass granted or done; a pass is pending.
    void start();
    // Main thread: grants one pass and waits until the thread reports it
    // done. Nothing when no pass is pending.
    void step();
    // A thread waits for passes (started and not yet ended).
    bool isPending() const { return mPending; }
    // Thread: waits for the next grant.
    void waitForGrant();
    // Thread: the pass is over.
    void reportDone();
    // Thread: the last pass is over; step grants no more.
    void reportEnded();

private:
    OSThreadQueue mGrantQueue;
    OSThreadQueue mDoneQueue;
    bool mGranted = false;
    bool mDone = false;
    volatile bool mPending = false;
};
