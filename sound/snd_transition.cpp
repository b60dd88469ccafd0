// CSndTransition and CSndTransitionManager (see snd_transition.h).
#include "sound/snd_transition.h"

#include "sound/snd_audio_mgr.h"

#include <cstring>
#include <new>

namespace SND {
namespace SoundEngine {
// Moves values over time from a start to a target and reports each step to the registered users.
// AddTransitionToList sets a transition up in one of two fixed-size lists, and
// ProcessTransitionsList then walks both lists with the current tick, computing the running ones
// and deleting those that have finished or lost their last user. Pause, Resume and
// RemoveTransitionUser mostly record a state that the next walk acts on. Users are called from
// inside the computation and may add transitions or leave during that call, so the list code must
// allow for entries that move.
CSndTransitionManager* g_pTransitionManager = nullptr;
}
}  // namespace SND

// ---- CSndTransition -------------------------------------------------------------------

CSndTransition::~CSndTransition()
{
    ::operator delete(m_users);
}

bool CSndTransition::hasUser(const ITransitionable* user) const
{
    for (uint32_t i = 0; i < m_uUserCount; ++i)
        if (m_users[i] == user)
            return true;
    return false;
}

// Does not look for duplicates; callers test hasUser first. A full user list and a failed
// allocation give the same result, and both leave the existing users untouched.
SNDRESULT CSndTransition::addUser(ITransitionable* user)
{
    if (m_uUserCount >= kMaxUsers)
        return 27;
    if (m_uUserCount == m_uUserCapacity) {
        uint32_t capacity = m_uUserCapacity + kUserGrowth;
        ITransitionable** grown =
            static_cast<ITransitionable**>(::operator new(sizeof(ITransitionable*) * capacity, std::nothrow));
        if (!grown)
            return 27;
        if (m_uUserCount)
            memcpy(grown, m_users, sizeof(ITransitionable*) * m_uUserCount);
        ::operator delete(m_users);
        m_users = grown;
        m_uUserCapacity = capacity;
    }
    m_users[m_uUserCount++] = user;
    return SND_Success;
}

SNDRESULT CSndTransition::removeUser(ITransitionable* user)
{
    for (uint32_t i = 0; i < m_uUserCount; ++i) {
        if (m_users[i] != user)
            continue;
        // Keeps the order of the remaining users, which the loop in ComputeTransition relies on
        // when a user leaves during its call.
        memmove(m_users + i, m_users + i + 1, sizeof(ITransitionable*) * (m_uUserCount - i - 1));
        --m_uUserCount;
        return SND_Success;
    }
    return 29;
}

SNDRESULT CSndTransition::InitParameters(const TransitionParameters& params, uint32_t tick)
{
    m_eTarget = params.target;
    m_flags = params.isDecibel ? kFlagDecibel : 0;
    m_fStartValue = params.startValue;
    m_fTargetValue = params.targetValue;
    if (params.isDecibel) {
        // The end points are held as linear values for a decibel transition, while m_fCurrentValue
        // stays in decibels, the unit the users receive.
        m_fStartValue = g_Interpol.dBToReal(params.startValue);
        m_fTargetValue = g_Interpol.dBToReal(params.targetValue);
    }
    m_fCurrentValue = params.startValue;
    bool down = params.startValue >= params.targetValue;
    // A falling or flat transition gets the mirrored curve, but only when the caller asked for it.
    m_eCurve = params.useMirror && down ? sndMirrorCurve(params.curve) : params.curve;
    m_fStartTick = float(tick);
    m_fDuration = float(sndTicksOfMs(params.durationMs));
    m_fProgress = 0.0f;
    if (params.user && !hasUser(params.user) && addUser(params.user) != SND_Success)
        return SND_Fail;
    return SND_Success;
}

bool CSndTransition::ComputeTransition(uint32_t tick)
{
    bool finished = true;
    if (m_fDuration != 0.0f) {
        // Started at tick 100 with duration 50, tick 125 gives 0.5 and tick 150 finishes. A tick
        // before the start gives a negative value, which is held at 0. A zero duration skips this
        // and ends at once on the target.
        m_fProgress = (float(tick) - m_fStartTick) / m_fDuration;
        finished = m_fProgress >= 1.0f;
        if (m_fProgress < 0.0f)
            m_fProgress = 0.0f;
    }
    float value;
    // The end uses the exact target rather than an interpolated value, so no rounding is left
    // over.
    if (finished)
        value = IsDecibel() ? g_Interpol.RealTodB(m_fTargetValue) : m_fTargetValue;
    else if (IsDecibel())
        value = g_Interpol.InterpolateDBNoCheck(m_fProgress, m_fStartValue, m_fTargetValue, m_eCurve);
    else
        value = g_Interpol.InterpolateNoCheck(m_fProgress, m_fStartValue, m_fTargetValue, m_eCurve);
    m_fCurrentValue = value;
    // kFlagComputed tells ChangeParameter that m_fCurrentValue is a value users have heard;
    // kFlagAdvancing keeps reuseMostAdvanced away during the calls below.
    m_flags |= kFlagComputed | kFlagAdvancing;
    // A user may leave during its call (the rest move down one place).
    for (uint32_t i = 0; i < m_uUserCount; ++i) {
        ITransitionable* user = m_users[i];
        user->TransUpdateValue(m_eTarget, value, finished);
        // Another user now sits in this place, so the index steps back to call it next. At index 0
        // the unsigned value wraps and the loop's increment brings it back to 0.
        if (i < m_uUserCount && m_users[i] != user)
            --i;
    }
    m_flags &= uint8_t(~kFlagAdvancing);
    return finished;
}

