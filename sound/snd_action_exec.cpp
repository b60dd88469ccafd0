// What each action class does when its instance launches (see snd_action.h):
// by class and scope, on the target node, the master bus, the nodes that
// hold per-object values, and the delayed instances of the audio manager.
#include "sound/snd_action.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_node.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"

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

ActionParams actionParams(ActionParamType kind, CSndRegisteredObj* object, int32_t time,
                          SndCurveInterpolation curve, bool masterResume)
{
    ActionParams p = {};
    p.eType = kind;
    p.pGameObj = object;
    p.transitionTime = time;
    p.eFadeCurve = curve;
    p.bIsMasterResume = masterResume ? 1 : 0;
    return p;
}

// Calls f(node) for every node in the modified-node lists: the registry's
// and every object's (object null), or the object's only.
template <class F>
void forModifiedNodes(CSndRegisteredObj* onlyObject, F f)
{
    auto visit = [&](uint32_t id) {
        if (CSndAudioNode* node = CSndAudioNode::GetAndAddRef(id)) {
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

SNDRESULT CSndActionActive::Exec(ActionParamType kind, CSndRegisteredObj* object)
{
    CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    SNDRESULT result = node->ExecuteAction(p);
    node->Release();
    return result;
}

void CSndActionActive::AllExec(ActionParamType kind, CSndRegisteredObj* object)
{
    // Dynamic sequences and the motion master bus do not exist here.
    if (CSndAudioNode* bus = CSndAudioNode::MasterBusAndAddRef()) {
        ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
        p.bIsMasterCall = object == nullptr;
        bus->ExecuteAction(p);
        bus->Release();
    }
}

void CSndActionActive::AllExecExcept(ActionParamType kind, CSndRegisteredObj* object)
{
    if (CSndAudioNode* bus = CSndAudioNode::MasterBusAndAddRef()) {
        ActionParamsExcept p = {};
        p.eType = kind;
        p.pGameObj = object;
        p.pExceptions = Exceptions();
        p.exceptionCount = ExceptionCount();
        p.transitionTime = GetTransitionTime();
        p.eFadeCurve = FadeCurve();
        p.bIsMasterCall = object == nullptr;
        p.bIsMasterResume = m_bIsMasterResume;
        bus->ExecuteActionExcept(p);
        bus->Release();
    }
}

SNDRESULT CSndActionStop::Execute(SndPendingAction* instance)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    switch (scopeOf(this)) {
    case SndActionScope_One:
        // Every object's delayed plays of the target and below go too.
        if (mgr) {
            mgr->RemovePausedPendingAction(ElementID());
            mgr->RemovePendingAction(ElementID());
        }
        // fall through
    case SndActionScope_OneOfObject: {
        SNDRESULT result = Exec(ActionParamType_Stop, object);
        if (mgr)
            mgr->StopPendingAction(ElementID(), object);
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        AllExec(ActionParamType_Stop, object);
        if (mgr)
            mgr->StopPendingAction(ElementID(), object);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        AllExecExcept(ActionParamType_Stop, object);
        if (mgr)
            mgr->StopPendingActionAllExcept(object, this);
        return SND_Success;
    default:
        return SND_Success;
    }
}

SNDRESULT CSndActionPause::Execute(SndPendingAction* instance)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    bool resumes = m_bPausePendingResume != 0;
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        SNDRESULT result = Exec(ActionParamType_Pause, object);
        if (mgr)
            mgr->PausePendingAction(ElementID(), object, resumes);
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        AllExec(ActionParamType_Pause, object);
        if (mgr)
            mgr->PausePendingAction(ElementID(), object, resumes);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        AllExecExcept(ActionParamType_Pause, object);
        if (mgr)
            mgr->PausePendingActionAllExcept(object, this, resumes);
        return SND_Success;
    default:
        return SND_Success;
    }
}

SNDRESULT CSndActionResume::Execute(SndPendingAction* instance)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    bool master = m_bIsMasterResume != 0;
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        SNDRESULT result = Exec(ActionParamType_Resume, object);
        if (mgr)
            mgr->ResumePausedPendingAction(ElementID(), object, master);
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        AllExec(ActionParamType_Resume, object);
        if (mgr)
            mgr->ResumePausedPendingAction(ElementID(), object, master);
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        AllExecExcept(ActionParamType_Resume, object);
        if (mgr)
            mgr->ResumePausedPendingActionAllExcept(object, this, master);
        return SND_Success;
    default:
        return SND_Success;
    }
}

// --- Play, break, seek ---------------------------------------------------------------------

SNDRESULT CSndActionPlay::Execute(SndPendingAction* instance)
{
    CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    TransParams transition = {GetTransitionTime(), FadeCurve()};
    SndPBIParams p = {};
    p.ePlaybackKind = SndPlaybackKind_Normal;
    p.pInstigator = node;
    p.pGameObj = instance->pGameObj;
    p.pTransitionParameters = &transition;
    p.userParams = instance->UserParam;
    if (p.userParams.externalSources)
        ++p.userParams.externalSources->refCount;  // held for the call
    p.playingID = instance->PlayingID;
    p.uFrameOffset = instance->LaunchFrameOffset;
    p.bIsFirst = 1;
    SNDRESULT result = node->Play(p);
    if (p.userParams.externalSources)
        p.userParams.externalSources->Release();
    node->Release();
    return result;
}

