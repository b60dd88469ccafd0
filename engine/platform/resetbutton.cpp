// Reset and power: callbacks, the poll and the restart and power-off
// sequences.
#include "engine/platform/resetbutton.h"

#include "engine/platform/forcefeedback.h"
#include "engine/platform/rezuv.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

volatile bool shouldPowerOff = false;
volatile bool dvdCheckDiskFlag = false;

namespace {

DVDCommandBlock sCheckDiskBlock;
const double kResetWaitSeconds = 0.1;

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
    while (!dvdCheckDiskFlag)
        sleepThread(kResetWaitSeconds);
    OSRestart(0);
}

void wiiPowerOff()
{
    blankScreen();
    OSShutdownSystem();
}

void checkTheDamnResetButton2()
{
    if (OSGetResetButtonState()) {
        for (int slot = 0; slot < CForceFeedbackManager::kCount; ++slot)
            gForceFeedback.toggle(slot, 0.0f, 0.0f, 0.0f);
        gameCubeReset();
    }
    else if (shouldPowerOff)
        wiiPowerOff();
}

void checkTheDamnResetButton()
{
}
