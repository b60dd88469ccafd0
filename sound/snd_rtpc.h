// CSndRTPCMgr: game parameters (RTPCs) and switches.
//
// A game parameter has a value per game object and a global value (kept
// under the null object), falling back to its default and then to 0.0.
// Subscribers (nodes, buses, layers, playing instances, effect parameter
// sets) hold curves from game parameters to their own parameters; every
// change is converted through those curves and pushed to them at once, or
// tick by tick when the change has a transition. Switches are kept per
// game object and globally; a switch group may instead follow a game
// parameter through a curve from parameter values to switch IDs.
//
// CSndSIS holds the values a node (or a node for one game object) moves by
// transitions and passes each step on to the node.
//
// Everything here runs on the audio thread (command queue, actions, bank
// reading under g_csMain); there is no locking of its own. Tables are hashed
// over 193 buckets; value slots and subscriber lists are sorted arrays.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_plugin.h"
#include "sound/snd_transition.h"

class CSndRegisteredObj;
class CSndAudioNode;

typedef uint32_t SndRTPC_ParameterID;

enum SndGroupType : uint32_t {
    eSndGroupType_Switch = 0,
    eSndGroupType_State = 1,
};

// Objects that follow a switch or state group (switch containers, music
// switch contexts).
class CSndSwitchAware {
public:
    virtual ~CSndSwitchAware() {}
    // The active switch for the object changed (a null object: every object,
    // as when a state group drives the switch).
    virtual void SetSwitch(uint32_t switchID, CSndRegisteredObj* object) = 0;

    // Follows the group (cancelling any earlier subscription); group 0
    // only cancels. 1, 31 for another type, else the service's answer.
    SNDRESULT SubscribeSwitch(uint32_t group, SndGroupType type);
    void UnsubscribeSwitches();
    // The group's value for the object (a state group: its current state).
    static uint32_t GetSwitchToUse(CSndRegisteredObj* object, uint32_t group, SndGroupType type);
};


// What the manager asks of a layer of a layer container.
class ISndRTPCLayer {
public:
    virtual ~ISndRTPCLayer() {}
    virtual bool IsPlaying() const = 0;
    virtual void OnRTPCChanged(CSndRegisteredObj* object, float value) = 0;
    virtual void RecalcNotification() = 0;
    virtual void SetParamComplexFromRTPCManager(void* subscription, SndRTPC_ParameterID paramID, uint32_t rtpcID,
                                                float value, CSndRegisteredObj* object,
                                                const CSndPodArray<CSndRegisteredObj*>* exceptions) = 0;
};

// A playing instance's face toward the manager (subscriber type 4).
class ISndRTPCInstance {
public:
    virtual ~ISndRTPCInstance() {}
    virtual void SetParam(int16_t paramID, const void* value, uint32_t size) = 0;
};

enum SubscriberType : uint32_t {
    eSubscriber_Effect = 0,    // SND::ISndRTPCSubscriber (an effect's parameter object)
    eSubscriber_Bus = 1,       // CSndAudioNode (a bus)
    eSubscriber_Node = 2,      // CSndAudioNode
    eSubscriber_Layer = 3,     // ISndRTPCLayer
    eSubscriber_Instance = 4,  // ISndRTPCInstance
};

// The duration and shape of a change.
struct TransParams {
    int32_t TransitionTime;
    SndCurveInterpolation eFadeCurve;
};

class CSndRTPCMgr {
public:
    static const uint32_t kBuckets = 193;

    SNDRESULT Init();
    void Term();

    void SetDefaultParamValue(uint32_t rtpcID, float value);
    SNDRESULT SetRTPCInternal(uint32_t rtpcID, float value, CSndRegisteredObj* object, const TransParams& transition,
                              SndValueMeaning meaning = SndValueMeaning_Default);
    void ResetRTPCValue(uint32_t rtpcID, CSndRegisteredObj* object, const TransParams& transition);
    bool GetRTPCValue(uint32_t rtpcID, CSndRegisteredObj* object, float& value, bool& objectSpecific) const;
    // The object's value, else the global one, else the default, else 0.
    float GetRTPCValueOrDefault(uint32_t rtpcID, CSndRegisteredObj* object) const;
    float GetRTPCConvertedValue(void* subscription, CSndRegisteredObj* object, uint32_t rtpcID) const;
    float GetRTPCConvertedValue(void* subscriber, SndRTPC_ParameterID paramID, CSndRegisteredObj* object) const;

    SNDRESULT SubscribeRTPC(void* subscriber, uint32_t rtpcID, SndRTPC_ParameterID paramID, uint32_t curveID,
                            SndCurveScaling scaling, const SndRTPCGraphPoint* points, uint32_t count,
                            CSndRegisteredObj* object, SubscriberType type);
    void UnSubscribeRTPC(void* subscriber, SndRTPC_ParameterID paramID, uint32_t curveID, bool* curvesRemain);
    void UnSubscribeRTPC(void* subscriber, SndRTPC_ParameterID paramID);
    void UnSubscribeRTPC(void* subscriber);

