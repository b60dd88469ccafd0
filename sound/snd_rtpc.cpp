// CSndRTPCMgr: game parameter values, subscriptions and notification (see
// snd_rtpc.h). Switches, layers and CSndSIS are in snd_rtpc_switch.cpp.
#include "sound/snd_rtpc_internal.h"

#include "sound/snd_node_base.h"

namespace SND {
namespace SoundEngine {
// Keeps the global and per-object values of game parameters, ramps them through the transition
// manager and passes changes on to subscribers as curve results. A new value goes through
// SetRTPCInternal, either directly or as a transition that calls TransUpdateValue; both paths
// notify first and store afterwards. A subscription is keyed by subscriber and parameter ID and
// owns its curves. The entry of a curve's game parameter lists the subscription once per curve,
// and notifyChange walks that list, so the two sides must be changed together.
CSndRTPCMgr* g_pRTPCMgr = nullptr;
}
}  // namespace SND

namespace {

uint32_t bucketOf(uint32_t key)
{
    return key % CSndRTPCMgr::kBuckets;
}

// The parameter ID is part of the hash, so one subscriber's subscriptions are spread over several
// buckets. Finding them without the ID takes a walk over the whole table.
uint32_t subscriptionBucket(void* subscriber, uint32_t paramID)
{
    return bucketOf(uint32_t(uintptr_t(subscriber)) + paramID);
}

CSndTransitionManager* transitionManager()
{
    return SND::SoundEngine::g_pTransitionManager;
}

}  // namespace

// ---- Entries and value slots ---------------------------------------------------------------

uint32_t CSndRTPCMgr::SndRTPCEntry::Find(CSndRegisteredObj* object, bool& found) const
{
    // Lower-bound search over values sorted by object address. When the object is absent the
    // result is where it belongs: with objects at 0x100 and 0x300, looking for 0x200 gives 1. The
    // global value has a null object and so sorts first.
    uint32_t lo = 0, hi = values.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (uintptr_t(values[mid].object) < uintptr_t(object))
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < values.Count() && values[lo].object == object;
    return lo;
}

// The pointer leads into the value array, so it must not be used after a value has been inserted
// or erased.
const float* CSndRTPCMgr::SndRTPCEntry::ValueOf(CSndRegisteredObj* object) const
{
    bool found = false;
    uint32_t at = Find(object, found);
    return found ? &values[at].value : nullptr;
}

// The object's own value wins over the global one, and the global one over the default. With an
// own value of 2, a global of 5 and a default of 0, the object gets 2, and 5 once its own value is
// gone.
float CSndRTPCMgr::SndRTPCEntry::Resolve(CSndRegisteredObj* object) const
{
    if (const float* own = ValueOf(object))
        return *own;
    if (object)
        if (const float* global = ValueOf(nullptr))
            return *global;
    return defaultValue;
}

CSndRTPCMgr::CSndRTPCTransition* CSndRTPCMgr::SndRTPCEntry::TransitionOf(CSndRegisteredObj* object) const
{
    // One match is enough, because createOrModifyTransition reuses a running transition and never
    // links a second one for the same object.
    for (CSndRTPCTransition* t = transitions; t; t = t->m_pNext)
        if (t->m_pGameObject == object)
            return t;
    return nullptr;
}

SNDRESULT CSndRTPCMgr::Init()
{
    return SND_Success;
}

void CSndRTPCMgr::Term()
{
    for (SndRTPCEntry*& head : m_entries) {
        while (SndRTPCEntry* entry = head) {
            head = entry->next;
            // Detach unlinks the record from the entry and deletes it, which moves the loop on to
            // the next one.
            while (CSndRTPCTransition* t = entry->transitions)
                t->Detach();
            delete entry;
        }
    }
    // The entries and their subscriber lists are gone by now, so the subscriptions are freed
    // directly and not through removeCurve.
    for (Subscription*& head : m_subscriptions) {
        while (Subscription* subscription = head) {
            head = subscription->next;
            for (const Curve& curve : subscription->curves)
                ::operator delete(curve.points);
            delete subscription;
        }
    }
    termSwitches();
}

CSndRTPCMgr::SndRTPCEntry* CSndRTPCMgr::findEntry(uint32_t rtpcID) const
{
    for (SndRTPCEntry* entry = m_entries[bucketOf(rtpcID)]; entry; entry = entry->next)
        if (entry->id == rtpcID)
            return entry;
    return nullptr;
}

