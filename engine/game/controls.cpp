// Logical controls, whole-controller queries, idle timers and the input
// helpers.
#include "engine/game/controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/game/keys.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "engine/platform/frametime.h"

// Answers questions about logical controls by looking up a mapping and reading the controller
// state it points to. The instance queries first go through resolve, which does the range checks,
// and then read either the held state, the difference between the last two reads, or the edge
// slots in `pressed`. Held-state queries change nothing, while the debounce and any-controller
// functions consume what they find, so the order of callers matters there. The idle timers are
// advanced by the poll through hooks installed at start-up, and the stick helpers at the end are
// plain arithmetic.
float gKeyboardIdleTimer = 0.0f;
float gMouseIdleTimer = 0.0f;
float gControllerChangedTimer = 0.0f;

namespace {

// Size of the input group a source reads, 0 for sources without an index.
int sourceRange(int sourceType)
{
    switch (sourceType) {
    case eControlSource_Button:
        return kControllerButtonCount;
    case eControlSource_Axis:
    case eControlSource_AxisAlt:
    case eControlSource_AxisButton:
        return kControllerAxisCount;
    case eControlSource_Key:
        return kControllerKeyCount;
    case eControlSource_Extra:
        return kControllerExtraCount;
    // Key pairs end up here too: they use two key numbers instead of `index`, and keyState checks
    // those itself.
    default:
        return 0;
    }
}

bool isAxis(int sourceType)
{
    return sourceType == eControlSource_Axis || sourceType == eControlSource_AxisAlt;
}

// The current and previous state arrays of a button, key or extra-input
// source; false for every other source.
bool stateArrays(const SControlMapping& m, const SController& c, const int*& current, const int*& previous)
{
    switch (m.sourceType) {
    case eControlSource_Button:
        current = c.buttons.current, previous = c.buttons.previous;
        return true;
    case eControlSource_Key:
        current = c.keys.current, previous = c.keys.previous;
        return true;
    case eControlSource_Extra:
        current = c.extras.current, previous = c.extras.previous;
        return true;
    default:
        return false;
    }
}

// A key of a key pair; keys outside the group read as up.
int keyState(const SController& c, int key)
{
    return key >= 0 && key < kControllerKeyCount ? c.keys.current[key] : 0;
}

bool axisButtonDown(const SControlMapping& m, float value)
{
    // Both comparisons are strict, so an axis resting at exactly 64 or -64 is not down.
    return (value > kAxisButtonThreshold && m.positiveDirection) ||
           (value < -kAxisButtonThreshold && m.negativeDirection);
}

// Looks at the edge slots of the inputs [first, last] that `wanted` accepts,
// controller by controller in slot order and input by input, clearing
// each, until one holds a press. Empty slots are skipped.
bool takeFirstEdge(int first, int last, bool (*wanted)(int input), int* slot)
{
    for (int s = 0; s < kMaxControllers; ++s) {
        SController& c = gController[s];
        if (c.type == kControllerType_None)
            continue;
        for (int input = first; input <= last; ++input) {
            if (wanted && !wanted(input))
                continue;
            int edge = c.pressed[input];
            // Cleared before the test, so the press that ends the search is consumed as well.
            // Presses behind it stay pending for a later call.
            c.pressed[input] = 0;
            if (edge) {
                if (slot)
                    *slot = s;
                return true;
            }
        }
    }
    return false;
}

void clearButtonEdges(SController& c)
{
    // Buttons occupy the front of `pressed` and key edges follow them; only the button part is
    // wiped here.
    std::memset(c.pressed, 0, sizeof(int) * kControllerButtonCount);
}

// PLUS of a keyboard-driven controller; never set on the console.
const int kKeyboardPlusButton = 32;

// Every button but HOME and the tilt buttons counts as "any button".
bool countsAsAnyButton(int button)
{
    return button != eButton_Home && button != eButton_TiltX && button != eButton_TiltY &&
           button != eButton_TiltZ;
}

// The poll's hooks are filled as soon as this unit is part of the program.
struct SControlHooksInstaller {
    SControlHooksInstaller() { installControlHooks(); }
} sControlHooksInstaller;

}  // namespace

// ---- SControlInstance ---------------------------------------------------------

