// CSndAudioNode: what every node of the tree shares (see snd_node_base.h).
#include "sound/snd_node_base.h"

namespace {

// Goes through the virtual ExecuteAction, so the concrete node class decides what the action does;
// Stop, Pause and Resume differ only in the kind they pass.
SNDRESULT executeKind(CSndAudioNode& node, ESndActionParamType kind, CSndRegisteredObj* object,
                      SndPlayingID playingID, int32_t ms, SndCurveInterpolation curve)
{
    // The empty braces zero the fields not set below: no master call or master resume, not from a
    // bus, no target node, no seek position.
    ActionParams params = {};
    params.eType = kind;
    params.gameObject = object;
    params.playingID = playingID;
    params.transitionMs = ms;
    params.curve = curve;
    return node.ExecuteAction(params);
}

}  // namespace

void CSndAudioNode::Release()
{
    // Held in a local because the unlock below comes when the node may no longer be readable. A
    // node in no table has a null owner and skips the locking.
    CSndIndexTable* owner = table;
    if (owner)
        OSLockMutex(&owner->lock);
    int32_t left = __atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
    if (left == 0) {
        if (owner)
            owner->Remove(this);
        // Called here rather than from the base destructor, where a derived class's override would
        // no longer be reached.
        FlushStateTransitions();
        // Each link holds a reference on the node above, which the removal
        // drops; the lock is recursive.
        if (CSndAudioNode* parent = m_pParentNode)
            parent->RemoveChild(key);
        if (CSndAudioNode* bus = m_pParentBus)
            bus->RemoveChild(key);
    }
    if (owner)
        OSUnlockMutex(&owner->lock);
    // The value is this call's own result of the decrement, so just the call that took the count
    // to 0 deletes, after the lock is given back.
    if (left == 0)
        delete this;
}

SNDRESULT CSndAudioNode::Stop(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms,
                              SndCurveInterpolation curve)
{
    return executeKind(*this, eSndActionParam_Stop, object, playingID, ms, curve);
}

SNDRESULT CSndAudioNode::Pause(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms,
                               SndCurveInterpolation curve)
{
    return executeKind(*this, eSndActionParam_Pause, object, playingID, ms, curve);
}

SNDRESULT CSndAudioNode::Resume(CSndRegisteredObj* object, SndPlayingID playingID, int32_t ms,
                                SndCurveInterpolation curve)
{
    return executeKind(*this, eSndActionParam_Resume, object, playingID, ms, curve);
}

// The node's own bus wins over one inherited through its parent. This version never answers the
// node itself, so a bus can only come from an override. No reference is taken here.
CSndAudioNode* CSndAudioNode::GetMixingBus()
{
    if (m_pParentBus)
        return m_pParentBus->GetMixingBus();
    return m_pParentNode ? m_pParentNode->GetMixingBus() : nullptr;
}

CSndAudioNode* CSndAudioNode::GetLimitingBus()
{
    if (m_pParentBus)
        return m_pParentBus->GetLimitingBus();
    return m_pParentNode ? m_pParentNode->GetLimitingBus() : nullptr;
}

bool CSndAudioNode::IsException(uint32_t id, const uint32_t* list, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == id)
            return true;
    return false;
}

SNDRESULT CSndAudioNode::PrepareNodeData(uint32_t id)
{
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
    if (!node)
        return SND_Fail;
    SNDRESULT result = node->PrepareData();
    if (result != SND_Success)
        node->Release();
    return result;  // on success the reference stays with the preparation
}

// Pairs with one successful PrepareNodeData; without it the second Release would drop a reference
// that belongs to someone else. The node may be gone on return.
void CSndAudioNode::UnPrepareNodeData(uint32_t id)
{
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
    if (!node)
        return;
    node->UnPrepareData();
    node->Release();
    node->Release();  // the one the preparation kept
}

void CSndAudioNode::Notification(uint32_t paramID, float delta, CSndRegisteredObj* object)
{
    NotifParams params = {paramID, object, false, nullptr, delta};
    ParamNotification(params);
}

void CSndAudioNode::PriorityNotification(float value, CSndRegisteredObj* object, void* exceptions)
{
    NotifParams params = {kSndPriorityParamID, object, false, exceptions, value};
    // Picks the virtual overload that takes the struct, whose base version forwards to
    // ParamNotification.
    PriorityNotification(params);
}
