// CSndState, SndStateGroupChunk and CSndStateMgr (see snd_state.h).
#include "sound/snd_state.h"

#include "engine/core/byteorder.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_node_base.h"

#include <initializer_list>
#include <new>

namespace SND {
namespace SoundEngine {
// Holds the current state of each state group and moves the volume, LFE volume, pitch and LPF of
// member nodes when it changes. SetStateInternal informs switch listeners, offers the change to an
// external handler, chooses a duration and calls moveMember, which starts or redirects transitions
// or sets values directly. Transitions report to the node's SndStateGroupChunk, which stores the
// value and has the node recalculate. A group must be added before its times, transitions and
// members. Trigger listeners and the lists of prepared values with their subscribers are kept
// separately.
CSndStateMgr* g_pStateMgr = nullptr;
}
}  // namespace SND

namespace {

const uint32_t kStateBodyBytes = 20;

// Chunk slot, transition target and decibel flag of the four state values.
struct StateTargetInfo {
    SndTransitionTarget slot;
    TransitionTargets target;
    bool decibel;
    float (CSndState::*value)() const;
};
// Every loop over the state values runs through this table, so the chunk slot, transition target
// and getter of a value must stay together in one row. Only the two volumes carry the decibel
// flag, which moveMember hands to the transition.
const StateTargetInfo kStateTargets[eStateTarget_Count] = {
    {eStateTarget_Volume, eTransTarget_Volume, true, &CSndState::Volume},
    {eStateTarget_LFE, eTransTarget_LFE, true, &CSndState::LFEVolume},
    {eStateTarget_Pitch, eTransTarget_Pitch, false, &CSndState::Pitch},
    {eStateTarget_LPF, eTransTarget_LPF, false, &CSndState::LPF},
};

float stateValue(const CSndState* state, const StateTargetInfo& info)
{
    // A state the chunk does not know counts as 0 for all four values, so moving to it takes the
    // node back to no offset.
    return state ? (state->*info.value)() : 0.0f;
}

CSndTransitionManager* transitions()
{
    return SND::SoundEngine::g_pTransitionManager;
}

}  // namespace

// ---- CSndState ------------------------------------------------------------------------

CSndState* CSndState::Create(uint32_t id)
{
    return sndEnterIndex(new CSndState(id), eSndIndex_States);
}

SNDRESULT CSndState::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    // The last float ends at byte 20, so a shorter body is refused before anything is read or
    // changed. The first four bytes are not read here.
    if (size < kStateBodyBytes)
        return 7;
    volume = readBEFloat(body + 4);
    lfeVolume = readBEFloat(body + 8);
    pitch = readBEFloat(body + 12);
    lpf = readBEFloat(body + 16);
    return SND_Success;
}

// ---- SndStateGroupChunk -----------------------------------------------------------------

SndStateGroupChunk::~SndStateGroupChunk()
{
    // The transitions are left first, while this object can still be named as their user and the
    // node's activity count can still be lowered.
    FlushStateTransitions();
    ReleaseStates();
}

// Counts one activity per occupied slot: filling an empty slot adds one, emptying a full one takes
// one away, and replacing one transition by another changes nothing. Slots must be written through
// here, or the node's count no longer matches.
void SndStateGroupChunk::SetTransition(CSndTransition* transition, SndTransitionTarget target)
{
    // A running transition keeps its node active.
    if (transition && !m_transitions[target])
        m_pNode->IncrementActivityCount(3);
    else if (!transition && m_transitions[target])
        m_pNode->DecrementActivityCount(3);
    m_transitions[target] = transition;
}

void SndStateGroupChunk::FlushStateTransitions()
{
    static const SndTransitionTarget kOrder[] = {eStateTarget_Volume, eStateTarget_Pitch, eStateTarget_LPF,
                                                 eStateTarget_LFE};
    for (SndTransitionTarget target : kOrder) {
        CSndTransition*& transition = m_transitions[target];
        if (!transition)
            continue;
        // The transition is left before its slot is cleared, because the reference names that slot
        // and would read null afterwards.
        if (transitions())
            transitions()->RemoveTransitionUser(transition, this);
        SetTransition(nullptr, target);
    }
}

void SndStateGroupChunk::ReleaseStates()
{
    for (StateEntry& entry : m_states) {
        entry.state->TermNotificationSystem();
        entry.state->Release();
    }
    m_states.Term();
}

CSndState* SndStateGroupChunk::GetState(uint32_t state) const
{
    for (const StateEntry& entry : m_states)
        if (entry.stateID == state)
            return entry.state;
    return nullptr;
}

