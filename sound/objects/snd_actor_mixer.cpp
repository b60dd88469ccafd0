// CSndActorMixer (see snd_actor_mixer.h).
#include "sound/objects/snd_actor_mixer.h"

// Creates actor-mixers in the audio node index and fills one from its bank body: the node
// parameters come first, then the child list, both taken from one advancing reader.
CSndActorMixer* CSndActorMixer::Create(uint32_t id)
{
    return sndEnterIndex(new CSndActorMixer(id), eSndIndex_AudioNodes);
}

SNDRESULT CSndActorMixer::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    SNDRESULT result = SetNodeBaseParams(in, false);
    return result == SND_Success ? ReadChildren(in) : result;
}

SNDRESULT CSndActorMixer::CanAddChild(CSndAudioNode* child)
{
    return CommonChildChecks(child);
}
