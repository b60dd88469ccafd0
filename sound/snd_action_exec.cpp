// What each action class does when its instance launches (see snd_action.h):
// by class and scope, on the target node or the master bus (through the
// node interface, snd_node_base.h), and on the delayed instances of the
// audio manager.
#include "sound/snd_action.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_node_base.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"


namespace {

uint32_t scopeOf(const CSndAction* action)
{
    return action->ActionType() & kSndActionScopeMask;
}

CSndAudioMgr* audioMgr()
{
    return SND::SoundEngine::g_pAudioMgr;
}

ActionParams actionParams(ESndActionParamType kind, CSndRegisteredObj* object, int32_t time,
                          SndCurveInterpolation curve, bool masterResume)
{
    ActionParams p = {};
    p.eType = kind;
    p.gameObject = object;
    p.transitionMs = time;
    p.curve = curve;
    p.isMasterResume = masterResume;
    return p;
}

// The node's answer; 15 when there is no such node.
SNDRESULT execOn(uint32_t nodeID, ActionParams& params)
{
    CSndParameterNodeBase* node = nodeID ? sndGetAudioNodeAndAddRef(nodeID) : nullptr;
    if (!node)
        return SND_IDNotFound;
    SNDRESULT result = node->ExecuteAction(params);
    node->Release();
    return result;
}

// The master bus passes the action on to everything that plays (but the
// exceptions' when there is a list); nothing when no bank defined one.
void execOnMasterBus(const ActionParams& params, const CSndAction* exceptions)
{
    CSndParameterNodeBase* bus = sndGetMasterBusAndAddRef();
    if (!bus)
        return;
    ActionParamsExcept p = {};
    static_cast<ActionParams&>(p) = params;
    if (exceptions) {
        p.exceptions = exceptions->Exceptions();
        p.exceptionCount = exceptions->ExceptionCount();
        bus->ExecuteActionExcept(p);
    } else {
        bus->ExecuteAction(p);
    }
    bus->Release();
}

}  // namespace

// --- Stop, pause, resume -------------------------------------------------------------

SNDRESULT CSndActionActive::Exec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    return execOn(ElementID(), p);
}

void CSndActionActive::AllExec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    // Dynamic sequences and the motion master bus do not exist here.
    execOnMasterBus(actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume), nullptr);
}

void CSndActionActive::AllExecExcept(ESndActionParamType kind, CSndRegisteredObj* object)
{
    execOnMasterBus(actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume), this);
}

SNDRESULT CSndActionActive::Run(SndPendingAction* instance, ESndActionParamType kind)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        SNDRESULT result = Exec(kind, object);
        if (mgr)
            PendingOne(*mgr, object);
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        AllExec(kind, object);
        if (mgr)
            PendingOne(*mgr, object);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        AllExecExcept(kind, object);
        if (mgr)
            PendingExcept(*mgr, object);
        return SND_Success;
    default:
        return SND_Success;
    }
}

SNDRESULT CSndActionStop::Execute(SndPendingAction* instance)
{
    // One element for no particular object: every object's delayed plays
    // of the target and below go too.
    if (scopeOf(this) == SndActionScope_One && audioMgr()) {
        audioMgr()->RemovePausedPendingAction(ElementID());
        audioMgr()->RemovePendingAction(ElementID());
    }
    return Run(instance, eSndActionParam_Stop);
}

void CSndActionStop::PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.StopPendingAction(ElementID(), object);
}

void CSndActionStop::PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.StopPendingActionAllExcept(object, this);
}

SNDRESULT CSndActionPause::Execute(SndPendingAction* instance)
{
    return Run(instance, eSndActionParam_Pause);
}

void CSndActionPause::PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.PausePendingAction(ElementID(), object, m_bPausePendingResume != 0);
}

void CSndActionPause::PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.PausePendingActionAllExcept(object, this, m_bPausePendingResume != 0);
}

SNDRESULT CSndActionResume::Execute(SndPendingAction* instance)
{
    return Run(instance, eSndActionParam_Resume);
}

void CSndActionResume::PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.ResumePausedPendingAction(ElementID(), object, m_bIsMasterResume != 0);
}

void CSndActionResume::PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.ResumePausedPendingActionAllExcept(object, this, m_bIsMasterResume != 0);
}

// --- Play, break, seek ---------------------------------------------------------------------

SNDRESULT CSndActionPlay::Execute(SndPendingAction* instance)
{
    CSndParameterNodeBase* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
    if (!node)
        return SND_IDNotFound;
    // The instance learns the post's flags from CSndPlayingMgr::SetPBI.
    SndPBIParams p = {instance->pGameObj, instance->PlayingID, instance->LaunchFrameOffset, 0, key};
    SNDRESULT result = node->Play(p);
    node->Release();
    return result;
}

SNDRESULT CSndActionBreak::Execute(SndPendingAction* instance)
{
    ActionParams p = actionParams(eSndActionParam_Break, instance->pGameObj, 0, kSndCurveLinear, false);
    SNDRESULT result = execOn(ElementID(), p);
    if (result == SND_Success && audioMgr())
        audioMgr()->BreakPendingAction(ElementID(), instance->pGameObj);
    return result;
}

SNDRESULT CSndActionSeek::Execute(SndPendingAction* instance)
{
    // Every draw advances the generator, even though no node seeks to a
    // position yet (sounds play on; containers and streams will seek).
    DrawFloat(m_fSeekValue, m_fMinOffset, m_fMaxOffset);
    ActionParams p = actionParams(eSndActionParam_Seek, instance->pGameObj, 0, kSndCurveLinear, false);
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject:
        return execOn(ElementID(), p);
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        execOnMasterBus(p, nullptr);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        execOnMasterBus(p, this);
        return SND_Success;
    default:
        return SND_Success;
    }
}

// --- Actions on values the nodes and managers do not hold yet -------------------------------

SNDRESULT CSndActionSetValue::Execute(SndPendingAction*)
{
    // Volume, pitch, LFE, filter and mute offsets live in the nodes, game
    // parameters in their manager; neither holds them yet.
    return SND_Success;
}

SNDRESULT CSndActionBypassFX::Execute(SndPendingAction*)
{
    // The nodes have no effect slots yet.
    return SND_Success;
}

SNDRESULT CSndActionSetGameSync::Execute(SndPendingAction*)
{
    // States and switches take effect once their managers exist.
    return SND_Success;
}

SNDRESULT CSndActionTrigger::Execute(SndPendingAction*)
{
    // Triggers reach the music engine through the state manager.
    return SND_Success;
}

SNDRESULT CSndActionUseState::Execute(SndPendingAction*)
{
    // The nodes do not use state values yet.
    return SND_Success;
}
