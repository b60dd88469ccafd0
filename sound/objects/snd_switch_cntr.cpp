// CSndSwitchCntr: reading, play, switch changes, actions and preparation
// (see snd_switch_cntr.h).
#include "sound/objects/snd_switch_cntr.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <cstdint>
#include <new>

using SND::SoundEngine::g_pRTPCMgr;
using SND::SoundEngine::g_pStateMgr;

namespace {

// Used for both fades of a switch change: the fade-out in StopOnSwitch and the fade-in in
// PlayOnSwitch.
const SndCurveInterpolation kLinearCurve = 4;

CSndPodArray<uint32_t>* newNodeList()
{
    return new (std::nothrow) CSndPodArray<uint32_t>(8);
}

// Accepts null, which AddNodeInSwitch passes when the list itself could not be allocated.
void deleteNodeList(CSndPodArray<uint32_t>* nodes)
{
    if (nodes) {
        nodes->Term();
        delete nodes;
    }
}

// A bank's u32 fade time as the i32 milliseconds of a fade, held at the
// longest fade rather than wrapping to a negative time.
int32_t fadeMs(uint32_t ms)
{
    return ms > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
}

// Read from the settings on each call; PrepareData and UnPrepareData both choose between this
// class's per-value media handling and the base class's by it.
bool preparationOn()
{
    return SND::SoundEngine::g_settings.bEnableGameSyncPreparation != 0;
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

CSndSwitchCntr* CSndSwitchCntr::Create(uint32_t id)
{
    CSndSwitchCntr* node = new CSndSwitchCntr(id);
    if (!node)
        return nullptr;
    // The arrays get their first storage here; when one cannot, the half-built node is deleted and
    // its destructor copes with empty arrays.
    if (node->Init() != SND_Success || !node->m_switches.Reserve(4) || !node->m_nodeParams.Reserve(4) ||
        !node->m_items.Reserve(4)) {
        delete node;
        return nullptr;
    }
    return sndEnterIndex(node, eSndIndex_AudioNodes);
}

CSndSwitchCntr::~CSndSwitchCntr()
{
    // Unsubscribing comes first, so that no change of the group reaches a container that is being
    // taken apart.
    UnsubscribeSwitches();
    // Null and 0 match every item, so each recorded play gives back its external sources, its
    // playing ID's count and the activity count.
    StopContSwitchInst(nullptr, 0);
    // UnPrepareData unloads only when its decrement reaches 0, so the count is set to 1 to make a
    // single call enough. It walks m_switches and must therefore run before the lists are deleted.
    if (m_uPreparedCount && preparationOn()) {
        m_uPreparedCount = 1;
        UnPrepareData();
    }
    for (SSwitchList& s : m_switches)
        deleteNodeList(s.nodes);
    m_switches.Term();
    m_nodeParams.Term();
    m_items.Term();
}

// ---- the bank item ---------------------------------------------------------------------------

SNDRESULT CSndSwitchCntr::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    SNDRESULT result = ReadItemHead(in);
    if (result != SND_Success)
        return result;
    const uint32_t groupType = in.be32();
    const uint32_t group = in.be32();
    const uint32_t defaultSwitch = in.be32();
    const uint8_t validation = in.u8();
    if (!in.ok())
        return SND_Fail;
    // Subscribes only when the group differs from the one held, so reading an item again with the
    // same group keeps the existing subscription. A new container holds group 0 of type switch.
    if (groupType != m_eGroupType || group != m_ulGroupID) {
        m_eGroupType = groupType;
        m_ulGroupID = group;
        result = SubscribeSwitch(group, SndGroupType(groupType));
        if (result != SND_Success)
            return result;
    }
    m_ulDefaultSwitch = defaultSwitch;
    m_bContinuousValidation = validation != 0;
    result = ReadChildren(in);
    if (result != SND_Success)
        return result;
    const uint32_t switches = in.be32();
    if (!in.ok())
        return SND_Fail;
    for (uint32_t s = 0; s < switches; ++s) {
        const uint32_t switchID = in.be32();
        const uint32_t count = in.be32();
        if (!in.ok() || !in.has(size_t(count) * 4))
            return SND_Fail;
        // A value with a count of 0 never reaches AddNodeInSwitch and gets no list, so playing
        // that value falls back to the default switch.
        for (uint32_t n = 0; n < count; ++n) {
            result = AddNodeInSwitch(switchID, in.be32());
            if (result != SND_Success)
                return result;
        }
    }
    const uint32_t params = in.be32();
    // One entry takes 18 bytes: a 4-byte node ID, two flag bytes, a 4-byte mode and two 4-byte
    // fade times.
    if (!in.ok() || !in.has(size_t(params) * 18))
        return SND_Fail;
    for (uint32_t p = 0; p < params; ++p) {
        const uint32_t nodeID = in.be32();
        SndSwitchNodeParams np;
        np.firstOnly = in.u8() != 0;
        np.continueToPlay = in.u8() != 0;
        // The mask fits the value to the 3-bit field: 1 stays 1, and 9 would become 1 as well.
        np.onSwitchMode = in.be32() & 7;
        np.fadeOutMs = in.be32();
        np.fadeInMs = in.be32();
        result = SetNodeParams(nodeID, np);
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

// ---- settings ----------------------------------------------------------------------------------

const CSndPodArray<uint32_t>* CSndSwitchCntr::List(uint32_t switchID) const
{
    for (const SSwitchList& s : m_switches)
        if (s.switchID == switchID)
            return s.nodes;
    return nullptr;
}

// With lists for 3 and 5 and default 3, value 7 returns the list of 3 and changes switchID to 3.
// Callers store that changed value in the history, so the history names the list that played
// rather than the group's raw value.
const CSndPodArray<uint32_t>* CSndSwitchCntr::ListOrDefault(uint32_t& switchID) const
{
    if (const CSndPodArray<uint32_t>* nodes = List(switchID))
        return nodes;
    switchID = m_ulDefaultSwitch;
    return List(m_ulDefaultSwitch);
}

// A null list contains nothing, so callers can pass the result of a failed lookup straight in.
bool CSndSwitchCntr::Contains(const CSndPodArray<uint32_t>* list, uint32_t id)
{
    if (list)
        for (uint32_t n : *list)
            if (n == id)
                return true;
    return false;
}

SNDRESULT CSndSwitchCntr::AddNodeInSwitch(uint32_t switchID, uint32_t nodeID)
{
    if (nodeID == 0)
        return SND_InvalidParameter;
    // List is const for its other callers; the cast is needed because this method adds to the list
    // it finds. Looking the value up first keeps one list per value.
    CSndPodArray<uint32_t>* nodes = const_cast<CSndPodArray<uint32_t>*>(List(switchID));
    if (!nodes) {
        nodes = newNodeList();
        // The new list belongs to the container only once m_switches has taken it; until then a
        // failure has to delete it here.
        if (!nodes || !m_switches.Add({switchID, nodes})) {
            deleteNodeList(nodes);
            return SND_Fail;
        }
    }
    if (Contains(nodes, nodeID))
        return SND_IDAlreadyInList;
    return nodes->Add(nodeID) ? SND_Success : SND_Fail;
}

// Replaces an existing entry, so a node has at most one and the last one set wins. NodeParams and
// RemoveChild can stop at the first match because of this.
SNDRESULT CSndSwitchCntr::SetNodeParams(uint32_t nodeID, const SndSwitchNodeParams& params)
{
    for (SNodeParams& p : m_nodeParams)
        if (p.nodeID == nodeID) {
            p.params = params;
            return SND_Success;
        }
    return m_nodeParams.Add({nodeID, params}) ? SND_Success : SND_Fail;
}

SndSwitchNodeParams CSndSwitchCntr::NodeParams(uint32_t nodeID) const
{
    for (const SNodeParams& p : m_nodeParams)
        if (p.nodeID == nodeID)
            return p.params;
    return SndSwitchNodeParams();
}

SNDRESULT CSndSwitchCntr::RemoveChild(uint32_t childID)
{
    for (uint32_t i = 0; i < m_nodeParams.Count(); ++i)
        if (m_nodeParams[i].nodeID == childID) {
            m_nodeParams.Erase(i);
            break;
        }
    // The child's reference on this container may be the last: nothing
    // of this object is touched after it goes.
    CSndContainerBase::RemoveChild(childID);
    return SND_Success;
}

// Counts consecutive plays of one value for the object: values 5, 5, 3 give counts 1, 2, 1 and
// answers true, false, true. Without a registry there is nothing to count with and each play is a
// first play.
bool CSndSwitchCntr::UpdateHistory(CSndRegisteredObj* object, uint32_t switchID)
{
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    if (!registry)
        return true;
    SndSwitchHistItem item = registry->GetSwitchHistItem(object, key);
    if (item.lastSwitch == switchID)
        ++item.numContinuousPlays;
    else
        item = {switchID, 1};
    registry->SetSwitchHistItem(object, key, item);
    return item.numContinuousPlays == 1;
}

// ---- play ----------------------------------------------------------------------------------------

SNDRESULT CSndSwitchCntr::RecordPlay(const SndPBIParams& params)
{
    SwitchContPlaybackItem item = {};
    item.customParam = params.customParam;
    item.externalSources = params.externalSources;
    item.playingID = params.playingID;
    item.gameObject = params.gameObject;
    item.history = params.history ? *params.history : SndPlayHistory{};
    item.initialState = params.initialState ? 1 : 0;
    if (!IncrementActivityCount(3)) {
        DecrementActivityCount(3);
        return SND_Fail;
    }
    // The object tells the container when it goes (Unregister), so that no
    // item outlives it.
    if (item.gameObject && item.gameObject->SetNodeAsModified(key) != SND_Success) {
        DecrementActivityCount(3);
        return SND_Fail;
    }
    if (!m_items.Add(item)) {
        DecrementActivityCount(3);
        return SND_Fail;
    }
    // The reference is taken only after the item is stored, so the failure paths above have no
    // external sources to release.
    if (item.externalSources)
        ++item.externalSources->refCount;
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->AddItemActiveCount(item.playingID);
    return SND_Success;
}

SNDRESULT CSndSwitchCntr::Play(SndPBIParams& params)
{
    // Recording comes before any node is started, so a play that cannot be recorded fails without
    // a sound. The item stays even if no node starts, and a later switch change can still start
    // some for it.
    if (m_bContinuousValidation) {
        const SNDRESULT recorded = RecordPlay(params);
        if (recorded != SND_Success)
            return recorded;
    }
    const bool continuous = params.playKind != eSndPlayKind_Normal && params.pContinuationParams;
    SafeContinuationList safe(params, this);
    SNDRESULT result = SND_Fail;
    bool tried = false;
    uint32_t started = 0;
    uint32_t value = GetSwitchToUse(params.gameObject, m_ulGroupID, SndGroupType(m_eGroupType));
    // May change value to the default switch, which has to happen before UpdateHistory counts it.
    // Two values without lists thus share one run of plays under the default.
    const CSndPodArray<uint32_t>* nodes = ListOrDefault(value);
    if (nodes) {
        const bool first = UpdateHistory(params.gameObject, value);
        for (uint32_t nodeID : *nodes) {
            // A node marked firstOnly sits out repeated plays of the same value and plays again
            // once another value has come between.
            if (!first && NodeParams(nodeID).firstOnly)
                continue;
            // A request with a sequence ID gets one started node at most; later nodes are tried
            // only while none has succeeded.
            if (params.sequenceID && started)
                continue;
            // An ID whose node is not loaded is skipped without counting as tried, so a list of
            // nothing but such IDs answers SND_Fail. The reference held until Release keeps the
            // node alive through its play.
            CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID);
            if (!node)
                continue;
            CSndNestedPlay nested;
            // The single-node flag looks at the whole list, including nodes skipped as firstOnly
            // or not loaded. A refused nested play counts as tried and sets the result to
            // SND_Fail.
            result = nested.Allowed() ? PlayBranch(node, params, continuous, nodes->Count() == 1, safe) : SND_Fail;
            tried = true;
            if (result == SND_Success)
                ++started;
            node->Release();
        }
    }
    if (continuous) {
        // A continuous request that started nothing moves on to the next item of its continuation,
        // except in continuous validation, where the recorded play waits for a switch change
        // instead.
        if (!started && !m_bContinuousValidation)
            return PlayAndContinueAlternateMultiPlay(params);
        ContUnrefList(safe.Get());
        return SND_Success;
    }
    // The result is the last tried node's: if the first node starts and the second fails, the
    // request answers the failure while the first plays on.
    return tried ? result : SND_Fail;
}

// ---- switch changes -------------------------------------------------------------------------------

void CSndSwitchCntr::SetSwitch(uint32_t switchID, CSndRegisteredObj* object)
{
    if (m_bContinuousValidation)
        PerformSwitchChange(switchID, object);
}

SNDRESULT CSndSwitchCntr::PerformSwitchChange(uint32_t switchID, CSndRegisteredObj* object)
{
    if (object) {
        PerformSwitchChangeContPerObject(switchID, object);
        return SND_Success;
    }
    // With no recorded plays there is nothing to stop or start, so only the history is cleared and
    // the next play counts as a first one.
    if (m_items.Count() == 0) {
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->ClearSwitchHist(key, nullptr);
        return SND_Success;
    }
    // The objects are copied out first because the plays started for each can change m_items while
    // it would be walked.
    CSndPodArray<CSndRegisteredObj*> objects;
    for (const SwitchContPlaybackItem& item : m_items)
        if (!objects.Add(item.gameObject)) {
            objects.Term();
            return SND_Fail;
        }
    for (CSndRegisteredObj* o : objects)
        PerformSwitchChangeContPerObject(switchID, o);
    objects.Term();
    return SND_Success;
}

SNDRESULT CSndSwitchCntr::PerformSwitchChangeContPerObject(uint32_t switchID, CSndRegisteredObj* object)
{
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    if (!registry)
        return SND_Fail;
    SndSwitchHistItem history = registry->GetSwitchHistItem(object, key);
    // The value already played last, so its nodes are left alone instead of being restarted.
    if (history.lastSwitch == switchID)
        return SND_Success;
    // No fallback to the default is needed here, since the history holds the value whose list was
    // used.
    const CSndPodArray<uint32_t>* oldList = List(history.lastSwitch);
    uint32_t newValue = switchID;
    const CSndPodArray<uint32_t>* newList = ListOrDefault(newValue);
    SNDRESULT result = SND_Success;
    // With old list A, B and new list B, C, and continueToPlay set on B, A is stopped here, C is
    // started below and B is touched by neither loop. A failed stop ends this loop only.
    if (oldList)
        for (uint32_t nodeID : *oldList) {
            const SndSwitchNodeParams params = NodeParams(nodeID);
            if (params.continueToPlay && Contains(newList, nodeID))
                continue;
            result = StopOnSwitch(nodeID, params, object);
            if (result != SND_Success)
                break;
        }
    registry->ClearSwitchHist(key, object);
    // The history is rebuilt as if each recorded play had just been made with the new value: three
    // items for the object and value 5 give {5, 3}, so the next play of 5 is not a first play.
    history = {0, 0};
    // Items added by the plays started here land after the end: walk only
    // the ones recorded before.
    const uint32_t count = m_items.Count();
    // The second bound covers items that disappear during the plays, when the array ends up
    // shorter than count.
    for (uint32_t i = 0; i < count && i < m_items.Count(); ++i) {
        if (m_items[i].gameObject != object)
            continue;
        if (history.lastSwitch == newValue)
            ++history.numContinuousPlays;
        else
            history = {newValue, 1};
        if (!newList)
            continue;
        // A copy, because a play that adds an item may move the array's storage, and PlayOnSwitch
        // hands out a pointer to the item's history.
        const SwitchContPlaybackItem item = m_items[i];
        for (uint32_t nodeID : *newList) {
            if (NodeParams(nodeID).continueToPlay && Contains(oldList, nodeID))
                continue;
            result = PlayOnSwitch(nodeID, item);
        }
    }
    registry->SetSwitchHistItem(object, key, history);
    return result;
}

SNDRESULT CSndSwitchCntr::StopOnSwitch(uint32_t nodeID, const SndSwitchNodeParams& params,
                                       CSndRegisteredObj* object)
{
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID);
    // A node that is no longer loaded has nothing to stop; answering success lets the caller go on
    // to the rest of the old list.
    if (!node)
        return SND_Success;
    // Actions still pending for this node and object are stopped too, so that they do not act
    // after the switch has moved on.
    if (CSndAudioMgr* audio = SND::SoundEngine::g_pAudioMgr)
        audio->StopPendingAction(nodeID, object);
    SNDRESULT result = SND_Success;
    // Mode 1 stops over the node's fade-out time; every other mode lets the node play to its end
    // and ignores that time.
    if (params.onSwitchMode == 1) {
        ActionParams stop = {};
        stop.eType = eSndActionParam_Stop;
        stop.gameObject = object;
        stop.transitionMs = fadeMs(params.fadeOutMs);
        stop.curve = kLinearCurve;
        result = node->ExecuteAction(stop);
    } else {
        node->PlayToEnd(object, key, 0);
    }
    node->Release();
    return result;
}

// Plays the node directly instead of going through Play, so this container records no second item:
// the existing one goes on standing for the play at the next change.
SNDRESULT CSndSwitchCntr::PlayOnSwitch(uint32_t nodeID, const SwitchContPlaybackItem& item)
{
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID);
    if (!node)
        return SND_Fail;
    // A local that params only points to, so it has to outlive the Play call below; the same holds
    // for the caller's item and its history.
    const TransParams fade = {fadeMs(NodeParams(nodeID).fadeInMs), kLinearCurve};
    SndPBIParams params = {};
    params.gameObject = item.gameObject;
    params.playingID = item.playingID;
    params.playKind = eSndPlayKind_Normal;
    params.instigator = node;
    params.history = &item.history;
    // A play paused since it was recorded starts its new nodes paused, because ForMatchingItems
    // keeps this state current.
    params.initialState = item.initialState;
    params.firstPlay = true;
    params.fadeIn = &fade;
    params.customParam = item.customParam;
    params.externalSources = item.externalSources;
    const SNDRESULT result = node->Play(params);
    node->Release();
    return result;
}

