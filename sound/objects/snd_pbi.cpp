// CSndPBI: life, transport, fades and virtual voices (see snd_pbi.h).
#include "sound/objects/snd_pbi.h"

#include "sound/objects/snd_attenuation.h"

#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_path.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_source.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <cfloat>
#include <new>

// Source of m_ulPipelineID. Each constructor call takes the current value and then adds one, so
// the first instance gets 0 and the numbers wrap after 2^32 instances.
uint32_t CSndPBI::ms_PBIIDGenerator = 0;

namespace {

// Channel masks the instance starts with: front centre, and LFE.
const uint32_t kChannelFrontCenter = 4;
// 12 is 4 + 8: the front centre bit of the mask above plus one more bit for the LFE channel.
const uint32_t kChannelFrontCenterLFE = 12;
// A cached pan no pan has: the first frame always computes.
const float kNoPan = 101.0f;

CSndTransitionManager* transitions()
{
    return SND::SoundEngine::g_pTransitionManager;
}

}  // namespace

// Being noexcept, a null return from sndBankAlloc makes the new expression yield null without
// running the constructor, so whoever creates an instance must test the pointer.
void* CSndPBI::operator new(size_t size) noexcept
{
    return sndBankAlloc(uint32_t(size));
}

void CSndPBI::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

// Takes the references and counts that Term gives back: one on the game object, one on the sound,
// the PBI registration and the game object's play count. The reference on the external sources is
// the exception, as the destructor releases it. Limiters and the playing manager are joined later,
// in Init.
CSndPBI::CSndPBI(CSndSoundBase* sound, CSndSource* source, CSndRegisteredObj* gameObject, const UserParams& user,
                 const SndPlayHistory& history, uint32_t sequenceID, const PriorityInfoCurrent& priority,
                 bool motionTarget, uint32_t sourceOffset, CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter)
    : m_userParams(user),
      m_ulSequenceID(sequenceID),
      m_pSound(sound),
      m_pSource(source),
      m_pGameObj(gameObject),
      m_uChannelMask(kChannelFrontCenter),
      m_playHistory(history),
      m_uSeekPosition(sourceOffset),
      m_eInitialState(eSndPBIInitial_Play),
      m_eCtxState(eSndCtxState_Stop),
      m_bGetVirtualBehaviorRead(0),
      m_eBelowThresholdBehavior(0),
      m_eVirtualQueueBehavior(0),
      m_bWasStopped(0),
      m_bPlayFailed(0),
      m_bWasStopProcessed(0),
      m_bAreParametersComputedOnce(0),
      m_bGameObjPositionCached(0),
      m_bAreParametersValid(0),
      m_bPlayCountDecremented(0),
      m_eWasKickedFrom(0),
      m_bWasKicked(0),
      m_bWasPlayStarted(0),
      m_bWasPaused(0),
      m_bInitiallyStopFadeStarted(0),
      m_bRequiresForceVirtual(0),
      m_bSeekToMarker(0),
      m_bSeekRelative(0),
      m_bSeekDirty(sourceOffset != 0),
      m_bIsForFeedbackPipeline(motionTarget),
      m_bFeedbackParametersValid(0),
      m_bPriorityChanged(0),
      m_bNeedsPrebuffering(1),
      m_bIsVirtual(0),
      m_bIsForcedToVirtualize(0),
      m_fCurrentPriority(priority.current),
      m_ulPipelineID(ms_PBIIDGenerator++),
      m_fBasePriority(priority.info.priority),
      m_fDistanceOffset(priority.info.distanceOffset),
      m_pAMLimiter(actorMixerLimiter),
      m_pBusLimiter(busLimiter)
{
    if (m_userParams.externalSources)
        __atomic_add_fetch(&m_userParams.externalSources->refCount, 1, __ATOMIC_ACQ_REL);
    m_positionRef = {nullptr, 0, 1, -1, 0};
    m_cachedBasePosParams.m_fPAN_X_2D = kNoPan;
    if (m_pGameObj)
        m_pGameObj->AddRef();
    SoundNode()->AddRef();
    SoundNode()->AddPBI(this);
    if (m_pSource && m_pSource->MediaInfo().Has(SndMediaInformation::kLFE))
        m_uChannelMask = kChannelFrontCenterLFE;
    if (m_pGameObj)
        m_pGameObj->IncrementGameObjectPlayCount();
}

