// CSndContainerBase: the base of the containers (random/sequence, switch
// and layer: bank item types 5, 6 and 9; snd_ranseq.h, snd_switch_cntr.h,
// snd_layer_cntr.h). It only decides which nodes a container may hold and
// reads the start of their items.
#pragma once

#include "sound/objects/snd_actor_mixer.h"

// A container holds at most 65,535 children.
const SNDRESULT SND_MaxReached = 9;

class CSndContainerBase : public CSndActiveParent<CSndParameterNode> {
public:
    // 9 with 65,535 children already, 4 for a child that is neither a
    // container, a sound nor a motion source, then the parents' refusals
    // (21, 5, 23); 1 otherwise.
    SNDRESULT CanAddChild(CSndAudioNode* child) override;

protected:
    explicit CSndContainerBase(uint32_t id) : CSndActiveParent<CSndParameterNode>(id) {}
    // The start of a container's item body: the u32 ID (skipped) and the
    // node parameter block. 1, 2 for a body that ends early, else the
    // block's failure.
    SNDRESULT ReadItemHead(CByteReader& in);
};
