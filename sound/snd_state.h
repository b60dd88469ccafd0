// States and the state manager.
//
// CSndState: the values a state gives the nodes that use its state group
// (bank item type 1): volume and LFE volume offsets in decibels, pitch and
// low-pass filter offsets. Kept in the state index, shared between banks.
//
// SndStateGroupChunk: a node's settings for one state group: its state
// objects by state ID, the actual state, and the four values moving between
// states (the chunk is the user of their transitions).
//
// CSndStateMgr: the state groups the initialisation bank declares, their
// current states and transition times; setting a state moves every member
// node from the old state's values to the new ones with transitions, tells
// the switches that follow the group, and can be taken over by the music
// engine's state handler. It also forwards triggers to their listeners and
// keeps the game-sync preparation lists.
//
// Groups are declared and replaced only under g_csMain (the bank thread
// while it reads STMG) and read by the audio thread inside its frame, which
// holds the same lock; the preparation lists have their own mutex.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_hirc.h"
#include "sound/snd_rtpc.h"

class CSndState : public CSndHircObject {
public:
    // A state with reference count 1 in the state index; null when memory
    // runs out.
    static CSndState* Create(uint32_t id);
    // Body: u32 ID, f32 volume, f32 LFE volume, f32 pitch, f32 low-pass
    // filter; 7 when shorter.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    void InitNotificationSystem(CSndAudioNode* node) { m_pOwner = node; }
    void TermNotificationSystem() { m_pOwner = nullptr; }
    float Volume() const { return volume; }
    float LFEVolume() const { return lfeVolume; }
    float Pitch() const { return pitch; }
    float LPF() const { return lpf; }

    float volume = 0.0f;
    float lfeVolume = 0.0f;
    float pitch = 0.0f;
    float lpf = 0.0f;

private:
    explicit CSndState(uint32_t id) : CSndHircObject(id) {}
    CSndAudioNode* m_pOwner = nullptr;
};

// Targets of a state transition, in chunk slot order.
enum SndTransitionTarget : uint32_t {
    eStateTarget_Volume = 0,
    eStateTarget_LFE = 1,
    eStateTarget_Pitch = 2,
    eStateTarget_LPF = 3,
    eStateTarget_Count = 4,
};

class SndStateGroupChunk : public ITransitionable {
public:
    SndStateGroupChunk(CSndAudioNode* node, uint32_t group) : m_pNode(node), m_group(group) {}
    // Leaves its transitions and releases its state objects.
    ~SndStateGroupChunk() override;
    uint32_t Group() const { return m_group; }
    // The node's state object for the state, or null.
    CSndState* GetState(uint32_t state) const;
    CSndState* GetState() const { return GetState(m_actualState); }
    // Takes a reference on the object; 2 when memory runs out.
    SNDRESULT AddState(uint32_t stateID, CSndState* state);
    void SetActualState(uint32_t state) { m_actualState = state; }
    uint32_t ActualState() const { return m_actualState; }
    CSndTransition* GetTransition(SndTransitionTarget target) const { return m_transitions[target]; }
    // Keeps the transition of a target (none when it ended).
    void SetTransition(CSndTransition* transition, SndTransitionTarget target);
    // Stores an applied value; true when it differed.
    bool SetTransValue(SndTransitionTarget target, float value)
    {
        const bool changed = m_values[target] != value;
        m_values[target] = value;
        return changed;
    }
    // Stops using every running transition (volume, pitch, low-pass, LFE).
    void FlushStateTransitions();
    // Releases every state object of the map.
    void ReleaseStates();
    // The current (transitional) value of a target.
    float TransValue(SndTransitionTarget target) const { return m_values[target]; }
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override;
    // The synchronisation type the bank gives the group (5 bits; 0
    // immediate, else a music synchronisation point).
    void SetSyncType(uint8_t type) { m_syncType = uint8_t(type & 0x1F); }
    uint8_t SyncType() const { return m_syncType; }

private:
    struct StateEntry {
        uint32_t stateID;
        CSndState* state;
    };
    CSndAudioNode* m_pNode;
    uint32_t m_group;
    uint32_t m_actualState = 0;
    CSndPodArray<StateEntry> m_states{4};
    CSndTransition* m_transitions[eStateTarget_Count] = {};
    float m_values[eStateTarget_Count] = {};
    uint8_t m_syncType = 0;
};

