// CSndNodeSyncs (see snd_node_syncs.h).
#include "sound/objects/snd_node_syncs.h"

#include "sound/objects/snd_bus.h"
#include "sound/snd_registry.h"

#include <initializer_list>

namespace {

// Null when there is no transition manager. The methods that set action values then apply them at
// once instead of fading.
CSndTransitionManager* transitions()
{
    return SND::SoundEngine::g_pTransitionManager;
}

// A value kind's record slot, transition target and notified parameter.
struct SlotInfo {
    CSndSIS::ESlot slot;
    TransitionTargets target;
    float CSndSIS::*value;
    // Handed on to the transition when a fade starts; see StartSisTransitions.
    bool decibel;
};
// Indexed directly by ENodeValue, so the rows must stay in the order of that enum.
const SlotInfo kValueSlots[CSndAudioNode::eNodeValue_Count] = {
    {CSndSIS::eSlot_Volume, eTransTarget_Volume, &CSndSIS::m_volume, true},
    {CSndSIS::eSlot_Pitch, eTransTarget_Pitch, &CSndSIS::m_pitch, false},
    {CSndSIS::eSlot_LFE, eTransTarget_LFE, &CSndSIS::m_lfe, true},
    {CSndSIS::eSlot_LPF, eTransTarget_LPF, &CSndSIS::m_lpf, false},
    {CSndSIS::eSlot_Param29, eTransTarget_Param29, &CSndSIS::m_param29, true},
};

// State values in the order a refresh applies them.
struct StateSlot {
    // The slot picks the chunk's value and its running transition, while the target tells the
    // transition manager which parameter to move.
    SndTransitionTarget slot;
    TransitionTargets target;
    float (CSndState::*value)() const;
};
const StateSlot kStateSlots[] = {
    {eStateTarget_Volume, eTransTarget_Volume, &CSndState::Volume},
    {eStateTarget_Pitch, eTransTarget_Pitch, &CSndState::Pitch},
    {eStateTarget_LPF, eTransTarget_LPF, &CSndState::LPF},
    {eStateTarget_LFE, eTransTarget_LFE, &CSndState::LFEVolume},
};

}  // namespace

CSndNodeSyncs::~CSndNodeSyncs()
{
    for (SObjectSIS& o : m_objects)
        delete o.sis;
    m_objects.Term();
    delete m_pGlobalSIS;
    m_pGlobalSIS = nullptr;
    // Ends the chunks' transitions while the chunks still exist, since the loop below deletes
    // them.
    FlushStateTransitions();
    for (SndStateGroupChunk* chunk : m_chunks) {
        chunk->ReleaseStates();
        if (CSndStateMgr* states = SND::SoundEngine::g_pStateMgr)
            states->RemoveStateGroupMember(chunk->Group(), m_pNode);
        // The chunk goes last because leaving the group above still reads its group ID.
        delete chunk;
    }
    m_chunks.Term();
}

// ---- what the node received -----------------------------------------------------------

CSndNodeSyncs::SValue* CSndNodeSyncs::find(CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object)
{
    // An exact match: a null object finds only the node-wide value. The pointer leads into the
    // array, so it must not be kept across an Add or Erase.
    for (SValue& v : values)
        if (v.paramID == paramID && v.object == object)
            return &v;
    return nullptr;
}

// The object's own value wins wherever it stands in the array, so the node-wide one is only
// remembered until the search ends. With 3 stored node-wide and 5 for object A, A reads 5, while
// object B and a null object read 3.
float CSndNodeSyncs::lookup(const CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object)
{
    const SValue* global = nullptr;
    for (const SValue& v : values) {
        if (v.paramID != paramID)
            continue;
        if (v.object == object)
            return v.value;
        if (!v.object)
            global = &v;
    }
    return global ? global->value : 0.0f;
}

