// What each action class does when its instance launches (see snd_action.h):
// by class and scope, on the target node, the master bus, the nodes that
// hold per-object values, and the delayed instances of the audio manager.
#include "sound/snd_action.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_node_base.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"

#include <cstdint>

namespace {

uint32_t scopeOf(const CSndAction* action)
{
    return action->ActionType() & kSndActionScopeMask;
}

uint32_t classOf(const CSndAction* action)
{
    return action->ActionType() & kSndActionClassMask;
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

// Calls f(node) for every node in the modified-node lists: the registry's
// and every object's (object null), or the object's only.
template <class F>
void forModifiedNodes(CSndRegisteredObj* onlyObject, F f)
{
    auto visit = [&](uint32_t id) {
        if (CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(id)) {
            f(node);
            node->Release();
        }
    };
    if (onlyObject) {
        onlyObject->ForEachModifiedNode(visit);
    } else if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr) {
        registry->ForEachModifiedNode(visit);
    }
}

}  // namespace

// --- Stop, pause, resume -------------------------------------------------------------

SNDRESULT CSndActionActive::Exec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    SNDRESULT result = node->ExecuteAction(p);
    node->Release();
    return result;
}

void CSndActionActive::AllExec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    // Dynamic sequences and the motion master bus do not exist here.
    if (CSndParameterNodeBase* bus = sndGetMasterBusAndAddRef()) {
        ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
        p.isMasterCall = object == nullptr;
        bus->ExecuteAction(p);
        bus->Release();
    }
}

void CSndActionActive::AllExecExcept(ESndActionParamType kind, CSndRegisteredObj* object)
{
    if (CSndParameterNodeBase* bus = sndGetMasterBusAndAddRef()) {
        ActionParamsExcept p = {};
        static_cast<ActionParams&>(p) = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
        p.isMasterCall = object == nullptr;
        p.exceptions = Exceptions();
        p.exceptionCount = ExceptionCount();
        bus->ExecuteActionExcept(p);
        bus->Release();
    }
}

SNDRESULT CSndActionActive::Run(SndPendingAction* instance, ESndActionParamType kind)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    switch (ActionType() & kSndActionScopeMask) {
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
    CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    SndPBIParams p = {};
    p.gameObject = instance->pGameObj;
    p.playingID = instance->PlayingID;
    p.frameOffset = instance->LaunchFrameOffset;
    p.actionID = key;
    SNDRESULT result = node->Play(p);
    node->Release();
    return result;
}

SNDRESULT CSndActionBreak::Execute(SndPendingAction* instance)
{
    CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    ActionParams p = actionParams(eSndActionParam_Break, instance->pGameObj, 0, kSndCurveLinear, false);
    p.targetNodeID = ElementID();
    SNDRESULT result = node->ExecuteAction(p);
    node->Release();
    if (result == SND_Success && audioMgr())
        audioMgr()->BreakPendingAction(ElementID(), instance->pGameObj);
    return result;
}

SNDRESULT CSndActionSeek::Execute(SndPendingAction* instance)
{
    float value = DrawFloat(m_fSeekValue, m_fMinOffset, m_fMaxOffset);
    ActionParams p = actionParams(eSndActionParam_Seek, instance->pGameObj, 0, kSndCurveLinear, false);
    p.seekRelativeToDuration = m_bIsSeekRelativeToDuration != 0;
    p.snapToNearestMarker = m_bSnapToNearestMarker != 0;
    if (p.seekRelativeToDuration)
        p.seekPercent = value;
    else if (value >= 2147483647.0f)
        p.seekTimeMs = INT32_MAX;  // a bank's values may be anything: no overflowing conversion
    else if (value > -2147483648.0f)
        p.seekTimeMs = int32_t(value);
    else
        p.seekTimeMs = value < 0.0f ? INT32_MIN : 0;  // NaN seeks to the start
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID());
        if (!node)
            return SND_IDNotFound;
        SNDRESULT result = node->ExecuteAction(p);
        node->Release();
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        if (CSndParameterNodeBase* bus = sndGetMasterBusAndAddRef()) {
            bus->ExecuteAction(p);
            bus->Release();
        }
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        if (CSndParameterNodeBase* bus = sndGetMasterBusAndAddRef()) {
            ActionParamsExcept e = {};
            static_cast<ActionParams&>(e) = p;
            e.exceptions = Exceptions();
            e.exceptionCount = ExceptionCount();
            bus->ExecuteActionExcept(e);
            bus->Release();
        }
        return SND_Success;
    default:
        return SND_Success;
    }
}