void CSndTransition::Reset()
{
    m_uUserCount = 0;
    m_eState = eState_Created;
    m_flags = 0;
    m_fProgress = 0.0f;
}

// ---- CSndTransitionManager ---------------------------------------------------------------

SNDRESULT CSndTransitionManager::Init(uint32_t capacity)
{
    m_uCapacity = capacity ? capacity : kDefaultCapacity;
    for (SList& list : m_lists) {
        // Each list gets room for the full capacity and does not grow later, which is why
        // AddTransitionToList has to reuse entries.
        list.items = static_cast<CSndTransition**>(::operator new(sizeof(CSndTransition*) * m_uCapacity, std::nothrow));
        list.count = 0;
        if (!list.items) {
            Term();
            return SND_InsufficientMemory;
        }
    }
    m_uLastTick = 0;
    return SND_Success;
}

void CSndTransitionManager::Term()
{
    for (SList& list : m_lists) {
        for (uint32_t i = 0; i < list.count; ++i) {
            CSndTransition* transition = list.items[i];
            // A zero duration makes the next computation the final one, so users receive the
            // target value and the finished flag before the transition is deleted.
            transition->m_fDuration = 0.0f;
            transition->ComputeTransition(CurrentTick());
            delete transition;
        }
        list.count = 0;
        ::operator delete(list.items);
        // The null array makes AddTransitionToList refuse new transitions after Term.
        list.items = nullptr;
    }
}

// Falls back to the last processed tick when there is no audio manager, as can happen during
// shutdown.
uint32_t CSndTransitionManager::CurrentTick() const
{
    CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr;
    return mgr ? mgr->GetBufferTick() : m_uLastTick;
}

// Frees a place in a full list by ending the transition nearest its target, where the jump is
// likely to be smallest. With progress 0.2, 0.9 and 1.0 it takes the one at 0.9; one that has not
// moved yet is not taken, and null means none qualified.
CSndTransition* CSndTransitionManager::reuseMostAdvanced(SList& list)
{
    // A transition whose users are being told a value (a user making a
    // transition of its own from that call) is not taken from under them;
    // nor is one at its end (progress 1), which goes with this tick.
    uint32_t best = list.count;
    for (uint32_t i = 0; i < list.count; ++i) {
        const CSndTransition* t = list.items[i];
        const float progress = t->m_fProgress;
        if (progress > 0.0f && progress < 1.0f && !(t->m_flags & CSndTransition::kFlagAdvancing) &&
            (best == list.count || progress > list.items[best]->m_fProgress))
            best = i;
    }
    if (best == list.count)
        return nullptr;
    CSndTransition* transition = list.items[best];
    // Out of the list before its users hear its end: they may make
    // transitions of their own meanwhile.
    list.items[best] = list.items[--list.count];
    transition->m_fDuration = 0.0f;
    transition->ComputeTransition(CurrentTick());
    // Users have had their final call by now, so the object can start again with an empty user
    // list.
    transition->Reset();
    return transition;
}

CSndTransition* CSndTransitionManager::AddTransitionToList(const TransitionParameters& params, bool start,
                                                           SndTransitionCategory category)
{
    SList& list = m_lists[listOf(category)];
    if (!list.items)
        return nullptr;
    CSndTransition* transition = list.count < m_uCapacity ? new CSndTransition() : nullptr;
    if (!transition && !(transition = reuseMostAdvanced(list)))
        return nullptr;
    // The count is tested again because users called while a transition was being reused may have
    // filled the freed place with one of their own.
    if (transition->InitParameters(params, CurrentTick()) != SND_Success || list.count >= m_uCapacity) {
        delete transition;
        return nullptr;
    }
    list.items[list.count++] = transition;
    // Without start the transition stays in its created state, which processList does not compute
    // and neither Pause nor Resume changes.
    if (start)
        transition->m_eState = CSndTransition::eState_Running;
    return transition;
}