// Frees just the position array and the external sources reference. Term has to run first, since
// the sound, game object, limiter, path and media holds are given up there.
CSndPBI::~CSndPBI()
{
    if (m_positionRef.positions)
        sndBankFree(m_positionRef.positions);
    if (m_userParams.externalSources)
        m_userParams.externalSources->Release();
}

CSndParameterNode* CSndPBI::SoundNode() const
{
    return m_pSound;
}

uint32_t CSndPBI::GetSoundID() const
{
    return m_pSound->key;
}

// ---- life ------------------------------------------------------------------------------------

SNDRESULT CSndPBI::Init(SndPathInfo* pathInfo)
{
    if (m_pAMLimiter)
        m_pAMLimiter->Add(this, eSndLimiter_ActorMixer);
    if (m_pBusLimiter)
        m_pBusLimiter->Add(this, eSndLimiter_Bus);
    CSndURenderer::m_GlobalLimiter.Add(this, eSndLimiter_Global);
    if (!m_userParams.playingID)
        return SND_Fail;
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr) {
        SNDRESULT result = playing->SetPBI(m_userParams.playingID, this, &m_uRegisteredNotif);
        if (result != SND_Success)
            return result;
    }
    // Fills m_p3DSound, which stays null for a sound without 3D parameters. The attenuation step
    // and TakePath below both depend on it, so this call comes before them.
    SoundNode()->Get3DParams(m_p3DSound, m_pGameObj, false, &m_basePosParams);
    if (m_p3DSound)
        if (const CSndAttenuation* set = m_p3DSound->GetAttenuation()) {
            // The instance's cone values start at the set's; game parameters
            // may move them later.
            m_p3DSound->coneOutsideVolume = set->m_coneOutsideVolume;
            m_p3DSound->coneLPF = set->m_coneLPF;
        }
    // The result is kept until the end so that a path error does not keep the media from being
    // locked.
    const SNDRESULT result = TakePath(pathInfo);
    if (m_pSource) {
        void* data = nullptr;
        m_pSource->LockDataPtr(data, m_uDataSize, this);
        m_pDataPtr = static_cast<const uint8_t*>(data);
    }
    return result;
}

// Gives a user-defined 3D sound with a play list its moving path, either the one handed over in
// pathInfo or a new one from the manager. Other sounds return success without a path. m_pPath is
// left set just when this instance was accepted as a user.
SNDRESULT CSndPBI::TakePath(const SndPathInfo* pathInfo)
{
    CSndPathManager* paths = g_pPathManager;
    if (!paths || !m_p3DSound || m_p3DSound->positioningType != eSndPositioning_3DUserDef ||
        !m_p3DSound->pPlayList || !m_p3DSound->itemCount)
        return SND_Success;
    SNDRESULT result = SND_Success;
    // The path of a continuous run goes on through the next instance.
    if (pathInfo && pathInfo->pPath && pathInfo->ulPathOwnerID == m_p3DSound->nodeID) {
        m_pPath = pathInfo->pPath;
        m_pathOwnerID = pathInfo->ulPathOwnerID;
    }
    // PickNewPath overrides a path handed over above: the pointer is cleared and a fresh path is
    // requested, although the old one may still be moving for its other users.
    if (!m_pPath || (m_p3DSound->pathMode & eSndPathMode_PickNewPath)) {
        m_pPath = nullptr;
        // A full list leaves the instance without a path: its emitter stays
        // where its copy puts it.
        if (CSndPath* path = paths->AddPathToList()) {
            result = m_p3DSound->SetPathPlayList(path, SoundNode()->GetPathState());
            if (result == SND_Success) {
                m_pPath = path;
                m_pathOwnerID = m_p3DSound->nodeID;
            } else {
                // A path whose play list could not be set has no user yet, so RemovePathUser would
                // never take it away. It leaves the list here, and the error goes back to the
                // caller.
                paths->RemovePathFromList(path);
            }
        }
    }
    if (m_pPath) {
        // A refused user changes the pointer but not the result: the instance plays on without a
        // moving emitter.
        if (paths->AddPathUser(m_pPath, this) == SND_Fail) {
            // A path nobody else holds goes with this instance's refusal.
            if (!m_pPath->UserCount() && !m_pPath->m_potentialUsers)
                paths->RemovePathFromList(m_pPath);
            m_pPath = nullptr;
            m_pathOwnerID = 0;
        } else {
            m_pPath->SetSoundUniqueID(GetSoundID());
            m_pPath->SetPlayingID(m_userParams.playingID);
        }
    }
    return result;
}

