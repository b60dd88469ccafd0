// The controller monkey: random button presses for unattended runs.
#include "engine/game/controller_monkey.h"

#include "engine/core/vartable.h"
#include "engine/math/random.h"
#include "engine/platform/controller.h"

const char* const kControllerMonkeyCategory = "CControllerMonkey";

// C comes before Z although Z has the lower button index; HOME stays
// untouched unless a developer raises its weight.
SMonkeyControlInfo CControllerMonkey::controlInfo[kMonkeyControlCount] = {
    {"03: A", eButton_A, 10, 10},
    {"04: B", eButton_B, 10, 10},
    {"05: 1", eButton_1, 10, 10},
    {"06: 2", eButton_2, 10, 10},
    {"07: +", eButton_Plus, 10, 10},
    {"08: -", eButton_Minus, 10, 10},
    {"09: Home", eButton_Home, 0, 0},
    {"10: C", eButton_C, 10, 10},
    {"11: Z", eButton_Z, 10, 10},
    {"12: DPAD Left", eButton_Left, 10, 10},
    {"13: DPAD Right", eButton_Right, 10, 10},
    {"14: DPAD Up", eButton_Up, 10, 10},
    {"15: DPAD Down", eButton_Down, 10, 10},
};

const int CControllerMonkey::deactivateButtons[2] = {eButton_Plus, eButton_Minus};

namespace {

CControllerMonkey theControllerMonkey;

void processControllerRead(SController& controller)
{
    gControllerMonkey->process(&controller);
}

// -1 for the first button's edge, 1 for the second's, else 0.
int edgeDirection(const SController& c, int negativeButton, int positiveButton)
{
    if (c.pressed[negativeButton] == 1)
        return -1;
    if (c.pressed[positiveButton] == 1)
        return 1;
    return 0;
}

}  // namespace

CControllerMonkey* gControllerMonkey = &theControllerMonkey;

CControllerMonkey::CControllerMonkey() : active(false), defaultAll(false), zeroAll(false)
{
    for (SMonkeyControlInfo& info : controlInfo)
        info.weight = info.defaultWeight;
}

CControllerMonkey::~CControllerMonkey() {}

void CControllerMonkey::init()
{
    if (gGVars) {
        gGVars->insertBool(kControllerMonkeyCategory, "00: Active", &active);
        gGVars->insertBool(kControllerMonkeyCategory, "01: Default All", &defaultAll);
        gGVars->insertBool(kControllerMonkeyCategory, "02: Zero All", &zeroAll);
        for (SMonkeyControlInfo& info : controlInfo)
            gGVars->insertPersistentInt(kControllerMonkeyCategory, info.name, &info.weight, 0, kMonkeyMaxWeight, 1);
    }
    gControllerHooks.controllerMonkeyProcess = processControllerRead;
}

void CControllerMonkey::kill()
{
    if (gControllerHooks.controllerMonkeyProcess == processControllerRead)
        gControllerHooks.controllerMonkeyProcess = nullptr;
    // The switches are not persistent: a later start-up in this process
    // begins with the monkey off, as the first one did. The weights stay.
    active = defaultAll = zeroAll = false;
}

void CControllerMonkey::process(SController* controller)
{
    if (!controller)
        return;
    if (defaultAll) {
        active = defaultAll = zeroAll = false;
        for (SMonkeyControlInfo& info : controlInfo)
            info.weight = info.defaultWeight;
    }
    if (zeroAll) {
        active = defaultAll = zeroAll = false;
        for (SMonkeyControlInfo& info : controlInfo)
            info.weight = 0;
    }
    if (!active)
        return;
    // The remote's own states of this read: the monkey's presses of the
    // previous read are overwritten by now.
    if (controller->buttons.current[deactivateButtons[0]] == 1 &&
        controller->buttons.current[deactivateButtons[1]] == 1) {
        active = false;
        return;
    }

    for (const SMonkeyControlInfo& info : controlInfo)
        controller->setButtonState(info.button, iRand(0, kMonkeyMaxWeight) < info.weight ? 1 : 0);

    // Menu directions follow the press edges, not the held buttons.
    controller->directionX = edgeDirection(*controller, eButton_Left, eButton_Right);
    controller->directionY = edgeDirection(*controller, eButton_Up, eButton_Down);
    if (controller->directionX != controller->previousDirectionX)
        controller->directionXEvent = controller->directionX;
    if (controller->directionY != controller->previousDirectionY)
        controller->directionYEvent = controller->directionY;
}