// Sets the chunk's state for an ID, replacing an earlier one. The chunk holds one reference per
// entry, which ReleaseStates gives back.
SNDRESULT SndStateGroupChunk::AddState(uint32_t stateID, CSndState* state)
{
    for (StateEntry& entry : m_states) {
        if (entry.stateID != stateID)
            continue;
        // The new reference is taken before the old one is released, so that adding the same state
        // again cannot destroy it in between.
        state->AddRef();
        entry.state->TermNotificationSystem();
        entry.state->Release();
        entry.state = state;
        state->InitNotificationSystem(m_pNode);
        return SND_Success;
    }
    if (!m_states.Add({stateID, state}))
        return SND_Fail;
    // The reference is taken only once the entry is stored, so a failed Add leaves the caller's
    // count untouched.
    state->AddRef();
    state->InitNotificationSystem(m_pNode);
    return SND_Success;
}

void SndStateGroupChunk::TransUpdateValue(TransitionTargets target, float value, bool finished)
{
    for (const StateTargetInfo& info : kStateTargets) {
        if (info.target != target)
            continue;
        m_values[info.slot] = value;
        // Emptying the slot on the last step also ends the activity that the transition held on
        // the node.
        if (finished)
            SetTransition(nullptr, info.slot);
    }
    m_pNode->RecalcNotification();
}

// ---- CSndStateMgr: groups ---------------------------------------------------------------

SNDRESULT CSndStateMgr::Init()
{
    OSInitMutex(&m_prepLock);
    return SND_Success;
}

void CSndStateMgr::Term()
{
    RemoveAllStateGroups(false);
    m_groups.Term();
    m_switches.Term();
    m_triggers.Term();
    // Preparation items are singly linked; the head moves on before its item is deleted.
    for (PreparationStateItem** list : {&m_stateItems, &m_switchItems}) {
        while (PreparationStateItem* item = *list) {
            *list = item->next;
            delete item;
        }
    }
}

CSndStateMgr::StateGroup* CSndStateMgr::findGroup(uint32_t group) const
{
    for (const GroupPair& pair : m_groups)
        if (pair.id == group)
            return pair.group;
    return nullptr;
}

// Adding a known group succeeds and leaves its state, times and members as they are.
SNDRESULT CSndStateMgr::AddStateGroup(uint32_t group)
{
    if (findGroup(group))
        return SND_Success;
    StateGroup* record = new StateGroup();
    if (!record)
        return SND_InsufficientMemory;
    // Until the record is in m_groups nothing else refers to it, so both failure paths must delete
    // it here.
    if (!record->members.Reserve(12)) {
        delete record;
        return SND_InsufficientMemory;
    }
    if (!m_groups.Add({group, record})) {
        delete record;
        return SND_Fail;
    }
    return SND_Success;
}

SNDRESULT CSndStateMgr::SetdefaultTransitionTime(uint32_t group, int32_t ms)
{
    StateGroup* record = findGroup(group);
    if (!record)
        return 20;
    record->defaultTransitionMs = ms;
    return SND_Success;
}

SNDRESULT CSndStateMgr::AddStateTransition(uint32_t group, uint32_t from, uint32_t to, int32_t ms, bool bothWays)
{
    StateGroup* record = findGroup(group);
    if (!record)
        return 20;
    for (int way = 0; way < (bothWays ? 2 : 1); ++way) {
        // The second pass swaps the ends: from 1 to 2 with bothWays stores 1 to 2, then 2 to 1. A
        // pair already listed only gets its new time, which keeps pairs unique. If the second pass
        // fails, the first pair stays.
        uint32_t a = way ? to : from, b = way ? from : to;
        bool found = false;
        for (CustomTransition& t : record->transitions)
            if (t.from == a && t.to == b) {
                t.ms = ms;
                found = true;
            }
        if (!found && !record->transitions.Add({a, b, ms}))
            return SND_Fail;
    }
    return SND_Success;
}

SNDRESULT CSndStateMgr::AddStateGroupMember(uint32_t group, CSndAudioNode* node)
{
    StateGroup* record = findGroup(group);
    if (!record)
        return 20;
    return record->members.Add(node) ? SND_Success : SND_InsufficientMemory;
}

SNDRESULT CSndStateMgr::RemoveStateGroupMember(uint32_t group, CSndAudioNode* node)
{
    StateGroup* record = findGroup(group);
    if (!record)
        return 20;
    // Removes one entry per call; a node that is not a member still gives success.
    for (uint32_t i = 0; i < record->members.Count(); ++i)
        if (record->members[i] == node) {
            record->members.Erase(i);
            break;
        }
    return SND_Success;
}

uint32_t CSndStateMgr::GetState(uint32_t group) const
{
    StateGroup* record = findGroup(group);
    return record ? record->currentState : 0;
}

SNDRESULT CSndStateMgr::RemoveAllStateGroups(bool onlyWithoutMembers)
{
    // Goes from the end down, so an erased group does not make the loop skip its neighbour. With
    // onlyWithoutMembers set, groups that still have nodes stay.
    for (uint32_t i = m_groups.Count(); i-- > 0;) {
        StateGroup* record = m_groups[i].group;
        if (onlyWithoutMembers && record->members.Count())
            continue;
        delete record;
        m_groups.Erase(i);
    }
    return SND_Success;
}

