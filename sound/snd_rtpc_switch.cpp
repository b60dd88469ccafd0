// CSndRTPCMgr's switches, game-parameter-driven switch groups, layers and
// game object clean-up, and CSndSIS (see snd_rtpc.h).
#include "sound/snd_node_base.h"
#include "sound/snd_rtpc_internal.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_state.h"

namespace {

// Keeps the active switch of each group per game object and globally, and tells subscribers when
// one is set. A group is either plain, with stored records and a shared subscription list, or
// driven by a game parameter through an association that owns a point table and its own
// subscribers. Adding or removing the association moves the subscribers between the two lists.
// Parameter changes arrive in notifyClients, which maps them to switches and then informs the
// layers. CSndSIS turns transition steps into node notifications, and CSndSwitchAware picks the
// parameter or state manager by group type.
uint32_t switchBucket(uint32_t group, const CSndRegisteredObj* object)
{
    // The address is cut to 32 bits and the sum may wrap; that only affects the spread, as
    // findSwitch compares group and object in full. Group 200 with the null object lands in bucket
    // 200 % 193 = 7.
    return (group + uint32_t(uintptr_t(object))) % CSndRTPCMgr::kBuckets;
}

}  // namespace

// ---- Switches ---------------------------------------------------------------------------

CSndRTPCMgr::SwitchRecord* CSndRTPCMgr::findSwitch(uint32_t group, CSndRegisteredObj* object) const
{
    for (SwitchRecord* r = m_switches[switchBucket(group, object)]; r; r = r->next)
        if (r->group == group && r->object == object)
            return r;
    return nullptr;
}

// Writes the record of exactly this group and object, then tells the plain subscribers, even if
// the switch is the same as before. Subscribers held by an association are not in that list and
// hear nothing from here.
SNDRESULT CSndRTPCMgr::SetSwitchInternal(uint32_t group, uint32_t switchID, CSndRegisteredObj* object)
{
    SNDRESULT result = SND_Success;
    SwitchRecord* record = findSwitch(group, object);
    if (!record && (record = new SwitchRecord())) {
        uint32_t bucket = switchBucket(group, object);
        *record = {m_switches[bucket], group, object, 0};
        m_switches[bucket] = record;
    }
    if (record)
        record->switchID = switchID;
    else
        result = SND_Fail;
    // The subscribers hear of it even when the record could not be made.
    for (uint32_t i = 0; i < m_switchSubscriptions.Count(); ++i)
        if (m_switchSubscriptions[i].group == group)
            m_switchSubscriptions[i].subscriber->SetSwitch(switchID, object);
    return result;
}

CSndRTPCMgr::SwitchAssociation* CSndRTPCMgr::findAssociation(uint32_t group) const
{
    for (SwitchAssociation* a : m_associations)
        if (a->group == group)
            return a;
    return nullptr;
}

namespace {

// The switch a parameter-driven group maps the value to; a group whose point
// table was refused answers switch 0 (to its readers and its subscribers alike).
template <class Association>
uint32_t mapSwitch(const Association& a, float value)
{
    return a.points ? sndConvertSwitchCurve(a.points, a.count, value) : 0u;
}

}  // namespace

// An association takes precedence over stored records. Otherwise the object's own record is used,
// then the global one, then 0. What counts is that a record exists, not its value: an own record
// holding 0 hides a global 5.
uint32_t CSndRTPCMgr::GetSwitch(uint32_t group, CSndRegisteredObj* object) const
{
    if (const SwitchAssociation* a = findAssociation(group))
        return mapSwitch(*a, GetRTPCValueOrDefault(a->rtpcID, object));
    if (const SwitchRecord* own = findSwitch(group, object))
        return own->switchID;
    if (object)
        if (const SwitchRecord* global = findSwitch(group, nullptr))
            return global->switchID;
    return 0;
}