CSndRTPCMgr::SndRTPCEntry* CSndRTPCMgr::findOrCreateEntry(uint32_t rtpcID)
{
    if (SndRTPCEntry* entry = findEntry(rtpcID))
        return entry;
    SndRTPCEntry* entry = new SndRTPCEntry();
    if (!entry)
        return nullptr;
    entry->id = rtpcID;
    entry->next = m_entries[bucketOf(rtpcID)];
    m_entries[bucketOf(rtpcID)] = entry;
    return entry;
}

// Notifies nobody; the default matters to lookups that find neither an own nor a global value.
void CSndRTPCMgr::SetDefaultParamValue(uint32_t rtpcID, float value)
{
    if (SndRTPCEntry* entry = findOrCreateEntry(rtpcID))
        entry->defaultValue = value;
}

bool CSndRTPCMgr::storeValue(SndRTPCEntry& entry, CSndRegisteredObj* object, float value)
{
    bool found = false;
    uint32_t at = entry.Find(object, found);
    if (found) {
        entry.values[at].value = value;
        return true;
    }
    // Find's index is the insertion point that keeps the array sorted for the next search.
    return entry.values.Insert(at, {object, value});
}

void CSndRTPCMgr::removeValue(SndRTPCEntry& entry, CSndRegisteredObj* object)
{
    bool found = false;
    uint32_t at = entry.Find(object, found);
    if (found)
        entry.values.Erase(at);
}

// Unlike Resolve, this does not fall back to the default. It returns false and leaves both outputs
// alone when no value was set, so a caller can tell an unset parameter from one set to its
// default.
bool CSndRTPCMgr::GetRTPCValue(uint32_t rtpcID, CSndRegisteredObj* object, float& value, bool& objectSpecific) const
{
    const SndRTPCEntry* entry = findEntry(rtpcID);
    if (!entry)
        return false;
    if (const float* own = entry->ValueOf(object)) {
        value = *own;
        objectSpecific = object != nullptr;
        return true;
    }
    if (object)
        if (const float* global = entry->ValueOf(nullptr)) {
            value = *global;
            objectSpecific = false;
            return true;
        }
    return false;
}

float CSndRTPCMgr::GetRTPCValueOrDefault(uint32_t rtpcID, CSndRegisteredObj* object) const
{
    const SndRTPCEntry* entry = findEntry(rtpcID);
    // A parameter without an entry counts as 0.
    return entry ? entry->Resolve(object) : 0.0f;
}

// ---- Setting and resetting ------------------------------------------------------------------

SNDRESULT CSndRTPCMgr::SetRTPCInternal(uint32_t rtpcID, float value, CSndRegisteredObj* object,
                                       const TransParams& transition, SndValueMeaning meaning)
{
    SndRTPCEntry* entry = findOrCreateEntry(rtpcID);
    if (!entry)
        return SND_Fail;
    const float* slot = entry->ValueOf(object);
    CSndRTPCTransition* running = entry->TransitionOf(object);
    // An offset during a transition adds to its target, not to the value reached so far. With the
    // value at 2 on its way to 10, an offset of 3 aims at 13.
    if (meaning == SndValueMeaning_Offset)
        value += running ? running->m_fTarget : entry->Resolve(object);
    // A missing value counts as a change even when the inherited one is equal. Setting an object
    // to 5 under a global 5 must still store it, so that a later global change passes the object
    // by.
    const bool changed = !slot || *slot != value;
    // Falls through to an immediate set when no transition is made, for instance when start and
    // target are equal or no transition manager exists.
    if (transition.TransitionTime > 0 && changed &&
        createOrModifyTransition(*entry, object, entry->Resolve(object), value, transition, false))
        return SND_Success;
    // Done even when the value is unchanged, or a running transition would carry it away from the
    // value just asked for.
    removeTransition(*entry, object);
    if (!changed)
        return SND_Success;
    // The old state is captured before the value is stored, since the clients are told about both.
    const bool hadValue = slot != nullptr;
    const float oldValue = entry->Resolve(object);
    notifyChange(*entry, value, object, hadValue, oldValue);
    return storeValue(*entry, object, value) ? SND_Success : SND_Fail;
}

