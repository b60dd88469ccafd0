// A node's effect as the voices ask for it: the effect object of its one
// slot (an effect share set or a custom effect, by the slot's flag) and
// whether it is bypassed for a game object. A node that does not override
// its parent's effects answers with its parent's; a game-parameter curve on
// a bypass parameter decides over the bypass bits, then the object's
// values, the all-objects values and the node's own bits. Buses answer with
// their own rules (snd_bus.h). Audio thread, under g_csMain.
#pragma once

#include "sound/objects/snd_parameter_node_base.h"

// An effect and whether it is bypassed; the effect carries a reference.
struct SndFXDesc {
    CSndIndexable* pFx;
    bool bIsBypassed;
};

// The slot's effect object with a reference, or null (empty slot, ID 0, or
// not loaded).
CSndIndexable* sndFindSlotEffect(const SndFXChunk* fx, uint32_t slot);
// Drops the description's effect.
void sndClearFXDesc(SndFXDesc& desc);

// The node that decides the effects of `node`: itself when it overrides
// its parent's effects or has no parent.
const CSndParameterNodeBase* sndFXDecider(const CSndParameterNodeBase* node);
void sndNodeGetFX(const CSndParameterNodeBase* node, uint32_t slot, SndFXDesc& desc, CSndRegisteredObj* object);
// -1 without a slot or an effect; else the effect's source ID of the media
// at that data index (0 when it has none).
int32_t sndNodeGetFXDataID(const CSndParameterNodeBase* node, uint32_t slot, uint32_t dataIndex, uint32_t& dataID);
bool sndNodeGetBypassFX(const CSndParameterNodeBase* node, uint32_t slot, CSndRegisteredObj* object);
bool sndNodeGetBypassAllFX(const CSndParameterNodeBase* node, CSndRegisteredObj* object);