void CSndNodeSyncs::SetRTPCValue(uint32_t paramID, float value, CSndRegisteredObj* object,
                                 const CSndPodArray<CSndRegisteredObj*>* exceptions)
{
    if (!object) {
        // A global value: every object's own value goes but the exceptions'.
        for (uint32_t i = m_rtpc.Count(); i-- > 0;) {
            // The walk runs from the end so that an erase moves only entries already visited.
            // Values of other parameters and the node-wide value itself stay.
            SValue& v = m_rtpc[i];
            if (v.paramID != paramID || !v.object)
                continue;
            bool kept = false;
            for (uint32_t e = 0; exceptions && e < exceptions->Count() && !kept; ++e)
                kept = (*exceptions)[e] == v.object;
            if (!kept)
                m_rtpc.Erase(i);
        }
    }
    // Searched after the erasing above, which may have moved entries. A value that exists is
    // changed in place, and the object was already told when it was added.
    if (SValue* v = find(m_rtpc, paramID, object)) {
        v->value = value;
        return;
    }
    m_rtpc.Add({paramID, object, value});
    // The object learns that the node keeps a value for it, so that its
    // unregistering takes the value away (see Unregister).
    if (object && SND::SoundEngine::g_pRegistryMgr)
        object->SetNodeAsModified(m_pNode->key);
}

float CSndNodeSyncs::RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const
{
    return lookup(m_rtpc, paramID, object);
}

// Changes add up: 2 and then -0.5 leave 1.5. An object's first change starts a sum of its own that
// does not include the node-wide one, and Offset then returns that sum alone.
void CSndNodeSyncs::AddOffset(uint32_t paramID, float delta, CSndRegisteredObj* object)
{
    if (SValue* v = find(m_offsets, paramID, object))
        v->value += delta;
    else
        m_offsets.Add({paramID, object, delta});
}

float CSndNodeSyncs::Offset(uint32_t paramID, CSndRegisteredObj* object) const
{
    return lookup(m_offsets, paramID, object);
}

// ---- states -------------------------------------------------------------------------

SndStateGroupChunk* CSndNodeSyncs::AddStateGroupChunk(uint32_t group, bool& created)
{
    // Cleared first so that each early return, whether the chunk was found or could not be made,
    // reports that nothing was created.
    created = false;
    if (SndStateGroupChunk* chunk = StateGroupChunk(group))
        return chunk;
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    // Room is reserved before the node joins the group, so that the later Add does not have to
    // grow the array once the membership and the chunk exist.
    if (!states || !m_chunks.Reserve(m_chunks.Count() + 1))
        return nullptr;
    if (states->AddStateGroupMember(group, m_pNode) != SND_Success)
        return nullptr;
    SndStateGroupChunk* chunk = new SndStateGroupChunk(m_pNode, group);
    if (!chunk) {
        states->RemoveStateGroupMember(group, m_pNode);
        return nullptr;
    }
    m_chunks.Add(chunk);
    created = true;
    return chunk;
}

SndStateGroupChunk* CSndNodeSyncs::StateGroupChunk(uint32_t group) const
{
    for (SndStateGroupChunk* chunk : m_chunks)
        if (chunk->Group() == group)
            return chunk;
    return nullptr;
}

SNDRESULT CSndNodeSyncs::UseStateGroup(uint32_t group, SndStateGroupChunk*& chunk)
{
    bool created = false;
    chunk = AddStateGroupChunk(group, created);
    if (!chunk)
        return SND_Fail;
    // Only a new chunk needs the group's current state. An existing one keeps its state and its
    // running transitions.
    if (created) {
        // The manager needs no null test here, because a chunk is reported as created only after
        // AddStateGroupChunk has found the manager.
        chunk->SetActualState(SND::SoundEngine::g_pStateMgr->GetState(group));
        NotifyStateParametersModified();
    }
    return SND_Success;
}

void CSndNodeSyncs::NotifyStateParametersModified()
{
    CSndTransitionManager* manager = transitions();
    for (SndStateGroupChunk* chunk : m_chunks) {
        const CSndState* state = chunk->GetState();
        if (!state) {
            // Transitions are ended before the zeros are written; one still running could
            // overwrite them with its next step.
            chunk->FlushStateTransitions();
            for (const StateSlot& s : kStateSlots)
                chunk->SetTransValue(s.slot, 0.0f);
            continue;
        }
        for (const StateSlot& s : kStateSlots) {
            const float value = (state->*s.value)();
            // A value under a running transition is not written directly, since the transition
            // would go on towards its old target. It is given the new target with a duration of 0.
            if (CSndTransition* running = chunk->GetTransition(s.slot)) {
                if (manager)
                    manager->ChangeParameter(running, s.target, value, 0, kSndCurveLinear, SndValueMeaning_Default);
            } else {
                chunk->SetTransValue(s.slot, value);
            }
        }
    }
    // Called once after the chunks are done, so the node recomputes from the complete set of
    // values.
    m_pNode->RecalcNotification();
}

