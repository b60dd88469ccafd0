// Controller records: construction, button states, and turning one KPAD
// status into a record.
#include "engine/platform/controller.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/platform/forcefeedback.h"

// Keeps the controller records and turns KPAD samples into them. addController prepares a slot
// when a remote joins. readController then runs for each sample: it saves the old state as
// previous, writes axes and buttons, and derives directions, edges and idle time from the
// difference. Button changes go through setButtonState, which fills the edge slot and the history
// ring that isDoubleTapped later reads. Saving the previous state must come first, because every
// change is judged against it.
SController gController[kMaxControllers];
int gControllerListState = 0;
bool wiiUsePointer = false;
bool disableControlPolling = false;
SControllerHooks gControllerHooks = {};

namespace {

template <int N>
void resetHistories(SInputGroup<N>& group)
{
    for (SInputHistory& h : group.history)
        h.reset();
}

// Axes that only a Nunchuk fills.
const int kNunchukAxes[] = {eAxis_NunchukAccX,       eAxis_NunchukAccY,       eAxis_NunchukAccZ,
                            eAxis_Stick2X,           eAxis_Stick2Y,           eAxis_NunchukAccSpeed,
                            eAxis_NunchukAccChangeX, eAxis_NunchukAccChangeY, eAxis_NunchukAccChangeZ};

// Buttons read straight from the hold bits (the d-pad goes through the
// orientation, the tilt buttons through the acceleration).
struct SHoldButton {
    int button;
    u32 bit;
};
// A, B, 1 and 2 are listed twice, so one physical press drives two indexes, each with its own edge
// and history.
const SHoldButton kHoldButtons[] = {
    {eButton_A, WPAD_BUTTON_A},         {eButton_B, WPAD_BUTTON_B},       {eButton_1, WPAD_BUTTON_1},
    {eButton_2, WPAD_BUTTON_2},         {eButton_Plus, WPAD_BUTTON_PLUS}, {eButton_Minus, WPAD_BUTTON_MINUS},
    {eButton_Home, WPAD_BUTTON_HOME},   {eButton_Z, WPAD_BUTTON_Z},       {eButton_C, WPAD_BUTTON_C},
    {eButton_A2, WPAD_BUTTON_A},        {eButton_12, WPAD_BUTTON_1},      {eButton_22, WPAD_BUTTON_2},
    {eButton_B2, WPAD_BUTTON_B},
};

// Which physical d-pad bit each logical direction (left, right, up, down)
// reads, by orientation.
void orientedDirections(int orientation, u32 out[4])
{
    // With orientation 2, for example, physical UP lands in out[0] and so reads as left. Values
    // other than 2, 3 and 4, including upright and Classic, take the default and read the d-pad
    // unrotated.
    switch (orientation) {
    case 2:
        out[0] = WPAD_BUTTON_UP, out[1] = WPAD_BUTTON_DOWN, out[2] = WPAD_BUTTON_RIGHT, out[3] = WPAD_BUTTON_LEFT;
        break;
    case 3:
        out[0] = WPAD_BUTTON_RIGHT, out[1] = WPAD_BUTTON_LEFT, out[2] = WPAD_BUTTON_DOWN, out[3] = WPAD_BUTTON_UP;
        break;
    case 4:
        out[0] = WPAD_BUTTON_DOWN, out[1] = WPAD_BUTTON_UP, out[2] = WPAD_BUTTON_LEFT, out[3] = WPAD_BUTTON_RIGHT;
        break;
    default:
        out[0] = WPAD_BUTTON_LEFT, out[1] = WPAD_BUTTON_RIGHT, out[2] = WPAD_BUTTON_UP, out[3] = WPAD_BUTTON_DOWN;
        break;
    }
}

}  // namespace

void SInputHistory::reset()
{
    for (int i = 0; i < kInputHistoryLength; ++i) {
        state[i] = 0;
        duration[i] = 0.0f;
    }
    // The ring is filled downwards, so from 3 the first change goes to entry 2, and the entry
    // after `newest` is the state before it.
    newest = kInputHistoryLength - 1;
}