// --- Effects, states, switches, triggers -------------------------------------------------

SNDRESULT CSndActionBypassFX::Execute(SndPendingAction* instance)
{
    CSndRegisteredObj* object = instance->pGameObj;
    bool reset = classOf(this) == SndActionClass_ResetBypassFX;
    uint32_t mask = m_uTargetMask;
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject:
        if (CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID())) {
            if (reset)
                node->ResetBypassFX(mask, object);
            else
                node->BypassFX(m_bIsBypass ? mask : 0, mask, object, false);
            node->Release();
        }
        break;
    case SndActionScope_All:
        if (reset)
            forModifiedNodes(nullptr, [&](CSndParameterNodeBase* node) { node->ResetBypassFX(mask, nullptr); });
        break;
    case SndActionScope_AllOfObject:
        if (reset && object)
            forModifiedNodes(object, [&](CSndParameterNodeBase* node) { node->ResetBypassFX(mask, object); });
        break;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        if (reset && (object || scopeOf(this) == SndActionScope_AllExcept)) {
            CSndRegisteredObj* lists = scopeOf(this) == SndActionScope_AllExcept ? nullptr : object;
            // Both forms reset for every object, the object's form over its own list only.
            forModifiedNodes(lists, [&](CSndParameterNodeBase* node) {
                if (!IsException(node->key))
                    node->ResetBypassFX(mask, nullptr);
            });
        }
        break;
    default:
        break;
    }
    return SND_Success;
}

SNDRESULT CSndActionSetGameSync::Execute(SndPendingAction*)
{
    // States and switches take effect once their managers exist; until then
    // the action is carried out as a no-op.
    return SND_Success;
}

SNDRESULT CSndActionTrigger::Execute(SndPendingAction*)
{
    // Triggers reach the music engine through the state manager, which
    // does not exist yet.
    return SND_Success;
}

SNDRESULT CSndActionUseState::Execute(SndPendingAction*)
{
    if (CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID())) {
        node->UseState(ActionType() == (SndActionClass_UseState | SndActionScope_One));
        node->Release();
    }
    return SND_Success;
}

// --- Set-value family ----------------------------------------------------------------------

TransParams CSndActionSetValue::transition()
{
    return {GetTransitionTime(), FadeCurve()};
}