SNDRESULT CSndRTPCMgr::SubscribeSwitch(CSndSwitchAware* subscriber, uint32_t group, bool skipRTPCGroups)
{
    if (!skipRTPCGroups)
        if (SwitchAssociation* a = findAssociation(group))
            return a->subscribers.Add(subscriber) ? SND_Success : SND_Fail;
    if (!subscriber)
        return SND_InvalidParameter;
    // Drops an earlier subscription first, so that subscribing again replaces the group instead of
    // adding a second one.
    UnSubscribeSwitch(subscriber);
    return m_switchSubscriptions.Add({subscriber, group}) ? SND_Success : SND_Fail;
}

// Removes at most one subscription. The associations are searched only when the plain list has no
// entry for the subscriber.
void CSndRTPCMgr::UnSubscribeSwitch(CSndSwitchAware* subscriber)
{
    for (uint32_t i = 0; i < m_switchSubscriptions.Count(); ++i)
        if (m_switchSubscriptions[i].subscriber == subscriber) {
            m_switchSubscriptions.Erase(i);
            return;
        }
    for (SwitchAssociation* a : m_associations)
        for (uint32_t i = 0; i < a->subscribers.Count(); ++i)
            if (a->subscribers[i] == subscriber) {
                a->subscribers.Erase(i);
                return;
            }
}

// Ties a group to a game parameter, or gives an existing association a new parameter and table.
// The points are copied, so the caller keeps its own array. If an existing association gets no
// usable table, it stays in place without points and the error is still returned.
SNDRESULT CSndRTPCMgr::AddSwitchRTPC(uint32_t group, uint32_t rtpcID, const SndRTPCGraphPointBase<uint32_t>* points,
                                     uint32_t count)
{
    SwitchAssociation* a = findAssociation(group);
    const bool created = !a;
    if (created) {
        if (!(a = new SwitchAssociation()))
            return SND_InsufficientMemory;
        a->group = group;
        if (!m_associations.Add(a)) {
            delete a;
            return SND_Fail;
        }
    }
    a->rtpcID = rtpcID;
    ::operator delete(a->points);
    // Cleared before the copy is tried, so a failure below cannot leave a pointer to the freed
    // table.
    a->points = nullptr;
    a->count = 0;
    SNDRESULT result = SND_InvalidParameter;
    if (points && count) {
        size_t bytes = sizeof(SndRTPCGraphPointBase<uint32_t>) * count;
        a->points = static_cast<SndRTPCGraphPointBase<uint32_t>*>(::operator new(bytes, std::nothrow));
        if (a->points) {
            memcpy(a->points, points, bytes);
            a->count = count;
            result = SND_Success;
        } else {
            result = SND_InsufficientMemory;
        }
    }
    if (result != SND_Success && created) {
        // A new association was appended last, so the last index is its slot.
        m_associations.Erase(m_associations.Count() - 1);
        delete a;
        return result;
    }
    // Subscribers of the plain group now follow the game parameter.
    for (uint32_t i = m_switchSubscriptions.Count(); i-- > 0;)
        if (m_switchSubscriptions[i].group == group) {
            // The pointer is read before Erase removes its entry. Walking down from the end keeps
            // the indices still to be visited valid.
            CSndSwitchAware* subscriber = m_switchSubscriptions[i].subscriber;
            m_switchSubscriptions.Erase(i);
            a->subscribers.Add(subscriber);
        }
    return result;
}

// Makes the group plain again: its subscribers return to the shared list, and GetSwitch reads the
// stored records once more, including those written while the association existed.
void CSndRTPCMgr::RemoveSwitchRTPC(uint32_t group)
{
    for (uint32_t i = 0; i < m_associations.Count(); ++i) {
        SwitchAssociation* a = m_associations[i];
        if (a->group != group)
            continue;
        ::operator delete(a->points);
        for (CSndSwitchAware* subscriber : a->subscribers)
            m_switchSubscriptions.Add({subscriber, group});
        m_associations.Erase(i);
        delete a;
        return;
    }
}