SController::SController()
{
    clear();
    idleTime = FLT_MAX;
}

void SController::clear()
{
    // The wipe covers the whole object, so members must stay plain data for which zero bytes are a
    // valid value. The histories need their own reset afterwards, since their `newest` starts at 3
    // and not 0.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    resetHistories(buttons);
    resetHistories(keys);
    resetHistories(extras);
}

void SController::clearKeepingSettings()
{
    // The kept values must be copied out before clear() wipes them; a new setting that should
    // survive a reconnection needs both a copy here and a write back below.
    int keptOrientation = orientation;
    int keptKind = kind;
    float keptIdleTime = idleTime;
    bool keptPointerOn = pointerOn;
    clear();
    orientation = keptOrientation;
    kind = keptKind;
    idleTime = keptIdleTime;
    pointerOn = keptPointerOn;
}

void SController::setButtonState(int input, int state)
{
    // Only the button group's indexes have entries to write.
    if (input < 0 || input >= kControllerButtonCount)
        return;
    // The comparison is with the previous poll's state, not with the last call. A second call with
    // the same changed state before `previous` is refreshed would therefore step the ring again.
    buttons.current[input] = state;
    if (state == buttons.previous[input])
        return;
    // A release stores 0 here, so it replaces a press that no consumer has read yet.
    pressed[input] = state;
    SInputHistory& h = buttons.history[input];
    // Steps down and wraps from 0 to 3, overwriting the oldest of the four entries.
    h.newest = h.newest == 0 ? kInputHistoryLength - 1 : h.newest - 1;
    h.duration[h.newest] = 0.0f;
    h.state[h.newest] = state;
}

bool SController::isDoubleTapped(int button, float window) const
{
    if (button < 0 || button >= kControllerButtonCount || !buttons.current[button])
        return false;
    const SInputHistory& h = buttons.history[button];
    // Since the ring runs downwards, older entries lie at higher indexes. With newest at 0, the
    // last release is entry 1 and the press before it entry 2. Durations of 0.1, 0.1 and 0.15 sum
    // to 0.35, which passes a window of 0.5.
    const int release = (h.newest + 1) % kInputHistoryLength;
    const int earlierPress = (h.newest + 2) % kInputHistoryLength;
    if (!h.state[earlierPress])
        return false;
    return h.duration[h.newest] + h.duration[release] + h.duration[earlierPress] <= window;
}

void SController::resetState()
{
    for (float& a : axes)
        a = 0.0f;
    for (int i = 0; i < kControllerButtonCount; ++i) {
        // HOME is skipped so that a press still waiting in its edge slot survives the reset.
        if (i == eButton_Home)
            continue;
        pressed[i] = 0;
        buttons.current[i] = 0;
        buttons.previous[i] = 0;
        buttons.history[i].reset();
    }
    for (int i = 0; i < kControllerKeyCount; ++i) {
        // Edge slots follow one another by group: buttons take 0 to 47, keys 48 to 303 and extras
        // 304 to 311.
        pressed[kControllerButtonCount + i] = 0;
        keys.current[i] = 0;
        keys.previous[i] = 0;
        keys.history[i].reset();
    }
    for (int i = 0; i < kControllerExtraCount; ++i) {
        pressed[kControllerButtonCount + kControllerKeyCount + i] = 0;
        extras.current[i] = 0;
        extras.previous[i] = 0;
        extras.history[i].reset();
    }
    directionXEvent = directionYEvent = 0;
    directionX = previousDirectionX = directionY = previousDirectionY = 0;
    idleTime = 0.0f;
}

