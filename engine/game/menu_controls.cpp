// Menu control mode: remote input turned into menu keys once per poll.
#include "engine/game/menu_controls.h"

#include "engine/game/keys.h"
#include "engine/platform/discerror.h"
#include "engine/platform/controller.h"
#include "engine/platform/frametime.h"
#include "sdk/dvd/dvd.h"

SFlashInputHooks gFlashInputHooks = {};

int menuControlMode = 0;
int menuX[kMaxControllers];
int menuY[kMaxControllers];
float menuRepeatTimer[kMaxControllers];
int gLastControllerToPushMenuControls = -1;

namespace {

// The keys the translation writes.
const int kMenuKeys[] = {eKey_Up, eKey_Left, eKey_Right, eKey_Down, eKey_Enter, eKey_Escape, eKey_Plus};

// Stores a changed direction in its pair of keys; true for a new key.
bool reportDirection(int event, int& reported, int negativeKey, int positiveKey)
{
    if (event == reported)
        return false;
    reported = event;
    keyset[negativeKey] = event < 0;
    keyset[positiveKey] = event > 0;
    return event != 0;
}

// Mirrors a button that changed in this read into its key; true when it
// went down.
bool reportButton(const SController& c, int button, int key)
{
    int now = c.buttons.current[button];
    if (now == c.buttons.previous[button])
        return false;
    keyset[key] = now != 0;
    return now != 0;
}

// One slot's menu keys for this frame; true when a new key appeared.
bool translateMenuControls(int slot, float frameTime)
{
    const SController& c = gController[slot];
    if (c.type == kControllerType_None || c.type == kControllerType_Keyboard)
        return false;
    int x = c.directionXEvent;
    int y = c.directionYEvent;

    if (x != 0 || y != 0) {
        menuRepeatTimer[slot] -= frameTime;
        if (menuRepeatTimer[slot] <= 0.0f) {
            // Forgetting the reported directions makes the next step report
            // them again.
            menuX[slot] = menuY[slot] = 0;
            menuRepeatTimer[slot] = kMenuRepeatInterval;
        }
    } else {
        menuRepeatTimer[slot] = kMenuRepeatDelay;
    }

    bool newKey = reportDirection(x, menuX[slot], eKey_Left, eKey_Right);
    newKey |= reportDirection(y, menuY[slot], eKey_Up, eKey_Down);
    newKey |= reportButton(c, eButton_Plus, eKey_Plus);
    newKey |= reportButton(c, eButton_A2, eKey_Enter);
    newKey |= reportButton(c, eButton_B2, eKey_Escape);
    return newKey;
}

// The drive states in which the disc screens own the input.
bool discScreenUp()
{
    return isDiscErrorState(DVDGetDriveStatus());
}

}  // namespace

int getMenuControlMode()
{
    return menuControlMode;
}

void setMenuControlMode(int mode)
{
    if (mode != menuControlMode) {
        for (int slot = 0; slot < kMaxControllers; ++slot) {
            menuX[slot] = menuY[slot] = 0;
            menuRepeatTimer[slot] = 0.0f;
        }
        // Switched off, the translation can no longer release the keys it
        // pressed: a key held now would stay down after its button is let go.
        if (mode == 0) {
            for (int key : kMenuKeys)
                keyset[key] = 0;
        }
    }
    menuControlMode = mode;
}

void processMenuControls()
{
    if (menuControlMode == 0)
        return;
    for (int slot = 0; slot < kMaxControllers; ++slot) {
        if (translateMenuControls(slot, videoDeltaT))
            gLastControllerToPushMenuControls = slot;
    }
    if (!discScreenUp() && gFlashInputHooks.handleAllControllerInput)
        gFlashInputHooks.handleAllControllerInput();
}
