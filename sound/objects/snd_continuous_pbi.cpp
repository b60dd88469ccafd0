// CSndContinuousPBI (see snd_continuous_pbi.h).
#include "sound/objects/snd_continuous_pbi.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_ranseq.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_interpolation.h"

#include <cfloat>

uint32_t CSndContinuousPBI::m_CalSeqID = 1;

namespace {

// A cross-fade shorter than this is no cross-fade: the next node starts
// when the instance ends.
const float kMinCrossFadeMs = 50.0f;

uint32_t sequenceIDFor(uint32_t sequenceID)
{
    return sequenceID ? sequenceID : CSndContinuousPBI::m_CalSeqID++;
}

bool isCrossFade(uint8_t mode)
{
    return mode == eSndTransitionMode_CrossFadeAmp || mode == eSndTransitionMode_CrossFadePower;
}

}  // namespace

CSndContinuousPBI::CSndContinuousPBI(CSndSoundBase* sound, CSndSource* source, CSndRegisteredObj* gameObject,
                                     ContParams& cont, const UserParams& user, const SndPlayHistory& history,
                                     bool firstPlay, uint32_t sequenceID, CSndAudioNode* instigator,
                                     const PriorityInfoCurrent& priority, bool motionTarget,
                                     CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter)
    : CSndPBI(sound, source, gameObject, user, history, sequenceIDFor(sequenceID), priority, motionTarget, 0,
              actorMixerLimiter, busLimiter),
      m_list(cont.pContinuationList),
      m_history(history),
      m_pInstigator(instigator),
      m_eTransitionMode(0),
      m_bIsFirstPlay(firstPlay),
      m_bPausedForContinuous(0),
      m_bIsNextPrepared(0)
{
    if (m_pInstigator)
        m_pInstigator->AddRef();
    m_ulPauseCount = cont.ulPauseCount;
    // The run's fades move to this instance; Init joins them.
    m_pPlayStopTransition = cont.pPlayStopTransition;
    m_bPlayStopFadeOut = cont.bIsPlayStopTransitionFading;
    m_pPauseResumeTransition = cont.pPauseResumeTransition;
    m_bPauseResumeFadeOut = cont.bIsPauseResumeTransitionFading;
    cont.pPlayStopTransition = nullptr;
    cont.pPauseResumeTransition = nullptr;
    m_history.TrimToContinuous();
}

CSndContinuousPBI::~CSndContinuousPBI()
{
    if (m_pInstigator)
        m_pInstigator->Release();
    m_list.Set(nullptr);
}

bool CSndContinuousPBI::JoinRunFade(CSndTransition*& fade, bool& fadeOut)
{
    CSndTransition* run = fade;
    fade = nullptr;
    CSndTransitionManager* manager = SND::SoundEngine::g_pTransitionManager;
    if (!run || !manager)
        return false;
    const SNDRESULT joined = manager->AddTransitionUser(run, this);
    if (joined == SND_Success && manager->IsTerminated(run)) {
        manager->RemoveTransitionUser(run, this);
        const bool endedFadingOut = fadeOut;
        fadeOut = false;
        return endedFadingOut;
    }
    if (joined == SND_Success || joined == kSndAlreadyTransitionUser) {
        fade = run;
        // Whether it fades out is where the fade now goes: a pause or stop
        // turned into a resume or play while the next node waited is no
        // longer fading out, and the reverse.
        const TransitionTargets target = run->Target();
        fadeOut = target == eTransTarget_Pause || target == eTransTarget_Stop;
        // The instance starts at the fade's present level, not at full volume.
        TransUpdateValue(run->Target(), run->CurrentValue(), false);
    }
    return false;
}

SNDRESULT CSndContinuousPBI::Init(SndPathInfo* pathInfo)
{
    // The fades are joined below, once the instance is set up.
    CSndTransition* playStop = m_pPlayStopTransition;
    CSndTransition* pauseResume = m_pPauseResumeTransition;
    m_pPlayStopTransition = nullptr;
    m_pPauseResumeTransition = nullptr;
    const SNDRESULT result = CSndPBI::Init(pathInfo);
    if (result != SND_Success)
        return result;
    m_pPlayStopTransition = playStop;
    m_pPauseResumeTransition = pauseResume;
    // A run's stop fade that is over stops the instance at once; a pause
    // fade that is over starts it paused.
    if (JoinRunFade(m_pPlayStopTransition, m_bPlayStopFadeOut))
        SetInitialState(eSndPBIInitial_Stopped);
    if (JoinRunFade(m_pPauseResumeTransition, m_bPauseResumeFadeOut) && m_eInitialState == eSndPBIInitial_Play)
        SetInitialState(eSndPBIInitial_Paused);
    // An instance that joins a paused run starts paused.
    if (m_eInitialState == eSndPBIInitial_Play && m_ulPauseCount && !m_pPauseResumeTransition)
        SetInitialState(eSndPBIInitial_Paused);
    return SND_Success;
}