int addController(int slot)
{
    int previousState = gControllerListState;
    if (slot < 0 || slot >= kMaxControllers)
        return previousState;
    SController& c = gController[slot];
    // The pointer wish is read before pointerOn is set to false. It is restored only for a slot
    // with a WPAD channel while wiiUsePointer is set; otherwise the record ends with the pointer
    // off.
    bool pointerWasOn = c.pointerOn;
    c.clearKeepingSettings();
    c.idleTime = 0.0f;
    c.pointerOn = false;
    // A provisional type: the poll replaces it with the remote, Nunchuk or Classic type as soon as
    // this call returns.
    c.type = kControllerType_Connected;
    c.valid = 1;
    gForceFeedback.toggle(slot, 0.0f, 0.0f, 0.0f);
    gForceFeedback.attach(slot);
    if (slot < WPAD_MAX_CONTROLLERS) {
        if (wiiUsePointer && pointerWasOn) {
            c.pointerOn = true;
            KPADEnableDPD(slot);
        } else {
            KPADDisableDPD(slot);
        }
    }
    ++gControllerListState;
    return previousState;
}

void readController(int slot, KPADStatus* status)
{
    if (!status || slot < 0 || slot >= kMaxControllers)
        return;
    SController& c = gController[slot];
    // A Nunchuk that is plugged in still counts as absent when the slot's kind is neither the
    // default nor the Nunchuk; its axes are then zeroed below.
    bool nunchuk = status->dev_type == WPAD_DEV_FREESTYLE &&
                   (c.kind == kControllerKind_Default || c.kind == kControllerType_Nunchuk);
    if (status->wpad_err != WPAD_ERR_NONE)
        return;

    c.valid = 1;
    // These copies come before the freeze check, so during a freeze current and previous agree and
    // the held buttons raise no new edges.
    c.previousDirectionX = c.directionX;
    c.previousDirectionY = c.directionY;
    std::memcpy(c.buttons.previous, c.buttons.current, sizeof(c.buttons.previous));
    std::memcpy(c.previousAxes, c.axes, sizeof(c.previousAxes));

    const u32 hold = status->hold;
    float* axes = c.axes;
    // Cleared on every sample, so the stick rests at 0 both without a Nunchuk and during a freeze.
    axes[eAxis_StickX] = axes[eAxis_StickY] = 0.0f;
    // PLUS, MINUS, A and B together freeze the remote's reading.
    if ((hold & kFreezeButtons) == kFreezeButtons)
        return;

    if (nunchuk) {
        const KPADEXStatusFS& fs = status->ex_status.fs;
        // The change must be taken before the axis is overwritten: going from 1.0 to 0.25 gives
        // 0.75, so a falling reading yields a positive change.
        axes[eAxis_NunchukAccChangeX] = axes[eAxis_NunchukAccX] - fs.acc.x;
        axes[eAxis_NunchukAccChangeY] = axes[eAxis_NunchukAccY] - fs.acc.y;
        axes[eAxis_NunchukAccChangeZ] = axes[eAxis_NunchukAccZ] - fs.acc.z;
        axes[eAxis_NunchukAccX] = fs.acc.x;
        axes[eAxis_NunchukAccY] = fs.acc.y;
        axes[eAxis_NunchukAccZ] = fs.acc.z;
        axes[eAxis_Stick2X] = fs.stick.x;
        axes[eAxis_Stick2Y] = -fs.stick.y;
        axes[eAxis_NunchukAccSpeed] = fs.acc_speed;
        axes[eAxis_StickX] = fs.stick.x;
        axes[eAxis_StickY] = -fs.stick.y;
    } else {
        for (int a : kNunchukAxes)
            axes[a] = 0.0f;
    }
    // Axes 21 to 24 have no source here and are held at 0.
    for (int a = 21; a < kControllerAxisCount; ++a)
        axes[a] = 0.0f;
    // Buttons 16 to 27 have no source either, but going through setButtonState still records an
    // edge if one was set before.
    for (int b = 16; b <= 27; ++b)
        c.setButtonState(b, 0);

    // The comparison reduces each bit to 0 or 1, the form in which states are stored and compared.
    for (const SHoldButton& b : kHoldButtons)
        c.setButtonState(b.button, (hold & b.bit) != 0);

    axes[eAxis_AccChangeX] = axes[eAxis_AccX] - status->acc.x;
    axes[eAxis_AccChangeY] = axes[eAxis_AccY] - status->acc.y;
    axes[eAxis_AccChangeZ] = axes[eAxis_AccZ] - status->acc.z;
    axes[eAxis_AccX] = status->acc.x;
    axes[eAxis_AccY] = status->acc.y;
    axes[eAxis_AccZ] = status->acc.z;
    axes[eAxis_AccSpeed] = status->acc_speed;

    c.pointerStatus = status->dpd_valid_fg;
    if (status->dpd_valid_fg == 0) {
        c.pointerValid[0] = c.pointerValid[1] = c.pointerValid[2] = 0;
        // A lost pointer reads as 0 and does not linger at its last position.
        axes[eAxis_PointerX] = axes[eAxis_PointerY] = axes[eAxis_PointerDistance] = 0.0f;
    } else {
        c.pointerValid[0] = c.pointerValid[1] = c.pointerValid[2] = 1;
        axes[eAxis_PointerX] = status->pos.x;
        axes[eAxis_PointerY] = status->pos.y;
        axes[eAxis_PointerDistance] = status->dist;
    }

    u32 dpad[4];
    orientedDirections(c.orientation, dpad);
    c.setButtonState(eButton_Left, (hold & dpad[0]) != 0);
    c.setButtonState(eButton_Right, (hold & dpad[1]) != 0);
    c.setButtonState(eButton_Up, (hold & dpad[2]) != 0);
    c.setButtonState(eButton_Down, (hold & dpad[3]) != 0);
    const KPADVec& acc = status->acc;
    // Scaling by the magnitude makes hard movement count for more: an x of 0.04 at magnitude 1
    // stays below the 0.05 threshold, while at magnitude 2 it gives 0.08 and presses. A negative
    // component never presses its button.
    float magnitude = std::sqrt(acc.x * acc.x + acc.y * acc.y + acc.z * acc.z);
    c.setButtonState(eButton_TiltX, acc.x * magnitude > kTiltThreshold);
    c.setButtonState(eButton_TiltY, acc.y * magnitude > kTiltThreshold);
    c.setButtonState(eButton_TiltZ, acc.z * magnitude > kTiltThreshold);

    const int* b = c.buttons.current;
    // Left wins over right and up over down when both are held.
    c.directionX = b[eButton_Left] ? -1 : (b[eButton_Right] ? 1 : 0);
    c.directionY = b[eButton_Up] ? -1 : (b[eButton_Down] ? 1 : 0);
    // The event takes the new direction on a change only, so a return to centre stores 0 and a
    // held direction does not repeat.
    if (c.directionX != c.previousDirectionX)
        c.directionXEvent = c.directionX;
    if (c.directionY != c.previousDirectionY)
        c.directionYEvent = c.directionY;

    bool active = c.directionX != 0 || c.directionY != 0;
    // For buttons set above this stores the same edge value again; it also covers 32 to 47, which
    // no step above writes.
    for (int i = 0; i < kControllerButtonCount; ++i) {
        if (c.buttons.current[i] != c.buttons.previous[i])
            c.pressed[i] = c.buttons.current[i];
        if (c.buttons.current[i])
            active = true;
    }
    for (float a : c.axes) {
        if (std::fabs(a) > kIdleAxisThreshold)
            active = true;
    }
    // Only the reset to zero happens here; an inactive sample leaves idleTime as it was.
    if (active)
        c.idleTime = 0.0f;

    // Runs last so that the hook sees a complete record; an error status or a freeze returns
    // before reaching it.
    if (gControllerHooks.controllerMonkeyProcess)
        gControllerHooks.controllerMonkeyProcess(c);
}
