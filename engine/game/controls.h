// Logical controls: what game code asks instead of reading a physical
// button ("is accept just pressed for player 1?").
//
// An SControlInstance maps each logical control number onto one source of
// one controller slot (gController, engine/platform/controller.h): a
// button, an axis, a key, a pair of keys, an extra input or an axis used as
// a button. The game owns one instance per player and fills its mappings.
// Queries never fail: a negative or out-of-range controllerIndex, a control
// number outside the mappings, an empty slot, or a mapping whose source
// index lies outside its input group answers 0 or false.
//
// The same unit keeps the idle timers, the any-button queries of the start-
// up screens, and the small input helpers (dead zone, circle-to-square,
// double tap). The controller poll reaches the idle timers and the menu
// control mode (menu_controls.h) through gControllerHooks, which this unit
// fills when the program starts. Main thread only.
#pragma once

#include "engine/core/qmarray.h"

struct SController;

// Where a logical control reads from.
enum EControlSource {
    eControlSource_Button = 1,
    eControlSource_Axis = 2,
    eControlSource_Key = 3,
    eControlSource_AxisAlt = 4,  // read exactly like eControlSource_Axis
    eControlSource_KeyPair = 5,
    eControlSource_Extra = 6,
    eControlSource_AxisButton = 7,
};

// An axis used as a button is down beyond this value on its side. The
// threshold suits mouse-style axes; remote axes never reach it.
const float kAxisButtonThreshold = 64.0f;
// Number of axis inversion switches of an instance.
const int kInvertAxisSwitches = 2;
// Shorter vectors are left alone by circleToSquare.
const float kCircleToSquareMinLength = 0.0001f;

struct SControlMapping {
    int index;              // button, axis, key or extra-input index
    int negativeKey;        // the key pair
    int positiveKey;
    int positiveDirection;  // axis used as a button: which side counts
    int negativeDirection;
    int sourceType;         // EControlSource
    int invertSlot;         // 0 or 1 picks an invertAxis switch; else never inverted
};

struct SControlInstance {
    Array<SControlMapping> mappings;  // indexed by logical control number
    bool invertAxis[kInvertAxisSwitches] = {false, false};
    int controllerIndex = 0;          // gController slot; negative for none

    // Button, key and extra input 1 or 0; an axis its value (negated while
    // inverted); a key pair positive minus negative key; an axis used as a
    // button 1 or 0.
    float getControlState(int control) const;
    // Down now; false for axes and key pairs.
    bool isPressed(int control) const;
    // Down now and not before the latest read (an axis used as a button:
    // crossed its threshold outwards in the latest read).
    bool justPressed(int control) const;
    // Down before the latest read and up now.
    bool justReleased(int control) const;
    // Consumes a press: a button or key answers and clears its edge slot;
    // an axis used as a button that is down is zeroed and answers true.
    // Every other source answers true and changes nothing.
    bool debounce(int control);
    // Clears every edge slot of the instance's controller.
    void debounceAll();

private:
    // The mapping and the controller it reads, or false when the query
    // must answer 0.
    bool resolve(int control, const SControlMapping*& mapping, SController*& controller) const;
    // justPressed (wentDown) or justReleased.
    bool changedInLatestRead(int control, bool wentDown) const;
};

// Whole-controller queries; empty slots are skipped. Each looks at the
// edge slots in slot order (and button order), clears every one it looks
// at, and stops at the first press, storing its slot when `slot` is given.
bool wasButtonPressedOnAnyController(int button, int* slot);
// Any button except HOME and the tilt buttons.
bool wasAnyButtonPressedOnAnyController(int* slot);
// Clears the button edge slots of every controller, and the key table while
// the menu control mode is on.
void debounceAllControls();
// Forgets all pending input: mouse, key table, key buffer, button edge
// slots, direction events, and the Flash player's held input.
void clearInput();

// Idle timers, in seconds.
extern float gKeyboardIdleTimer;
extern float gMouseIdleTimer;
extern float gControllerChangedTimer;
void resetIdleControlTimers();
// Called by the poll before the controllers are read: every timer, and the
// newest history entry of every button, grow by the unscaled frame time.
void updateIdleControlTimers();
float getMinIdleControlTimer();

// Fills the poll's hooks for the idle timers and the menu control mode.
// Done when the program starts; again after anything has reset the hooks.
void installControlHooks();

// The input helpers.
// SController::isDoubleTapped of the controller.
bool isDoubleTapped(const SController& controller, int button, float window);
// 0 inside the zone, the rest rescaled to reach 1 again.
float applyNullzone(float value, float zone);
// Stretches a vector of the unit circle onto the unit square.
void circleToSquare(float& x, float& y);
