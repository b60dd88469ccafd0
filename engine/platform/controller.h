// The Wii Remotes as the engine sees them: one SController record for each
// of eight controller slots in gController.
//
// pollControls (called by idleCheck once a frame) reads remotes 0 and 1
// through KPAD and maps the remote's and the Nunchuk's buttons, stick,
// accelerometers and pointer into fixed button and axis indexes; the logical
// controls and move detection read only these records. Remotes that
// connect on channels 2 and 3 are dropped; slots 4 to 7 never get input.
// A slot's type goes 0 (empty) -> 1 (connected) -> 5/6/7 (by extension) in
// the poll that first sees the remote, and back to 0 in the poll that finds
// it gone; orientation, kind, idleTime and the wish for the pointer survive
// that. Every input keeps a ring of its last four states with how long each
// lasted, and an edge slot in `pressed` that consumers read and clear.
// Main thread only; the KPAD connect callback only forwards to the sound
// engine. WPAD allocates from wpadHeap, a remote heap over a private MEM2
// block that exists from initControls to killControls.
#pragma once

#include "engine/core/remote_heap.h"
#include "sdk/wpad/kpad.h"

// ---- Sizes and indexes --------------------------------------------------------

const int kMaxControllers = 8;
const int kControllerAxisCount = 25;
const int kControllerButtonCount = 48;
const int kControllerKeyCount = 256;
const int kControllerExtraCount = 8;
// Edge slots: the buttons, then the keys, then the extra inputs.
const int kControllerInputCount = kControllerButtonCount + kControllerKeyCount + kControllerExtraCount;
const int kInputHistoryLength = 4;

// SController::type.
const int kControllerType_None = 0;
const int kControllerType_Connected = 1;   // device not known yet
const int kControllerType_Keyboard = 4;    // never produced on the console
const int kControllerType_Remote = 5;
const int kControllerType_Nunchuk = 6;
const int kControllerType_Classic = 7;

// SController::kind after initControls; the Nunchuk is read only while the
// kind is this or kControllerType_Nunchuk.
const int kControllerKind_Default = 8;

// SController::orientation: how the d-pad reads.
const int kOrientation_Upright = 1;
const int kOrientation_Classic = 5;  // while a Classic Controller is attached

// Button indexes.
enum EControllerButton {
    eButton_A = 0,
    eButton_B = 1,
    eButton_1 = 2,
    eButton_2 = 3,
    eButton_Plus = 4,
    eButton_Minus = 5,
    eButton_Home = 6,
    eButton_Z = 7,
    eButton_C = 8,
    eButton_Left = 9,    // d-pad after orientation
    eButton_Right = 10,
    eButton_Up = 11,
    eButton_Down = 12,
    eButton_TiltX = 13,  // acceleration component times magnitude above kTiltThreshold
    eButton_TiltY = 14,
    eButton_TiltZ = 15,
    eButton_A2 = 28,     // A, 1, 2 and B again
    eButton_12 = 29,
    eButton_22 = 30,
    eButton_B2 = 31,
};

// Axis indexes.
enum EControllerAxis {
    eAxis_StickX = 0,          // Nunchuk stick, Y negated
    eAxis_StickY = 1,
    eAxis_AccX = 2,            // remote acceleration in g
    eAxis_AccY = 3,
    eAxis_AccZ = 4,
    eAxis_NunchukAccX = 5,
    eAxis_NunchukAccY = 6,
    eAxis_NunchukAccZ = 7,
    eAxis_PointerX = 8,        // 0 while the pointer is invalid
    eAxis_PointerY = 9,
    eAxis_PointerDistance = 10,
    eAxis_Stick2X = 11,        // the stick again
    eAxis_Stick2Y = 12,
    eAxis_NunchukAccSpeed = 13,
    eAxis_AccSpeed = 14,
    eAxis_AccChangeX = 15,     // previous minus new, per component
    eAxis_AccChangeY = 16,
    eAxis_AccChangeZ = 17,
    eAxis_NunchukAccChangeX = 18,
    eAxis_NunchukAccChangeY = 19,
    eAxis_NunchukAccChangeZ = 20,
};

