/*
 * Two flags, each with its own queue, pass the turn back and forth: step sets mGranted and sleeps
 * until mDone, waitForGrant uses up the grant, and reportDone or reportEnded wakes step again.
 */
#include "game/vadiv/lock_step.h"

void CLockStep::start()
{
    mGranted = mDone = false;
    OSInitThreadQueue(&mGrantQueue);
    OSInitThreadQueue(&mDoneQueue);
    mPending = true;
}

void CLockStep::step()
{
    if (!mPending)
        return;
    const BOOL level = OSDisableInterrupts();
    // Cleared before the grant, or the previous pass's done flag would end the wait at once.
    mDone = false;
    mGranted = true;
    OSWakeupThread(&mGrantQueue);
    while (!mDone)
        OSSleepThread(&mDoneQueue);
    OSRestoreInterrupts(level);
}

void CLockStep::waitForGrant()
{
    const BOOL level = OSDisableInterrupts();
    while (!mGranted)
        OSSleepThread(&mGrantQueue);
    mGranted = false;
    OSRestoreInterrupts(level);
}

void CLockStep::reportDone()
{
    const BOOL level = OSDisableInterrupts();
    mDone = true;
    OSWakeupThread(&mDoneQueue);
    OSRestoreInterrupts(level);
}

void CLockStep::reportEnded()
{
    const BOOL level = OSDisableInterrupts();
    mPending = false;
    mDone = true;
    OSWakeupThread(&mDoneQueue);
    OSRestoreInterrupts(level);
}