// Gives back what RecordPlay took for one item. The item must already be out of m_items, or it
// would be released a second time.
void CSndSwitchCntr::ReleaseItem(SwitchContPlaybackItem& item)
{
    if (item.externalSources)
        item.externalSources->Release();
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->RemoveItemActiveCount(item.playingID);
    DecrementActivityCount(3);
}

// A null object or a playing ID of 0 matches everything; with both given, an item must match both.
void CSndSwitchCntr::StopContSwitchInst(CSndRegisteredObj* object, SndPlayingID playingID)
{
    bool removed = false;
    for (uint32_t i = 0; i < m_items.Count();) {
        SwitchContPlaybackItem& item = m_items[i];
        if ((object && item.gameObject != object) || (playingID && item.playingID != playingID)) {
            ++i;
            continue;
        }
        // Copied because Erase moves the following items down over this slot. For the same reason
        // i stays put: the next item is now at this index.
        SwitchContPlaybackItem gone = item;
        m_items.Erase(i);
        ReleaseItem(gone);
        removed = true;
    }
    // Clearing the history makes the next play count as a first one again; when no item matched,
    // the history is left as it is.
    if (removed)
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->ClearSwitchHist(key, object);
}

void CSndSwitchCntr::Unregister(CSndRegisteredObj* object)
{
    CSndMultiPlayNode::Unregister(object);
    // The plays recorded for the object follow no further change.
    if (object)
        StopContSwitchInst(object, 0);
}