// Gives up this instance's use of its path. Both _Stop and Term call it, and the cleared pointer
// turns the second call into a no-op.
void CSndPBI::DropPath()
{
    if (!m_pPath)
        return;
    // The mode must be read before RemovePathUser below, which removes the path once nobody uses
    // it any more.
    if (m_pPath->IsContinuous())
        if (SndPathState* state = SoundNode()->GetPathState()) {
            // A continuous run starts its next play from the first entry.
            sndBankFree(state->playedFlags);
            *state = {0, nullptr};
        }
    if (g_pPathManager)
        g_pPathManager->RemovePathUser(m_pPath, this);
    m_pPath = nullptr;
    m_pathOwnerID = 0;
}

// Takes the instance out of the virtual count, the play count and the limiters. Each half is
// guarded by its own flag, so it may run early through DecrementPlayCount and again from Term
// without counting twice.
void CSndPBI::LeaveCounts()
{
    if (m_bIsVirtual) {
        m_bIsVirtual = 0;
        CSndURenderer::DecrementVirtualCount(false);
        // The last argument is the one Devirtualize fills from allowKick; here it is false, as in
        // the renderer call above.
        CounterParameters p = sndCounterParams(0.0f, m_pGameObj, false);
        SoundNode()->DecrementVirtualCount(p);
    }
    if (!m_bPlayCountDecremented) {
        m_bPlayCountDecremented = 1;
        if (m_pAMLimiter)
            m_pAMLimiter->Remove(this, eSndLimiter_ActorMixer);
        if (m_pBusLimiter)
            m_pBusLimiter->Remove(this, eSndLimiter_Bus);
        CSndURenderer::m_GlobalLimiter.Remove(this, eSndLimiter_Global);
        m_pAMLimiter = nullptr;
        m_pBusLimiter = nullptr;
        CounterParameters p = sndCounterParams(0.0f, m_pGameObj, true);
        SoundNode()->DecrementPlayCount(p);
    }
}

void CSndPBI::DecrementPlayCount()
{
    LeaveCounts();
}

