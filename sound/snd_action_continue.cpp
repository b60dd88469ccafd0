// Continuous plays and un-ducks (see snd_action_continue.h).
#include "sound/snd_action_continue.h"

#include "sound/snd_pending.h"
#include "sound/snd_rtpc.h"
#include "sound/snd_voice_systems.h"

#include <new>

namespace {

// Carries a continuous sequence from one item to the next, and ends a bus ducking. Create builds
// and indexes the action and counts a reference on the continuation list; the setters then load
// the rest of the run's state: fades, path, history, instigator and starting state. Execute packs
// that state into the play parameters, hands them to the target node and lets the held fades go. A
// fade that ends before then reports back through its hold and may change the state the next item
// starts in. The destructor gives back what the setters and Create took.
template <class T>
T* makeIndexed(SndActionType type, uint32_t id)
{
    T* action = new T(type & kSndActionTypeMask, id);
    if (action && id != 0 && SND::SoundEngine::g_pIndex)
        SND::SoundEngine::g_pIndex->tables[eSndIndex_Actions].Add(action);
    return action;
}

}  // namespace

// ---- continuous play --------------------------------------------------------------

CSndActionPlayAndContinue* CSndActionPlayAndContinue::Create(SndActionType type, uint32_t id,
                                                             CSndContinuationList* list)
{
    CSndActionPlayAndContinue* action = makeIndexed<CSndActionPlayAndContinue>(type, id);
    // The list is stored only when its reference was taken, so the destructor's release matches
    // one addRef. With no hook installed the action runs without a list.
    if (action && list && gSndObjectSystems.addRefContinuation) {
        gSndObjectSystems.addRefContinuation(list);
        action->m_pContList = list;
    }
    return action;
}

CSndActionPlayAndContinue::~CSndActionPlayAndContinue()
{
    // Both holds are members registered with the transition manager, so they must leave it before
    // this memory goes; a later step of the fade would otherwise call a dead object.
    m_playStop.Drop();
    m_pauseResume.Drop();
    SetPathInfo({nullptr, 0});
    SetInstigator(nullptr);
    if (m_pContList && gSndObjectSystems.releaseContinuation)
        gSndObjectSystems.releaseContinuation(m_pContList);
    m_pContList = nullptr;
}

void CSndActionPlayAndContinue::SetFadeBack(CSndPBI* pbi, int32_t ms, SndCurveInterpolation curve)
{
    // A plain pointer, with no reference taken: UnsetFadeBack must clear it if the instance ends
    // before Execute.
    m_pFadeBack = pbi;
    m_iFadeBackMs = ms;
    m_eFadeBackCurve = curve;
}

void CSndActionPlayAndContinue::UnsetFadeBack(const CSndPBI* pbi)
{
    // The fade time stays set, so with 500 ms stored the next item still fades in over 500 ms
    // although nothing is left to fade out.
    if (m_pFadeBack == pbi)
        m_pFadeBack = nullptr;
}

SNDRESULT CSndActionPlayAndContinue::SFadeHold::Hold(CSndTransition* fade, bool fadeOut)
{
    Drop();
    if (!fade)
        return SND_Success;
    CSndTransitionManager* manager = SND::SoundEngine::g_pTransitionManager;
    const SNDRESULT result = manager ? manager->AddTransitionUser(fade, this) : SND_Fail;
    // Recorded only once registered, so Drop never removes a user the manager refused.
    if (result == SND_Success) {
        transition = fade;
        fadingOut = fadeOut;
    }
    return result;
}

void CSndActionPlayAndContinue::SFadeHold::Drop()
{
    if (transition && SND::SoundEngine::g_pTransitionManager)
        SND::SoundEngine::g_pTransitionManager->RemoveTransitionUser(transition, this);
    transition = nullptr;
}

void CSndActionPlayAndContinue::SFadeHold::TransUpdateValue(TransitionTargets target, float, bool finished)
{
    if (!finished)
        return;
    // The transition goes with its last step. Where it ended counts, not
    // where it began: a pause or stop fade turned back into a resume or a
    // play leaves the next item to play.
    transition = nullptr;
    fadingOut = false;
    // A stop outranks a pause in either order: pause then stop goes 0, 1, 2, while stop then pause
    // stays at 2, because the pause branch needs state 0.
    if (playStop && target == eTransTarget_Stop)
        owner->m_uInitialState = 2;  // start stopped: the run's stop has ended
    else if (!playStop && target == eTransTarget_Pause && owner->m_uInitialState == 0)
        owner->m_uInitialState = 1;  // start paused
}