bool SControlInstance::resolve(int control, const SControlMapping*& mapping, SController*& controller) const
{
    // The slot number has to be checked before gController is indexed, and the control number
    // before the mappings are. The output parameters are written only on success, so callers must
    // not use them after a false answer.
    if (controllerIndex < 0 || controllerIndex >= kMaxControllers)
        return false;
    if (control < 0 || control >= mappings.n())
        return false;
    SController& c = gController[controllerIndex];
    if (c.type == kControllerType_None)
        return false;
    const SControlMapping& m = mappings[control];
    // A range of 0 means the source has no single index, and the check is skipped.
    int range = sourceRange(m.sourceType);
    if (range > 0 && (m.index < 0 || m.index >= range))
        return false;
    mapping = &m;
    controller = &c;
    return true;
}

float SControlInstance::getControlState(int control) const
{
    const SControlMapping* m;
    SController* c;
    if (!resolve(control, m, c))
        return 0.0f;
    if (isAxis(m->sourceType)) {
        float value = c->axes[m->index];
        // The slot test comes first because any value other than 0 or 1 would index outside
        // invertAxis.
        bool inverted = (m->invertSlot == 0 || m->invertSlot == 1) && invertAxis[m->invertSlot];
        return inverted ? -value : value;
    }
    // Each key is reduced to 0 or 1 before subtracting, so the result is -1, 0 or 1, and holding
    // both keys gives 0.
    if (m->sourceType == eControlSource_KeyPair)
        return float((keyState(*c, m->positiveKey) ? 1 : 0) - (keyState(*c, m->negativeKey) ? 1 : 0));
    // Everything else reads as a button.
    return isPressed(control) ? 1.0f : 0.0f;
}

bool SControlInstance::isPressed(int control) const
{
    const SControlMapping* m;
    SController* c;
    if (!resolve(control, m, c))
        return false;
    const int* current;
    const int* previous;
    if (stateArrays(*m, *c, current, previous))
        return current[m->index] != 0;
    if (m->sourceType == eControlSource_AxisButton)
        return axisButtonDown(*m, c->axes[m->index]);
    return false;
}

bool SControlInstance::justPressed(int control) const
{
    return changedInLatestRead(control, true);
}

bool SControlInstance::justReleased(int control) const
{
    return changedInLatestRead(control, false);
}

bool SControlInstance::changedInLatestRead(int control, bool wentDown) const
{
    const SControlMapping* m;
    SController* c;
    if (!resolve(control, m, c))
        return false;
    // A release is a press seen backwards in time.
    const int* current;
    const int* previous;
    if (stateArrays(*m, *c, current, previous)) {
        int now = current[m->index], before = previous[m->index];
        return wentDown ? (now && !before) : (before && !now);
    }
    if (m->sourceType != eControlSource_AxisButton)
        return false;
    float now = c->axes[m->index];
    float before = c->previousAxes[m->index];
    // With the two values exchanged, the press test below detects a release: going from 80 to 10
    // is tested as 10 to 80, which crosses 64 outwards.
    if (!wentDown)
        std::swap(now, before);
    if (m->positiveDirection)
        return before < kAxisButtonThreshold && now > kAxisButtonThreshold;
    if (m->negativeDirection)
        return before > -kAxisButtonThreshold && now < -kAxisButtonThreshold;
    return false;
}

bool SControlInstance::debounce(int control)
{
    const SControlMapping* m;
    SController* c;
    if (!resolve(control, m, c))
        return false;
    // Stays -1 for sources without an edge slot; key slots start right after the buttons'.
    int edgeSlot = -1;
    if (m->sourceType == eControlSource_Button)
        edgeSlot = m->index;
    else if (m->sourceType == eControlSource_Key)
        edgeSlot = kControllerButtonCount + m->index;
    if (edgeSlot >= 0) {
        bool pending = c->pressed[edgeSlot] != 0;
        // Clearing the slot makes a second call answer false until a new press is recorded, so one
        // press triggers one action.
        c->pressed[edgeSlot] = 0;
        return pending;
    }
    if (m->sourceType == eControlSource_AxisButton) {
        if (!axisButtonDown(*m, c->axes[m->index]))
            return false;
        // An axis has no edge slot, so its value is consumed instead. Other controls mapped to the
        // same axis read 0 as well until it is written again.
        c->axes[m->index] = 0.0f;
        return true;
    }
    return true;
}

void SControlInstance::debounceAll()
{
    if (controllerIndex < 0 || controllerIndex >= kMaxControllers)
        return;
    SController& c = gController[controllerIndex];
    // Covers the whole array, key edges included, unlike clearButtonEdges.
    std::memset(c.pressed, 0, sizeof(c.pressed));
}