    SNDRESULT SetSwitchInternal(uint32_t group, uint32_t switchID, CSndRegisteredObj* object);
    uint32_t GetSwitch(uint32_t group, CSndRegisteredObj* object) const;
    SNDRESULT SubscribeSwitch(CSndSwitchAware* subscriber, uint32_t group, bool skipRTPCGroups = false);
    void UnSubscribeSwitch(CSndSwitchAware* subscriber);
    SNDRESULT AddSwitchRTPC(uint32_t group, uint32_t rtpcID, const SndRTPCGraphPointBase<uint32_t>* points,
                            uint32_t count);
    void RemoveSwitchRTPC(uint32_t group);

    SNDRESULT RegisterLayer(ISndRTPCLayer* layer, uint32_t rtpcID);
    void UnregisterLayer(ISndRTPCLayer* layer, uint32_t rtpcID);

    void UnregisterGameObject(CSndRegisteredObj* object);

    // Diagnostics.
    uint32_t TransitionCount(uint32_t rtpcID) const;

    // The records of the tables (snd_rtpc_internal.h).
    struct SndRTPCValue;
    struct Curve;
    struct SndRTPCEntry;
    struct Subscription;
    class CSndRTPCTransition;

private:
    struct SwitchRecord {
        SwitchRecord* next;
        uint32_t group;
        CSndRegisteredObj* object;
        uint32_t switchID;
    };
    struct SwitchSubscription {
        CSndSwitchAware* subscriber;
        uint32_t group;
    };
    struct SwitchAssociation;
    struct LayerEntry {
        uint32_t rtpcID;
        ISndRTPCLayer* layer;
    };

    SndRTPCEntry* findEntry(uint32_t rtpcID) const;
    SndRTPCEntry* findOrCreateEntry(uint32_t rtpcID);
    Subscription* findSubscription(void* subscriber, SndRTPC_ParameterID paramID) const;
    void removeSubscription(Subscription* subscription);
    void removeCurve(Subscription* subscription, uint32_t index);
    void refreshSubscriber(void* subscriber);
    // Tells the subscribers, then the switch groups and layers that follow
    // the game parameter; hadValue and oldValue: the object's own value
    // before the change.
    void notifyChange(SndRTPCEntry& entry, float value, CSndRegisteredObj* object, bool hadValue, float oldValue);
    void notifyClients(SndRTPCEntry& entry, float newValue, bool hadValue, float oldValue, CSndRegisteredObj* object);
    void termSwitches();
    bool createOrModifyTransition(SndRTPCEntry& entry, CSndRegisteredObj* object, float start, float target,
                                  const TransParams& params, bool removeWhenDone);
    void removeTransition(SndRTPCEntry& entry, CSndRegisteredObj* object);
    // False when a new slot cannot be had.
    bool storeValue(SndRTPCEntry& entry, CSndRegisteredObj* object, float value);
    void removeValue(SndRTPCEntry& entry, CSndRegisteredObj* object);
    SwitchAssociation* findAssociation(uint32_t group) const;
    SwitchRecord* findSwitch(uint32_t group, CSndRegisteredObj* object) const;
    float evaluate(const Subscription& subscription, uint32_t rtpcID, float value) const;

    friend class CSndRTPCTransition;

    SndRTPCEntry* m_entries[kBuckets] = {};
    Subscription* m_subscriptions[kBuckets] = {};
    SwitchRecord* m_switches[kBuckets] = {};
    CSndPodArray<SwitchSubscription> m_switchSubscriptions{16};
    CSndPodArray<SwitchAssociation*> m_associations{4};
    CSndPodArray<LayerEntry> m_layers{4};
};

// The values a node (or a node for one game object) moves with transitions.
class CSndSIS : public ITransitionable {
public:
    enum ESlot { eSlot_Volume, eSlot_LFE, eSlot_Pitch, eSlot_LPF, eSlot_MuteRatio, eSlot_Param29, eSlot_Count };
    CSndSIS(CSndAudioNode* node, uint8_t flags) : m_pNode(node), m_flags(flags) {}
    CSndSIS(CSndAudioNode* node, CSndRegisteredObj* object, uint8_t flags)
        : m_pNode(node), m_pGameObject(object), m_flags(flags)
    {
    }
    // Leaves every transition it still uses.
    ~CSndSIS() override;
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override;

    CSndAudioNode* m_pNode;
    CSndRegisteredObj* m_pGameObject = nullptr;
    CSndTransition* m_transitions[eSlot_Count] = {};
    float m_volume = 0.0f;
    float m_lfe = 0.0f;
    float m_lpf = 0.0f;
    float m_pitch = 0.0f;
    float m_param29 = 0.0f;
    float m_muteRatio = 1.0f;
    uint8_t m_flags;
};

namespace SND {
namespace SoundEngine {
extern CSndRTPCMgr* g_pRTPCMgr;
}
}  // namespace SND
