// CSndContainerBase: the base of the containers (random/sequence, switch
// and layer: bank item types 5, 6 and 9; snd_ranseq.h, snd_switch_cntr.h,
// snd_layer_cntr.h). It only decides which nodes a container may hold and
// reads the start of their items.
#pragma once

#include "sound/objects/snd_actor_mixer.h"

// A container holds at most 65,535 children.
const SNDRESULT SND_MaxReached = 9;

// Counts, on this thread, the plays that a container hands to a node named
// by its playlist or switch lists, nested in one another. Those names need
// not be children, so a bank whose list names the container itself, or a
// container above it, would otherwise play itself until the stack runs out.
class CSndNestedPlay {
public:
    static const uint32_t kMaxDepth = 64;

    CSndNestedPlay() : m_bAllowed(s_depth < kMaxDepth)
    {
        if (m_bAllowed)
            ++s_depth;
    }
    ~CSndNestedPlay()
    {
        if (m_bAllowed)
            --s_depth;
    }
    CSndNestedPlay(const CSndNestedPlay&) = delete;
    CSndNestedPlay& operator=(const CSndNestedPlay&) = delete;
    // False past kMaxDepth: the play fails instead.
    bool Allowed() const { return m_bAllowed; }

private:
    static thread_local uint32_t s_depth;
    bool m_bAllowed;
};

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
