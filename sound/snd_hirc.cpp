// The item types' indexes and the sound objects library's table (see
// snd_hirc.h and snd_node_base.h).
#include "sound/snd_hirc.h"

#include "sound/snd_engine_api.h"
#include "sound/snd_node_base.h"

// Ties the core's item types, index and master bus to the sound objects library. An item type
// selects the index table its objects live in, new objects are entered there, and lookups hand
// back a node with a reference that the caller must release. The function table starts zeroed, so
// an entry is tested before it is called.
SSndObjectSystems gSndObjectSystems = {};

void sndAddToIndex(CSndIndexable* object, ESndIndexTable table)
{
    // The table number is used unchecked and must be below eSndIndex_Count.
    if (object && SND::SoundEngine::g_pIndex)
        SND::SoundEngine::g_pIndex->tables[table].Add(object);
}

ESndIndexTable sndIndexOfHircType(uint8_t type)
{
    switch (type) {
    case eSndHirc_State:
        return eSndIndex_States;
    case eSndHirc_Action:
        return eSndIndex_Actions;
    case eSndHirc_Event:
        return eSndIndex_Events;
    case eSndHirc_Sound:
    case eSndHirc_RanSeqCntr:
    case eSndHirc_SwitchCntr:
    case eSndHirc_ActorMixer:
    case eSndHirc_Bus:
    case eSndHirc_LayerCntr:
    case eSndHirc_MusicSegment:
    case eSndHirc_MusicTrack:
    case eSndHirc_MusicSwitch:
    case eSndHirc_MusicRanSeq:
    case eSndHirc_FeedbackBus:
    case eSndHirc_FeedbackNode:
        return eSndIndex_AudioNodes;
    case eSndHirc_Attenuation:
        return eSndIndex_Attenuations;
    case eSndHirc_DialogueEvent:
        return eSndIndex_DialogueEvents;
    case eSndHirc_FxShareSet:
        return eSndIndex_FxShareSets;
    case eSndHirc_FxCustom:
        return eSndIndex_FxCustom;
    default:
        // One past the last table, so callers must rule it out before indexing.
        return eSndIndex_Count;
    }
}

CSndAudioNode* sndGetAudioNodeAndAddRef(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!index)
        return nullptr;
    // Everything in the audio node index is a node.
    return static_cast<CSndAudioNode*>(index->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(id));
}

CSndAudioNode* sndGetMasterBusAndAddRef()
{
    return gSndObjectSystems.getMasterBusAndAddRef ? gSndObjectSystems.getMasterBusAndAddRef() : nullptr;
}