SNDRESULT CSndActionPlayAndContinue::SetPlayStopTransition(CSndTransition* transition, bool fadingOut)
{
    m_playStop.owner = this;
    m_playStop.playStop = true;
    return m_playStop.Hold(transition, fadingOut);
}

SNDRESULT CSndActionPlayAndContinue::SetPauseResumeTransition(CSndTransition* transition, bool fadingOut)
{
    m_pauseResume.owner = this;
    return m_pauseResume.Hold(transition, fadingOut);
}

void CSndActionPlayAndContinue::SetPathInfo(const SndPathInfo& path)
{
    if (!gSndObjectSystems.pathPotentialUser)
        return;
    // The new path gains its user before the old one loses its own, so setting the same path again
    // never leaves it without this user in between.
    if (path.pPath)
        gSndObjectSystems.pathPotentialUser(path.pPath, true);
    if (m_pathInfo.pPath)
        gSndObjectSystems.pathPotentialUser(m_pathInfo.pPath, false);
    m_pathInfo = path;
}

void CSndActionPlayAndContinue::SetHistory(const SndPlayHistory& history)
{
    m_history = history;
    if (m_history.depth > SndPlayHistory::kMaxDepth)
        m_history.depth = SndPlayHistory::kMaxDepth;
}

void CSndActionPlayAndContinue::SetInstigator(CSndAudioNode* node)
{
    // Taking the new reference first keeps the node alive when it is already the instigator.
    if (node)
        node->AddRef();
    if (m_pInstigator)
        m_pInstigator->Release();
    m_pInstigator = node;
}

SNDRESULT CSndActionPlayAndContinue::Execute(SndPendingAction* instance)
{
    const bool crossFade = m_iFadeBackMs > 0;
    // Stopped before the target is looked up, so the old instance fades out even when the play
    // then answers 15.
    if (m_pFadeBack && gSndObjectSystems.stopFadeBack)
        gSndObjectSystems.stopFadeBack(m_pFadeBack, m_iFadeBackMs, m_eFadeBackCurve);
    m_pFadeBack = nullptr;
    CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
    if (!node)
        return SND_IDNotFound;
    ContParams cont = {};
    cont.pContinuationList = m_pContList;
    cont.ulPauseCount = m_ulPauseCount;
    // The next instance joins the run's fades (the action lets them go
    // once it has played).
    cont.pPlayStopTransition = m_playStop.transition;
    cont.bIsPlayStopTransitionFading = m_playStop.fadingOut;
    cont.pPauseResumeTransition = m_pauseResume.transition;
    cont.bIsPauseResumeTransitionFading = m_pauseResume.fadingOut;
    // The path copy, fadeIn and cont are locals passed by address; the pointers to them in p and
    // cont hold only until Play returns.
    SndPathInfo path = m_pathInfo;
    cont.pPathInfo = path.pPath ? &path : nullptr;
    const TransParams fadeIn = {m_iFadeBackMs, m_eFadeBackCurve};
    SndPBIParams p = {};
    p.gameObject = instance->pGameObj;
    p.playingID = instance->PlayingID;
    p.frameOffset = instance->LaunchFrameOffset;
    p.actionID = key;
    p.playKind = eSndPlayKind_Continuous;
    p.instigator = m_pInstigator;
    p.history = &m_history;
    p.initialState = m_uInitialState;
    p.firstPlay = m_bFirstPlay;
    p.fadeIn = crossFade ? &fadeIn : nullptr;
    p.customParam = instance->UserParam.customParam;
    p.sequenceID = m_ulSequenceID;
    p.pContinuationParams = &cont;
    SNDRESULT result = node->Play(p);
    // Released only after Play, so the action is still a user of both fades while the node
    // receives them, and whatever Play answered.
    m_playStop.Drop();
    m_pauseResume.Drop();
    // Each continuous play counts as a play event of its own.
    if (gSndVoiceSystems.nextPlayEvent)
        gSndVoiceSystems.nextPlayEvent();
    node->Release();
    return result;
}

bool CSndActionPlayAndContinue::BreakToNode(uint32_t, CSndRegisteredObj*, SndPendingAction*)
{
    // No container level is left to go on with.
    return true;
}

// ---- un-duck ----------------------------------------------------------------------

CSndActionDuck* CSndActionDuck::Create(SndActionType type, uint32_t id)
{
    return makeIndexed<CSndActionDuck>(type, id);
}

SNDRESULT CSndActionDuck::Execute(SndPendingAction*)
{
    if (CSndAudioNode* bus = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr) {
        bus->DuckNotif();
        bus->Release();
    }
    return SND_Success;
}