// ---- Whole-controller queries -------------------------------------------------

bool wasButtonPressedOnAnyController(int button, int* slot)
{
    // The button number indexes `pressed` directly, so it must be inside the button group.
    if (button < 0 || button >= kControllerButtonCount)
        return false;
    if (takeFirstEdge(button, button, nullptr, slot))
        return true;
    return button == eButton_Plus && takeFirstEdge(kKeyboardPlusButton, kKeyboardPlusButton, nullptr, nullptr);
}

bool wasAnyButtonPressedOnAnyController(int* slot)
{
    return takeFirstEdge(0, kControllerButtonCount - 1, countsAsAnyButton, slot);
}

void debounceAllControls()
{
    // Empty slots are cleared too, and key edges are left alone.
    for (SController& c : gController)
        clearButtonEdges(c);
    if (menuControlMode != 0)
        clearKeyset();
}

void clearInput()
{
    clearMouse();
    clearKeyset();
    unbufferKeyboard();
    for (SController& c : gController) {
        clearButtonEdges(c);
        // Direction events are kept apart from the button edges, so clearing the edges alone would
        // leave a menu move pending.
        c.directionXEvent = c.directionYEvent = 0;
    }
    // The hook is optional; without it only the engine's own input is cleared.
    if (gFlashInputHooks.clearControllerInput) {
        for (int slot = 0; slot < kMaxControllers; ++slot)
            gFlashInputHooks.clearControllerInput(slot);
    }
}

// ---- Idle timers --------------------------------------------------------------

void resetIdleControlTimers()
{
    gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 0.0f;
    for (SController& c : gController)
        c.idleTime = 0.0f;
}

void updateIdleControlTimers()
{
    const float frameTime = videoDeltaT;
    gKeyboardIdleTimer += frameTime;
    gMouseIdleTimer += frameTime;
    gControllerChangedTimer += frameTime;
    for (SController& c : gController) {
        // A keyboard-driven controller copies the keyboard timer, which already includes this
        // frame. Adding the frame time again would count it twice.
        if (c.type == kControllerType_Keyboard)
            c.idleTime = gKeyboardIdleTimer;
        else
            c.idleTime += frameTime;
        // Only the newest entry of each button's history is still running; older durations are
        // final.
        for (SInputHistory& h : c.buttons.history)
            h.duration[h.newest] += frameTime;
    }
}

float getMinIdleControlTimer()
{
    // The smallest timer belongs to the most recent activity on any device, so one active device
    // is enough to keep the result low.
    float least = std::min(gMouseIdleTimer, gKeyboardIdleTimer);
    for (const SController& c : gController)
        least = std::min(least, c.idleTime);
    return std::min(least, gControllerChangedTimer);
}

void installControlHooks()
{
    gControllerHooks.updateIdleControlTimers = updateIdleControlTimers;
    gControllerHooks.processMenuControls = processMenuControls;
}

// ---- Input helpers ------------------------------------------------------------

bool isDoubleTapped(const SController& controller, int button, float window)
{
    return controller.isDoubleTapped(button, window);
}

float applyNullzone(float value, float zone)
{
    // Returning here also keeps the divisor below from reaching zero.
    if (zone >= 1.0f)
        return 0.0f;
    if (zone <= 0.0f)
        return value;
    float moved;
    if (value > 0.0f)
        moved = std::max(value - zone, 0.0f);
    else
        moved = std::min(value + zone, 0.0f);
    // With a zone of 0.2, 0.6 becomes 0.4 / 0.8 = 0.5 and 1 stays 1; -0.1 lies inside the zone and
    // was already clamped to 0.
    return moved / (1.0f - zone);
}

void circleToSquare(float& x, float& y)
{
    float length = std::sqrt(x * x + y * y);
    // A vector of zero length would make the division below 0 / 0.
    if (length < kCircleToSquareMinLength)
        return;
    // Keeps the direction and makes the larger component equal the old length: (0.6, 0.8) has
    // length 1, so the scale is 1.25 and the result (0.75, 1). The clamp catches input longer than
    // 1 and rounding.
    float scale = length / std::max(std::fabs(x), std::fabs(y));
    x = std::clamp(x * scale, -1.0f, 1.0f);
    y = std::clamp(y * scale, -1.0f, 1.0f);
}
