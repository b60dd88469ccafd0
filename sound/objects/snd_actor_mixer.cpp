// CSndActorMixer (see snd_actor_mixer.h).
#include "sound/objects/snd_actor_mixer.h"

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

SNDRESULT CSndActorMixer::ReadChildren(CByteReader& in)
{
    const uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    // Every child ID must be in the body before room is made for them.
    if (!in.has(size_t(count) * 4)) {
        in.fail();
        return SND_Fail;
    }
    if (count && !ReserveChildren(count))
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) {
        SNDRESULT result = AddChild(in.be32());
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

SNDRESULT CSndActorMixer::CanAddChild(CSndAudioNode* child)
{
    return CommonChildChecks(child);
}