void CSndNodeSyncs::FlushStateTransitions()
{
    for (SndStateGroupChunk* chunk : m_chunks)
        chunk->FlushStateTransitions();
}

void CSndNodeSyncs::PauseTransitions(bool pause)
{
    CSndTransitionManager* manager = transitions();
    if (!manager)
        return;
    static const SndTransitionTarget kOrder[] = {eStateTarget_Pitch, eStateTarget_LPF, eStateTarget_Volume,
                                                 eStateTarget_LFE};
    for (SndStateGroupChunk* chunk : m_chunks)
        for (SndTransitionTarget target : kOrder)
            if (CSndTransition* t = chunk->GetTransition(target)) {
                if (pause)
                    manager->Pause(t);
                else
                    manager->Resume(t);
            }
}

// Returning true tells the caller to stop collecting. False covers both a type added to the list
// and a group the node does not have.
bool CSndNodeSyncs::CheckSyncTypes(uint32_t group, CSndStateSyncArray* list) const
{
    const SndStateGroupChunk* chunk = StateGroupChunk(group);
    if (!chunk || !list)
        return false;
    const uint32_t type = chunk->SyncType();
    // A list of 2 and 3 becomes just 0, because an immediate change makes the collected waiting
    // points pointless.
    if (type == 0) {
        // Immediate: nothing else matters.
        list->Term();
        list->Add(0);
        return true;
    }
    // Several nodes on a path may ask for the same type, and it is listed once.
    for (uint32_t t : *list)
        if (t == type)
            return false;
    list->Add(type);
    return false;
}

// The values are added to what the parameters already hold, and the groups add to each other: two
// groups applying -3 and -2 to the volume lower it by 5.
void CSndNodeSyncs::AddStateValues(SndSoundParams& params, uint32_t mask) const
{
    if (!m_bUseState)
        return;
    for (const SndStateGroupChunk* chunk : m_chunks) {
        if (mask & eSndParamMask_Volume)
            params.Volume += chunk->TransValue(eStateTarget_Volume);
        if (mask & eSndParamMask_Pitch)
            params.Pitch += chunk->TransValue(eStateTarget_Pitch);
        if (mask & eSndParamMask_LPF)
            params.LPF += chunk->TransValue(eStateTarget_LPF);
        if (mask & eSndParamMask_LFE)
            params.LFE += chunk->TransValue(eStateTarget_LFE);
    }
}

void CSndNodeSyncs::SetUseState(bool use)
{
    // The flag is set before the refresh, so a recalculation started by it sees the new setting.
    // With false the chunks are still brought up to date, but AddStateValues leaves their values
    // out.
    m_bUseState = use;
    NotifyStateParametersModified();
}

// ---- action values ------------------------------------------------------------------

CSndSIS* CSndNodeSyncs::SIS(CSndRegisteredObj* object) const
{
    // A pure lookup that makes nothing, which lets Unmute and BypassBits ask for a record without
    // creating one.
    if (!object)
        return m_pGlobalSIS;
    for (const SObjectSIS& o : m_objects)
        if (o.object == object)
            return o.sis;
    return nullptr;
}

// A node without an effect chunk has no bypass bits set.
uint8_t CSndNodeSyncs::NodeBypassBits() const
{
    const SndFXChunk* fx = m_pNode->FXChunk();
    return fx ? fx->bitsMainFXBypass : 0;
}

CSndSIS* CSndNodeSyncs::CreateSIS(CSndRegisteredObj* object, uint8_t bypassBits)
{
    if (!object) {
        // The bits given count only for a record made now. One that exists is returned with the
        // bits it has.
        if (!m_pGlobalSIS)
            m_pGlobalSIS = new CSndSIS(m_pNode, bypassBits);
        return m_pGlobalSIS;
    }
    if (CSndSIS* sis = SIS(object))
        return sis;
    CSndSIS* sis = new CSndSIS(m_pNode, object, bypassBits);
    if (!sis)
        return nullptr;
    // The object learns that the node keeps values for it (game objects
    // live in the registry; without one there are none to tell).
    const bool told = !SND::SoundEngine::g_pRegistryMgr || object->SetNodeAsModified(m_pNode->key) == SND_Success;
    // The object is told before the record is stored, so no stored record belongs to an object
    // that could not note the node. If either step fails the record is deleted and the caller gets
    // null.
    if (!told || !m_objects.Add({object, sis})) {
        delete sis;
        return nullptr;
    }
    return sis;
}

