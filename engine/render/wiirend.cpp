#include "engine/render/wiirend.h"

#include "engine/platform/engineglobals.h"
#include "engine/platform/resetbutton.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

namespace {

bool rendgcInitialized = false;
bool sWideScreen = false;
OSMutex renderMutex;

}  // namespace

int APIDLLinit(char* message)
{
    (void)message;
    if (rendgcInitialized)
        return 1;
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    rendgcInitialized = true;
    OSInitMutex(&renderMutex);
    PIXX = 640;
    PIXY = 480;
    sWideScreen = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    VISetBlack(FALSE);
    VIFlush();
    return 1;
}

int APIDLLtoggle()
{
    OSLockMutex(&renderMutex);
    checkTheDamnResetButton2();
    VIWaitForRetrace();
    OSUnlockMutex(&renderMutex);
    return 1;
}

void setupScreen()
{
    APIDLLinit(nullptr);
}

bool isWideScreenOutput()
{
    return sWideScreen;
}
