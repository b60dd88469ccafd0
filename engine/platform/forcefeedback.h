// Rumble: one CForceFeedback per controller slot, gathered in the manager
// gForceFeedback.
//
// A record is attached to its slot when a remote connects there and stays
// attached. A request starts or stops the remote's motor and sets how long
// until the poll switches it off; a stopped motor gets another off command
// every kRumbleRepeatOff seconds. Requests for missing, unattached or
// out-of-range slots are ignored (an unattached record still accepts a
// request to stop). Main thread only.
#pragma once

// Strengths below this (and above 0) count as 0 and leave a running motor
// running.
const float kRumbleMinStrength = 0.3f;
// Seconds between the repeated off commands of a stopped motor.
const float kRumbleRepeatOff = 0.5f;

class CForceFeedback {
public:
    int controllerIndex = -1;   // slot, -1 while unattached
    float remainingTime = 0.0f; // seconds until the poll switches it off
    int attached = 0;
    bool motorOn = false;

    void toggle(float strength1, float strength2, float duration);
};

class CForceFeedbackManager {
public:
    static const int kCount = 8;

    // Slots outside 0 to 7 are ignored.
    void toggle(int slot, float strength1, float strength2, float duration);
    // Null outside 0 to 7.
    CForceFeedback* get(int slot);
    // Attaches the slot's record to it.
    void attach(int slot);
    // Counts down the attached records by seconds; a record that runs out
    // is switched off and waits kRumbleRepeatOff for its next off command.
    void update(float seconds);

private:
    CForceFeedback mRecords[kCount];
};

extern CForceFeedbackManager gForceFeedback;
