// The game base's hooks for the console screens and the reset poll.
#include "engine/game/gamebase_console.h"

#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/discerror.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"
#include "sdk/dvd/dvd.h"

namespace {

// Between two looks at a drive whose error another thread is showing.
const double kDiscWaitSleep = 0.0166;

void postDiskError()
{
    if (gGameBase)
        gGameBase->postDiskErrorFunction();
}

void postHBM()
{
    if (gGameBase)
        gGameBase->postHBMFunction();
}

void setVideoExitDelay(float seconds)
{
    if (gGameBase)
        gGameBase->setVideoExitInputDelay(seconds);
}

bool anyButtonPressed()
{
    return wasAnyButtonPressedOnAnyController(nullptr);
}

bool gameCanReset()
{
    return !gGameBase || gGameBase->canReset();
}

}  // namespace

void CGameBase::setVideoExitInputDelay(float seconds)
{
    videoExitInputDelay = seconds;
}

void waitForDisc()
{
    while (isDiscErrorState(DVDGetDriveStatus())) {
        pollDVDStatus();
        sleepThread(kDiscWaitSleep);
    }
}

void installConsoleHooks()
{
    gConsoleScreenHooks.postDiskErrorFunction = postDiskError;
    gConsoleScreenHooks.postHBMFunction = postHBM;
    gConsoleScreenHooks.setVideoExitInputDelay = setVideoExitDelay;
    gConsoleScreenHooks.waitForDisc = waitForDisc;
    gConsoleScreenHooks.anyButtonPressed = anyButtonPressed;
    gResetHooks.canReset = gameCanReset;
    gGameBaseSystems.releaseHomeButtonAssets = releaseHomeButtonAssets;
}

void uninstallConsoleHooks()
{
    gGameBaseSystems.releaseHomeButtonAssets = nullptr;
    gResetHooks.canReset = nullptr;
    gConsoleScreenHooks.anyButtonPressed = nullptr;
    gConsoleScreenHooks.waitForDisc = nullptr;
    gConsoleScreenHooks.setVideoExitInputDelay = nullptr;
    gConsoleScreenHooks.postHBMFunction = nullptr;
    gConsoleScreenHooks.postDiskErrorFunction = nullptr;
}