void CSndRTPCMgr::ResetRTPCValue(uint32_t rtpcID, CSndRegisteredObj* object, const TransParams& transition)
{
    SndRTPCEntry* entry = findEntry(rtpcID);
    const float* slot = entry ? entry->ValueOf(object) : nullptr;
    // Without a value of its own there is nothing to reset.
    if (!slot)
        return;
    // The target is what the object will inherit once its own value is gone. Resetting an own 8
    // under a global 3 leads to 3; resetting the global value leads to the default.
    float target = entry->defaultValue;
    if (object)
        if (const float* global = entry->ValueOf(nullptr))
            target = *global;
    // The last argument makes the value disappear when the ramp ends, rather than stay stored at
    // the target.
    if (transition.TransitionTime > 0 && *slot != target &&
        createOrModifyTransition(*entry, object, *slot, target, transition, true))
        return;
    removeTransition(*entry, object);
    // Comes before the removal because slot points into the array that removeValue changes.
    notifyChange(*entry, target, object, true, *slot);
    removeValue(*entry, object);
}

// ---- Transitions of game parameters ----------------------------------------------------------

CSndRTPCMgr::CSndRTPCTransition::CSndRTPCTransition(CSndRTPCMgr& mgr, SndRTPCEntry& entry, CSndRegisteredObj* object)
    : m_mgr(mgr), m_entry(entry), m_pGameObject(object)
{
}

// Unlinks the record, withdraws it from the transition manager and deletes it. A caller must not
// touch the record afterwards. The parameter keeps the value it had reached.
void CSndRTPCMgr::CSndRTPCTransition::Detach()
{
    for (CSndRTPCTransition** link = &m_entry.transitions; *link; link = &(*link)->m_pNext)
        if (*link == this) {
            *link = m_pNext;
            break;
        }
    if (m_pTransition && transitionManager())
        transitionManager()->RemoveTransitionUser(m_pTransition, this);
    m_pTransition = nullptr;
    delete this;
}

void CSndRTPCMgr::CSndRTPCTransition::TransUpdateValue(TransitionTargets, float value, bool finished)
{
    // Read before the new value is stored, so that clients see the previous step as the old value.
    const float* slot = m_entry.ValueOf(m_pGameObject);
    const bool hadValue = slot != nullptr;
    const float oldValue = m_entry.Resolve(m_pGameObject);
    m_mgr.notifyChange(m_entry, value, m_pGameObject, hadValue, oldValue);
    // After a reset's last step the value is erased instead of stored, and the object follows the
    // global value or the default again.
    if (m_bRemoveWhenDone && finished)
        m_mgr.removeValue(m_entry, m_pGameObject);
    else
        m_mgr.storeValue(m_entry, m_pGameObject, value);
    if (finished) {
        // The transition is destroyed after this call: only leave the entry.
        m_pTransition = nullptr;
        Detach();
    }
}

bool CSndRTPCMgr::createOrModifyTransition(SndRTPCEntry& entry, CSndRegisteredObj* object, float start, float target,
                                           const TransParams& params, bool removeWhenDone)
{
    if (CSndRTPCTransition* running = entry.TransitionOf(object)) {
        // Nothing is left to ramp: the old transition ends, and false tells the caller to apply
        // the value at once.
        if (start == target) {
            running->Detach();
            return false;
        }
        transitionManager()->ChangeParameter(running->m_pTransition, eTransTarget_RTPC, target, params.TransitionTime,
                                             params.eFadeCurve, SndValueMeaning_Default);
        running->m_fTarget = target;
        // Replaced along with the target. A set that takes over a reset's ramp must keep its value
        // at the end, and a reset that takes over a set's must erase it.
        running->m_bRemoveWhenDone = removeWhenDone;
        return true;
    }
    if (start == target || !transitionManager())
        return false;
    CSndRTPCTransition* record = new CSndRTPCTransition(*this, entry, object);
    if (!record)
        return false;
    TransitionParameters p = {record, eTransTarget_RTPC, start, target, params.TransitionTime, params.eFadeCurve,
                              false, false};
    record->m_pTransition = transitionManager()->AddTransitionToList(p, true, eSndTransitionCategory_Other);
    if (!record->m_pTransition) {
        // The record is not linked yet and has no transition, so a plain delete does where Detach
        // would otherwise be needed.
        delete record;
        return false;
    }
    record->m_fTarget = target;
    record->m_bRemoveWhenDone = removeWhenDone;
    record->m_pNext = entry.transitions;
    entry.transitions = record;
    return true;
}

void CSndRTPCMgr::removeTransition(SndRTPCEntry& entry, CSndRegisteredObj* object)
{
    if (CSndRTPCTransition* running = entry.TransitionOf(object))
        running->Detach();
}