// Gives back what the constructor and Init took. The order matters: the counts need the game
// object, so LeaveCounts runs before its release, and the sound node is used until its own Release
// near the end. The object itself is not freed here.
void CSndPBI::Term(bool)
{
    LeaveCounts();
    // The game object's count is separate from the one in LeaveCounts, so an early
    // DecrementPlayCount leaves it alone and it drops here.
    if (m_pGameObj)
        m_pGameObj->DecrementGameObjectPlayCount();
    DropPath();
    // The transitions hold this instance as a user and call TransUpdateValue on it, so they must
    // let go before the instance disappears.
    if (CSndTransitionManager* manager = transitions()) {
        if (m_pPlayStopTransition)
            manager->RemoveTransitionUser(m_pPlayStopTransition, this);
        if (m_pPauseResumeTransition)
            manager->RemoveTransitionUser(m_pPauseResumeTransition, this);
    }
    m_pPlayStopTransition = nullptr;
    m_pPauseResumeTransition = nullptr;
    if (m_userParams.playingID)
        if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
            playing->Remove(m_userParams.playingID, this);
    if (m_pGameObj)
        m_pGameObj->Release();
    m_pGameObj = nullptr;
    if (m_p3DSound) {
        // The parameters live in a bank heap block, so they are destroyed by an explicit
        // destructor call and the block is freed separately.
        m_p3DSound->~CSndGen3DParams();
        sndBankFree(m_p3DSound);
        m_p3DSound = nullptr;
    }
    m_muteMap.Clear();
    SoundNode()->RemovePBI(this);
    // Data locked through a source is unlocked through it; without a source the bank manager
    // releases the media by its ID. This has to happen before the source may be destroyed below.
    if (m_pDataPtr) {
        if (m_pSource)
            m_pSource->UnLockDataPtr();
        else if (CSndBankMgr* banks = SND::SoundEngine::g_pBankManager)
            banks->ReleaseMedia(m_uMediaID);
    }
    m_pDataPtr = nullptr;
    if (m_pUsageSlot)
        m_pUsageSlot->Release(false);
    m_pUsageSlot = nullptr;
    if (m_pFeedbackParams)
        m_pFeedbackParams->Destroy();
    m_pFeedbackParams = nullptr;
    InvalidateFeedbackParameters();
    // A copy made for media the game gave belongs to the instance; any
    // other source is the sound's, which may go with the reference below.
    const bool ownsSource = m_pSource && m_pSource->MediaInfo().Has(SndMediaInformation::kExternal);
    SoundNode()->Release();
    if (ownsSource)
        CSndSource::Destroy(m_pSource);
    m_pSource = nullptr;
}

// ---- transport -------------------------------------------------------------------------------

void CSndPBI::_InitPlay()
{
    m_sLoopCount = m_pSound->Loop();
    if (m_bWasPlayStarted)
        return;
    m_bWasPlayStarted = 1;
    if (m_pPath && g_pPathManager)
        g_pPathManager->Start(m_pPath, SoundNode()->GetPathState(), CSndPathManager::CurrentTick());
}

void CSndPBI::PausePath()
{
    if (m_pPath && g_pPathManager)
        g_pPathManager->Pause(m_pPath, CSndPathManager::CurrentTick());
}

// Queues the play action, paused or not, and sets up the fade-in first. An instance whose initial
// state is Stopped still queues its play and then stops straight after, so the actions are queued
// in that order.
void CSndPBI::_Play(const TransParams& trans, bool paused, bool newSequence)
{
    if (trans.TransitionTime) {
        // CreateTransition takes its starting level from this ratio, so it must be 0 first for the
        // fade to rise from silence. The muted volumes are recomputed at once so that they are
        // silent before the first transition update.
        m_fPlayStopFadeRatio = 0.0f;
        CalculateMutedEffectiveVolume();
        CreateTransition(true, eTransTarget_Play, trans, false);
    }
    if (paused || m_eInitialState == eSndPBIInitial_Paused) {
        m_bWasPaused = 1;
        CSndLEngine::EnqueueAction(eLEState_PlayPaused, this);
        if (m_pPlayStopTransition && transitions())
            transitions()->Pause(m_pPlayStopTransition);
        PausePath();
    } else {
        CSndLEngine::EnqueueAction(eLEState_Play, this);
    }
    if (m_eInitialState == eSndPBIInitial_Stopped)
        _Stop(eSndPBIStopMode_Normal, false);
    if (newSequence)
        CSndLEngine::NextPlayEvent();
}

void CSndPBI::DropPlayStopFade()
{
    if (m_pPlayStopTransition && transitions())
        transitions()->RemoveTransitionUser(m_pPlayStopTransition, this);
    m_pPlayStopTransition = nullptr;
}

void CSndPBI::DropPauseResumeFade()
{
    if (m_pPauseResumeTransition && transitions())
        transitions()->RemoveTransitionUser(m_pPauseResumeTransition, this);
    m_pPauseResumeTransition = nullptr;
}

// The final stop, which takes effect once: later calls return at the flag. fromFade means that no
// stop action is queued here. Both fades and the path are dropped, so nothing moves the instance's
// volume or emitter after this.
void CSndPBI::_Stop(SndPBIStopMode, bool fromFade)
{
    if (m_bWasStopped)
        return;
    m_bWasStopped = 1;
    if (!fromFade)
        CSndLEngine::EnqueueActionStop(this);
    DropPlayStopFade();
    DropPauseResumeFade();
    DropPath();
    m_bWasStopProcessed = 1;
}

