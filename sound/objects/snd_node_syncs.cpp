// CSndNodeSyncs (see snd_node_syncs.h).
#include "sound/objects/snd_node_syncs.h"

#include "sound/objects/snd_parameter_node_base.h"
#include "sound/snd_node_base.h"
#include "sound/snd_registry.h"

CSndNodeSyncs::~CSndNodeSyncs()
{
    for (CSndSIS* sis : m_sis)
        delete sis;
    for (SndStateGroupChunk* chunk : m_chunks) {
        if (CSndStateMgr* states = SND::SoundEngine::g_pStateMgr)
            states->RemoveStateGroupMember(chunk->Group(), m_pNode);
        delete chunk;
    }
    if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
        rtpc->UnSubscribeRTPC(m_pNode);
}

CSndNodeSyncs::SValue* CSndNodeSyncs::find(CSndPodArray<SValue>& values, uint32_t paramID, CSndRegisteredObj* object)
{
    for (SValue& v : values)
        if (v.paramID == paramID && v.object == object)
            return &v;
    return nullptr;
}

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
    if (SValue* v = find(m_rtpc, paramID, object))
        v->value = value;
    else
        m_rtpc.Add({paramID, object, value});
}

float CSndNodeSyncs::RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const
{
    return lookup(m_rtpc, paramID, object);
}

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

SNDRESULT CSndNodeSyncs::UseStateGroup(uint32_t group, SndStateGroupChunk*& chunk)
{
    if ((chunk = StateGroupChunk(group)))
        return SND_Success;
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    if (!states)
        return SND_Fail;
    chunk = new SndStateGroupChunk(m_pNode, group);
    if (!chunk)
        return SND_InsufficientMemory;
    chunk->SetActualState(states->GetState(group));
    SNDRESULT result = states->AddStateGroupMember(group, m_pNode);
    if (result == SND_Success && !m_chunks.Add(chunk)) {
        states->RemoveStateGroupMember(group, m_pNode);
        result = SND_Fail;
    }
    if (result != SND_Success) {
        delete chunk;
        chunk = nullptr;
    }
    return result;
}

SndStateGroupChunk* CSndNodeSyncs::StateGroupChunk(uint32_t group) const
{
    for (SndStateGroupChunk* chunk : m_chunks)
        if (chunk->Group() == group)
            return chunk;
    return nullptr;
}

void CSndNodeSyncs::AddStateValues(SndSoundParams& params, uint32_t mask) const
{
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

// ---- Action offsets -----------------------------------------------------------------

namespace {

struct SlotInfo {
    CSndSIS::ESlot slot;
    TransitionTargets target;
    float CSndSIS::*value;
    bool decibel;
};
const SlotInfo kValueSlots[CSndAudioNode::eNodeValue_Count] = {
    {CSndSIS::eSlot_Volume, eTransTarget_Volume, &CSndSIS::m_volume, true},
    {CSndSIS::eSlot_Pitch, eTransTarget_Pitch, &CSndSIS::m_pitch, false},
    {CSndSIS::eSlot_LFE, eTransTarget_LFE, &CSndSIS::m_lfe, true},
    {CSndSIS::eSlot_LPF, eTransTarget_LPF, &CSndSIS::m_lpf, false},
};
const SlotInfo kMuteSlot = {CSndSIS::eSlot_MuteRatio, eTransTarget_MuteRatio, nullptr, false};

const SlotInfo& infoOf(CSndSIS::ESlot slot)
{
    for (const SlotInfo& info : kValueSlots)
        if (info.slot == slot)
            return info;
    return kMuteSlot;
}

// The mute level as the decibel value its transition runs in.
float muteDB(const CSndSIS& sis)
{
    return sis.m_muteRatio * -kSndMinDB + kSndMinDB;
}

}  // namespace

CSndSIS* CSndNodeSyncs::SIS(CSndRegisteredObj* object) const
{
    for (CSndSIS* sis : m_sis)
        if (sis->m_pGameObject == object)
            return sis;
    return nullptr;
}

CSndSIS* CSndNodeSyncs::sisFor(CSndRegisteredObj* object)
{
    if (CSndSIS* sis = SIS(object))
        return sis;
    CSndSIS* sis = new CSndSIS(m_pNode, object, 0);
    if (sis && !m_sis.Add(sis)) {
        delete sis;
        sis = nullptr;
    }
    if (sis) {
        // Resets of all objects find the node through the registry.
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr) {
            if (object)
                object->SetNodeAsModified(m_pNode->key);
            else
                registry->SetNodeIDAsModified(m_pNode->key);
        }
    }
    return sis;
}

void CSndNodeSyncs::moveSlot(CSndSIS& sis, CSndSIS::ESlot slot, float target, SndCurveInterpolation curve, int32_t ms)
{
    const SlotInfo& info = infoOf(slot);
    const float current = info.value ? sis.*info.value : muteDB(sis);
    CSndTransitionManager* manager = SND::SoundEngine::g_pTransitionManager;
    if (CSndTransition* running = sis.m_transitions[slot]) {
        if (manager && ms > 0) {
            manager->ChangeParameter(running, info.target, target, ms, curve, SndValueMeaning_Default);
            return;
        }
        if (manager)
            manager->RemoveTransitionUser(running, &sis);
        sis.m_transitions[slot] = nullptr;
    }
    if (ms > 0 && manager && current != target) {
        TransitionParameters p = {&sis, info.target, current, target, ms, curve, info.decibel, true};
        if ((sis.m_transitions[slot] = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other)))
            return;
    }
    // At once: one finished step.
    sis.TransUpdateValue(info.target, target, true);
}

void CSndNodeSyncs::SetValue(CSndAudioNode::ENodeValue kind, CSndRegisteredObj* object, uint32_t meaning,
                             float value, SndCurveInterpolation curve, int32_t ms)
{
    CSndSIS* sis = sisFor(object);
    if (!sis)
        return;
    const SlotInfo& info = kValueSlots[kind];
    if (meaning == SndValueMeaning_Offset)
        value += sis->*info.value;
    moveSlot(*sis, info.slot, value, curve, ms);
}

void CSndNodeSyncs::ResetValue(CSndAudioNode::ENodeValue kind, SndCurveInterpolation curve, int32_t ms)
{
    for (CSndSIS* sis : m_sis)
        moveSlot(*sis, kValueSlots[kind].slot, 0.0f, curve, ms);
}

void CSndNodeSyncs::SetMute(CSndRegisteredObj* object, bool mute, SndCurveInterpolation curve, int32_t ms)
{
    if (CSndSIS* sis = mute ? sisFor(object) : SIS(object))
        moveSlot(*sis, CSndSIS::eSlot_MuteRatio, mute ? kSndMinDB : 0.0f, curve, ms);
}

void CSndNodeSyncs::UnmuteAll(SndCurveInterpolation curve, int32_t ms)
{
    for (CSndSIS* sis : m_sis)
        moveSlot(*sis, CSndSIS::eSlot_MuteRatio, 0.0f, curve, ms);
}

void CSndNodeSyncs::BypassFX(uint32_t bits, uint32_t mask, CSndRegisteredObj* object)
{
    for (SBypass& b : m_bypass)
        if (b.object == object) {
            b.bits = (b.bits & ~mask) | (bits & mask);
            return;
        }
    m_bypass.Add({object, bits & mask});
}

uint32_t CSndNodeSyncs::BypassBits(CSndRegisteredObj* object) const
{
    for (const SBypass& b : m_bypass)
        if (b.object == object)
            return b.bits;
    return 0;
}
