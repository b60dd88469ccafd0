// CSndActorMixer: a grouping node (bank item type 7). It sums its values
// into everything below it and passes actions down, but is never played
// itself.
#pragma once

#include "sound/objects/snd_parent_node.h"

class CSndActorMixer : public CSndActiveParent<CSndParameterNode> {
public:
    // An actor-mixer with reference count 1 in the audio node index; null
    // when memory runs out.
    static CSndActorMixer* Create(uint32_t id);
    uint32_t NodeCategory() const override { return eSndNodeCategory_ActorMixer; }
    // Body: u32 ID, the node parameter block, u32 child count, the child
    // IDs (each must be loaded). 1, 52 when the children cannot be
    // reserved, 2 when the body ends early, else the first failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // An actor-mixer cannot play: 0.
    SNDRESULT Play(SndPBIParams&) override { return SND_NotAvailableToPlay; }
    // 4 for a bus, 21 for a child of another parent, 5 for a child already
    // here, 23 for itself; 1 otherwise.
    SNDRESULT CanAddChild(CSndAudioNode* child) override;

protected:
    explicit CSndActorMixer(uint32_t id) : CSndActiveParent<CSndParameterNode>(id) {}
};