CSndSIS* CSndNodeSyncs::GetSIS(CSndRegisteredObj* object)
{
    if (!object) {
        // Resets of all objects find the node through the registry.
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetNodeIDAsModified(m_pNode->key);
    }
    return CreateSIS(object, NodeBypassBits());
}

// Brings the node's stored values to the unit of the offsets: a volume of -65 tenths gives -6.5,
// while pitch is used as stored.
float CSndNodeSyncs::BankValue(CSndAudioNode::ENodeValue kind) const
{
    switch (kind) {
    case CSndAudioNode::eNodeValue_Volume:
        return m_pNode->VolumeTenths() / 10.0f;
    case CSndAudioNode::eNodeValue_LFE:
        return m_pNode->LFETenths() / 10.0f;
    case CSndAudioNode::eNodeValue_Pitch:
        return m_pNode->PitchCents();
    case CSndAudioNode::eNodeValue_FeedbackVolume:
        // Without a motion record the value itself is the offset.
        return m_pNode->FeedbackInfo() ? m_pNode->FeedbackInfo()->volume / 10.0f : 0.0f;
    default:
        return m_pNode->LPFValue();
    }
}

void CSndNodeSyncs::StartSisTransitions(CSndSIS* sis, CSndAudioNode::ENodeValue kind, float value,
                                        SndValueMeaning meaning, SndCurveInterpolation curve, int32_t ms)
{
    // The null test lets callers pass GetSIS's answer straight on; with no record the change is
    // dropped.
    if (!sis || kind >= CSndAudioNode::eNodeValue_Count)
        return;
    const SlotInfo& info = kValueSlots[kind];
    CSndTransitionManager* manager = transitions();
    if (CSndTransition* running = sis->m_transitions[info.slot]) {
        if (manager) {
            // Offsets are relative to the node's own value, so an independent value is converted
            // first. With a bank volume of -6, a wanted -10 becomes an offset of -4. Other
            // meanings go to the manager as they came.
            const float v = meaning == SndValueMeaning_Independent ? value - BankValue(kind) : value;
            manager->ChangeParameter(running, info.target, v, ms, curve, meaning);
            return;
        }
    }
    const float current = sis->*info.value;
    // Stays 0 for the default meaning, which is how a reset is expressed. With the offset meaning
    // a current -2 and a value of -3 give -5.
    float target = 0.0f;
    if (meaning == SndValueMeaning_Independent)
        target = value - BankValue(kind);
    else if (meaning == SndValueMeaning_Offset)
        target = current + value;
    // Also taken when a transition is noted but there is no manager to redirect it.
    if (target == current || ms <= 0 || !manager) {
        // Stores the target and notifies the change at once.
        sis->TransUpdateValue(info.target, target, true);
        return;
    }
    TransitionParameters p = {sis, info.target, current, target, ms, curve, info.decibel, true};
    // The record remembers its transition per slot, so the next change finds it and redirects it
    // instead of starting a second one on the same value.
    sis->m_transitions[info.slot] = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
}

void CSndNodeSyncs::StartSisMuteTransitions(CSndSIS* sis, float ratio, SndCurveInterpolation curve, int32_t ms)
{
    if (!sis)
        return;
    // The fade runs on a decibel scale from kSndMinDB (muted) to 0 (audible). Only a ratio of
    // exactly 0 mutes; any other ratio leads to fully audible.
    const float target = ratio == 0.0f ? kSndMinDB : 0.0f;
    CSndTransitionManager* manager = transitions();
    if (CSndTransition* running = sis->m_transitions[CSndSIS::eSlot_MuteRatio]) {
        if (manager) {
            manager->ChangeParameter(running, eTransTarget_MuteRatio, target, ms, curve, SndValueMeaning_Default);
            return;
        }
    }
    if (ms <= 0 || !manager) {
        sis->TransUpdateValue(eTransTarget_MuteRatio, target, true);
        return;
    }
    // Maps the present ratio to that scale, so the fade starts where the record stands: ratio 1
    // gives 0, ratio 0 gives kSndMinDB, and 0.5 gives half of kSndMinDB.
    const float start = kSndMinDB - kSndMinDB * sis->m_muteRatio;
    TransitionParameters p = {sis, eTransTarget_MuteRatio, start, target, ms, curve, false, true};
    sis->m_transitions[CSndSIS::eSlot_MuteRatio] = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
}

