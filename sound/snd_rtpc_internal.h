// The records of CSndRTPCMgr's tables, shared by its two source files.
#pragma once

#include "sound/snd_rtpc.h"

#include <cstring>
#include <new>

struct CSndRTPCMgr::SndRTPCValue {
    CSndRegisteredObj* object;  // null: the global value
    float value;
};

struct CSndRTPCMgr::Curve {
    uint32_t curveID;
    uint32_t rtpcID;
    SndRTPCGraphPoint* points;  // own copy
    uint32_t count;
    SndCurveScaling scaling;
};

struct CSndRTPCMgr::Subscription {
    void* subscriber;
    SndRTPC_ParameterID paramID;
    Subscription* next;
    CSndRegisteredObj* object;  // null: every object
    SubscriberType type;
    CSndPodArray<Curve> curves{1};
};

struct CSndRTPCMgr::SndRTPCEntry {
    uint32_t id = 0;
    SndRTPCEntry* next = nullptr;
    float defaultValue = 0.0f;
    CSndPodArray<SndRTPCValue> values{8};        // sorted by object address
    CSndRTPCTransition* transitions = nullptr;   // one per object at most
    CSndPodArray<Subscription*> subscribers{2};  // sorted by address

    // Binary search of the object's slot (found or where it goes).
    uint32_t Find(CSndRegisteredObj* object, bool& found) const;
    const float* ValueOf(CSndRegisteredObj* object) const;
    // Own value, else global (for an object), else the default.
    float Resolve(CSndRegisteredObj* object) const;
    CSndRTPCTransition* TransitionOf(CSndRegisteredObj* object) const;
};

// One object's transition of a game parameter.
class CSndRTPCMgr::CSndRTPCTransition : public ITransitionable {
public:
    CSndRTPCTransition(CSndRTPCMgr& mgr, SndRTPCEntry& entry, CSndRegisteredObj* object);
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override;
    // Leaves the entry and the transition, and frees the record.
    void Detach();

    CSndRTPCMgr& m_mgr;
    SndRTPCEntry& m_entry;
    CSndRegisteredObj* m_pGameObject;
    CSndTransition* m_pTransition = nullptr;
    CSndRTPCTransition* m_pNext = nullptr;
    float m_fTarget = 0.0f;
    bool m_bRemoveWhenDone = false;
};

struct CSndRTPCMgr::SwitchAssociation {
    uint32_t group;
    uint32_t rtpcID;
    SndRTPCGraphPointBase<uint32_t>* points = nullptr;  // own copy
    uint32_t count = 0;
    CSndPodArray<CSndSwitchAware*> subscribers{4};
};
