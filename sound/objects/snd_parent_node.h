// CSndParentNode and CSndActiveParent: a node with children (actor-mixers,
// containers, music nodes over CSndParameterNode; buses over
// CSndParameterNodeBase).
//
// A parent keeps (child ID, child) pairs in insertion order and holds no
// reference on its children; each attached child holds one on its parent,
// taken by AddChild and dropped by RemoveChild, so a parent outlives its
// children and a dying child detaches itself. The array grows by 8 when
// full. CSndActiveParent fans actions out from the last child to the first
// and notifications from the first to the last. Audio thread, or the bank
// thread under g_csMain.
#pragma once

#include "sound/objects/snd_parameter_node.h"

template <class T>
class CSndParentNode : public T {
public:
    static const uint32_t kChildrenGrowBy = 8;

    explicit CSndParentNode(uint32_t id) : T(id) {}

    // 1; 14 for ID 0, 15 when the child is not loaded, CanAddChild's
    // refusal, 2 when the array cannot grow. The child is left unattached
    // on every failure.
    SNDRESULT AddChild(uint32_t childID) override;
    // 1 whether or not the ID was a child.
    SNDRESULT RemoveChild(uint32_t childID) override;
    SNDRESULT RemoveAllChildren() override;
    // Depth-first listing in child order (see CSndAudioNode).
    SNDRESULT GetChildren(uint32_t& max, SndObjectInfo* out, uint32_t& index, uint32_t depth) override;
    // Room for exactly `count` children; false when memory runs out.
    bool ReserveChildren(uint32_t count) { return m_children.Reserve(count); }
    uint16_t Children() const { return uint16_t(m_children.Count()); }
    // 1 when the node may become a child, else the refusal (4, 5, 21, 23).
    virtual SNDRESULT CanAddChild(CSndAudioNode* child) = 0;

    struct SChild {
        uint32_t id;
        T* node;
    };
    const SChild& Child(uint32_t i) const { return m_children[i]; }

protected:
    // The link a child hangs by: its parent link here, its parent-bus link
    // below a bus.
    virtual void LinkChild(CSndAudioNode* child, CSndAudioNode* parent) { child->Parent(parent); }
    virtual CSndAudioNode* LinkedParent(const CSndAudioNode* child) const { return child->Parent(); }
    // The refusals every parent shares: 4 for a node that cannot be held as
    // a T, 21 already hanging by that link elsewhere, 5 already a child, 23
    // itself or a node above this one; 1 otherwise.
    SNDRESULT CommonChildChecks(CSndAudioNode* child) const;
    // Reads a child list of a bank body (u32 count, the IDs; each must be
    // loaded): 1, 52 when the children cannot be reserved, 2 when the body
    // ends early, else the first failure.
    SNDRESULT ReadChildren(CByteReader& in);

    CSndPodArray<SChild> m_children{kChildrenGrowBy};
};

template <class T>
class CSndActiveParent : public CSndParentNode<T> {
public:
    explicit CSndActiveParent(uint32_t id) : CSndParentNode<T>(id) {}

    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    SNDRESULT PlayToEnd(CSndRegisteredObj* object, uint32_t targetNodeID, SndPlayingID playingID) override;
    void ParamNotification(NotifParams& params) override;
    void PriorityNotification(NotifParams& params) override;
    void PositioningChangeNotification(float value, uint32_t paramID, CSndRegisteredObj* object,
                                       void* exceptions) override;
    void ForAllPBI(SndPBIVisitor visit, CSndRegisteredObj* object, void* cookie) override;
    void RecalcNotification() override;
    void MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus) override;
    void MuteNotification(float ratio, CSndRegisteredObj* object, const SndMutedMapItem& item,
                          bool prioritize) override;
    void UpdateFx(uint32_t slot) override;
    void NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions) override;
    // Prepares every child in order; a failure undoes the earlier ones.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;

protected:
    // A child receives notifications while something plays below it.
    static bool IsPlaying(const CSndAudioNode* child) { return child->IsActive(); }
};

extern template class CSndParentNode<CSndParameterNode>;
extern template class CSndParentNode<CSndParameterNodeBase>;
extern template class CSndActiveParent<CSndParameterNode>;
extern template class CSndActiveParent<CSndParameterNodeBase>;