// Chooses how to stop: at once when paused or fading towards a pause, over a fade when a time is
// given, at once when the context is not playing, by cutting a running fade short, or over the
// voice's minimum ramp.
void CSndPBI::_Stop(const TransParams& trans, bool useMinimumTime)
{
    if (m_bWasPaused || (m_pPauseResumeTransition && m_bPauseResumeFadeOut)) {
        // A paused instance has nothing to fade: it stops at once.
        _Stop(eSndPBIStopMode_Normal, false);
        return;
    }
    m_bInitiallyStopFadeStarted = 1;
    if (trans.TransitionTime) {
        CreateTransition(true, eTransTarget_Stop, trans, true);
    } else if (m_eCtxState == eSndCtxState_Stop) {
        _Stop(eSndPBIStopMode_Normal, false);
    } else if (m_pPlayStopTransition) {
        // The running fade is sent to the floor in zero time. Its finishing update then reaches
        // _Stop through TransUpdateValue.
        if (transitions())
            transitions()->ChangeParameter(m_pPlayStopTransition, eTransTarget_Stop, kSndMinDB, 0,
                                           trans.eFadeCurve, SndValueMeaning_Default);
    } else if (useMinimumTime) {
        // The voice ramps down over its minimum ramp.
        m_fPlayStopFadeRatio = 0.0f;
        if (!m_bIsForFeedbackPipeline) {
            m_fMutedEffectiveVolume = kSndMinDB;
            m_fMutedEffectiveLFE = kSndMinDB;
        }
        // Passing true means no stop action is queued: the volumes set to the floor above are what
        // silences the voice.
        _Stop(eSndPBIStopMode_Normal, true);
    }
}

// Marks the instance paused and holds its play/stop fade and its path, which _Resume lets go on
// from where they were. A stopped or already paused instance is left alone. Instances of the
// feedback pipeline keep their volumes and fade ratio.
void CSndPBI::_Pause(bool fromFade)
{
    if (m_bWasStopped || m_bWasPaused)
        return;
    m_bWasPaused = 1;
    if (!m_bIsForFeedbackPipeline) {
        m_fPauseResumeFadeRatio = 0.0f;
        m_fMutedEffectiveVolume = kSndMinDB;
        m_fMutedEffectiveLFE = kSndMinDB;
    }
    if (!fromFade)
        CSndLEngine::EnqueueAction(eLEState_Pause, this);
    if (m_pPlayStopTransition && transitions())
        transitions()->Pause(m_pPlayStopTransition);
    PausePath();
}

// Counts pauses so that they nest. The instance is marked paused only when the fade has finished,
// or at once without a fade.
void CSndPBI::_Pause(const TransParams& trans)
{
    ++m_ulPauseCount;
    if (trans.TransitionTime) {
        CreateTransition(false, eTransTarget_Pause, trans, true);
    } else if (m_eCtxState == eSndCtxState_Stop) {
        _Pause(false);
    } else if (m_pPauseResumeTransition) {
        if (transitions())
            transitions()->ChangeParameter(m_pPauseResumeTransition, eTransTarget_Pause, kSndMinDB, 0,
                                           trans.eFadeCurve, SndValueMeaning_Default);
    } else {
        _Pause(true);
    }
}

void CSndPBI::_Resume()
{
    if (m_bWasStopped || !m_bWasPaused)
        return;
    if (m_pPath && g_pPathManager)
        g_pPathManager->Resume(m_pPath, CSndPathManager::CurrentTick());
    m_bWasPaused = 0;
    CSndLEngine::EnqueueAction(eLEState_Resume, this);
    if (m_pPlayStopTransition && transitions())
        transitions()->Resume(m_pPlayStopTransition);
}

