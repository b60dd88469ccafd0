// What each action class does when its instance launches (see snd_action.h):
// by class and scope, on the target node or the master bus (through the
// node interface, snd_node_base.h), and on the delayed instances of the
// audio manager.
#include "sound/snd_action.h"

#include "engine/math/mathutil.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_node_base.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"

#include <cstdint>

namespace {

// Turns a launched action into calls on nodes, the master bus, the audio manager and the state and
// game parameter managers. Execute splits the type word into class and scope, takes the game
// object from the pending instance and picks its targets: one node by ID, everything through the
// master bus, or each node listed as modified. Stop, pause and resume share Run, which acts on the
// nodes first and on delayed instances second. Nodes are looked up with a reference that is
// released after the call. Missing managers are skipped.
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
    // Zeroed first, so seek and isMasterCall stay off unless the caller sets them afterwards.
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
    // ID 0 means no target and skips the lookup. The reference lasts until the node has answered.
    CSndAudioNode* node = nodeID ? sndGetAudioNodeAndAddRef(nodeID) : nullptr;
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
    CSndAudioNode* bus = sndGetMasterBusAndAddRef();
    if (!bus)
        return;
    // Only the base part is copied; the exception fields stay zero until a list is given.
    ActionParamsExcept p = {};
    static_cast<ActionParams&>(p) = params;
    // The pointer alone selects the call: an action whose list is empty still goes through
    // ExecuteActionExcept, with a count of 0. The array is borrowed from the action and must
    // outlive the call.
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
    // The time is drawn here, once per run: base 500 with offsets -100 and 100 gives 500 - 100 +
    // r, r in [0, 200], so 400 to 600 ms.
    ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    return execOn(ElementID(), p);
}

void CSndActionActive::AllExec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    // The motion master bus does not exist here.
    if (gSndObjectSystems.allExecDynamicSequences)
        gSndObjectSystems.allExecDynamicSequences(kind, object);
    ActionParams p = actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume);
    // For every game object the nodes also pause (or resume) their own
    // state transitions on the way down.
    p.isMasterCall = object == nullptr;
    execOnMasterBus(p, nullptr);
}

void CSndActionActive::AllExecExcept(ESndActionParamType kind, CSndRegisteredObj* object)
{
    // Passes itself as the source of the exception list; PendingExcept hands the same action to
    // the audio manager, so nodes and delayed instances are filtered by one list.
    execOnMasterBus(actionParams(kind, object, GetTransitionTime(), FadeCurve(), m_bIsMasterResume), this);
}

