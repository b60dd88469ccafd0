// CSndIndexable and CSndAudioLibIndex: every object a bank creates, found by
// kind and ID.
//
// An indexable object is reference-counted; Release removes it from its
// table and deletes it at 0. Each of the ten tables has its own mutex,
// taken only while a bucket is walked or changed; buckets are singly linked
// by ID modulo 193.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_types.h"

class CSndIndexable {
public:
    explicit CSndIndexable(uint32_t id) : refCount(1), nextItem(nullptr), key(id) {}
    virtual ~CSndIndexable() {}
    void AddRef();
    // Drops a reference; at 0 the object leaves its table and is destroyed.
    virtual void Release();
    // The table the object lives in (set when it is added).
    struct CSndIndexTable* table = nullptr;
    volatile int32_t refCount;
    CSndIndexable* nextItem;
    uint32_t key;
};

struct CSndIndexTable {
    static const uint32_t kBuckets = 193;
    OSMutex lock;
    CSndIndexable* buckets[kBuckets];
    uint32_t count;

    void Init();
    // The object with a reference taken, or null.
    CSndIndexable* GetPtrAndAddRef(uint32_t id);
    void Add(CSndIndexable* item);
    void Remove(CSndIndexable* item);
};

enum ESndIndexTable {
    eSndIndex_AudioNodes = 0,
    eSndIndex_States,
    eSndIndex_Events,
    eSndIndex_Actions,
    eSndIndex_Layers,
    eSndIndex_Attenuations,
    eSndIndex_DynamicSequences,
    eSndIndex_DialogueEvents,
    eSndIndex_FxShareSets,
    eSndIndex_FxCustom,
    eSndIndex_Count
};

class CSndAudioLibIndex {
public:
    void Init();
    void Term() {}
    // Releases the objects the engine made itself (IDs with the top bit set).
    void ReleaseTempObjects();
    CSndIndexTable tables[eSndIndex_Count];
};
