// CSndRegistryMgr: the registered game objects by ID (193 buckets), each a
// CSndRegisteredObj with what the game set for it (positions, listeners,
// Wii Remotes, environments, dry level, obstruction and occlusion, switch
// history) and the nodes that hold values for it alone.
//
// Changed only by the audio thread (queued messages); a mutex lets other
// threads look. Objects are reference-counted: an unregistered object lives
// until its last reference goes. Game object 0 exists from Init to Term.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"

enum MultiPositionType : uint32_t {
    MultiPositionType_SingleSource = 0,
    MultiPositionType_MultiSources = 1,
    MultiPositionType_MultiDirections = 2,
};

// The 8-byte record a switch container keeps per object.
struct SndSwitchHistItem {
    uint32_t lastSwitch;
    uint32_t numContinuousPlays;
};

// Node IDs, each once, in insertion order.
class CSndNodeIDList {
public:
    ~CSndNodeIDList();
    // 1, or 2 when no entry can be had.
    SNDRESULT Add(uint32_t id);
    bool Contains(uint32_t id) const;
    template <class F>
    void ForEach(F f) const
    {
        for (SEntry* e = m_pHead; e; e = e->next)
            f(e->id);
    }

private:
    struct SEntry {
        SEntry* next;
        uint32_t id;
    };
    SEntry* m_pHead = nullptr;
    SEntry* m_pTail = nullptr;
};

class CSndRegisteredObj {
public:
    static const uint32_t kMaxEnvironments = 3;
    static const uint32_t kMaxListeners = 8;
    static const uint32_t kRemotes = 4;
    static const uint32_t kMainOutput = 0x1000;

    explicit CSndRegisteredObj(SndGameObjectID objectID);
    ~CSndRegisteredObj();
    SNDRESULT Init();
    void AddRef();
    // At 0 the object forgets its nodes' values and is freed.
    void Release();

    // Copies the positions (reallocating only when the count changes);
    // 52 when they cannot be allocated, the object then has none.
    SNDRESULT SetPosition(const SndSoundPosition* positions, uint16_t count, MultiPositionType type,
                          uint32_t listenerIndex);
    void SetActiveListeners(uint32_t mask) { activeListeners = uint8_t(mask); }
    // Moves the speaker activity of a playing object between remotes.
    void SetActiveControllers(uint32_t mask);
    // 2 when count is above 3; else keeps the values with an ID and a
    // positive control value, clearing the other slots.
    SNDRESULT SetGameObjectEnvironmentsValues(const SndEnvironmentValue* values, uint32_t count);
    // 2 for a listener index of 8 or more.
    SNDRESULT SetObjectObstructionAndOcclusion(uint32_t listener, float obstruction, float occlusion);
    void IncrementGameObjectPlayCount();
    void DecrementGameObjectPlayCount();
    // Records a node that holds a value for this object alone.
    SNDRESULT SetNodeAsModified(uint32_t nodeID);
    template <class F>
    void ForEachModifiedNode(F f) const
    {
        if (modifiedNodes)
            modifiedNodes->ForEach(f);
    }

    // Switch history (CSndRegistryMgr's calls).
    SndSwitchHistItem GetSwitchHistItem(uint32_t containerID) const;
    SNDRESULT SetSwitchHistItem(uint32_t containerID, const SndSwitchHistItem& item);
    void ClearSwitchHist(uint32_t containerID);

    CSndNodeIDList* modifiedNodes = nullptr;
    SndSoundPosition* positions = nullptr;
    uint16_t positionCount = 0;
    uint8_t activeListeners = 1;
    uint8_t multiPositionAndListener = 31;  // type in the top 3 bits, listener in the low 5
    uint16_t activeControllers = 0;
    // The controller ports (bit p) whose players' motion devices the
    // object's motion sounds drive; every port unless the game says less.
    uint8_t motionPlayerMask = 0x0F;
    SndEnvironmentValue environments[kMaxEnvironments] = {};
    struct SSwitchHist {
        uint32_t containerID;
        SndSwitchHistItem item;
    };
    SSwitchHist* switchHist = nullptr;
    uint32_t switchHistCount = 0;
    uint32_t switchHistCapacity = 0;
    uint8_t obstruction[kMaxListeners] = {};
    uint8_t occlusion[kMaxListeners] = {};
    float dryLevel = 1.0f;
    float scalingFactor = 1.0f;
    SndGameObjectID id;
    volatile int32_t refCount = 1;
    uint32_t playCount = 0;
    CSndRegisteredObj* next = nullptr;  // the registry's bucket
};

class CSndRegistryMgr {
public:
    static const uint32_t kBuckets = 193;

    // 1, or 52 when game object 0 cannot be made.
    SNDRESULT Init();
    void Term();
    // The object (existing or new, no further reference), or null.
    CSndRegisteredObj* RegisterObject(SndGameObjectID id, void* name = nullptr);
    void UnregisterObject(SndGameObjectID id);
    // Every object but game object 0.
    void UnregisterAll();
    CSndRegisteredObj* GetObjAndAddref(SndGameObjectID id);

    // 1, 2 for an unknown ID, 52 when the positions cannot be allocated.
    SNDRESULT SetPosition(SndGameObjectID id, const SndSoundPosition* positions, uint16_t count,
                          MultiPositionType type, uint32_t listenerIndex);
    // 1, or 2 for ID 0 or an unknown ID.
    SNDRESULT SetActiveListeners(SndGameObjectID id, uint32_t mask);
    SNDRESULT SetActiveControllers(SndGameObjectID id, uint32_t mask);
    SNDRESULT SetGameObjectEnvironmentsValues(SndGameObjectID id, const SndEnvironmentValue* values, uint32_t count);
    SNDRESULT SetGameObjectDryLevelValue(SndGameObjectID id, float level);
    SNDRESULT SetGameObjectScalingFactor(SndGameObjectID id, float factor);
    SNDRESULT SetObjectObstructionAndOcclusion(SndGameObjectID id, uint32_t listener, float obstruction,
                                               float occlusion);
    SndSwitchHistItem GetSwitchHistItem(CSndRegisteredObj* object, uint32_t containerID);
    SNDRESULT SetSwitchHistItem(CSndRegisteredObj* object, uint32_t containerID, const SndSwitchHistItem& item);
    void ClearSwitchHist(uint32_t containerID, CSndRegisteredObj* object);
    SNDRESULT SetNodeIDAsModified(uint32_t nodeID);

    // f(node ID) over the registry's list, then every object's.
    template <class F>
    void ForEachModifiedNode(F f)
    {
        m_modifiedNodes.ForEach(f);
        forEachObject([&](CSndRegisteredObj* obj) { obj->ForEachModifiedNode(f); });
    }
    // Objects the game registered (game object 0 is not counted).
    uint32_t GetCount();

private:
    template <class F>
    void forEachObject(F f)
    {
        for (CSndRegisteredObj* head : m_buckets)
            for (CSndRegisteredObj* obj = head; obj; obj = obj->next)
                f(obj);
    }
    CSndRegisteredObj* find(SndGameObjectID id);
    SNDRESULT setValue(SndGameObjectID id, float CSndRegisteredObj::*field, float value);
    // Unlinks and releases; false for an unknown ID.
    bool unregister(SndGameObjectID id);

    OSMutex m_lock;
    CSndRegisteredObj* m_buckets[kBuckets] = {};
    uint32_t m_count = 0;
    CSndNodeIDList m_modifiedNodes;
};