SNDRESULT CSndTransitionManager::AddTransitionUser(CSndTransition* transition, ITransitionable* user)
{
    if (transition->hasUser(user))
        return kSndAlreadyTransitionUser;
    return transition->addUser(user);
}

SNDRESULT CSndTransitionManager::RemoveTransitionUser(CSndTransition* transition, ITransitionable* user)
{
    SNDRESULT result = transition->removeUser(user);
    // The transition is only marked here and deleted on the next walk, so the list is not changed
    // under a walk in progress.
    if (result == SND_Success && transition->m_uUserCount == 0)
        transition->m_eState = CSndTransition::eState_ToRemove;
    return result;
}

// A resume not yet handled is cancelled straight back to paused, so the pause tick recorded
// earlier still holds. Resume does the same the other way round.
void CSndTransitionManager::Pause(CSndTransition* transition)
{
    if (transition->m_eState == CSndTransition::eState_Running)
        transition->m_eState = CSndTransition::eState_PauseRequested;
    else if (transition->m_eState == CSndTransition::eState_ResumeRequested)
        transition->m_eState = CSndTransition::eState_Paused;
}

void CSndTransitionManager::Resume(CSndTransition* transition)
{
    if (transition->m_eState == CSndTransition::eState_Paused)
        transition->m_eState = CSndTransition::eState_ResumeRequested;
    else if (transition->m_eState == CSndTransition::eState_PauseRequested)
        transition->m_eState = CSndTransition::eState_Running;
}

// Redirects a transition from the value last reported, so users hear no jump. Before the first
// computation, the original start value is kept.
void CSndTransitionManager::ChangeParameter(CSndTransition* t, TransitionTargets target, float value, int32_t ms,
                                            SndCurveInterpolation curve, SndValueMeaning meaning)
{
    const TransitionTargets oldTarget = t->m_eTarget;
    t->m_eTarget = target;
    const bool computed = (t->m_flags & CSndTransition::kFlagComputed) != 0;
    if (t->IsDecibel()) {
        if (computed)
            t->m_fStartValue = g_Interpol.dBToReal(t->m_fCurrentValue);
        value = g_Interpol.dBToReal(value);
    } else if (computed) {
        t->m_fStartValue = t->m_fCurrentValue;
    }
    if (meaning == SndValueMeaning_Offset)
        t->m_fTargetValue = t->IsDecibel() ? t->m_fTargetValue * value : t->m_fTargetValue + value;
    else
        t->m_fTargetValue = value;
    t->m_eCurve = t->m_fStartValue < t->m_fTargetValue ? curve : sndMirrorCurve(curve);
    const uint32_t tick = CurrentTick();
    float ticks = float(sndTicksOfMs(ms));
    if (target == oldTarget && (target & kTransTarget_PlaybackFades)) {
        // A playback fade aimed again at the same target may get shorter but not longer. With
        // duration 100, started at tick 20 and now at tick 90, 30 ticks are left, so a request for
        // 50 becomes 30.
        float left = t->m_fDuration - (float(tick) - t->m_fStartTick);
        if (left < ticks)
            ticks = left;
    }
    t->m_fDuration = ticks;
    t->m_fStartTick = float(tick);
}

void CSndTransitionManager::processList(SList& list, uint32_t tick)
{
    for (uint32_t i = 0; i < list.count;) {
        CSndTransition* t = list.items[i];
        switch (t->m_eState) {
        case CSndTransition::eState_ToRemove:
            delete t;
            // The last entry fills the gap and i stays put, so the moved entry is handled in this
            // same walk.
            list.items[i] = list.items[--list.count];
            continue;
        case CSndTransition::eState_PauseRequested:
            t->m_uPauseTick = tick;
            t->m_eState = CSndTransition::eState_Paused;
            break;
        case CSndTransition::eState_ResumeRequested:
            // Shifts the start by the length of the pause, so progress goes on where it stopped:
            // start 100, paused at 120 and resumed at 150 gives start 130.
            t->m_fStartTick += float(tick - t->m_uPauseTick);
            t->m_eState = CSndTransition::eState_Running;
            break;
        default:
            break;
        }
        if (t->m_eState == CSndTransition::eState_Running && t->ComputeTransition(tick)) {
            // Its users may have made transitions meanwhile, reusing one
            // of this list: it is taken out where it now is.
            uint32_t at = i;
            // The array is read again because reuseMostAdvanced may have moved this transition
            // from the end of the list into a gap.
            if (at >= list.count || list.items[at] != t) {
                at = 0;
                while (at < list.count && list.items[at] != t)
                    ++at;
            }
            if (at < list.count)
                list.items[at] = list.items[--list.count];
            delete t;
            if (at == i)
                continue;
        }
        ++i;
    }
}

void CSndTransitionManager::ProcessTransitionsList(uint32_t tick)
{
    m_uLastTick = tick;
    processList(m_lists[0], tick);
    processList(m_lists[1], tick);
}
