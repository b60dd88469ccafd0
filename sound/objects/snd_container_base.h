// CSndContainerBase: the base of the containers (random/sequence, switch
// and layer: bank item types 5, 6 and 9). It only decides which nodes a
// container may hold.
//
// The switch and layer containers do not exist yet: Create makes a least
// form for their items that reads the node parameter block, keeps the
// children that attach to it and cannot play. Random/sequence containers
// are CSndRanSeqCntr (snd_ranseq.h).
#pragma once

#include "sound/objects/snd_actor_mixer.h"

// A container holds at most 65,535 children.
const SNDRESULT SND_MaxReached = 9;

class CSndContainerBase : public CSndActiveParent<CSndParameterNode> {
public:
    // The least form of a switch or layer container (types 6 and 9) with
    // reference count 1 in the audio node index; null for another type or
    // when memory runs out.
    static CSndContainerBase* Create(uint32_t id, uint8_t type);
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