uint32_t CSndRTPCMgr::TransitionCount(uint32_t rtpcID) const
{
    uint32_t n = 0;
    if (const SndRTPCEntry* entry = findEntry(rtpcID))
        for (CSndRTPCTransition* t = entry->transitions; t; t = t->m_pNext)
            ++n;
    return n;
}

// ---- Subscriptions -------------------------------------------------------------------------

CSndRTPCMgr::Subscription* CSndRTPCMgr::findSubscription(void* subscriber, SndRTPC_ParameterID paramID) const
{
    for (Subscription* s = m_subscriptions[subscriptionBucket(subscriber, paramID)]; s; s = s->next)
        if (s->subscriber == subscriber && s->paramID == paramID)
            return s;
    return nullptr;
}

// Adds up the subscription's curves for one game parameter, using the value passed in because the
// new one is not stored yet. With two curves on parameter 7 and one on 9, a change of 7 gives the
// sum of the first two.
float CSndRTPCMgr::evaluate(const Subscription& subscription, uint32_t rtpcID, float value) const
{
    float sum = 0.0f;
    for (const Curve& curve : subscription.curves)
        if (curve.rtpcID == rtpcID)
            sum += sndConvertCurve(curve.points, curve.count, curve.scaling, value);
    return sum;
}

float CSndRTPCMgr::GetRTPCConvertedValue(void* subscription, CSndRegisteredObj* object, uint32_t rtpcID) const
{
    const Subscription* s = static_cast<const Subscription*>(subscription);
    float sum = 0.0f;
    // An ID of 0 takes in the curves of every game parameter, each evaluated at its own
    // parameter's current value for the object.
    for (const Curve& curve : s->curves)
        if (rtpcID == 0 || curve.rtpcID == rtpcID)
            sum += sndConvertCurve(curve.points, curve.count, curve.scaling,
                                   GetRTPCValueOrDefault(curve.rtpcID, object));
    return sum;
}

float CSndRTPCMgr::GetRTPCConvertedValue(void* subscriber, SndRTPC_ParameterID paramID,
                                         CSndRegisteredObj* object) const
{
    Subscription* s = findSubscription(subscriber, paramID);
    return s ? GetRTPCConvertedValue(s, object, 0) : 0.0f;
}