// Switch subscribers are told only of changes for one object; layers also hear of global ones,
// with a null object.
void CSndRTPCMgr::notifyClients(SndRTPCEntry& entry, float newValue, bool hadValue, float oldValue,
                                CSndRegisteredObj* object)
{
    if (object) {
        for (SwitchAssociation* a : m_associations) {
            if (a->rtpcID != entry.id)
                continue;
            uint32_t switchID = mapSwitch(*a, newValue);
            // Skips values that stay on the same switch: if 3.0 and 4.0 both map to switch 7,
            // nobody is told. Without an earlier own value there is nothing to compare, so the
            // switch is sent.
            if (hadValue && mapSwitch(*a, oldValue) == switchID)
                continue;
            for (CSndSwitchAware* subscriber : a->subscribers)
                subscriber->SetSwitch(switchID, object);
        }
    }
    for (const LayerEntry& layer : m_layers) {
        // RegisterLayer keeps the list sorted by parameter ID, so no match can follow a higher ID.
        if (layer.rtpcID > entry.id)
            break;
        if (layer.rtpcID == entry.id)
            layer.layer->OnRTPCChanged(object, newValue);
    }
}

// ---- Layers ------------------------------------------------------------------------------

SNDRESULT CSndRTPCMgr::RegisterLayer(ISndRTPCLayer* layer, uint32_t rtpcID)
{
    // Inserts behind equal IDs, so layers of one parameter are called in order of registration.
    // Adding 7 to 5, 7, 7, 9 puts it at index 3.
    uint32_t at = 0;
    while (at < m_layers.Count() && m_layers[at].rtpcID <= rtpcID)
        ++at;
    return m_layers.Insert(at, {rtpcID, layer}) ? SND_Success : SND_Fail;
}

void CSndRTPCMgr::UnregisterLayer(ISndRTPCLayer* layer, uint32_t rtpcID)
{
    for (uint32_t i = 0; i < m_layers.Count(); ++i)
        if (m_layers[i].layer == layer && m_layers[i].rtpcID == rtpcID) {
            m_layers.Erase(i);
            return;
        }
}

// ---- Game objects and termination --------------------------------------------------------------

void CSndRTPCMgr::UnregisterGameObject(CSndRegisteredObj* object)
{
    // Null stands for the global values and for subscriptions to every object, which the loops
    // below would otherwise delete.
    if (!object)
        return;
    for (Subscription* head : m_subscriptions)
        for (Subscription* s = head; s;) {
            // Read before s can be removed from the chain.
            Subscription* next = s->next;
            if (s->object == object)
                removeSubscription(s);
            s = next;
        }
    for (SwitchRecord*& head : m_switches)
        for (SwitchRecord** link = &head; *link;) {
            SwitchRecord* r = *link;
            if (r->object == object) {
                *link = r->next;
                delete r;
            } else {
                // The link moves on only past a kept record; after a deletion it already leads to
                // the next one.
                link = &r->next;
            }
        }
    for (SndRTPCEntry* head : m_entries)
        for (SndRTPCEntry* entry = head; entry; entry = entry->next) {
            removeValue(*entry, object);
            removeTransition(*entry, object);
        }
}

void CSndRTPCMgr::termSwitches()
{
    for (SwitchRecord*& head : m_switches)
        while (SwitchRecord* r = head) {
            head = r->next;
            delete r;
        }
    for (SwitchAssociation* a : m_associations) {
        ::operator delete(a->points);
        // The association has no destructor that frees its points, so they are released just
        // before it.
        delete a;
    }
    m_associations.Term();
    m_switchSubscriptions.Term();
    m_layers.Term();
}

// ---- CSndSIS --------------------------------------------------------------------------------

CSndSIS::~CSndSIS()
{
    for (CSndTransition*& transition : m_transitions) {
        // A transition still in a slot has this object as a user and must let go of it before the
        // memory is freed. Finished ones have already cleared their slot in TransUpdateValue.
        if (transition && SND::SoundEngine::g_pTransitionManager)
            SND::SoundEngine::g_pTransitionManager->RemoveTransitionUser(transition, this);
        transition = nullptr;
    }
}

