// CSndContainerBase (see snd_container_base.h).
#include "sound/objects/snd_container_base.h"

CSndContainerBase* CSndContainerBase::Create(uint32_t id, uint8_t type)
{
    uint32_t category;
    switch (type) {
    case eSndHirc_RanSeqCntr:
        category = eSndNodeCategory_RanSeqCntr;
        break;
    case eSndHirc_SwitchCntr:
        category = eSndNodeCategory_SwitchCntr;
        break;
    case eSndHirc_LayerCntr:
        category = eSndNodeCategory_LayerCntr;
        break;
    default:
        return nullptr;
    }
    return sndEnterIndex(new CSndContainerBase(id, category), eSndIndex_AudioNodes);
}

SNDRESULT CSndContainerBase::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    return SetNodeBaseParams(in, false);
}
