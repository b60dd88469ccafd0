// The start-up and loading threads and their stop sequence.
#include "game/vadiv/startup_thread.h"

#include "engine/platform/discerror.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "engine/platform/homebutton.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/lock_step.h"
#include "sound/sound_engine.h"

#include <cstring>

OSThread* loadThread = nullptr;
std::atomic<bool> loadThreadActive{false};
std::atomic<bool> loadThreadQuit{false};
int inTheGame = 0;

namespace {

// The priority the start-up thread runs at once started.
const EThreadPriority kStartupThreadPriority = eThreadPriority_High;
const double kStopRetrySeconds = 0.1;

// Lock-step of the deterministic mode: the main thread grants a pass and
// waits for it; the thread waits for each grant.
CLockStep sLockStepper;
bool sLockStep = false;
int sPasses = 0;
// Seconds the main thread moves the fake clock for each granted pass: 0 for
// the start-up thread, 1/61 s for the loading thread.
double sPassSeconds = 0.0;
std::atomic<int> sLoadingFrames{0};

void waitForGrant()
{
    sLockStepper.waitForGrant();
}

void reportPassDone()
{
    sLockStepper.reportDone();
}

// Ends a loading-side thread asked to quit; called with the renderer's mutex
// held, which it releases.
int finishThread()
{
    // Gone before it says it is done: the main thread takes a thread that
    // is not active as no loading thread.
    gWiiLoadingThread = nullptr;
    loadThreadActive = false;
    CMini3D::unlockMutex();
    if (sLockStep)
        reportPassDone();
    return 1;
}

// One pass granted and waited for; the thread must be running.
void runOnePass()
{
    if (sPassSeconds > 0.0)
        sleepThread(sPassSeconds);
    sLockStepper.step();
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
        if (loadThreadQuit)
            return finishThread();
        CMini3D::unlockMutex();
        if (sLockStep)
            reportPassDone();
        else
            sleepThread(kStartupThreadPollInterval);
    }
}

// The hand-shake set and the lock-step reset; the renderer in thread-safe
// mode.
static void beginThreadHandshake(double passSeconds)
{
    loadThreadActive = true;
    loadThreadQuit = false;
    sLockStep = isDeterministicMode();
    sPassSeconds = passSeconds;
    sLockStepper.start();
    CMini3D::beginThreadsafe();
}

static void launchThread(int (*function)(void*), const char* name)
{
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = function;
    info.stackSize = kSimpleThreadStackSize;
    std::strncpy(info.name, name, sizeof info.name - 1);
    // The thread table is full when this fails; createThread reports that
    // fatally itself, the message below covers a null handle.
    loadThread = createThread(info);
    if (!loadThread)
        GTFO("Could not create thread for loading.");
    setThreadPriority(loadThread, kStartupThreadPriority);
}

void startStartupThread()
{
    if (loadThreadActive)
        return;
    beginThreadHandshake(0.0);
    sPasses = 0;
    launchThread(initThreadProc, "startup");
}

int loadThreadProc(void*)
{
    gWiiLoadingThread = getCurrentThread();
    for (;;) {
        if (sLockStep)
            waitForGrant();
        else
            sleepThread(kLoadingThreadFrameInterval);
        gSoundBase->process(float(kLoadingThreadFrameInterval));
        CMini3D::lockMutex();
        pollDVDStatus();
        if (loadThreadQuit)
            return finishThread();
        gMenuController->processInput(gGame.getFrameTime());
        if (CMini3D::isOkToRender())
            gMenuController->renderScreen();
        wiiHandleHomeButton(false, nullptr, nullptr);
        ++sLoadingFrames;
        gGame.countFrame();
        CMini3D::unlockMutex();
        if (sLockStep)
            reportPassDone();
    }
}

void startLoadingScreen()
{
    if (loadThreadActive)
        return;
    beginThreadHandshake(kLoadingThreadFrameInterval);
    sLoadingFrames = 0;
    CMini3D::lockMutex();
    CMini3D::cache2DTextures();
    if (gMenuController->prepLoadingScreen())
        gMenuController->activateMenuSystem();
    CMini3D::unlockMutex();
    launchThread(loadThreadProc, "loading");
    stepLoadingThread();
}

void stepLoadingThread()
{
    if (!sLockStep || !loadThreadActive)
        return;
    runOnePass();
}

int getLoadingFramesDrawn()
{
    return sLoadingFrames;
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
