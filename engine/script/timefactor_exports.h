// TimefactGlobals: the script functions that set and ramp the global time
// factor (gTimeFactor, engine/core/timefactor.h).
//
// initClass exports, with no class, "void setTimeFactor(float timeFactor,
// float rampTime = 0.0f)" and "void rampTimeFactor(float timeFactor, float
// rampTime)"; both ramp the global factor to timeFactor over rampTime
// seconds of real time. Main thread only; initClass runs once per machine
// init (twice is a fatal duplicate export).
#pragma once

class TimefactGlobals {
public:
    static void initClass();
};
