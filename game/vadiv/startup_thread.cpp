// The start-up thread and its stop sequence.
#include "game/vadiv/startup_thread.h"

#include "engine/platform/discerror.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/game.h"

#include <cstring>

OSThread* loadThread = nullptr;
bool loadThreadActive = false;
bool loadThreadQuit = false;
int inTheGame = 0;

namespace {

// The priority the start-up thread runs at once started.
const EThreadPriority kStartupThreadPriority = eThreadPriority_High;
const double kStopRetrySeconds = 0.1;

// Lock-step of the deterministic mode: the main thread grants a pass and
// waits on passDone; the thread waits on passGranted. Both flags change with
// interrupts disabled, the queues' rule.
OSThreadQueue sGrantQueue;
OSThreadQueue sDoneQueue;
bool sPassGranted = false;
bool sPassDone = false;
bool sLockStep = false;
int sPasses = 0;

void waitForGrant()
{
    const BOOL level = OSDisableInterrupts();
    while (!sPassGranted)
        OSSleepThread(&sGrantQueue);
    sPassGranted = false;
    OSRestoreInterrupts(level);
}

void reportPassDone()
{
    const BOOL level = OSDisableInterrupts();
    sPassDone = true;
    OSWakeupThread(&sDoneQueue);
    OSRestoreInterrupts(level);
}

// One pass granted and waited for; the thread must be running.
void runOnePass()
{
    BOOL level = OSDisableInterrupts();
    sPassDone = false;
    sPassGranted = true;
    OSWakeupThread(&sGrantQueue);
    while (!sPassDone)
        OSSleepThread(&sDoneQueue);
    OSRestoreInterrupts(level);
}

}  // namespace

int initThreadProc(void*)
{
    gWiiLoadingThread = getCurrentThread();
    for (;;) {
        if (sLockStep)
            waitForGrant();
        CMini3D::lockMutex();
        pollDVDStatus();
        ++sPasses;
        if (loadThreadQuit) {
            loadThreadActive = false;
            CMini3D::unlockMutex();
            gWiiLoadingThread = nullptr;
            if (sLockStep)
                reportPassDone();
            return 1;
        }
        CMini3D::unlockMutex();
        if (sLockStep)
            reportPassDone();
        else
            sleepThread(kStartupThreadPollInterval);
    }
}

void startStartupThread()
{
    if (loadThreadActive)
        return;
    loadThreadActive = true;
    loadThreadQuit = false;
    sLockStep = isDeterministicMode();
    sPassGranted = sPassDone = false;
    sPasses = 0;
    OSInitThreadQueue(&sGrantQueue);
    OSInitThreadQueue(&sDoneQueue);
    CMini3D::beginThreadsafe();
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = initThreadProc;
    info.stackSize = kSimpleThreadStackSize;
    std::strncpy(info.name, "startup", sizeof info.name - 1);
    // The thread table is full when this fails; createThread reports that
    // fatally itself, the message below covers a null handle.
    loadThread = createThread(info);
    if (!loadThread)
        GTFO("Could not create thread for loading.");
    setThreadPriority(loadThread, kStartupThreadPriority);
}

void stepStartupThread()
{
    if (!sLockStep || !loadThreadActive)
        return;
    runOnePass();
}

void stopLoadingThread()
{
    if (!loadThread) {
        CMini3D::endThreadsafe();
        return;
    }
    for (;;) {
        CMini3D::lockMutex();
        loadThreadQuit = true;
        if (!loadThreadActive)
            break;
        CMini3D::unlockMutex();
        if (sLockStep)
            runOnePass();
        else
            sleepThread(kStopRetrySeconds);
    }
    CMini3D::unlockMutex();
    loadThread = nullptr;
    CMini3D::endThreadsafe();
}

int getStartupThreadPasses()
{
    return sPasses;
}