SNDRESULT CSndActionBreak::Execute(SndPendingAction* instance)
{
    CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID());
    if (!node)
        return SND_IDNotFound;
    ActionParams p = actionParams(ActionParamType_Break, instance->pGameObj, 0, kSndCurveLinear, false);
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
    ActionParams p = actionParams(ActionParamType_Seek, instance->pGameObj, 0, kSndCurveLinear, false);
    p.bIsSeekRelativeToDuration = m_bIsSeekRelativeToDuration;
    p.bSnapToNearestMarker = m_bSnapToNearestMarker;
    if (m_bIsSeekRelativeToDuration)
        p.fSeekPercent = value;
    else
        p.iSeekTime = int32_t(value);
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID());
        if (!node)
            return SND_IDNotFound;
        SNDRESULT result = node->ExecuteAction(p);
        node->Release();
        return result;
    }
    case SndActionScope_All:
    case SndActionScope_AllOfObject:
        if (CSndAudioNode* bus = CSndAudioNode::MasterBusAndAddRef()) {
            bus->ExecuteAction(p);
            bus->Release();
        }
        return SND_Success;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        if (CSndAudioNode* bus = CSndAudioNode::MasterBusAndAddRef()) {
            ActionParamsExcept e = {};
            e.eType = ActionParamType_Seek;
            e.pGameObj = instance->pGameObj;
            e.pExceptions = Exceptions();
            e.exceptionCount = ExceptionCount();
            e.eFadeCurve = kSndCurveLinear;
            e.iSeekTime = p.iSeekTime;
            e.fSeekPercent = p.fSeekPercent;
            e.bIsSeekRelativeToDuration = p.bIsSeekRelativeToDuration;
            e.bSnapToNearestMarker = p.bSnapToNearestMarker;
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
        if (CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID())) {
            if (reset)
                node->ResetBypassFX(mask, object);
            else
                node->BypassFX(m_bIsBypass ? mask : 0, mask, object, false);
            node->Release();
        }
        break;
    case SndActionScope_All:
        if (reset)
            forModifiedNodes(nullptr, [&](CSndAudioNode* node) { node->ResetBypassFX(mask, nullptr); });
        break;
    case SndActionScope_AllOfObject:
        if (reset && object)
            forModifiedNodes(object, [&](CSndAudioNode* node) { node->ResetBypassFX(mask, object); });
        break;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        if (reset && (object || scopeOf(this) == SndActionScope_AllExcept)) {
            CSndRegisteredObj* lists = scopeOf(this) == SndActionScope_AllExcept ? nullptr : object;
            // Both forms reset for every object, the object's form over its own list only.
            forModifiedNodes(lists, [&](CSndAudioNode* node) {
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
    if (CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID())) {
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
        if (CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID())) {
            ExecSetValue(node, scope == SndActionScope_One ? nullptr : object);
            node->Release();
        }
        return SND_Success;
    }
    switch (scope) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject:
        if (CSndAudioNode* node = CSndAudioNode::GetAndAddRef(ElementID())) {
            ExecResetValue(node, scope == SndActionScope_One ? nullptr : object);
            node->Release();
        }
        break;
    case SndActionScope_All:
        forModifiedNodes(nullptr, [&](CSndAudioNode* node) { ExecResetValueAll(node); });
        break;
    case SndActionScope_AllOfObject:
        if (object)
            forModifiedNodes(object, [&](CSndAudioNode* node) { ExecResetValue(node, object); });
        break;
    case SndActionScope_AllExcept:
        forModifiedNodes(nullptr, [&](CSndAudioNode* node) { ExecResetValueExcept(node, nullptr); });
        break;
    case SndActionScope_AllExceptOfObject:
        if (object)
            forModifiedNodes(object, [&](CSndAudioNode* node) { ExecResetValueExcept(node, object); });
        break;
    default:
        break;
    }
    return SND_Success;
}

void CSndActionSetValue::ExecResetValueExcept(CSndAudioNode* node, CSndRegisteredObj* object)
{
    if (!IsException(node->key))
        ExecResetValue(node, object);
}

// Resetting for one object sets its offset to 0 with meaning 0 rather than
// removing it; resetting for all resets the node's own value.
#define SND_SET_VALUE_BODIES(Name)                                                              \
    void CSndActionSet##Name::ExecSetValue(CSndAudioNode* node, CSndRegisteredObj* object)      \
    {                                                                                           \
        TransParams t = transition();                                                           \
        node->Set##Name(object, ValueMeaning(), Draw(), t.eFadeCurve, t.transitionTime);        \
    }                                                                                           \
    void CSndActionSet##Name::ExecResetValue(CSndAudioNode* node, CSndRegisteredObj* object)    \
    {                                                                                           \
        TransParams t = transition();                                                           \
        if (object)                                                                             \
            node->Set##Name(object, SndValueMeaning_Default, 0.0f, t.eFadeCurve, t.transitionTime); \
        else                                                                                    \
            node->Reset##Name(t.eFadeCurve, t.transitionTime);                                  \
    }                                                                                           \
    void CSndActionSet##Name::ExecResetValueAll(CSndAudioNode* node)                            \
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
void CSndActionSetGameParameter::ExecSetValue(CSndAudioNode*, CSndRegisteredObj*) {}
void CSndActionSetGameParameter::ExecResetValue(CSndAudioNode*, CSndRegisteredObj*) {}
void CSndActionSetGameParameter::ExecResetValueAll(CSndAudioNode*) {}

void CSndActionMute::ExecSetValue(CSndAudioNode* node, CSndRegisteredObj* object)
{
    TransParams t = transition();
    node->Mute(object, t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValue(CSndAudioNode* node, CSndRegisteredObj* object)
{
    TransParams t = transition();
    node->Unmute(object, t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValueAll(CSndAudioNode* node)
{
    TransParams t = transition();
    node->UnmuteAll(t.eFadeCurve, t.transitionTime);
}

void CSndActionMute::ExecResetValueExcept(CSndAudioNode* node, CSndRegisteredObj* object)
{
    if (IsException(node->key))
        return;
    if (object)
        ExecResetValue(node, object);
    else
        ExecResetValueAll(node);
}