// ---- Setting a state ----------------------------------------------------------------------

void CSndStateMgr::moveMember(CSndAudioNode* node, uint32_t group, uint32_t oldState, uint32_t newState,
                              int32_t ms)
{
    SndStateGroupChunk* chunk = node->GetStateGroupChunk(group);
    if (!chunk)
        return;
    const CSndState* from = chunk->GetState(oldState);
    // Set before any value moves, so that the chunk already names the new state when the node
    // recalculates.
    chunk->SetActualState(newState);
    const CSndState* to = chunk->GetState(newState);
    bool setDirectly = false;
    CSndTransitionManager* manager = transitions();
    for (const StateTargetInfo& info : kStateTargets) {
        float oldValue = stateValue(from, info), newValue = stateValue(to, info);
        if (CSndTransition* running = chunk->GetTransition(info.slot)) {
            // A running transition is sent to the new target instead of starting a second one for
            // the same slot, even if the two states' values are equal, since it may be halfway
            // between others.
            manager->ChangeParameter(running, info.target, newValue, ms, eSndCurve_Linear, SndValueMeaning_Default);
        } else if (oldValue != newValue && manager) {
            // The slot starts from the old state's value, so it holds that until the first step
            // arrives. For a volume going from 0 to -6 it holds 0 here and reaches -6 through
            // TransUpdateValue.
            chunk->SetTransValue(info.slot, oldValue);
            TransitionParameters p = {chunk, info.target, oldValue, newValue, ms, eSndCurve_Linear, info.decibel, true};
            // A full list leaves the value where it was.
            chunk->SetTransition(manager->AddTransitionToList(p, true, eSndTransitionCategory_State), info.slot);
        } else {
            chunk->SetTransValue(info.slot, newValue);
            setDirectly = true;
        }
    }
    // One recalculation covers all values set directly; values in transition cause their own with
    // each step.
    if (setDirectly)
        node->RecalcNotification();
}

void CSndStateMgr::SetStateInternal(uint32_t group, uint32_t state, bool skipTransition, bool skipExtension)
{
    StateGroup* record = findGroup(group);
    if (!record)
        return;
    // Switch listeners are told only of a real change, with a null object because a state applies
    // to every object. This comes before the handler is asked, so they hear of it even if the
    // handler takes over.
    if (!skipExtension && state != record->currentState) {
        for (uint32_t i = 0; i < m_switches.Count(); ++i)
            if (m_switches[i].group == group)
                m_switches[i].subscriber->SetSwitch(state, nullptr);
    }
    if (!skipExtension && !skipTransition) {
        SndExternalStateHandler handler = SND::SoundEngine::GetExternalStateHandler();
        // A handler that returns true ends the call: no member is moved and currentState keeps its
        // value.
        if (handler && handler(group, state))
            return;
    }
    int32_t ms = 0;
    if (!skipTransition) {
        // A custom time for this exact pair replaces the default. With a default of 1000 and 250
        // set for 3 to 5, that change takes 250 and 3 to 6 takes 1000. When transitions are
        // skipped, the time stays 0.
        ms = record->defaultTransitionMs;
        for (const CustomTransition& t : record->transitions)
            if (t.from == record->currentState && t.to == state) {
                ms = t.ms;
                break;
            }
    }
    for (uint32_t i = 0; i < record->members.Count(); ++i)
        moveMember(record->members[i], group, record->currentState, state, ms);
    // Written last, because the search for a custom time and moveMember both need the old state.
    record->currentState = state;
}

// ---- Switch and trigger listeners -------------------------------------------------------------

SNDRESULT CSndStateMgr::RegisterSwitch(CSndSwitchAware* subscriber, uint32_t group)
{
    if (!subscriber)
        return SND_InvalidParameter;
    return m_switches.Add({subscriber, group}) ? SND_Success : SND_Fail;
}

void CSndStateMgr::UnregisterSwitch(CSndSwitchAware* subscriber)
{
    // Removes every registration of the subscriber, going down so that erasing does not skip an
    // entry.
    for (uint32_t i = m_switches.Count(); i-- > 0;)
        if (m_switches[i].subscriber == subscriber)
            m_switches.Erase(i);
}

SNDRESULT CSndStateMgr::RegisterTrigger(ISndTriggerAware* listener, CSndRegisteredObj* object)
{
    // The filter 0 lets every trigger ID through to this listener.
    return m_triggers.Add({listener, 0, object}) ? SND_Success : SND_Fail;
}