SNDRESULT CSndActionActive::Run(SndPendingAction* instance, ESndActionParamType kind)
{
    CSndRegisteredObj* object = instance->pGameObj;
    CSndAudioMgr* mgr = audioMgr();
    switch (scopeOf(this)) {
    case SndActionScope_One:
    case SndActionScope_OneOfObject: {
        // The delayed instances are handled even when the node is missing: the 15 is kept and
        // returned after PendingOne has run.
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
    // An unknown scope changes nothing and still counts as success.
    default:
        return SND_Success;
    }
}

SNDRESULT CSndActionStop::Execute(SndPendingAction* instance)
{
    // One element for no particular object: every object's delayed plays
    // of the target and below go too.
    if (scopeOf(this) == SndActionScope_One && audioMgr()) {
        // These calls name no object, whereas PendingOne later passes the instance's. They come on
        // top of Run and only for scope 0x10; a stop of type 0x1011 skips them and touches just
        // its own object's instances.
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
    // The flag is on from construction and the bank body may change it.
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
    // The master-resume flag reaches both sides: the nodes through ActionParams, the delayed
    // instances here.
    mgr.ResumePausedPendingAction(ElementID(), object, m_bIsMasterResume != 0);
}

void CSndActionResume::PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object)
{
    mgr.ResumePausedPendingActionAllExcept(object, this, m_bIsMasterResume != 0);
}

// --- Play, break, seek ---------------------------------------------------------------------

SNDRESULT CSndActionPlay::Execute(SndPendingAction* instance)
{
    // No target gives 15 and plays nothing. The reference spans Play, since another owner could
    // otherwise release the node meanwhile.
    CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
    if (!node)
        return SND_IDNotFound;
    // The instance learns the post's flags from CSndPlayingMgr::SetPBI.
    SndPBIParams p = {instance->pGameObj, instance->PlayingID, instance->LaunchFrameOffset, 0, key};
    p.firstPlay = true;  // a new play: the first of any run it starts
    SNDRESULT result = node->Play(p);
    node->Release();
    return result;
}

SNDRESULT CSndActionBreak::Execute(SndPendingAction* instance)
{
    ActionParams p = actionParams(eSndActionParam_Break, instance->pGameObj, 0, kSndCurveLinear, false);
    SNDRESULT result = execOn(ElementID(), p);
    // Unlike in Run, the node's answer decides: a missing target or a refusal leaves the delayed
    // instances alone.
    if (result == SND_Success && audioMgr())
        audioMgr()->BreakPendingAction(ElementID(), instance->pGameObj);
    return result;
}

SNDRESULT CSndActionSeek::Execute(SndPendingAction* instance)
{
    // Relative seeks give a fraction of the duration, the others milliseconds.
    const float value = DrawFloat(m_fSeekValue, m_fMinOffset, m_fMaxOffset);
    SeekActionParams seek = {};
    // One draw fills both forms and the relative flag tells the node which to use: 0.25 is a
    // quarter of the duration when relative, while 1500.7 becomes 1500 ms when not.
    seek.fSeekPercent = value;
    // Whole milliseconds, held at the integer range's ends, 0 for NaN.
    seek.iSeekTime = truncateToInt32(value);
    seek.uSeekFlags = uint8_t((m_bIsSeekRelativeToDuration ? SeekActionParams::kRelative : 0) |
                              (m_bSnapToNearestMarker ? SeekActionParams::kSnapToMarker : 0));
    ActionParams p = actionParams(eSndActionParam_Seek, instance->pGameObj, 0, kSndCurveLinear, false);
    // Points at a local, so nodes may read the seek values only during the call.
    p.seek = &seek;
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

// --- Set-value family, effect bypass ------------------------------------------------------------

namespace {

// Drops the scope: a type of 0xA021 gives 0xA000, the volume set class.
uint32_t classOf(const CSndAction* action)
{
    return action->ActionType() & kSndActionClassMask;
}

bool isExcepted(const CSndAction* action, uint32_t nodeID)
{
    // Compares IDs only; an empty list excepts nothing.
    for (uint32_t i = 0; i < action->ExceptionCount(); ++i)
        if (action->Exceptions()[i] == nodeID)
            return true;
    return false;
}

// f(node) with a reference held, for each node ID of the list walk; the
// walk is the registry's global and per-object lists (object null) or the
// object's own list.
template <class F>
void forModifiedNodes(CSndRegisteredObj* object, F f)
{
    // The lists give IDs, not pointers, so a node that no longer exists is skipped. The reference
    // keeps the node valid while f works on it.
    auto visit = [&](uint32_t id) {
        if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(id)) {
            f(node);
            node->Release();
        }
    };
    if (object)
        object->ForEachModifiedNode(visit);
    else if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
        registry->ForEachModifiedNode(visit);
}

// The node value of a set-value class (volume, pitch, LFE, low-pass filter).
bool nodeValueOf(uint32_t cls, CSndAudioNode::ENodeValue& kind)
{
    switch (cls) {
    case SndActionClass_SetVolume:
    case SndActionClass_ResetVolume: kind = CSndAudioNode::eNodeValue_Volume; return true;
    case SndActionClass_SetPitch:
    case SndActionClass_ResetPitch: kind = CSndAudioNode::eNodeValue_Pitch; return true;
    case SndActionClass_SetLFE:
    case SndActionClass_ResetLFE: kind = CSndAudioNode::eNodeValue_LFE; return true;
    case SndActionClass_SetLPF:
    case SndActionClass_ResetLPF: kind = CSndAudioNode::eNodeValue_LPF; return true;
    // Leaves kind untouched. SetValue's Execute reads false as mute or unmute, which holds because
    // it handles the game parameter classes before asking.
    default: return false;
    }
}

}  // namespace

SNDRESULT CSndActionSetValue::Execute(SndPendingAction* instance)
{
    const uint32_t cls = classOf(this);
    const uint32_t scope = scopeOf(this);
    // The scope decides, not the instance: 0x10 gives null even if the posting had a game object,
    // 0x11 gives that object.
    CSndRegisteredObj* object = (scope & kSndActionGameObjectBit) ? instance->pGameObj : nullptr;
    const SndCurveInterpolation curve = FadeCurve();
    // Drawn once, so every node reached by a wide reset moves over the same time.
    const int32_t ms = GetTransitionTime();
    // The cast relies on every class but mute and unmute being created as the numeric type; a
    // plain CSndActionSetValue under another class would be read past its end.
    CSndActionSetValueNumeric* numeric =
        cls == SndActionClass_Mute || cls == SndActionClass_Unmute ? nullptr : static_cast<CSndActionSetValueNumeric*>(this);

    // Game parameters: one target, with or without the game object.
    if (cls == SndActionClass_SetGameParameter || cls == SndActionClass_ResetGameParameter) {
        CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
        // Wider scopes do nothing for game parameters.
        if (!rtpc || (scope != SndActionScope_One && scope != SndActionScope_OneOfObject))
            return SND_Success;
        TransParams t = {ms, curve};
        if (cls == SndActionClass_SetGameParameter)
            rtpc->SetRTPCInternal(ElementID(), numeric->Draw(), object, t, numeric->ValueMeaning());
        else
            rtpc->ResetRTPCValue(ElementID(), object, t);
        return SND_Success;
    }

    CSndAudioNode::ENodeValue kind = CSndAudioNode::eNodeValue_Volume;
    // The initial kind is only a placeholder and is not used when isMute is true. For 0x7021, cls
    // is 0x7000, isMute true and isSet false, so the switch below walks the object's list and
    // unmutes each node for that object.
    const bool isMute = !nodeValueOf(cls, kind);
    const bool isSet = cls == SndActionClass_Mute || cls == SndActionClass_SetVolume || cls == SndActionClass_SetPitch ||
                       cls == SndActionClass_SetLFE || cls == SndActionClass_SetLPF;
    // A reset for one object sets its offset back to 0 (it stays listed).
    auto resetOne = [&](CSndAudioNode* node, CSndRegisteredObj* target) {
        // Without a target the two families part: unmute passes the null object on, while a value
        // goes through ResetValue, the same call resetAll makes.
        if (isMute)
            node->Unmute(target, curve, ms);
        else if (target)
            node->SetValue(kind, target, SndValueMeaning_Default, 0.0f, curve, ms);
        else
            node->ResetValue(kind, curve, ms);
    };
    auto resetAll = [&](CSndAudioNode* node) {
        if (isMute)
            node->UnmuteAll(curve, ms);
        else
            node->ResetValue(kind, curve, ms);
    };

    if (isSet || scope == SndActionScope_One || scope == SndActionScope_OneOfObject) {
        if (scope != SndActionScope_One && scope != SndActionScope_OneOfObject)
            return SND_Success;  // a set acts on one target only
        // A missing target counts as success here, not as 15.
        CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
        if (!node)
            return SND_Success;
        if (!isSet)
            resetOne(node, object);
        else if (isMute)
            node->Mute(object, curve, ms);
        else
            node->SetValue(kind, object, numeric->ValueMeaning(), numeric->Draw(), curve, ms);
        node->Release();
        return SND_Success;
    }
    switch (scope) {
    case SndActionScope_All:
        forModifiedNodes(nullptr, resetAll);
        break;
    case SndActionScope_AllOfObject:
        // If the posting had no game object, object is null: the walk then covers the registry's
        // lists and resetOne takes its path without a target.
        forModifiedNodes(object, [&](CSndAudioNode* node) { resetOne(node, object); });
        break;
    case SndActionScope_AllExcept:
        // The exceptions are tested inside the walk, by the node's own key, so an excepted node is
        // visited but left as it is.
        forModifiedNodes(nullptr, [&](CSndAudioNode* node) {
            if (!isExcepted(this, node->key))
                resetAll(node);
        });
        break;
    case SndActionScope_AllExceptOfObject:
        forModifiedNodes(object, [&](CSndAudioNode* node) {
            if (!isExcepted(this, node->key))
                resetOne(node, object);
        });
        break;
    default:
        break;
    }
    return SND_Success;
}

SNDRESULT CSndActionBypassFX::Execute(SndPendingAction* instance)
{
    const uint32_t scope = scopeOf(this);
    CSndRegisteredObj* object = (scope & kSndActionGameObjectBit) ? instance->pGameObj : nullptr;
    const uint32_t mask = m_uTargetMask;
    if (scope == SndActionScope_One || scope == SndActionScope_OneOfObject) {
        CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
        if (!node)
            return SND_Success;
        // The first argument holds the new bits, the second those concerned: with mask 0x5, bypass
        // on passes 0x5 and 0x5, bypass off passes 0 and 0x5.
        if (classOf(this) == SndActionClass_BypassFX)
            node->BypassFX(m_bIsBypass ? mask : 0, mask, object, false);
        else
            node->ResetBypassFX(mask, object);
        node->Release();
        return SND_Success;
    }
    // Setting a bypass acts on one target only; just the reset goes on to the wider scopes.
    if (classOf(this) != SndActionClass_ResetBypassFX)
        return SND_Success;
    switch (scope) {
    case SndActionScope_All:
        forModifiedNodes(nullptr, [&](CSndAudioNode* node) { node->ResetBypassFX(mask, nullptr); });
        break;
    case SndActionScope_AllOfObject:
        forModifiedNodes(object, [&](CSndAudioNode* node) { node->ResetBypassFX(mask, object); });
        break;
    case SndActionScope_AllExcept:
    case SndActionScope_AllExceptOfObject:
        // With or without the object, the excepted walk resets node-wide.
        forModifiedNodes(object, [&](CSndAudioNode* node) {
            if (!isExcepted(this, node->key))
                node->ResetBypassFX(mask, nullptr);
        });
        break;
    default:
        break;
    }
    return SND_Success;
}

// --- Game syncs ---------------------------------------------------------------------------------

SNDRESULT CSndActionSetGameSync::Execute(SndPendingAction* instance)
{
    // A state is set with no game object, a switch for the instance's. Any class other than set
    // state is taken as a switch.
    if (classOf(this) == SndActionClass_SetState) {
        if (CSndStateMgr* states = SND::SoundEngine::g_pStateMgr)
            states->SetStateInternal(m_ulGroupID, m_ulValueID, false, false);
    } else if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr) {
        rtpc->SetSwitchInternal(m_ulGroupID, m_ulValueID, instance->pGameObj);
    }
    return SND_Success;
}

SNDRESULT CSndActionTrigger::Execute(SndPendingAction* instance)
{
    // The target ID is the trigger; without a game object it is global.
    if (CSndStateMgr* states = SND::SoundEngine::g_pStateMgr)
        states->Trigger(ElementID(), instance->pGameObj);
    return SND_Success;
}

SNDRESULT CSndActionUseState::Execute(SndPendingAction*)
{
    CSndAudioNode* node = ElementID() ? sndGetAudioNodeAndAddRef(ElementID()) : nullptr;
    if (node) {
        // The whole type is compared, not just the class: 0x10010 passes true, while 0x11010
        // passes false.
        node->UseState(ActionType() == (SndActionClass_UseState | SndActionScope_One));
        node->Release();
    }
    return SND_Success;
}
