// CSndContainerBase (see snd_container_base.h).
#include "sound/objects/snd_container_base.h"

namespace {

// A switch or layer container's item: its node parameter block and its
// children; playing it fails until those containers exist.
class CSndContainerItem : public CSndContainerBase {
public:
    CSndContainerItem(uint32_t id, uint32_t category) : CSndContainerBase(id), m_category(category) {}
    uint32_t NodeCategory() const override { return m_category; }
    // Body: u32 ID, the node parameter block; the rest is left unread.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool) override
    {
        CByteReader in(body, size);
        return ReadItemHead(in);
    }
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }

private:
    uint32_t m_category;
};

}  // namespace

CSndContainerBase* CSndContainerBase::Create(uint32_t id, uint8_t type)
{
    uint32_t category;
    switch (type) {
    case eSndHirc_SwitchCntr:
        category = eSndNodeCategory_SwitchCntr;
        break;
    case eSndHirc_LayerCntr:
        category = eSndNodeCategory_LayerCntr;
        break;
    default:
        return nullptr;
    }
    return sndEnterIndex(new CSndContainerItem(id, category), eSndIndex_AudioNodes);
}

SNDRESULT CSndContainerBase::ReadItemHead(CByteReader& in)
{
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    return SetNodeBaseParams(in, false);
}

SNDRESULT CSndContainerBase::CanAddChild(CSndAudioNode* child)
{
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
