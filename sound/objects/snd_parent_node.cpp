// CSndParentNode and CSndActiveParent (see snd_parent_node.h).
#include "sound/objects/snd_parent_node.h"

#include <type_traits>

// ---- CSndParentNode -------------------------------------------------------------

template <class T>
SNDRESULT CSndParentNode<T>::CommonChildChecks(CSndAudioNode* child) const
{
    // The type test comes first because AddChild casts the node to T without a further check, and
    // a bus is not a CSndParameterNode. Parent links are read through LinkedParent, so a class
    // that hangs its children by another link gets the same tests on that link.
    const uint32_t category = child->NodeCategory();
    const bool isBus = category == eSndNodeCategory_Bus || category == eSndNodeCategory_FeedbackBus;
    if (std::is_same<T, CSndParameterNode>::value && isBus)
        return SND_WrongChildType;
    if (LinkedParent(child))
        return SND_ChildAlreadyHasAParent;
    for (const SChild& c : m_children)
        if (c.id == child->key)
            return SND_AlreadyConnected;
    if (child->key == this->key)
        return SND_CannotAddItseflAsAChild;
    // Nor can a node go below its own descendant: a bank naming a loop
    // would make every walk up the tree endless.
    for (const CSndAudioNode* above = LinkedParent(this); above; above = LinkedParent(above))
        if (above == child)
            return SND_CannotAddItseflAsAChild;
    return SND_Success;
}

template <class T>
SNDRESULT CSndParentNode<T>::AddChild(uint32_t childID)
{
    // ID 0 is refused before the lookup, so it gets its own error and takes no reference.
    if (childID == 0)
        return SND_InvalidID;
    // The lookup's reference keeps the child alive during the checks. It is released at the end
    // whether or not the child was attached, because the parent's list holds plain pointers.
    CSndAudioNode* child = sndGetAudioNodeAndAddRef(childID);
    if (!child)
        return SND_IDNotFound;
    SNDRESULT result = CanAddChild(child);
    if (result == SND_Success) {
        // Everything in the audio node index that passed CanAddChild is a T.
        T* node = static_cast<T*>(static_cast<CSndParameterNodeBase*>(child));
        SChild* slot = nullptr;
        for (SChild& c : m_children)
            if (c.id == childID)
                slot = &c;
        // An entry that already has this ID is filled again instead of added, so an ID occupies
        // one place in the list.
        if (slot)
            slot->node = node;
        else if (!m_children.Add({childID, node}))
            result = SND_Fail;
        // The link and the reference on this node are set together, and only after the entry is
        // stored. A failed Add therefore leaves nothing to undo. RemoveChild reverses the same
        // three steps.
        if (result == SND_Success) {
            LinkChild(child, this);
            this->AddRef();
        }
    }
    child->Release();
    return result;
}

