// CSndContainerBase (see snd_container_base.h).
#include "sound/objects/snd_container_base.h"

thread_local uint32_t CSndNestedPlay::s_depth = 0;

SNDRESULT CSndContainerBase::ReadItemHead(CByteReader& in)
{
    // Read only to move the reader on to the parameter block; a body too short for it shows up in
    // ok().
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    return SetNodeBaseParams(in, false);
}

SNDRESULT CSndContainerBase::CanAddChild(CSndAudioNode* child)
{
    // Tested before the category, so a full container answers 9 even for a bus; with 65,534
    // children one more still passes.
    if (Children() >= 0xFFFF)
        return SND_MaxReached;
    switch (child->NodeCategory()) {
    case eSndNodeCategory_RanSeqCntr:
    case eSndNodeCategory_Sound:
    case eSndNodeCategory_SwitchCntr:
    case eSndNodeCategory_LayerCntr:
    case eSndNodeCategory_FeedbackNode:
        break;
    default:
        return SND_WrongChildType;
    }
    return CommonChildChecks(child);
}