SNDRESULT CSndActionSetValue::Execute(SndPendingAction* instance)
{
    CSndRegisteredObj* object = instance->pGameObj;
    uint32_t cls = classOf(this);
    uint32_t scope = scopeOf(this);
    if (cls == SndActionClass_SetGameParameter || cls == SndActionClass_ResetGameParameter) {
        if (scope == SndActionScope_One || scope == SndActionScope_OneOfObject) {
            if (cls == SndActionClass_SetGameParameter)
                ExecSetValue(nullptr, object);
            else
                ExecResetValue(nullptr, object);
        }
        return SND_Success;
    }
    // Set classes are even multiples of 0x1000 (mute 0x6000 ... 0xE000).
    bool set = ((cls >> 12) & 1) == 0;
    if (set) {
        if (scope != SndActionScope_One && scope != SndActionScope_OneOfObject)
            return SND_Success;
        if (CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID())) {
            ExecSetValue(node, scope == SndActionScope_One ? nullptr : object);
            node->Release();
        }
        return SND_Success;
    }
    switch (scope) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject:
        if (CSndParameterNodeBase* node = sndGetAudioNodeAndAddRef(ElementID())) {
            ExecResetValue(node, scope == SndActionScope_One ? nullptr : object);
            node->Release();
        }
        break;
    case SndActionScope_All:
        forModifiedNodes(nullptr, [&](CSndParameterNodeBase* node) { ExecResetValueAll(node); });
        break;
    case SndActionScope_AllOfObject:
        if (object)
            forModifiedNodes(object, [&](CSndParameterNodeBase* node) { ExecResetValue(node, object); });
        break;
    case SndActionScope_AllExcept:
        forModifiedNodes(nullptr, [&](CSndParameterNodeBase* node) { ExecResetValueExcept(node, nullptr); });
        break;
    case SndActionScope_AllExceptOfObject:
        if (object)
            forModifiedNodes(object, [&](CSndParameterNodeBase* node) { ExecResetValueExcept(node, object); });
        break;
    default:
        break;
    }
    return SND_Success;
}

void CSndActionSetValue::ExecResetValueExcept(CSndParameterNodeBase* node, CSndRegisteredObj* object)
{
    if (!IsException(node->key))
        ExecResetValue(node, object);
}

// Resetting for one object sets its offset to 0 with meaning 0 rather than
// removing it; resetting for all resets the node's own value.
#define SND_SET_VALUE_BODIES(Name)                                                              \
    void CSndActionSet##Name::ExecSetValue(CSndParameterNodeBase* node, CSndRegisteredObj* object)      \
    {                                                                                           \
        TransParams t = transition();                                                           \
        node->Set##Name(object, ValueMeaning(), Draw(), t.eFadeCurve, t.transitionTime);        \
    }                                                                                           \
    void CSndActionSet##Name::ExecResetValue(CSndParameterNodeBase* node, CSndRegisteredObj* object)    \
    {                                                                                           \
        TransParams t = transition();                                                           \
        if (object)                                                                             \
            node->Set##Name(object, SndValueMeaning_Default, 0.0f, t.eFadeCurve, t.transitionTime); \
        else                                                                                    \
            node->Reset##Name(t.eFadeCurve, t.transitionTime);                                  \
    }                                                                                           \
    void CSndActionSet##Name::ExecResetValueAll(CSndParameterNodeBase* node)                            \
    {                                                                                           \
        ExecResetValue(node, nullptr);                                                          \
    }
SND_SET_VALUE_BODIES(Volume)
SND_SET_VALUE_BODIES(Pitch)
SND_SET_VALUE_BODIES(LFE)
SND_SET_VALUE_BODIES(LPF)
#undef SND_SET_VALUE_BODIES

// Game parameters are set through the game parameter manager, which does
// not exist yet; the action runs as a no-op until then.
void CSndActionSetGameParameter::ExecSetValue(CSndParameterNodeBase*, CSndRegisteredObj*) {}
void CSndActionSetGameParameter::ExecResetValue(CSndParameterNodeBase*, CSndRegisteredObj*) {}
void CSndActionSetGameParameter::ExecResetValueAll(CSndParameterNodeBase*) {}

void CSndActionMute::ExecSetValue(CSndParameterNodeBase* node, CSndRegisteredObj* object)
{
    TransParams t = transition();
    node->Mute(object, t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValue(CSndParameterNodeBase* node, CSndRegisteredObj* object)
{
    TransParams t = transition();
    node->Unmute(object, t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValueAll(CSndParameterNodeBase* node)
{
    TransParams t = transition();
    node->UnmuteAll(t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValueExcept(CSndParameterNodeBase* node, CSndRegisteredObj* object)
{
    if (IsException(node->key))
        return;
    if (object)
        ExecResetValue(node, object);
    else
        ExecResetValueAll(node);
}