// ---- actions ---------------------------------------------------------------------------------------

void CSndSwitchCntr::ForMatchingItems(const ActionParams& params, bool byObjectOnly)
{
    // For an action with exceptions the playing ID is ignored and items are matched by game object
    // alone.
    const SndPlayingID playingID = byObjectOnly ? 0 : params.playingID;
    switch (params.eType) {
    // A break drops the recorded plays just as a stop does, so later switch changes start nothing
    // more for them.
    case eSndActionParam_Stop:
    case eSndActionParam_Break:
        StopContSwitchInst(params.gameObject, playingID);
        break;
    case eSndActionParam_Pause:
    case eSndActionParam_Resume:
        // Only the recorded state changes here; sounds already playing get the action through the
        // base class. The state decides how nodes started by a later switch change begin.
        for (SwitchContPlaybackItem& item : m_items)
            if ((!params.gameObject || item.gameObject == params.gameObject) &&
                (!playingID || item.playingID == playingID))
                item.initialState = params.eType == eSndActionParam_Pause ? 1 : 0;
        break;
    default:
        break;
    }
}

SNDRESULT CSndSwitchCntr::ExecuteAction(ActionParams& params)
{
    ForMatchingItems(params, false);
    return CSndMultiPlayNode::ExecuteAction(params);
}

