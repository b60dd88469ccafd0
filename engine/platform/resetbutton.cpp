// Reset and power: callbacks, the poll and the restart and power-off
// sequences.
#include "engine/platform/resetbutton.h"

#include "engine/platform/forcefeedback.h"
#include "engine/platform/rezuv.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

volatile bool shouldPowerOff = false;
volatile bool dvdCheckDiskFlag = false;
SResetHooks gResetHooks = {};

namespace {

DVDCommandBlock sCheckDiskBlock;

void stopSound()
{
    if (gResetHooks.stopSound)
        gResetHooks.stopSound();
}

bool gameAllowsReset()
{
    return !gResetHooks.canReset || gResetHooks.canReset();
}

void blankScreen()
{
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

}  // namespace

void resetButtonPressedCallback()
{
    // The reset button is polled.
}

void powerButtonPressedCallback()
{
    shouldPowerOff = true;
}

void DVDCheckDiskAsyncCallback(s32 result, DVDCommandBlock* block)
{
    (void)result;
    (void)block;
    dvdCheckDiskFlag = true;
}

void gameCubeReset()
{
    dvdCheckDiskFlag = false;
    DVDCheckDiskAsync(&sCheckDiskBlock, DVDCheckDiskAsyncCallback);
    blankScreen();
    // A save being written must finish first: restarting now would leave a
    // broken save file behind.
    while (!gameAllowsReset() || !dvdCheckDiskFlag)
        sleepThread(kResetWaitSeconds);
    OSRestart(0);
}

void wiiPowerOff()
{
    stopSound();
    blankScreen();
    OSShutdownSystem();
}

void checkTheDamnResetButton2()
{
    if (OSGetResetButtonState()) {
        stopSound();
        for (int slot = 0; slot < CForceFeedbackManager::kCount; ++slot)
            gForceFeedback.toggle(slot, 0.0f, 0.0f, 0.0f);
        gameCubeReset();
    }
    else if (shouldPowerOff) {
        while (!gameAllowsReset())
            sleepThread(kResetWaitSeconds);
        wiiPowerOff();
    }
}

void checkTheDamnResetButton()
{
}
