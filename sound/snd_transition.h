// CSndTransition and CSndTransitionManager: every smooth change of a sound
// parameter is a transition, a value moving from a start to a target over
// a number of audio buffer ticks (3 ms each; a duration of ms lasts
// (ms + 2) / 3 ticks) along one of the curves of snd_interpolation.h, and
// reporting each new value to its users.
//
// The manager owns the transitions in two fixed-capacity lists (state
// transitions and the others) and advances them once per buffer tick from
// the audio frame. A full list reuses its most advanced transition (its
// users first receive its target as finished) instead of growing.
// Everything here runs on the audio thread under g_csMain.
#pragma once

#include "sound/snd_action.h"
#include "sound/snd_interpolation.h"

// What a transition drives; users tell their transitions apart by it.
typedef uint32_t TransitionTargets;
enum : TransitionTargets {
    eTransTarget_Volume = 0x10000,
    eTransTarget_Pitch = 0x20000,
    eTransTarget_LPF = 0x40000,
    eTransTarget_LFE = 0x80000,
    eTransTarget_MuteRatio = 0x800000,
    eTransTarget_Play = 0x1000000,
    eTransTarget_Stop = 0x2000000,
    eTransTarget_Pause = 0x4000000,
    eTransTarget_Resume = 0x8000000,
    eTransTarget_RTPC = 0x10000000,
    eTransTarget_Param29 = 0x20000000,
    kTransTarget_PlaybackFades = 0x0F000000,
};

class ITransitionable {
public:
    virtual ~ITransitionable() {}
    // One step of a transition the object uses; finished on its last.
    virtual void TransUpdateValue(TransitionTargets target, float value, bool finished) = 0;
};

struct TransitionParameters {
    ITransitionable* user;
    TransitionTargets target;
    float startValue;
    float targetValue;
    int32_t durationMs;
    SndCurveInterpolation curve;
    bool isDecibel;  // both values are decibels; the run is in amplitude
    bool useMirror;  // a fade that goes down takes the mirrored curve
};

enum SndTransitionCategory : uint32_t {
    eSndTransitionCategory_Other = 0,
    eSndTransitionCategory_State = 1,
};

// Ticks a duration in milliseconds lasts.
inline uint32_t sndTicksOfMs(int32_t ms)
{
    return ms <= 0 ? 0u : uint32_t((int64_t(ms) + 2) / 3);
}

class CSndTransition {
public:
    enum EState : uint32_t {
        eState_Created = 0,
        eState_Running = 1,
        eState_PauseRequested = 2,
        eState_Paused = 3,
        eState_ResumeRequested = 4,
        eState_Terminated = 5,  // set by nothing: a finished transition is destroyed at once
        eState_ToRemove = 6,
    };
    static const uint32_t kMaxUsers = 255;
    static const uint32_t kUserGrowth = 8;

    ~CSndTransition();
    // 1, or 2 when the user array cannot grow.
    SNDRESULT InitParameters(const TransitionParameters& params, uint32_t tick);
    // Advances to the tick and tells every user; true when it finished.
    bool ComputeTransition(uint32_t tick);
    // Back to a blank created transition with no users.
    void Reset();

    float CurrentValue() const { return m_fCurrentValue; }
    float Progress() const { return m_fProgress; }
    uint32_t State() const { return m_eState; }
    uint32_t UserCount() const { return m_uUserCount; }
    TransitionTargets Target() const { return m_eTarget; }
    SndCurveInterpolation Curve() const { return m_eCurve; }
    float DurationTicks() const { return m_fDuration; }
    bool IsDecibel() const { return (m_flags & kFlagDecibel) != 0; }
    // Moves the start later by ticks (a music fade that begins after its
    // sync point).
    void DelayStart(float ticks) { m_fStartTick += ticks; }

private:
    friend class CSndTransitionManager;
    static const uint8_t kFlagDecibel = 0x80;
    static const uint8_t kFlagComputed = 0x40;
    static const uint8_t kFlagAdvancing = 0x20;  // its users are being told a new value

    bool hasUser(const ITransitionable* user) const;
    // 1, 27 when there are 255 users or the array cannot grow.
    SNDRESULT addUser(ITransitionable* user);
    // 1, or 29 when the user is not there.
    SNDRESULT removeUser(ITransitionable* user);

    SndCurveInterpolation m_eCurve = eSndCurve_Linear;
    float m_fStartValue = 0.0f;
    float m_fTargetValue = 0.0f;
    float m_fCurrentValue = 0.0f;
    TransitionTargets m_eTarget = 0;
    float m_fStartTick = 0.0f;
    float m_fDuration = 0.0f;
    float m_fProgress = 0.0f;
    uint32_t m_uPauseTick = 0;
    ITransitionable** m_users = nullptr;
    uint32_t m_uUserCapacity = 0;
    uint32_t m_eState = eState_Created;
    uint8_t m_flags = 0;
    uint8_t m_uUserCount = 0;
};

// AddTransitionUser's answer for a user the transition already has.
const SNDRESULT kSndAlreadyTransitionUser = 28;

class CSndTransitionManager {
public:
    static const uint32_t kDefaultCapacity = 255;

    // Capacity of each list (0: 255); 1, or 52 when a list cannot be had.
    SNDRESULT Init(uint32_t capacity);
    // Every transition gives its users its target as finished, then goes.
    void Term();

    // The new transition, or null when the list is full and none can be
    // reused. With start it runs from the next tick; without it waits.
    CSndTransition* AddTransitionToList(const TransitionParameters& params, bool start,
                                        SndTransitionCategory category);
    SNDRESULT AddTransitionUser(CSndTransition* transition, ITransitionable* user);
    // Removing the last user removes the transition at the next tick, with
    // no final value.
    SNDRESULT RemoveTransitionUser(CSndTransition* transition, ITransitionable* user);
    void Pause(CSndTransition* transition);
    void Resume(CSndTransition* transition);
    // Retargets a running transition to value over ms from its current value.
    void ChangeParameter(CSndTransition* transition, TransitionTargets target, float value, int32_t ms,
                         SndCurveInterpolation curve, SndValueMeaning meaning);
    bool IsTerminated(const CSndTransition* transition) const
    {
        return transition->m_eState == CSndTransition::eState_Terminated;
    }
    // Advances both lists (the others first) to the tick.
    void ProcessTransitionsList(uint32_t tick);

    // The tick new transitions start from: the audio frame's buffer tick,
    // or the last one advanced to when there is no audio manager.
    uint32_t CurrentTick() const;
    uint32_t Count(SndTransitionCategory category) const { return m_lists[listOf(category)].count; }
    uint32_t Capacity() const { return m_uCapacity; }

private:
    struct SList {
        CSndTransition** items;
        uint32_t count;
    };
    static uint32_t listOf(SndTransitionCategory category) { return category == eSndTransitionCategory_State ? 1 : 0; }
    void processList(SList& list, uint32_t tick);
    // The list's transition with the greatest progress (above 0), taken out
    // of the list after its users got its target; null when none.
    CSndTransition* reuseMostAdvanced(SList& list);

    uint32_t m_uCapacity = 0;
    SList m_lists[2] = {};
    uint32_t m_uLastTick = 0;
};

namespace SND {
namespace SoundEngine {
extern CSndTransitionManager* g_pTransitionManager;
}
}  // namespace SND
