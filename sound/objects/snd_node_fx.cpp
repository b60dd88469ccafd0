// A node's effect (see snd_node_fx.h).
#include "sound/objects/snd_node_fx.h"

#include "sound/objects/snd_fx.h"

namespace {

const uint32_t kMaxDepth = 64;  // a parent chain longer than this is a loop
const uint32_t kBypassAllBit = 4;

// The bypass bit: a curve on the parameter decides, then the object's
// record, the all-objects record, the node's own bits.
bool bypassBit(const CSndParameterNodeBase* node, uint32_t paramID, uint32_t bit, CSndRegisteredObj* object)
{
    // When a curve exists its value is final, and anything but exactly 0 means bypassed. The
    // stored bits are then not consulted.
    if (node->HasRTPC(paramID))
        return node->RTPCValue(paramID, object) != 0.0f;
    // The shift brings the wanted bit down to position 0: with bits 0x10 and bit 4 the answer is
    // 1, with bits 0x0F it is 0.
    return (const_cast<CSndParameterNodeBase*>(node)->Syncs().BypassBits(object) >> bit) & 1;
}

}  // namespace

// The caller owns the reference that comes back and must release it.
CSndIndexable* sndFindSlotEffect(const SndFXChunk* fx, uint32_t slot)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!fx || slot >= CSndParameterNodeBase::kEffectSlots || !fx->fxID || !index)
        return nullptr;
    return index->tables[fx->bShareSet ? eSndIndex_FxShareSets : eSndIndex_FxCustom].GetPtrAndAddRef(fx->fxID);
}

void sndClearFXDesc(SndFXDesc& desc)
{
    // The old pointer is read here, so a description must be initialised, at least with a null
    // effect, before its first use.
    if (desc.pFx)
        desc.pFx->Release();
    desc.pFx = nullptr;
    desc.bIsBypassed = false;
}

const CSndParameterNodeBase* sndFXDecider(const CSndParameterNodeBase* node)
{
    // Climbs until a node overrides or has no parent. A null node gives null, and a chain that
    // reaches the limit gives the node it stopped at.
    for (uint32_t depth = 0; node && depth < kMaxDepth; ++depth) {
        const CSndAudioNode* parent = node->Parent();
        if (node->FXOverridesParent() || !parent)
            return node;
        node = static_cast<const CSndParameterNodeBase*>(parent);
    }
    return node;
}

void sndNodeGetFX(const CSndParameterNodeBase* node, uint32_t slot, SndFXDesc& desc, CSndRegisteredObj* object)
{
    // Releasing first lets a caller reuse one description for several queries. It also means the
    // early return below leaves it empty and not bypassed.
    sndClearFXDesc(desc);
    const CSndParameterNodeBase* decider = sndFXDecider(node);
    if (!decider || !(desc.pFx = sndFindSlotEffect(decider->FXChunk(), slot)))
        return;
    // The bypass is asked of the node that supplied the effect, not of the one the caller named,
    // so effect and bypass belong together.
    desc.bIsBypassed = sndNodeGetBypassFX(decider, slot, object);
}

int32_t sndNodeGetFXDataID(const CSndParameterNodeBase* node, uint32_t slot, uint32_t dataIndex, uint32_t& dataID)
{
    // Set before any test, so that a failed call leaves this value in the output.
    dataID = 0xFFFFFFFFu;
    const CSndParameterNodeBase* decider = sndFXDecider(node);
    CSndIndexable* fx = decider ? sndFindSlotEffect(decider->FXChunk(), slot) : nullptr;
    if (!fx)
        return -1;
    // Both effect tables hold effect sets only.
    dataID = static_cast<CSndFxBase*>(fx)->GetMediaID(dataIndex);
    fx->Release();
    return 0;
}

bool sndNodeGetBypassFX(const CSndParameterNodeBase* node, uint32_t slot, CSndRegisteredObj* object)
{
    const SndFXChunk* fx = node->FXChunk();
    if (!fx || slot >= CSndParameterNodeBase::kEffectSlots)
        return false;
    // A curve counts only while the slot holds an effect; with effect ID 0 the stored bits answer.
    if (fx->fxID && node->HasRTPC(eSndParam_BypassFX0 + slot))
        return node->RTPCValue(eSndParam_BypassFX0 + slot, object) != 0.0f;
    return (const_cast<CSndParameterNodeBase*>(node)->Syncs().BypassBits(object) >> slot) & 1;
}

bool sndNodeGetBypassAllFX(const CSndParameterNodeBase* node, CSndRegisteredObj* object)
{
    const CSndParameterNodeBase* decider = sndFXDecider(node);
    if (!decider || !decider->FXChunk())
        return false;
    return bypassBit(decider, eSndParam_BypassAllFX, kBypassAllBit, object);
}