SNDRESULT CSndSwitchCntr::ExecuteActionExcept(ActionParamsExcept& params)
{
    ForMatchingItems(params, true);
    return CSndMultiPlayNode::ExecuteActionExcept(params);
}

// ---- preparation ---------------------------------------------------------------------------------------

const CSndPodArray<uint32_t>* CSndSwitchCntr::PreparedValues() const
{
    return GetPreparedContent(m_ulGroupID, SndGroupType(m_eGroupType));
}

void CSndSwitchCntr::UnprepareList(const CSndPodArray<uint32_t>& nodes, uint32_t count)
{
    for (uint32_t i = 0; i < count && i < nodes.Count(); ++i)
        CSndAudioNode::UnPrepareNodeData(nodes[i]);
}

// All or nothing: if the node at index 2 fails, nodes 0 and 1 are unprepared again and the failure
// is returned.
SNDRESULT CSndSwitchCntr::PrepareList(const CSndPodArray<uint32_t>& nodes)
{
    for (uint32_t i = 0; i < nodes.Count(); ++i) {
        const SNDRESULT result = CSndAudioNode::PrepareNodeData(nodes[i]);
        if (result != SND_Success) {
            UnprepareList(nodes, i);
            return result;
        }
    }
    return SND_Success;
}

SNDRESULT CSndSwitchCntr::PrepareData()
{
    if (!preparationOn())
        return CSndMultiPlayNode::PrepareData();
    if (m_uPreparedCount)
        return SND_Success;
    const CSndPodArray<uint32_t>* prepared = PreparedValues();
    if (!prepared)
        return SND_InsufficientMemory;
    for (uint32_t s = 0; s < m_switches.Count(); ++s) {
        if (!Contains(prepared, m_switches[s].switchID))
            continue;
        const SNDRESULT result = PrepareList(*m_switches[s].nodes);
        if (result != SND_Success) {
            // The failed list has already undone itself in PrepareList, so the rollback starts one
            // below it: a failure at s = 2 unprepares lists 1 and 0. Testing before the decrement
            // ends the unsigned loop at 0.
            while (s-- > 0)
                if (Contains(prepared, m_switches[s].switchID))
                    UnprepareList(*m_switches[s].nodes, m_switches[s].nodes->Count());
            return result;
        }
    }
    // Set before subscribing, because UnPrepareData returns at once on a count of 0 and could not
    // undo the loaded lists if the subscription failed.
    m_uPreparedCount = 1;
    const SNDRESULT result = SubscribePrepare(m_ulGroupID, SndGroupType(m_eGroupType));
    if (result != SND_Success)
        UnPrepareData();
    return result;
}