namespace {

// The subscriber array of an entry, sorted by address.
uint32_t subscriberSlot(const CSndPodArray<CSndRTPCMgr::Subscription*>& array, const void* s)
{
    // Finds the first slot not below the address. A subscription with several curves on one game
    // parameter stands in the array that many times, side by side.
    uint32_t lo = 0, hi = array.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (uintptr_t(array[mid]) < uintptr_t(s))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

void CSndRTPCMgr::removeCurve(Subscription* subscription, uint32_t index)
{
    // Copied, because the entry's list and the points are dealt with before the curve is erased,
    // and the erase would invalidate a reference.
    Curve curve = subscription->curves[index];
    if (SndRTPCEntry* entry = findEntry(curve.rtpcID)) {
        uint32_t at = subscriberSlot(entry->subscribers, subscription);
        // Takes out one occurrence, matching the one curve that goes; the subscription's other
        // curves on this parameter keep theirs.
        if (at < entry->subscribers.Count() && entry->subscribers[at] == subscription)
            entry->subscribers.Erase(at);
    }
    ::operator delete(curve.points);
    subscription->curves.Erase(index);
}

void CSndRTPCMgr::removeSubscription(Subscription* subscription)
{
    // The curves go first, so that no entry still lists the subscription when it is deleted.
    // Taking them from the end avoids shifting the rest.
    while (subscription->curves.Count())
        removeCurve(subscription, subscription->curves.Count() - 1);
    for (Subscription** link = &m_subscriptions[subscriptionBucket(subscription->subscriber, subscription->paramID)];
         *link; link = &(*link)->next)
        if (*link == subscription) {
            *link = subscription->next;
            break;
        }
    delete subscription;
}

// Brings a subscriber up to date after a curve was added, without waiting for a parameter to
// change. Effects and instances are given the new sum; nodes, buses and layers are asked to
// recalculate.
void CSndRTPCMgr::refreshSubscriber(void* subscriber)
{
    for (Subscription* head : m_subscriptions)
        for (Subscription* s = head; s; s = s->next) {
            if (s->subscriber != subscriber)
                continue;
            // A void pointer is cast back without any adjustment, so the subscriber must have been
            // passed to SubscribeRTPC as a pointer to exactly the type its case names here.
            switch (s->type) {
            case eSubscriber_Effect: {
                float value = GetRTPCConvertedValue(s, s->object, 0);
                static_cast<SND::ISndRTPCSubscriber*>(subscriber)->SetParam(uint16_t(s->paramID), &value, 4);
                break;
            }
            case eSubscriber_Instance: {
                float value = GetRTPCConvertedValue(s, s->object, 0);
                static_cast<ISndRTPCInstance*>(subscriber)->SetParam(int16_t(s->paramID), &value, 4);
                break;
            }
            case eSubscriber_Bus:
            case eSubscriber_Node:
                static_cast<CSndAudioNode*>(subscriber)->RecalcNotification();
                break;
            case eSubscriber_Layer:
                static_cast<ISndRTPCLayer*>(subscriber)->RecalcNotification();
                break;
            }
        }
}

SNDRESULT CSndRTPCMgr::SubscribeRTPC(void* subscriber, uint32_t rtpcID, SndRTPC_ParameterID paramID, uint32_t curveID,
                                     SndCurveScaling scaling, const SndRTPCGraphPoint* points, uint32_t count,
                                     CSndRegisteredObj* object, SubscriberType type)
{
    if (!subscriber)
        return SND_InvalidParameter;
    // An existing subscription keeps the object and type it was made with; the arguments of this
    // call are used for a new one only.
    Subscription* s = findSubscription(subscriber, paramID);
    if (!s) {
        if (!(s = new Subscription()))
            return SND_InsufficientMemory;
        s->subscriber = subscriber;
        s->paramID = paramID;
        s->object = object;
        s->type = type;
        uint32_t bucket = subscriptionBucket(subscriber, paramID);
        s->next = m_subscriptions[bucket];
        m_subscriptions[bucket] = s;
    } else {
        // A curve with the same ID is replaced, so the old one is removed before the new one is
        // added.
        for (uint32_t i = 0; i < s->curves.Count(); ++i)
            if (s->curves[i].curveID == curveID) {
                removeCurve(s, i);
                break;
            }
    }
    SNDRESULT result = SND_InvalidParameter;
    if (points && count) {
        result = SND_InsufficientMemory;
        Curve curve = {curveID, rtpcID, nullptr, count, scaling};
        // The points are copied into memory the curve owns, so the caller's array need not outlive
        // the call.
        curve.points = static_cast<SndRTPCGraphPoint*>(::operator new(sizeof(SndRTPCGraphPoint) * count, std::nothrow));
        SndRTPCEntry* entry = curve.points ? findOrCreateEntry(rtpcID) : nullptr;
        if (entry) {
            memcpy(curve.points, points, sizeof(SndRTPCGraphPoint) * count);
            uint32_t at = subscriberSlot(entry->subscribers, s);
            // The curve and the entry's list must agree. If the list cannot grow, the curve is
            // taken out again and its points are freed below.
            if (s->curves.Add(curve)) {
                if (entry->subscribers.Insert(at, s))
                    result = SND_Success;
                else
                    s->curves.Erase(s->curves.Count() - 1);
            }
        }
        if (result != SND_Success)
            ::operator delete(curve.points);
    }
    if (result != SND_Success) {
        // A subscription without curves is not kept, whether it was made by this call or has just
        // lost its last curve.
        if (!s->curves.Count())
            removeSubscription(s);
        return result;
    }
    refreshSubscriber(subscriber);
    return SND_Success;
}

void CSndRTPCMgr::UnSubscribeRTPC(void* subscriber, SndRTPC_ParameterID paramID, uint32_t curveID, bool* curvesRemain)
{
    Subscription* s = findSubscription(subscriber, paramID);
    if (s) {
        for (uint32_t i = 0; i < s->curves.Count(); ++i)
            if (s->curves[i].curveID == curveID) {
                removeCurve(s, i);
                break;
            }
        if (!s->curves.Count()) {
            removeSubscription(s);
            s = nullptr;
        }
    }
    // Also false when there was no such subscription to begin with.
    if (curvesRemain)
        *curvesRemain = s != nullptr;
}

void CSndRTPCMgr::UnSubscribeRTPC(void* subscriber, SndRTPC_ParameterID paramID)
{
    if (Subscription* s = findSubscription(subscriber, paramID))
        removeSubscription(s);
}

void CSndRTPCMgr::UnSubscribeRTPC(void* subscriber)
{
    for (Subscription* head : m_subscriptions) {
        for (Subscription* s = head; s;) {
            // Fetched before the removal, which deletes s.
            Subscription* next = s->next;
            if (s->subscriber == subscriber)
                removeSubscription(s);
            s = next;
        }
    }
}

// ---- Notification -----------------------------------------------------------------------------

namespace {

// Game objects with their own value of the entry (the global change leaves
// them alone); built once per notification.
struct ExceptionList {
    CSndPodArray<CSndRegisteredObj*> objects{8};
    bool built = false;
    const CSndPodArray<CSndRegisteredObj*>* Get(const CSndRTPCMgr::SndRTPCEntry& entry)
    {
        // Built on first use, so a notification that needs no list does not walk the values. The
        // flag, not the count, marks it as built, since an empty list is a valid result.
        if (!built) {
            built = true;
            for (const CSndRTPCMgr::SndRTPCValue& v : entry.values)
                if (v.object)
                    objects.Add(v.object);
        }
        return &objects;
    }
};

// Picks the parameter IDs that notifyChange passes to a bus even while the bus is inactive.
bool isNodeParamForInactiveBus(uint32_t paramID)
{
    return paramID == 0 || paramID == 1 || (paramID >= 24 && paramID <= 28);
}

}  // namespace

// Tells the subscribers, then the clients, about a value that is not stored yet. A null object
// means a global change, which must not reach objects that have a value of their own.
void CSndRTPCMgr::notifyChange(SndRTPCEntry& entry, float value, CSndRegisteredObj* object, bool hadValue,
                               float oldValue)
{
    ExceptionList exceptions;
    const Subscription* previous = nullptr;
    for (uint32_t i = 0; i < entry.subscribers.Count(); ++i) {
        Subscription* s = entry.subscribers[i];
        // Entries for one subscription are neighbours in the sorted list, so comparing with the
        // previous one is enough to notify it once, however many curves it has on this parameter.
        if (s == previous)
            continue;
        previous = s;
        // A change for one object skips subscriptions bound to another; those bound to no object
        // still hear of it.
        if (object && s->object && s->object != object)
            continue;
        switch (s->type) {
        case eSubscriber_Bus:
        case eSubscriber_Node: {
            CSndAudioNode* node = static_cast<CSndAudioNode*>(s->subscriber);
            // A bus follows global changes only.
            if (s->type == eSubscriber_Bus && object)
                break;
            if (!node->IsActive() && !(s->type == eSubscriber_Bus && isNodeParamForInactiveBus(s->paramID)))
                break;
            // On a global change the node gets the objects to leave alone. If the global value
            // goes from 5 to 7 while object A has its own 2, the node receives 7 with A in the
            // list.
            const CSndPodArray<CSndRegisteredObj*>* list =
                !object && s->type == eSubscriber_Node ? exceptions.Get(entry) : nullptr;
            node->SetParamComplexFromRTPCManager(s, s->paramID, entry.id, evaluate(*s, entry.id, value), object, list);
            break;
        }
        case eSubscriber_Effect:
        case eSubscriber_Instance: {
            // The subscriber's object has its own value, which hides the global one, so nothing
            // changes for it.
            if (!object && s->object && entry.ValueOf(s->object))
                break;
            float converted;
            if (s->type == eSubscriber_Effect) {
                const Curve* first = nullptr;
                for (const Curve& curve : s->curves)
                    if (curve.rtpcID == entry.id) {
                        first = &curve;
                        break;
                    }
                converted = first ? sndConvertCurve(first->points, first->count, first->scaling, value) : 0.0f;
                static_cast<SND::ISndRTPCSubscriber*>(s->subscriber)->SetParam(uint16_t(s->paramID), &converted, 4);
            } else {
                converted = evaluate(*s, entry.id, value);
                static_cast<ISndRTPCInstance*>(s->subscriber)->SetParam(int16_t(s->paramID), &converted, 4);
            }
            break;
        }
        case eSubscriber_Layer: {
            ISndRTPCLayer* layer = static_cast<ISndRTPCLayer*>(s->subscriber);
            // A layer that is not playing is passed over.
            if (layer->IsPlaying())
                layer->SetParamComplexFromRTPCManager(s, s->paramID, entry.id, evaluate(*s, entry.id, value), object,
                                                      object ? nullptr : exceptions.Get(entry));
            break;
        }
        }
    }
    notifyClients(entry, value, hadValue, oldValue, object);
}
