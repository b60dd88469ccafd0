// What each action class does when its instance launches (see snd_action.h):
// by class and scope, on the target node or the master bus (through the
// node table, snd_node.h), and on the delayed instances of the audio
// manager.
#include "sound/snd_action.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_node.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"

#include <cstdint>

SSndNodeSystems gSndNodeSystems = {};

namespace {

uint32_t scopeOf(const CSndAction* action)
{
    return action->ActionType() & kSndActionScopeMask;
}

CSndAudioMgr* audioMgr()
{
    return SND::SoundEngine::g_pAudioMgr;
}

SndNodeAction nodeAction(ESndNodeActionKind kind, CSndRegisteredObj* object, int32_t time,
                         SndCurveInterpolation curve, bool masterResume)
{
    SndNodeAction a = {};
    a.kind = kind;
    a.gameObject = object;
    a.transitionMs = time;
    a.curve = curve;
    a.isMasterResume = masterResume;
    return a;
}

// The node's answer; 15 when no node answers.
SNDRESULT execOn(uint32_t nodeID, const SndNodeAction& action)
{
    return gSndNodeSystems.executeAction ? gSndNodeSystems.executeAction(nodeID, action) : SND_IDNotFound;
}

}  // namespace

// --- Stop, pause, resume -------------------------------------------------------------

SNDRESULT CSndActionActive::Exec(ESndNodeActionKind kind, CSndRegisteredObj* object)
{
    if (ElementID() == kSndMasterBusNode)
        return SND_IDNotFound;
    return execOn(ElementID(), nodeAction(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume));
}

void CSndActionActive::AllExec(ESndNodeActionKind kind, CSndRegisteredObj* object)
{
    // Dynamic sequences and the motion master bus do not exist here.
    SndNodeAction a = nodeAction(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    a.isMasterCall = object == nullptr;
    execOn(kSndMasterBusNode, a);
}

void CSndActionActive::AllExecExcept(ESndNodeActionKind kind, CSndRegisteredObj* object)
{
    SndNodeAction a = nodeAction(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    a.isMasterCall = object == nullptr;
    a.exceptions = Exceptions();
    a.exceptionCount = ExceptionCount();
    execOn(kSndMasterBusNode, a);
}

SNDRESULT CSndActionActive::Run(SndPendingAction* instance, ESndNodeActionKind kind)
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
    return Run(instance, eSndNodeAction_Stop);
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
    return Run(instance, eSndNodeAction_Pause);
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
    return Run(instance, eSndNodeAction_Resume);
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
    if (!gSndNodeSystems.play || ElementID() == 0)
        return SND_IDNotFound;
    SndNodePlay p = {};
    p.gameObject = instance->pGameObj;
    p.playingID = instance->PlayingID;
    p.frameOffset = instance->LaunchFrameOffset;
    p.actionID = key;
    return gSndNodeSystems.play(ElementID(), p);
}

SNDRESULT CSndActionBreak::Execute(SndPendingAction* instance)
{
    if (ElementID() == 0)
        return SND_IDNotFound;
    SndNodeAction a = nodeAction(eSndNodeAction_Break, instance->pGameObj, 0, kSndCurveLinear, false);
    a.targetNodeID = ElementID();
    SNDRESULT result = execOn(ElementID(), a);
    if (result == SND_Success && audioMgr())
        audioMgr()->BreakPendingAction(ElementID(), instance->pGameObj);
    return result;
}

SNDRESULT CSndActionSeek::Execute(SndPendingAction* instance)
{
    float value = DrawFloat(m_fSeekValue, m_fMinOffset, m_fMaxOffset);
    SndNodeAction a = nodeAction(eSndNodeAction_Seek, instance->pGameObj, 0, kSndCurveLinear, false);
    a.seekRelativeToDuration = m_bIsSeekRelativeToDuration != 0;
    a.snapToNearestMarker = m_bSnapToNearestMarker != 0;
    if (a.seekRelativeToDuration)
        a.seekPercent = value;
    else if (value >= 2147483647.0f)
        a.seekTimeMs = INT32_MAX;  // a bank's values may be anything: no overflowing conversion
    else if (value > -2147483648.0f)
        a.seekTimeMs = int32_t(value);
    else
        a.seekTimeMs = value < 0.0f ? INT32_MIN : 0;  // NaN seeks to the start
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject:
        return ElementID() ? execOn(ElementID(), a) : SND_IDNotFound;
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        execOn(kSndMasterBusNode, a);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        a.exceptions = Exceptions();
        a.exceptionCount = ExceptionCount();
        execOn(kSndMasterBusNode, a);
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