void CSndSwitchCntr::UnPrepareData()
{
    if (!preparationOn()) {
        CSndMultiPlayNode::UnPrepareData();
        return;
    }
    // Testing for 0 first keeps the unsigned count from wrapping; only the decrement from 1 to 0
    // goes on to unload.
    if (!m_uPreparedCount || --m_uPreparedCount)
        return;
    const CSndPodArray<uint32_t>* prepared = PreparedValues();
    if (!prepared)
        return;
    // Uses the values prepared now, not those at the time of PrepareData. The two may differ,
    // since ModifyActiveState has loaded or unloaded each value's list as it changed in between.
    for (const SSwitchList& s : m_switches)
        if (Contains(prepared, s.switchID))
            UnprepareList(*s.nodes, s.nodes->Count());
    UnsubscribePrepare(m_ulGroupID, SndGroupType(m_eGroupType));
}

// Ignored while the container is unprepared, because PrepareData reads the prepared values itself.
// A value without a list has nothing to load, and the default switch's list does not stand in for
// it here.
SNDRESULT CSndSwitchCntr::ModifyActiveState(uint32_t switchID, bool active)
{
    const CSndPodArray<uint32_t>* nodes = List(switchID);
    if (!m_uPreparedCount || !nodes)
        return SND_Success;
    if (active)
        return PrepareList(*nodes);
    UnprepareList(*nodes, nodes->Count());
    return SND_Success;
}
