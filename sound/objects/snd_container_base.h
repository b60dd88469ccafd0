// CSndContainerBase: the base of the containers (random/sequence, switch
// and layer: bank item types 5, 6 and 9).
//
// Least form: a container reads its node parameter block and keeps the
// children that attach to it; its own fields are read by the containers
// themselves once they exist, and it cannot play yet.
#pragma once

#include "sound/objects/snd_actor_mixer.h"

class CSndContainerBase : public CSndActiveParent<CSndParameterNode> {
public:
    // A container of that item type with reference count 1 in the audio
    // node index; null when memory runs out.
    static CSndContainerBase* Create(uint32_t id, uint8_t type);
    uint32_t NodeCategory() const override { return m_category; }
    // Body: u32 ID, the node parameter block; the rest is left unread.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }
    SNDRESULT CanAddChild(CSndAudioNode* child) override { return CommonChildChecks(child); }

private:
    CSndContainerBase(uint32_t id, uint32_t category)
        : CSndActiveParent<CSndParameterNode>(id), m_category(category)
    {
    }
    uint32_t m_category;
};
