// Rumble records and their manager.
#include "engine/platform/forcefeedback.h"

#include "engine/platform/controller.h"
#include "sdk/wpad/wpad.h"

CForceFeedbackManager gForceFeedback;

void CForceFeedback::toggle(float strength1, float strength2, float duration)
{
    if (!attached && (strength1 != 0.0f || strength2 != 0.0f))
        return;
    // An unattached record has no slot (-1): nothing to switch.
    if (controllerIndex < 0 || controllerIndex >= kMaxControllers ||
        gController[controllerIndex].type == kControllerType_None)
        return;
    // Remembers that a request was positive but too faint. Strengths 0.2 and 0 both end up as 0,
    // yet this flag keeps the stop branch below from running, as it would for a true 0 and 0.
    bool weak = false;
    if (strength1 > 0.0f && strength1 < kRumbleMinStrength) {
        strength1 = 0.0f;
        weak = true;
    }
    if (strength2 > 0.0f && strength2 < kRumbleMinStrength) {
        strength2 = 0.0f;
        weak = true;
    }
    if (strength1 > 0.0f || strength2 > 0.0f) {
        // Slots from WPAD_MAX_CONTROLLERS upwards get no motor command; for them just the record
        // changes.
        if (controllerIndex < WPAD_MAX_CONTROLLERS)
            WPADControlMotor(controllerIndex, WPAD_MOTOR_RUMBLE);
        motorOn = true;
    } else if (!weak) {
        if (controllerIndex < WPAD_MAX_CONTROLLERS)
            WPADControlMotor(controllerIndex, WPAD_MOTOR_STOP);
        motorOn = false;
    }
    // A faint request also lands here, so it replaces the time left of a motor that is already
    // running.
    remainingTime = duration;
}

void CForceFeedbackManager::toggle(int slot, float strength1, float strength2, float duration)
{
    if (CForceFeedback* record = get(slot))
        record->toggle(strength1, strength2, duration);
}

CForceFeedback* CForceFeedbackManager::get(int slot)
{
    return slot >= 0 && slot < kCount ? &mRecords[slot] : nullptr;
}

void CForceFeedbackManager::attach(int slot)
{
    if (CForceFeedback* record = get(slot)) {
        record->controllerIndex = slot;
        record->attached = 1;
    }
}

void CForceFeedbackManager::update(float seconds)
{
    for (CForceFeedback& record : mRecords) {
        if (!record.attached || record.controllerIndex < 0 || record.controllerIndex >= kMaxControllers)
            continue;
        record.remainingTime -= seconds;
        if (record.remainingTime < 0.0f) {
            record.toggle(0.0f, 0.0f, 0.0f);
            // Must follow the toggle call, which sets remainingTime to 0; otherwise the off
            // command would go out on nearly every update instead of every half second.
            record.remainingTime = kRumbleRepeatOff;
        }
    }
}