// Undoes one pause. After two pauses the count is 2: the first resume lowers it to 1 and returns,
// the second sets it to 0 and resumes. A master resume clears the count whatever its value.
void CSndPBI::_Resume(const TransParams& trans, bool isMasterResume)
{
    if (!isMasterResume && m_ulPauseCount > 1) {
        --m_ulPauseCount;
        return;
    }
    m_ulPauseCount = 0;
    // If the pause fade is still running, m_bWasPaused is not yet set and this does nothing. The
    // branches below then turn that fade back up.
    _Resume();
    if (trans.TransitionTime) {
        CreateTransition(false, eTransTarget_Resume, trans, false);
    } else if (m_pPauseResumeTransition) {
        if (transitions())
            transitions()->ChangeParameter(m_pPauseResumeTransition, eTransTarget_Resume, 0.0f, 0,
                                           trans.eFadeCurve, SndValueMeaning_Default);
    } else {
        // With no fade to raise the level, the ratio goes straight back to 1, and the volumes that
        // _Pause put at the floor must be recomputed.
        m_fPauseResumeFadeRatio = 1.0f;
        CalculateMutedEffectiveVolume();
    }
}

// Changes this instance's own loop count and tells the engine through the action queue; the
// sound's loop setting stays as it is for other instances.
void CSndPBI::PlayToEnd(CSndAudioNode*)
{
    m_sLoopCount = 1;
    CSndLEngine::EnqueueAction(eLEState_StopLooping, this);
}

void CSndPBI::SeekTimeAbsolute(int32_t ms, bool snapToMarker)
{
    // A time before the start seeks to the start.
    m_uSeekPosition = ms > 0 ? uint32_t(ms) * kSndSamplesPerMs : 0;
    // m_bSeekRelative tells which value holds the target: m_uSeekPosition when 0, m_fSeekFraction
    // when 1. m_bSeekDirty marks the seek as pending, as the constructor does for a start offset
    // other than 0.
    m_bSeekRelative = 0;
    m_bSeekToMarker = snapToMarker;
    m_bSeekDirty = 1;
    CSndLEngine::EnqueueAction(eLEState_Seek, this);
}

// Despite the name, the value is a fraction of the media from 0 to 1: 0.5 is the middle, while 50
// is held at 1 and seeks to the end.
void CSndPBI::SeekPercent(float fraction, bool snapToMarker)
{
    // A fraction outside the media (or not a number) seeks to its nearest end.
    m_fSeekFraction = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;
    m_bSeekRelative = 1;
    m_bSeekToMarker = snapToMarker;
    m_bSeekDirty = 1;
    CSndLEngine::EnqueueAction(eLEState_Seek, this);
}

// ---- context control ----------------------------------------------------------------------------

void CSndPBI::Play(float duration)
{
    m_eCtxState = eSndCtxState_Play;
    CSndURenderer::EnqueueContextNotif(this, eSndCtxState_Play, eSndCtxDestroy_Finished, duration);
}

void CSndPBI::Pause()
{
    m_eCtxState = eSndCtxState_Pause;
    CSndURenderer::EnqueueContextNotif(this, eSndCtxState_Pause, eSndCtxDestroy_Finished, 0.0f);
}

void CSndPBI::Resume()
{
    // The instance goes back to the Play state, but the notification says Resume, so
    // ProcessContextNotif does not prepare a transition or set the estimated length a second time.
    m_eCtxState = eSndCtxState_Play;
    CSndURenderer::EnqueueContextNotif(this, eSndCtxState_Resume, eSndCtxDestroy_Finished, 0.0f);
}

void CSndPBI::Stop()
{
    m_eCtxState = eSndCtxState_Stop;
}

void CSndPBI::NotifAddedAsSA()
{
    m_eCtxState = eSndCtxState_Play;
}

void CSndPBI::Destroy(SndCtxDestroyReason reason)
{
    m_pPipeline = nullptr;
    CSndURenderer::EnqueueContextNotif(this, eSndCtxState_Destroy, reason, 0.0f);
}

// Handles the queued notifications. Play uses the duration, Destroy uses the reason, and Pause and
// Resume need nothing here.
void CSndPBI::ProcessContextNotif(SndCtxState state, SndCtxDestroyReason reason, float duration)
{
    if (state == eSndCtxState_Play) {
        PrepareSampleAccurateTransition();
        SetEstimatedLength(duration);
    } else if (state == eSndCtxState_Destroy && reason == eSndCtxDestroy_PlayFailed) {
        m_bPlayFailed = 1;
    }
}