void CSndStateMgr::UnregisterTrigger(ISndTriggerAware* listener)
{
    for (uint32_t i = m_triggers.Count(); i-- > 0;)
        if (m_triggers[i].listener == listener)
            m_triggers.Erase(i);
}

void CSndStateMgr::Trigger(uint32_t trigger, CSndRegisteredObj* object)
{
    for (uint32_t i = 0; i < m_triggers.Count(); ++i) {
        const TriggerReg& reg = m_triggers[i];
        // A null object reaches the listeners of all objects. Otherwise the registered object must
        // match, so a listener registered with null hears only triggers sent with null.
        if ((reg.filter == 0 || reg.filter == trigger) && (!object || object == reg.object))
            reg.listener->Trigger(trigger);
    }
}

// ---- Game-sync preparation -------------------------------------------------------------------

CSndStateMgr::PreparationStateItem* CSndStateMgr::GetPreparationItem(uint32_t group, SndGroupType type)
{
    PreparationStateItem** list = type == eSndGroupType_State ? &m_stateItems : &m_switchItems;
    // Search and insertion share one hold of the lock, so two callers asking for the same new
    // group cannot both create an item.
    OSLockMutex(&m_prepLock);
    PreparationStateItem* item = *list;
    while (item && item->group != group)
        item = item->next;
    if (!item && (item = new PreparationStateItem())) {
        item->group = group;
        item->next = *list;
        *list = item;
    }
    OSUnlockMutex(&m_prepLock);
    return item;
}

SNDRESULT CSndStateMgr::PreparationStateItem::Notify(uint32_t value, bool prepare)
{
    for (uint32_t i = 0; i < subscribers.Count(); ++i) {
        SNDRESULT result = subscribers[i]->ModifyActiveState(value, prepare);
        if (result != SND_Success && prepare) {
            // Undoes a refused preparation: if subscriber 2 refuses, 1 and then 0 are told to drop
            // the value again, and the refusing one is not called. When unpreparing, results are
            // ignored and everyone is told.
            while (i-- > 0)
                subscribers[i]->ModifyActiveState(value, false);
            return result;
        }
    }
    return SND_Success;
}

SNDRESULT CSndStateMgr::PrepareGameSync(SndGroupType type, uint32_t group, uint32_t value, bool prepare)
{
    PreparationStateItem* item = GetPreparationItem(group, type);
    // Without an item nothing was prepared, so unpreparing has already succeeded.
    if (!item)
        return prepare ? SND_InsufficientMemory : SND_Success;
    // The count serves as "not found": with three values and no match, at stays 3 and present is
    // false.
    uint32_t at = item->values.Count();
    for (uint32_t i = 0; i < item->values.Count(); ++i)
        if (item->values[i] == value)
            at = i;
    bool present = at < item->values.Count();
    // Preparing a value twice, or dropping one that is not listed, changes nothing and does not
    // reach the subscribers. Values are not counted, so a single unprepare undoes any number of
    // prepares.
    if (prepare == present)
        return SND_Success;
    if (prepare) {
        // The value is listed before the subscribers are asked and taken off again if one refuses,
        // so the list and the subscribers agree afterwards.
        if (!item->values.Add(value))
            return SND_Fail;
        SNDRESULT result = item->Notify(value, true);
        if (result != SND_Success)
            item->values.EraseSwap(item->values.Count() - 1);
        return result;
    }
    // Taken off before the subscribers are told, so GetPreparedContent no longer shows the value
    // while they react.
    item->values.EraseSwap(at);
    return item->Notify(value, false);
}

// ---- CSndPreparationAware ---------------------------------------------------------------------

SNDRESULT CSndPreparationAware::SubscribePrepare(uint32_t group, SndGroupType type)
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    CSndStateMgr::PreparationStateItem* item = states ? states->GetPreparationItem(group, type) : nullptr;
    // New subscribers go to the front, so Notify asks the latest one first.
    if (!item || !item->subscribers.Insert(0, this))
        return SND_Fail;
    return SND_Success;
}

void CSndPreparationAware::UnsubscribePrepare(uint32_t group, SndGroupType type)
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    CSndStateMgr::PreparationStateItem* item = states ? states->GetPreparationItem(group, type) : nullptr;
    if (!item)
        return;
    // Drops a single subscription, so each SubscribePrepare needs its own call here.
    for (uint32_t i = 0; i < item->subscribers.Count(); ++i)
        if (item->subscribers[i] == this) {
            item->subscribers.Erase(i);
            return;
        }
}

const CSndPodArray<uint32_t>* CSndPreparationAware::GetPreparedContent(uint32_t group, SndGroupType type)
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    CSndStateMgr::PreparationStateItem* item = states ? states->GetPreparationItem(group, type) : nullptr;
    // Returns the live list, not a copy; later PrepareGameSync calls change it. A group not seen
    // before gets an empty list, and null means that no item could be had.
    return item ? &item->values : nullptr;
}