void CSndContinuousPBI::PrepareNextToPlay(bool preliminary)
{
    if (m_bIsNextPrepared)
        return;
    if (!m_list.Get()) {
        m_bIsNextPrepared = 1;
        return;
    }
    SndNextInRun next;
    switch (sndFindNextInRun(m_list, m_pGameObj, m_history, preliminary, next)) {
    case eSndRunStep_Next:
        m_ulNextElementToPlay = next.nodeID;
        m_eTransitionMode = next.transitionMode & 0xF;
        m_fTransitionTime = next.transitionTime;
        m_bIsNextPrepared = 1;
        break;
    case eSndRunStep_Over:
        m_list.Set(nullptr);
        m_bIsNextPrepared = 1;
        break;
    case eSndRunStep_Kept:
        // Another branch of a multi-play node carries the run on.
        m_list.Set(nullptr);
        break;
    case eSndRunStep_Deferred:
        break;
    }
}

void CSndContinuousPBI::PostNext(int32_t delaySamples, bool crossFade, uint32_t sequenceID, bool firstPlay,
                                 bool pauseWhenDelayed, bool fadesMustAttach, bool startPaused)
{
    SndContinuePost post = {};
    post.list = m_list.Get();
    post.nodeID = m_ulNextElementToPlay;
    post.instigator = m_pInstigator;
    post.history = &m_history;
    post.object = m_pGameObj;
    post.playingID = m_userParams.playingID;
    post.customParam = m_userParams.customParam;
    post.pauseCount = m_ulPauseCount;
    post.sequenceID = sequenceID;
    post.firstPlay = firstPlay;
    post.startPaused = startPaused;
    post.delaySamples = delaySamples;
    post.pauseWhenDelayed = pauseWhenDelayed;
    // A cross-fade's successor fades in on its own: the stop fade stays here.
    if (!crossFade) {
        post.playStop = m_pPlayStopTransition;
        post.playStopFading = m_bPlayStopFadeOut;
    }
    post.pauseResume = m_pPauseResumeTransition;
    post.pauseResumeFading = m_bPauseResumeFadeOut;
    post.fadesMustAttach = fadesMustAttach;
    post.path = {m_pPath, m_pathOwnerID};
    if (crossFade) {
        post.fadeBack = this;
        post.fadeBackMs = int32_t(m_fTransitionTime);
        post.fadeBackCurve = m_eTransitionMode == eSndTransitionMode_CrossFadePower ? eSndCurve_Sine : eSndCurve_Linear;
    }
    sndPostContinue(post);
    // Handed on, or given up when the post failed.
    m_list.Set(nullptr);
    m_ulNextElementToPlay = 0;
}

void CSndContinuousPBI::PrepareSampleAccurateTransition()
{
    if (m_bWasStopped)
        return;
    PrepareNextToPlay(true);
    if (m_eTransitionMode != eSndTransitionMode_SampleAccurate || !m_ulNextElementToPlay)
        return;
    // Queued now: the next instance rides on this pipeline and starts on the
    // sample this one ends.
    PostNext(0, false, m_ulSequenceID, false, false, true, m_bWasPaused);
}

void CSndContinuousPBI::SetEstimatedLength(float ms)
{
    if (m_bWasStopped || m_bInitiallyStopFadeStarted)
        return;
    PrepareNextToPlay(true);
    if (isCrossFade(m_eTransitionMode)) {
        // A length that is no number or endless (a corrupt pitch) is no
        // length to fade in, as an unknown one.
        if (!(ms >= kMinCrossFadeMs) || !(ms <= FLT_MAX))
            return;
    } else if (m_eTransitionMode != eSndTransitionMode_TriggerRate) {
        return;
    }
    if (!m_ulNextElementToPlay)
        return;
    if (isCrossFade(m_eTransitionMode)) {
        // The fade takes at most half the sound.
        const float fade = m_fTransitionTime < ms * 0.5f ? m_fTransitionTime : ms * 0.5f;
        // Whole milliseconds, held to what the fade's i32 time can carry.
        m_fTransitionTime = fade < 2147483520.0f ? float(int32_t(fade)) : 2147483520.0f;
        PostNext(sndContinuousSamples(ms - fade), true, 0, false, m_ulPauseCount != 0, false);
        return;
    }
    // Summed in 64 bits: a delay held at its range's end plus the frame
    // offset stays at that end instead of wrapping to "at once".
    const int64_t wide = int64_t(sndContinuousSamples(m_fTransitionTime)) + (m_iFrameOffset > 0 ? m_iFrameOffset : 0);
    int32_t delay = wide > INT32_MAX ? INT32_MAX : int32_t(wide);
    if (delay < int32_t(CSndLEngine::kFrameSize))
        delay = int32_t(CSndLEngine::kFrameSize);
    PostNext(delay, false, 0, false, m_ulPauseCount != 0, false);
}