// ---- fades ---------------------------------------------------------------------------------------

void CSndPBI::CreateTransition(bool playStop, TransitionTargets target, const TransParams& trans, bool fadeOut)
{
    // A reference to the member itself, so the assignment from AddTransitionToList below stores
    // the new fade in the instance.
    CSndTransition*& running = playStop ? m_pPlayStopTransition : m_pPauseResumeTransition;
    const float end = fadeOut ? kSndMinDB : 0.0f;
    CSndTransitionManager* manager = transitions();
    if (running && manager) {
        // Redirecting keeps the fade's current level, so a stop in the middle of a fade-in goes
        // down from there instead of jumping.
        manager->ChangeParameter(running, target, end, trans.TransitionTime, trans.eFadeCurve,
                                 SndValueMeaning_Default);
        (playStop ? m_bPlayStopFadeOut : m_bPauseResumeFadeOut) = fadeOut;
        return;
    }
    const float ratio = playStop ? m_fPlayStopFadeRatio : m_fPauseResumeFadeRatio;
    // Turns the ratio into a level, the inverse of TransUpdateValue: ratio 1 gives 0, ratio 0
    // gives kSndMinDB, and 0.5 gives half of kSndMinDB.
    TransitionParameters p = {this, target, kSndMinDB - kSndMinDB * ratio, end, trans.TransitionTime,
                              trans.eFadeCurve, true, true};
    running = manager ? manager->AddTransitionToList(p, true, eSndTransitionCategory_Other) : nullptr;
    (playStop ? m_bPlayStopFadeOut : m_bPauseResumeFadeOut) = fadeOut;
    // Also reached without a transition manager. Reporting the end value as finished makes a stop
    // or pause still take place.
    if (!running) {
        // No room for the fade: it ends at once.
        TransUpdateValue(target, end, true);
    }
}

// Called with the fade's level. It becomes a ratio from 0 at kSndMinDB to 1 at level 0, so half of
// kSndMinDB gives 0.5. A finished fade towards Stop or Pause also performs that stop or pause.
void CSndPBI::TransUpdateValue(TransitionTargets target, float value, bool finished)
{
    const float ratio = (value - kSndMinDB) / -kSndMinDB;
    if (target == eTransTarget_Play || target == eTransTarget_Stop) {
        if (finished) {
            // The fade is dropped before _Stop, which drops fades as well and then finds none. The
            // ratio is stored afterwards, so the recalculation at the end uses the final level.
            DropPlayStopFade();
            if (target == eTransTarget_Stop)
                _Stop(eSndPBIStopMode_Normal, true);
        }
        m_fPlayStopFadeRatio = ratio;
    } else if (target == eTransTarget_Pause || target == eTransTarget_Resume) {
        if (finished) {
            DropPauseResumeFade();
            if (target == eTransTarget_Pause)
                _Pause(true);
        }
        m_fPauseResumeFadeRatio = ratio;
    }
    CalculateMutedEffectiveVolume();
}

// Combines both fade ratios and the mute map into one factor and scales the volumes between the
// floor and their own level. With a volume of -6 and a factor of 0.5 the result lies halfway
// between kSndMinDB and -6; a factor of 0 gives kSndMinDB.
void CSndPBI::CalculateMutedEffectiveVolume()
{
    float ratio = m_fPlayStopFadeRatio * m_fPauseResumeFadeRatio;
    for (uint32_t i = 0; i < m_muteMap.Count(); ++i)
        ratio *= m_muteMap[i].ratio;
    // A ratio that is no number (a corrupt crossfade curve's) mutes, and an
    // infinite one is held finite so that it cannot meet a zero below.
    if (!(ratio >= 0.0f))
        ratio = 0.0f;
    else if (ratio > FLT_MAX)
        ratio = FLT_MAX;
    float v = m_fVolume + m_ranges.Volume;
    float l = m_fLFE + m_ranges.LFE;
    // The volume with its random range is held at 0 or below: -3 with a range of 5 makes 2, which
    // becomes 0.
    v = v < 0.0f ? v : 0.0f;
    l = l < 0.0f ? l : 0.0f;
    m_fMutedEffectiveVolume = kSndMinDB + (v - kSndMinDB) * ratio;
    m_fMutedEffectiveLFE = kSndMinDB + (l - kSndMinDB) * ratio;
}

