// CSndAudioNode (see snd_node.h).
#include "sound/snd_node.h"

#include "sound/snd_voice_systems.h"

CSndAudioNode* CSndAudioNode::GetAndAddRef(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!index)
        return nullptr;
    // Every object of the node table is a node.
    return static_cast<CSndAudioNode*>(index->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(id));
}

CSndAudioNode* CSndAudioNode::MasterBusAndAddRef()
{
    return gSndVoiceSystems.getMasterBusAndAddRef ? gSndVoiceSystems.getMasterBusAndAddRef() : nullptr;
}