void CSndSIS::TransUpdateValue(TransitionTargets target, float value, bool finished)
{
    struct SlotOf {
        TransitionTargets target;
        ESlot slot;
        float CSndSIS::*field;
        uint32_t paramID;
    };
    static const SlotOf kSlots[] = {
        {eTransTarget_Volume, eSlot_Volume, &CSndSIS::m_volume, 0},
        {eTransTarget_LFE, eSlot_LFE, &CSndSIS::m_lfe, 1},
        {eTransTarget_Pitch, eSlot_Pitch, &CSndSIS::m_pitch, 2},
        {eTransTarget_LPF, eSlot_LPF, &CSndSIS::m_lpf, 3},
        {eTransTarget_Param29, eSlot_Param29, &CSndSIS::m_param29, 29},
    };
    if (target == eTransTarget_MuteRatio) {
        if (finished)
            m_transitions[eSlot_MuteRatio] = nullptr;
        // Maps decibels linearly to a ratio: kSndMinDB gives 0, half of it gives 0.5 and 0 dB
        // gives 1.
        m_muteRatio = (value - kSndMinDB) / -kSndMinDB;
        // The node's playing instances take the ratio under the node's key.
        const SndMutedMapItem item = {m_pNode, m_pGameObject ? 0u : kSndMutedMapGlobal};
        if (m_pGameObject)
            m_pNode->MuteNotification(m_muteRatio, m_pGameObject, item, false);
        else
            m_pNode->MuteNotification(m_muteRatio, item, false);
        return;
    }
    for (const SlotOf& s : kSlots) {
        if (s.target != target)
            continue;
        if (finished)
            m_transitions[s.slot] = nullptr;
        // The node receives the difference, not the value, so it must be taken before the field is
        // overwritten. Going from -6 to -4 sends +2.
        float delta = value - this->*s.field;
        this->*s.field = value;
        m_pNode->Notification(s.paramID, delta, m_pGameObject);
        return;
    }
}

// ---- CSndSwitchAware ------------------------------------------------------------------------

SNDRESULT CSndSwitchAware::SubscribeSwitch(uint32_t group, SndGroupType type)
{
    // Leaves both managers, since the earlier group may have been of the other type.
    UnsubscribeSwitches();
    if (group == 0)
        return SND_Success;
    if (type == eSndGroupType_Switch)
        return SND::SoundEngine::g_pRTPCMgr ? SND::SoundEngine::g_pRTPCMgr->SubscribeSwitch(this, group, false) : SND_Fail;
    if (type == eSndGroupType_State)
        return SND::SoundEngine::g_pStateMgr ? SND::SoundEngine::g_pStateMgr->RegisterSwitch(this, group) : SND_Fail;
    return SND_InvalidParameter;
}

void CSndSwitchAware::UnsubscribeSwitches()
{
    if (SND::SoundEngine::g_pRTPCMgr)
        SND::SoundEngine::g_pRTPCMgr->UnSubscribeSwitch(this);
    if (SND::SoundEngine::g_pStateMgr)
        SND::SoundEngine::g_pStateMgr->UnregisterSwitch(this);
}

// A state group has one value for all objects, so the object matters only for switch groups.
uint32_t CSndSwitchAware::GetSwitchToUse(CSndRegisteredObj* object, uint32_t group, SndGroupType type)
{
    if (type == eSndGroupType_Switch)
        return SND::SoundEngine::g_pRTPCMgr ? SND::SoundEngine::g_pRTPCMgr->GetSwitch(group, object) : 0;
    if (type == eSndGroupType_State)
        return SND::SoundEngine::g_pStateMgr ? SND::SoundEngine::g_pStateMgr->GetState(group) : 0;
    return 0;
}