// Listeners of music triggers (stingers).
class ISndTriggerAware {
public:
    virtual ~ISndTriggerAware() {}
    virtual void Trigger(uint32_t trigger) = 0;
};

// Objects whose content a game-sync value selects for preparation.
class CSndPreparationAware {
public:
    virtual ~CSndPreparationAware() {}
    virtual SNDRESULT ModifyActiveState(uint32_t value, bool prepare) = 0;

    // Joins the group's preparation item at the head of its subscribers:
    // 1, or 2 when the item cannot be had.
    SNDRESULT SubscribePrepare(uint32_t group, SndGroupType type);
    void UnsubscribePrepare(uint32_t group, SndGroupType type);
    // The group's prepared values, or none.
    static const CSndPodArray<uint32_t>* GetPreparedContent(uint32_t group, SndGroupType type);
};

// The music engine's handler of state changes: true when it takes the
// change over (it posts the state again with skipExtension later).
typedef bool (*SndExternalStateHandler)(unsigned long group, unsigned long state);

class CSndStateMgr {
public:
    struct PreparationStateItem {
        PreparationStateItem* next;
        uint32_t group;
        CSndPodArray<uint32_t> values{4};
        CSndPodArray<CSndPreparationAware*> subscribers{4};
        // Each subscriber's ModifyActiveState in order; a failed
        // preparation is undone on the ones before and answered.
        SNDRESULT Notify(uint32_t value, bool prepare);
    };

    SNDRESULT Init();
    void Term();

    SNDRESULT AddStateGroup(uint32_t group);
    SNDRESULT SetdefaultTransitionTime(uint32_t group, int32_t ms);
    SNDRESULT AddStateTransition(uint32_t group, uint32_t from, uint32_t to, int32_t ms, bool bothWays);
    SNDRESULT AddStateGroupMember(uint32_t group, CSndAudioNode* node);
    SNDRESULT RemoveStateGroupMember(uint32_t group, CSndAudioNode* node);
    void SetStateInternal(uint32_t group, uint32_t state, bool skipTransition, bool skipExtension);
    uint32_t GetState(uint32_t group) const;
    SNDRESULT RemoveAllStateGroups(bool onlyWithoutMembers);
    bool IsGroupDeclared(uint32_t group) const { return findGroup(group) != nullptr; }

    SNDRESULT RegisterSwitch(CSndSwitchAware* subscriber, uint32_t group);
    void UnregisterSwitch(CSndSwitchAware* subscriber);
    SNDRESULT RegisterTrigger(ISndTriggerAware* listener, CSndRegisteredObj* object);
    void UnregisterTrigger(ISndTriggerAware* listener);
    void Trigger(uint32_t trigger, CSndRegisteredObj* object);

    PreparationStateItem* GetPreparationItem(uint32_t group, SndGroupType type);
    SNDRESULT PrepareGameSync(SndGroupType type, uint32_t group, uint32_t value, bool prepare);

private:
    struct CustomTransition {
        uint32_t from, to;
        int32_t ms;
    };
    struct StateGroup {
        int32_t defaultTransitionMs = 0;
        uint32_t currentState = 0;
        CSndPodArray<CSndAudioNode*> members{12};
        CSndPodArray<CustomTransition> transitions{5};
    };
    struct GroupPair {
        uint32_t id;
        StateGroup* group;
    };
    struct SwitchReg {
        CSndSwitchAware* subscriber;
        uint32_t group;
    };
    struct TriggerReg {
        ISndTriggerAware* listener;
        uint32_t filter;  // 0: every trigger
        CSndRegisteredObj* object;
    };

    StateGroup* findGroup(uint32_t group) const;
    void moveMember(CSndAudioNode* node, uint32_t group, uint32_t oldState, uint32_t newState, int32_t ms);

    CSndPodArray<GroupPair> m_groups{8};
    CSndPodArray<SwitchReg> m_switches{8};
    CSndPodArray<TriggerReg> m_triggers{8};
    OSMutex m_prepLock;
    PreparationStateItem* m_stateItems = nullptr;
    PreparationStateItem* m_switchItems = nullptr;
};

namespace SND {
namespace SoundEngine {
extern CSndStateMgr* g_pStateMgr;
// The registered external state handler, or null.
SndExternalStateHandler GetExternalStateHandler();
}  // namespace SoundEngine
}  // namespace SND