void CSndNodeSyncs::SetValue(CSndAudioNode::ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning, float value,
                             SndCurveInterpolation curve, int32_t ms)
{
    // The meaning is cast without a check, so it must be one of SndValueMeaning's numbers.
    StartSisTransitions(GetSIS(object), kind, value, SndValueMeaning(meaning), curve, ms);
}

void CSndNodeSyncs::ResetValue(CSndAudioNode::ENodeValue kind, SndCurveInterpolation curve, int32_t ms)
{
    // Tested here as well as in StartSisTransitions, because the loop below indexes the slot table
    // with the kind first.
    if (kind >= CSndAudioNode::eNodeValue_Count)
        return;
    const bool pitch = kind == CSndAudioNode::eNodeValue_Pitch;
    // A record may be added while resetting (the registry); go by index.
    for (uint32_t i = 0; i < m_objects.Count(); ++i) {
        CSndSIS* sis = m_objects[i].sis;
        // Records already at 0 are skipped, except for pitch. A volume reset over 500 ms fades an
        // object's -3 back in 500 ms, while a pitch offset of 200 drops to 0 at once.
        if (pitch || sis->*kValueSlots[kind].value != 0.0f)
            StartSisTransitions(sis, kind, 0.0f, SndValueMeaning_Default, pitch ? kSndCurveLinear : curve,
                                pitch ? 0 : ms);
    }
    // The all-objects record uses the caller's curve and time for pitch too.
    if (m_pGlobalSIS)
        StartSisTransitions(m_pGlobalSIS, kind, 0.0f, SndValueMeaning_Default, curve, ms);
}

void CSndNodeSyncs::Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms)
{
    // Muting needs a record to hold the ratio, so GetSIS makes one when the object has none.
    StartSisMuteTransitions(GetSIS(object), 0.0f, curve, ms);
}

void CSndNodeSyncs::Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms)
{
    // Uses SIS and not GetSIS: without a record nothing was muted here, and none should be made
    // just to say so.
    CSndSIS* sis = SIS(object);
    if (!sis)
        return;
    if (!object) {
        if (sis->m_muteRatio == 1.0f)
            return;
        // GetSIS would have told the registry, but this method goes past it, so the node is marked
        // here.
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetNodeIDAsModified(m_pNode->key);
    }
    StartSisMuteTransitions(sis, 1.0f, curve, ms);
}

void CSndNodeSyncs::UnmuteAllObj(SndCurveInterpolation curve, int32_t ms)
{
    // Catches records part of the way through a fade as well as fully muted ones. The all-objects
    // record is left to Unmute.
    for (uint32_t i = 0; i < m_objects.Count(); ++i)
        if (m_objects[i].sis->m_muteRatio != 1.0f)
            StartSisMuteTransitions(m_objects[i].sis, 1.0f, curve, ms);
}

void CSndNodeSyncs::UnmuteAll(SndCurveInterpolation curve, int32_t ms)
{
    // Unmuting the all-objects record does not touch the objects' own mute ratios, so both passes
    // are needed.
    Unmute(nullptr, curve, ms);
    UnmuteAllObj(curve, ms);
}

// Touches only records that exist. With flags 0101, mask 0011 and bits 0010 in binary, the mask
// clears the low two bits to give 0100, and the result is 0110.
void CSndNodeSyncs::ResetFXBypass(uint32_t bits, uint32_t mask)
{
    if (m_pGlobalSIS)
        m_pGlobalSIS->m_flags = uint8_t((m_pGlobalSIS->m_flags & ~mask) | bits);
    for (SObjectSIS& o : m_objects)
        o.sis->m_flags = uint8_t((o.sis->m_flags & ~mask) | bits);
}

void CSndNodeSyncs::BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object)
{
    // For a null object this makes the all-objects record when absent, so BypassBits finds the new
    // bits there for objects without a record of their own.
    if (CSndSIS* sis = GetSIS(object))
        sis->m_flags = uint8_t((sis->m_flags & ~mask) | bits);
    if (!object)
        ResetFXBypass(bits, mask);
    // Sent after the records are changed, so an instance that asks for its bypass bits in response
    // reads the new ones.
    m_pNode->NotifyBypass(bits, mask, object, nullptr);
}