// ---- virtual voices and limits ---------------------------------------------------------------------

SndBelowThresholdBehavior CSndPBI::GetVirtualBehavior(SndVirtualQueueBehavior& queue)
{
    // The node is asked once and the answer kept in small bit fields, hence the masks: 4 bits for
    // the behaviour, 3 for the queue behaviour.
    if (!m_bGetVirtualBehaviorRead) {
        SndVirtualQueueBehavior q;
        m_eBelowThresholdBehavior = SoundNode()->GetVirtualBehavior(q) & 15;
        m_eVirtualQueueBehavior = q & 7;
        m_bGetVirtualBehaviorRead = 1;
    }
    queue = SndVirtualQueueBehavior(m_eVirtualQueueBehavior);
    return SndBelowThresholdBehavior(m_eBelowThresholdBehavior);
}

// Counts the instance as virtual in the renderer and in the node. The flag makes repeated calls
// harmless and pairs each increment with one decrement, in Devirtualize or in LeaveCounts.
void CSndPBI::Virtualize()
{
    if (m_bIsVirtual)
        return;
    m_bIsVirtual = 1;
    ++CSndURenderer::m_uNumVirtualizedSounds;
    CounterParameters p = sndCounterParams(0.0f, m_pGameObj, true);
    SoundNode()->IncrementVirtualCount(p);
}

void CSndPBI::Devirtualize(bool allowKick)
{
    if (!m_bIsVirtual)
        return;
    m_bIsVirtual = 0;
    CSndURenderer::DecrementVirtualCount(allowKick);
    CounterParameters p = sndCounterParams(0.0f, m_pGameObj, allowKick);
    SoundNode()->DecrementVirtualCount(p);
}

// Stops the instance for a limit. The zero fade time with useMinimumTime set gives a playing voice
// without a running fade its short ramp instead of a cut.
void CSndPBI::Kick(KickFrom reason)
{
    m_eWasKickedFrom = reason & 7;
    m_bWasKicked = 1;
    TransParams none = {0, eSndCurve_Linear};
    _Stop(none, true);
}

// Applies the sound's own below-threshold behaviour: a killed voice is kicked at once, a virtual
// one is only flagged here, and other behaviours leave the instance as it is.
void CSndPBI::ForceVirtualize(KickFrom reason)
{
    SndVirtualQueueBehavior queue;
    switch (GetVirtualBehavior(queue)) {
    case eSndBelowThreshold_KillVoice:
        Kick(reason);
        break;
    case eSndBelowThreshold_SetAsVirtualVoice:
        m_bRequiresForceVirtual = 1;
        break;
    default:
        break;
    }
}

bool CSndPBI::IsInstanceCountCompatible(uint32_t nodeID) const
{
    // Node 0 stands for no particular node, so it matches whatever the sound is.
    return nodeID == 0 || SoundNode()->IsInstanceCountCompatible(nodeID);
}

// Passes the new priority to each limiter the instance is in. m_fCurrentPriority changes last, so
// during the updates the instance still holds the old value and the new one arrives as the
// argument.
void CSndPBI::UpdatePriority(float priority)
{
    if (priority == m_fCurrentPriority)
        return;
    if (m_pAMLimiter)
        m_pAMLimiter->Update(priority, this);
    if (m_pBusLimiter)
        m_pBusLimiter->Update(priority, this);
    CSndURenderer::m_GlobalLimiter.Update(priority, this);
    m_fCurrentPriority = priority;
}

CSndAudioNode* CSndPBI::GetBusContext() const
{
    if (m_bIsForFeedbackPipeline)
        return SoundNode()->FeedbackParentBus();
    return SoundNode()->GetMixingBus();
}