// Threshold of the tilt buttons, and of "this axis moved" for the idle time.
const float kTiltThreshold = 0.05f;
const float kIdleAxisThreshold = 0.05f;
// Hold bits that freeze a remote's reading while all are held: PLUS, MINUS,
// A and B.
const u32 kFreezeButtons = WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS | WPAD_BUTTON_A | WPAD_BUTTON_B;
// wpad_err of a KPAD status for which no sample arrived this frame.
const s8 kNoSampleError = -3;
// The private heap WPAD allocates from.
const int kWPADHeapSize = 0x20000;
const int kWPADHeapAlignment = 64;
const int kWPADHeapBlockAlignment = 32;
const int kWPADHeapMaxBlocks = 32;

// ---- Records ------------------------------------------------------------------

// The last four states of one input, newest at `newest`, and how long each
// lasted (the newest one so far).
struct SInputHistory {
    int state[kInputHistoryLength];
    float duration[kInputHistoryLength];
    int newest;

    // States 0, durations 0, newest 3.
    void reset();
};

template <int N>
struct SInputGroup {
    int current[N];
    int previous[N];
    SInputHistory history[N];
};

struct SController {
    int type;
    int kind;
    int valid;                    // a status was read since the record was cleared
    int pointerValid[3];          // all 1 while the pointer sees the sensor bar
    int orientation;
    float axes[kControllerAxisCount];
    float previousAxes[kControllerAxisCount];
    int directionXEvent;          // d-pad direction when it changed; consumers clear
    int directionYEvent;
    int pressed[kControllerInputCount];  // edge slots: new state on a change
    bool pointerOn;               // the game wants the pointer on this remote
    int directionX;
    int previousDirectionX;
    int directionY;
    int previousDirectionY;
    SInputGroup<kControllerButtonCount> buttons;
    SInputGroup<kControllerKeyCount> keys;    // platforms with a keyboard only
    SInputGroup<kControllerExtraCount> extras;
    float idleTime;               // seconds since the last input
    int pointerStatus;            // KPAD's pointer validity of the latest read

    // Histories reset, idleTime the largest float, everything else 0.
    SController();

    // Sets a button's state; on a change stores it in the edge slot and
    // steps the history ring. Inputs outside the button group are ignored.
    void setButtonState(int input, int state);
    // Axes 0; every input's edge, current, previous and history cleared
    // except HOME's; direction events and directions 0; idleTime 0.
    void resetState();
    bool isPointerOn() const { return pointerOn; }
    // The button is down, the press before its last release is in its
    // history ring, and the three newest entries lasted at most `window`
    // seconds. False for indexes outside the button group.
    bool isDoubleTapped(int button, float window) const;
    void setPointerOn(bool on) { pointerOn = on; }

    // Everything 0 and the histories reset.
    void clear();
    // The same but for what survives a reconnection: orientation, kind,
    // idleTime and the pointer wish.
    void clearKeepingSettings();
};

extern SController gController[kMaxControllers];

// ---- Globals ------------------------------------------------------------------

extern int gControllerListState;      // steps whenever a remote joins or leaves
extern bool wiiUsePointer;            // the game uses the pointer
extern bool disableControlPolling;    // pollControls does nothing while set
extern CRemoteHeap wpadHeap;

// Services above the foundation that the poll reaches; each null until the
// module that provides it installs it.
struct SControllerHooks {
    // Logical controls: before the records are read, and after.
    void (*updateIdleControlTimers)();
    void (*processMenuControls)();
    // The controller monkey: after each record is read.
    void (*controllerMonkeyProcess)(SController& controller);
    // The sound engine's remote speakers: a connection change from KPAD.
    void (*controllerConnect)(int channel, int reason);
};
extern SControllerHooks gControllerHooks;

// ---- Operations ---------------------------------------------------------------

// Starts WPAD and KPAD on wpadHeap and polls once; fatal when the heap's
// block cannot be allocated.
void initControls();
// Rumble off, records cleared, wpadHeap freed. WPAD and KPAD keep running.
void killControls();
// One poll of all slots.
void pollControls();
// Prepares a slot for a newly connected remote; returns the previous
// gControllerListState.
int addController(int slot);
// Copies one KPAD status into a slot's record; null or an error status
// changes nothing.
void readController(int slot, KPADStatus* status);

// WPAD's allocator pair, serving from wpadHeap. The free answers 0.
void* allocForWPAD(u32 size);
u8 freeForWPAD(void* block);
// KPAD's connect callback: forwards to the sound engine's hook.
void vKPADConnectCallback(s32 channel, s32 reason);