void CSndNodeSyncs::ResetBypassFX(uint32_t mask, CSndRegisteredObj* object)
{
    const uint32_t own = NodeBypassBits();
    if (CSndSIS* sis = GetSIS(object))
        sis->m_flags = uint8_t((sis->m_flags & ~mask) | own);
    if (!object)
        ResetFXBypass(own, mask);
    m_pNode->NotifyBypass(own, mask, object, nullptr);
}

uint32_t CSndNodeSyncs::BypassBits(CSndRegisteredObj* object) const
{
    // The levels are not merged: the first record found answers with its whole byte. With 0x10 in
    // the all-objects record and 0x01 in the object's, the object gets 0x01.
    if (const CSndSIS* sis = object ? SIS(object) : nullptr)
        return sis->m_flags;
    if (m_pGlobalSIS)
        return m_pGlobalSIS->m_flags;
    return NodeBypassBits();
}

// The object must not be null, since null is how node-wide values are marked and they would be
// erased.
void CSndNodeSyncs::Unregister(CSndRegisteredObj* object)
{
    // The values received or added for the object go with its record: an
    // object made later at the same address must not find them.
    for (CSndPodArray<SValue>* values : {&m_rtpc, &m_offsets})
        for (uint32_t i = values->Count(); i-- > 0;)
            if ((*values)[i].object == object)
                values->Erase(i);
    for (uint32_t i = 0; i < m_objects.Count(); ++i)
        if (m_objects[i].object == object) {
            // The search can stop at the first match because CreateSIS never stores a second
            // record for an object.
            delete m_objects[i].sis;
            m_objects.Erase(i);
            return;
        }
}

// ---- CSndParameterNodeBase: synchronisation types up the tree --------------------------

bool CSndParameterNodeBase::GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list)
{
    const uint32_t kMaxDepth = 64;  // a parent chain longer than this is a loop
    // Only the first bus met on the way up is asked. Buses that nodes further up are routed to are
    // passed over.
    bool busAsked = false;
    CSndParameterNodeBase* node = this;
    for (uint32_t depth = 0; node && depth < kMaxDepth; ++depth) {
        // True means an immediate type was found and the list has been cut down to it, so looking
        // further up could add nothing.
        if (node->m_syncs.CheckSyncTypes(group, list))
            return true;
        CSndAudioNode* bus = node->ParentBus();
        // The category test guards the cast below. A parent bus of another category is not asked
        // and leaves the question open for the next node up.
        if (!busAsked && bus && bus->NodeCategory() == eSndNodeCategory_Bus) {
            busAsked = true;
            if (static_cast<CSndBus*>(bus)->GetStateSyncTypes(group, list))
                return true;
        }
        node = static_cast<CSndParameterNodeBase*>(node->Parent());
    }
    // No immediate type on the path: the list holds the different types that were collected, or
    // nothing new if no node has the group.
    return false;
}

// ---- layers -----------------------------------------------------------------------------

SNDRESULT CSndNodeSyncs::AssociateLayer(CSndLayer* layer)
{
    if (!m_layers.Add(layer)) {
        if (!m_layers.Count())
            m_layers.Term();
        return SND_InsufficientMemory;
    }
    // The recalculation follows the change to the list, so that it already takes the new layer
    // into account.
    m_pNode->RecalcNotification();
    return SND_Success;
}

SNDRESULT CSndNodeSyncs::DissociateLayer(CSndLayer* layer)
{
    // Removes one entry only. As AssociateLayer accepts duplicates, a layer added twice has to be
    // taken out twice.
    for (uint32_t i = 0; i < m_layers.Count(); ++i)
        if (m_layers[i] == layer) {
            m_layers.Erase(i);
            m_pNode->RecalcNotification();
            return SND_Success;
        }
    return SND_Fail;
}

// ---- CSndParameterNodeBase: exceptions above the node ------------------------------------

SNDRESULT CSndParameterNodeBase::ExecuteActionExceptParentCheck(ActionParamsExcept& params)
{
    const uint32_t kMaxDepth = 64;  // a parent chain longer than this is a loop
    // The check starts at the parent and does not cover this node itself. An excepted ancestor
    // shields everything below it, so the action is skipped and still counts as a success.
    const CSndAudioNode* parent = Parent();
    for (uint32_t depth = 0; parent && depth < kMaxDepth; ++depth, parent = parent->Parent())
        if (IsException(parent->key, params.exceptions, params.exceptionCount))
            return SND_Success;
    return ExecuteActionExcept(params);
}