template <class T>
SNDRESULT CSndParentNode<T>::ReadChildren(CByteReader& in)
{
    const uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    // Every child ID must be in the body before room is made for them.
    if (!in.has(size_t(count) * 4)) {
        in.fail();
        return SND_Fail;
    }
    // Reserving once for the whole count keeps the array from growing step by step. An empty list
    // skips this and succeeds.
    if (count && !this->ReserveChildren(count))
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) {
        SNDRESULT result = this->AddChild(in.be32());
        // The first refusal ends the read. Children attached before it stay attached, so the
        // caller is left with a partly filled list on failure.
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

template <class T>
SNDRESULT CSndParentNode<T>::RemoveChild(uint32_t childID)
{
    for (uint32_t i = 0; i < m_children.Count(); ++i) {
        if (m_children[i].id != childID)
            continue;
        // The order matters: the node pointer is read from the entry before Erase drops it, and
        // Release comes last because it may give up the final reference to this node. The break
        // then leaves the loop without reading the list again.
        LinkChild(m_children[i].node, nullptr);
        m_children.Erase(i);
        this->Release();
        break;
    }
    return SND_Success;
}

template <class T>
SNDRESULT CSndParentNode<T>::RemoveAllChildren()
{
    // Each removal may release this node's last reference only after the
    // last child went, since every child holds one.
    while (m_children.Count())
        RemoveChild(m_children[0].id);
    return SND_Success;
}

template <class T>
SNDRESULT CSndParentNode<T>::GetChildren(uint32_t& max, SndObjectInfo* out, uint32_t& index, uint32_t depth)
{
    // With max 0 this is a counting pass: index advances and out is not touched, so out may be
    // null. Otherwise index must be below max on entry, since the first write is not checked. For
    // children A and B, where A has a child C, the order is A, C, B; with max 2 it stops after C.
    for (const SChild& c : m_children) {
        if (max != 0)
            out[index] = {c.id, this->key, depth};
        ++index;
        if (max != 0 && index >= max)
            return SND_Success;
        SNDRESULT result = c.node->GetChildren(max, out, index, depth + 1);
        if (result != SND_Success)
            return result;
        // A nested call that fills the array still returns success, so the count is tested again
        // here. Without this test the next child would be written past the end of out.
        if (max != 0 && index >= max)
            return SND_Success;
    }
    return SND_Success;
}

// ---- CSndActiveParent -----------------------------------------------------------

namespace {

// Skips a child routed to a bus of its own when the request came from a bus.
bool skipFromBus(bool fromBus, const CSndAudioNode* child)
{
    return fromBus && child->ParentBus() != nullptr;
}

}  // namespace

template <class T>
SNDRESULT CSndActiveParent<T>::ExecuteAction(ActionParams& params)
{
    if (!this->IsActive())
        return SND_Success;
    // Transitions are paused or resumed at the node the call was made on, not again in the
    // children reached from there. An action type other than pause passes false.
    if (params.isMasterCall)
        this->PauseTransitions(params.eType == eSndActionParam_Pause);
    // Runs backwards with the count read afresh, because an action may remove children during the
    // loop. If four children shrink to one while index 3 is handled, indices 2 and 1 are skipped
    // and index 0 still runs.
    for (uint32_t i = this->m_children.Count(); i-- > 0;) {
        if (i >= this->m_children.Count())
            continue;  // the action removed children on its way
        T* child = this->m_children[i].node;
        if (!skipFromBus(params.isFromBus, child))
            child->ExecuteAction(params);
    }
    return SND_Success;
}

template <class T>
SNDRESULT CSndActiveParent<T>::ExecuteActionExcept(ActionParamsExcept& params)
{
    // Transitions are touched when the action is for no particular object. For a single object
    // they are left alone, since the other objects go on playing.
    if (!params.gameObject)
        this->PauseTransitions(params.eType == eSndActionParam_Pause);
    for (uint32_t i = this->m_children.Count(); i-- > 0;) {
        if (i >= this->m_children.Count())
            continue;
        T* child = this->m_children[i].node;
        // An excepted child is passed over together with what lies below it. The same params go
        // down, so the list can also name nodes at deeper levels.
        if (skipFromBus(params.isFromBus, child) ||
            CSndAudioNode::IsException(child->key, params.exceptions, params.exceptionCount))
            continue;
        child->ExecuteActionExcept(params);
    }
    return SND_Success;
}

template <class T>
SNDRESULT CSndActiveParent<T>::PlayToEnd(CSndRegisteredObj* object, uint32_t targetNodeID, SndPlayingID playingID)
{
    // Children are asked whether or not they are playing. The first failure ends the loop and the
    // later children are not told.
    for (const auto& c : this->m_children) {
        SNDRESULT result = c.node->PlayToEnd(object, targetNodeID, playingID);
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

template <class T>
void CSndActiveParent<T>::ParamNotification(NotifParams& params)
{
    // Children are visited by a plain range loop here and in the other notifications, without the
    // recheck of the action loops, so a receiver must not add or remove children of this node.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node) && !skipFromBus(params.bIsFromBus, c.node))
            c.node->ParamNotification(params);
}

template <class T>
void CSndActiveParent<T>::PriorityNotification(NotifParams& params)
{
    // A child that overrides its parent's priority is its own decider, so a change from above must
    // not reach the instances below it.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node) && !c.node->PriorityOverridesParent())
            c.node->PriorityNotification(params);
}

template <class T>
void CSndActiveParent<T>::PositioningChangeNotification(float value, uint32_t paramID, CSndRegisteredObj* object,
                                                         void* exceptions)
{
    // A child with 3D parameters of its own takes its positioning from them, so the parent's
    // change stops there.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node) && !c.node->Has3DParams())
            c.node->PositioningChangeNotification(value, paramID, object, exceptions);
}

template <class T>
void CSndActiveParent<T>::ForAllPBI(SndPBIVisitor visit, CSndRegisteredObj* object, void* cookie)
{
    // The visitor and its cookie pass down untouched, and no bus test is made: the walk reaches
    // whatever plays below.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node))
            c.node->ForAllPBI(visit, object, cookie);
}

template <class T>
void CSndActiveParent<T>::RecalcNotification()
{
    // The base version handles this node itself before the children are told. The two
    // MuteNotification overloads follow the same order.
    T::RecalcNotification();
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node))
            c.node->RecalcNotification();
}

template <class T>
void CSndActiveParent<T>::MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus)
{
    T::MuteNotification(ratio, item, fromBus);
    // A mute coming from a bus skips children routed to a bus of their own, since they do not play
    // through the one that sent it. The overload for one object has no such origin and makes no
    // bus test.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node) && !skipFromBus(fromBus, c.node))
            c.node->MuteNotification(ratio, item, fromBus);
}

template <class T>
void CSndActiveParent<T>::MuteNotification(float ratio, CSndRegisteredObj* object, const SndMutedMapItem& item,
                                           bool prioritize)
{
    T::MuteNotification(ratio, object, item, prioritize);
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node))
            c.node->MuteNotification(ratio, object, item, prioritize);
}

template <class T>
void CSndActiveParent<T>::UpdateFx(uint32_t slot)
{
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node))
            c.node->UpdateFx(slot);
}

template <class T>
void CSndActiveParent<T>::NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions)
{
    // A child with its own effect settings does not follow the parent's bypass, so the whole
    // branch below it is left out.
    for (const auto& c : this->m_children)
        if (IsPlaying(c.node) && !c.node->FXOverridesParent())
            c.node->NotifyBypass(bits, mask, object, exceptions);
}

template <class T>
SNDRESULT CSndActiveParent<T>::PrepareData()
{
    for (uint32_t i = 0; i < this->m_children.Count(); ++i) {
        SNDRESULT result = this->m_children[i].node->PrepareData();
        if (result != SND_Success) {
            // Undoes the children before the failing one: if the third of four fails, the first
            // two are unprepared and the fourth is never touched. The failing child is not
            // unprepared here, so it must clean up after itself, as this method does for a nested
            // parent.
            for (uint32_t j = 0; j < i; ++j)
                this->m_children[j].node->UnPrepareData();
            return result;
        }
    }
    return SND_Success;
}

template <class T>
void CSndActiveParent<T>::UnPrepareData()
{
    for (const auto& c : this->m_children)
        c.node->UnPrepareData();
}

// The template bodies live in this source file and the header declares these instantiations
// extern. Using another base class for T needs a line both here and in the header, or the program
// will not link.
template class CSndParentNode<CSndParameterNode>;
template class CSndParentNode<CSndParameterNodeBase>;
template class CSndActiveParent<CSndParameterNode>;
template class CSndActiveParent<CSndParameterNodeBase>;
