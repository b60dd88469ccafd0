// The time factor: how fast simulated time runs against real time.
//
// CTimeFactor (one instance, reached through gTimeFactor) combines three
// multipliers: a global factor that scripts set or ramp (slow motion and
// back), a developer cheat factor, and one ramp per kind of object
// (ETimeFactorObjectType). A ramp moves geometrically, evenly in the
// logarithm of the factor, from its start to its end over its duration. The
// game's frame timing calls process once a frame with the unscaled frame
// time and scales its step by getRealTimeFactor(type 5). Objects that keep
// their own time hold a CLocalTimeFactor and read their factor or their
// scaled step through it.
//
// While a script-set factor is in force (the override) the per-type ramps
// are ignored; a global ramp that ends at exactly 1.0 gives control back to
// them once it has run. Factors are expected to be positive: a ramp to or
// from 0 gives 0 while it runs. Main thread only; the factor lives for the
// whole run and levels do not reset it.
#pragma once

// Kinds of object with a ramp of their own. Type 5 is the default (frame
// clock, platforms, glass) and the one an unset local factor uses. Scripts
// pass types as numbers and -1 means "none yet": the fixed underlying type
// keeps every int a valid value for the range checks.
enum ETimeFactorObjectType : int {
    eTimeFactorObjectType_0 = 0,
    eTimeFactorObjectType_1 = 1,
    eTimeFactorObjectType_2 = 2,
    eTimeFactorObjectType_3 = 3,
    eTimeFactorObjectType_4 = 4,
    eTimeFactorObjectType_5 = 5,
    eTimeFactorObjectType_Count,
    eTimeFactorObjectType_Default = eTimeFactorObjectType_5,
};

// A geometric ramp from start to end over duration seconds.
struct STimeFactorRamp {
    float start;
    float end;
    float duration;
    float elapsed;
    // Natural logarithms of start and end, refreshed by set.
    float lnStart;
    float lnEnd;

    // Sets every field (elapsed included) and the logarithms.
    void set(float startValue, float endValue, float durationSeconds, float elapsedSeconds);
    // The factor after `at` seconds: end once at >= duration or at < 0.
    float valueAt(float at) const;
    float value() const { return valueAt(elapsed); }
};

class CTimeFactor {
public:
    // Runs reset, with no object type asked for yet (currentType -1).
    CTimeFactor();

    // Every ramp from 1.0 to 1.0 (type 3 over 10 s, the rest over 0), the
    // cheat factor 1.0, no override, clock 0, current type 5.
    void reset();
    // Advances the clock and the global ramp by the unscaled frame time.
    void process(float realDt);

    // The factor for a kind of object now; records the type as current.
    float getRealTimeFactor(ETimeFactorObjectType type);
    // The factor for a kind of object whose ramp began at clock `startTime`.
    float getFactorSince(ETimeFactorObjectType type, float startTime) const;

    void setCheatTimeFactor(float factor) { cheatFactor = factor; }
    float getCheatTimeFactor() const { return cheatFactor; }

    // Sets the global factor, reaching timeFactor after rampTime seconds of
    // real time from wherever the override stands now (0: at once).
    void setTimeFactor(float timeFactor, float rampTime);
    void rampTimeFactor(float timeFactor, float rampTime) { setTimeFactor(timeFactor, rampTime); }

    float getClock() const { return clock; }
    bool isOverrideActive() const { return overrideActive; }
    int getCurrentType() const { return currentType; }
    const STimeFactorRamp& getGlobalRamp() const { return globalRamp; }
    const STimeFactorRamp& getTypeRamp(ETimeFactorObjectType type) const;

    // Seconds the ramp of type 3 takes after reset.
    static constexpr float kType3RampSeconds = 10.0f;

private:
    STimeFactorRamp typeRamps[eTimeFactorObjectType_Count];
    float cheatFactor;
    STimeFactorRamp globalRamp;
    // Where a new global ramp is built before it replaces globalRamp.
    STimeFactorRamp nextGlobalRamp;
    bool overrideActive;
    int currentType;
    float clock;
};

extern CTimeFactor the_time_factor_master;
extern CTimeFactor* gTimeFactor;

// An object's own view of the time factor.
class CLocalTimeFactor {
public:
    CLocalTimeFactor() { reset(); }

    // Type unset (-1) and start time 0.
    void reset();
    void setObjType(ETimeFactorObjectType type) { objectType = type; }
    // The object's ramp starts now (the global clock).
    void resetStartTime();

    // The factor for this object now; an unset or unknown type becomes
    // type 5 and stays so.
    float getTimeFactor();
    // This frame's unscaled time step times getTimeFactor(), in seconds.
    float getDt();

    int getObjType() const { return objectType; }
    float getStartTime() const { return startTime; }

private:
    int objectType;
    float startTime;
};