void CSndContinuousPBI::Term(bool failedToInit)
{
    DecrementPlayCount();
    PrepareNextToPlay(false);
    CSndAudioMgr* manager = SND::SoundEngine::g_pAudioMgr;
    if (!m_ulNextElementToPlay && manager)
        manager->ClearCrossFadeOccurence(this);
    const bool cutByFade = m_bInitiallyStopFadeStarted && isCrossFade(m_eTransitionMode);
    if (m_ulNextElementToPlay && !m_bWasStopProcessed && !cutByFade) {
        if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(m_ulNextElementToPlay)) {
            const bool delayMode = m_eTransitionMode == eSndTransitionMode_Delay;
            // A paused run does not start its next node.
            const bool hold = m_fTransitionTime != 0.0f && m_ulPauseCount && !m_pPauseResumeTransition;
            const int32_t delay = delayMode ? sndContinuousSamples(m_fTransitionTime) : 0;
            if (m_bPlayFailed || failedToInit) {
                // A run whose nodes cannot play advances once per 240 ms at most.
                PostNext(delay > kSndContinuousRetrySamples ? delay : kSndContinuousRetrySamples, false, 0,
                         m_bIsFirstPlay, hold, true);
            } else if (m_eTransitionMode == eSndTransitionMode_SampleAccurate) {
                PostNext(0, false, m_ulSequenceID, false, hold, true);
            } else {
                PostNext(delay, false, 0, false, hold, true);
            }
            node->Release();
        }
    }
    m_list.Set(nullptr);
    CSndPBI::Term(failedToInit);
}

void CSndContinuousPBI::_Stop(SndPBIStopMode mode, bool fromFade)
{
    // Any stop ends the run with this instance.
    m_ulNextElementToPlay = 0;
    m_bIsNextPrepared = 1;
    m_list.Set(nullptr);
    CSndPBI::_Stop(mode, fromFade);
}

void CSndContinuousPBI::PlayToEnd(CSndAudioNode* node)
{
    CSndAudioNode* next = m_ulNextElementToPlay ? sndGetAudioNodeAndAddRef(m_ulNextElementToPlay) : nullptr;
    const bool nextOutside = m_ulNextElementToPlay && (!next || !node || !next->IsOrIsChildOf(node->key));
    if (!(m_bIsNextPrepared && nextOutside)) {
        // The levels of the run inside the node end with this instance.
        m_ulNextElementToPlay = 0;
        m_bIsNextPrepared = 0;
        CSndContinuationList* list = m_list.Get();
        while (list && !list->IsEmpty()) {
            CSndContinueListItem& item = list->Last();
            if (item.m_pMultiPlayNode) {
                list->RemoveAll();
                break;
            }
            if (node && item.m_pContainer && !item.m_pContainer->IsOrIsChildOf(node->key))
                break;
            if (m_history.depth)
                --m_history.depth;
            m_history.TrimToContinuous();
            list->RemoveLast();
        }
        if (list && list->IsEmpty())
            m_list.Set(nullptr);
    }
    if (next)
        next->Release();
    CSndPBI::PlayToEnd(node);
}

bool CSndContinuousPBI::SeekRefused() const
{
    for (const CSndAudioNode* at = m_pSound->Parent(); at; at = at->Parent()) {
        if (at->NodeCategory() != eSndNodeCategory_RanSeqCntr)
            continue;
        const uint8_t mode = static_cast<const CSndRanSeqCntr*>(at)->TransitionMode();
        if (isCrossFade(mode) || mode == eSndTransitionMode_TriggerRate)
            return true;
        if (mode == eSndTransitionMode_SampleAccurate && !m_bIsFirstPlay)
            return true;
    }
    return false;
}

void CSndContinuousPBI::SeekTimeAbsolute(int32_t ms, bool snapToMarker)
{
    if (!SeekRefused())
        CSndPBI::SeekTimeAbsolute(ms, snapToMarker);
}

void CSndContinuousPBI::SeekPercent(float fraction, bool snapToMarker)
{
    if (!SeekRefused())
        CSndPBI::SeekPercent(fraction, snapToMarker);
}
