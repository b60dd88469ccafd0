// The parts of the networked entity framework that entities, entity classes
// and entity handles carry: network handles (stations, players, entities),
// the per-class table of synchronised properties and the history record
// their dead-reckoning tests read. This program has no network layer:
// gNetwork stays null and gMultiplayer false, so handles never pack, network
// entities never resolve, histories are never recorded and only the
// registration of synchronised properties runs.
//
// Invariants: a CNetEntityClassType holds at most kMaxSynchronizedProperties
// records, the first `count` of them in use; a class's table is filled once
// by its initClass and only read afterwards. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CEntity;
class CEntityClassType;
class CEntityProperty;
class CNetworkBase;
struct SNetViewerInfo;

// The network layer's object; null for the whole run.
extern CNetworkBase* gNetwork;
// True in a multiplayer session; always false here.
extern bool gMultiplayer;

// How a network entity is made; mode 0 makes an entity its own template.
enum ENetCreateMode : int32_t {
    eNetCreateMode_Template = 0,
};

// A network handle: one value, -1 when invalid.
class CNetHandleBase {
public:
    CNetHandleBase() : value(-1) {}
    void invalidate() { value = -1; }
    bool isValid() const { return value != -1; }
    // Without a network layer no handle has a packed form.
    int32_t pack() const { return -1; }
    void unpack(int32_t packed) { value = packed; }
    int32_t getValue() const { return value; }
    bool operator==(const CNetHandleBase& other) const { return value == other.value; }
    bool operator!=(const CNetHandleBase& other) const { return value != other.value; }

private:
    int32_t value;
};

// A station of the session; the same record as every network handle.
class CNetStationHandle : public CNetHandleBase {
public:
    // Station names come from the network layer; without one every station
    // reads "-1".
    const char* toString() const { return "-1"; }
};

// A player of a station.
class CNetPlayerHandle : public CNetHandleBase {};

// A networked entity.
class CNetEntityHandle : public CNetHandleBase {
public:
    // Network entities are looked up by the network layer; without one no
    // handle resolves.
    CEntity* ptr() const { return nullptr; }
};

// Recorded values of one synchronised property: a ring of `count` records
// of `recordSize` bytes in `buffer`, `head` the current one (a negative head
// counts back from the end). The record carries the counters of history
// slot 0 only, so every other slot has no current record; a head outside
// the ring gives none either, so a look-up never leaves the buffer.
struct CNetworkHistory {
    int32_t head;
    int32_t count;
    uint8_t* buffer;
    int32_t recordSize;

    // The current record of history slot n, or null when there is none.
    void* getCurrentHistory(unsigned n);
};

// The newest received values of a property: the first `size` bytes of its
// history's current record, copied to `out`. False without a history, without
// a current record, or with records too small to hold them.
bool netReceivedValues(CNetworkHistory* history, void* out, size_t size);

template <class T>
bool netReceivedValues(CNetworkHistory* history, T& out)
{
    return netReceivedValues(history, &out, sizeof out);
}

class CSynchronizedProperty;
typedef void* (*NetInterpFunction)(const CEntity*, const CSynchronizedProperty*, float);
typedef void (*NetSendFunction)(const CEntity*, const CSynchronizedProperty*, const void*, unsigned int);
typedef void (*NetRecvFunction)(const CEntity*, const CSynchronizedProperty*, const void*, bool);
typedef bool (*NetReckoningFunction)(CEntity*, const CSynchronizedProperty*, float, unsigned int, float, int);
typedef unsigned long (*NetPackFunction)(const CEntity*, const CSynchronizedProperty*, void*);
typedef unsigned long (*NetUnpackFunction)(const CEntity*, const CSynchronizedProperty*, void*, void*);

// One networked property of an entity class.
class CSynchronizedProperty {
public:
    // No functions, unreliable; index and key hash from the entity property.
    void init(const CEntityProperty* property, CEntityClassType* classType);

    void setNetInterpFunction(NetInterpFunction f) { interpFunction = f; }
    void setNetSendFunction(NetSendFunction f) { sendFunction = f; }
    void setNetRecvFunction(NetRecvFunction f) { recvFunction = f; }
    void setNetDataPackingFunction(NetPackFunction f) { packFunction = f; }
    void setNetDataUnPackingFunction(NetUnpackFunction f) { unpackFunction = f; }
    void setNetReckoningFunction(NetReckoningFunction f, float tolerance, int mode)
    {
        reckoningFunction = f;
        reckoningTolerance = tolerance;
        reckoningMode = mode;
    }
    void setReliable(bool on) { reliable = on; }
    NetInterpFunction getNetInterpFunction() const { return interpFunction; }
    int32_t getPropertyIndex() const { return propertyIndex; }
    int32_t getKeyHash() const { return keyHash; }
    CEntityClassType* getClassType() const { return classType; }
    // Histories are kept by the network layer; without one there is none.
    CNetworkHistory* getAs_networkHistory(const CEntity*) const { return nullptr; }

    NetInterpFunction interpFunction;
    NetSendFunction sendFunction;
    NetRecvFunction recvFunction;
    NetReckoningFunction reckoningFunction;
    NetPackFunction packFunction;
    NetUnpackFunction unpackFunction;
    bool reliable;
    int32_t propertyIndex;
    int32_t keyHash;
    CEntityClassType* classType;
    float reckoningTolerance;
    int32_t reckoningMode;
};

// The networked properties of one entity class.
class CNetEntityClassType {
public:
    static constexpr int kMaxSynchronizedProperties = 128;

    CNetEntityClassType() : count(0), associatedClassType(nullptr), networkCallCount(0) {}

    int32_t getNumProperties() const { return count; }
    // Where a class's registration of its networked members starts: the
    // list starts afresh, so that a class registered again (the next
    // start-up in the process) lists each member once.
    void setAssociatedClassType(CEntityClassType* type)
    {
        associatedClassType = type;
        count = 0;
        networkCallCount = 0;
    }
    // Null when i is outside 0..count-1.
    CSynchronizedProperty* getSynchronizedPropertyByIndex(int i)
    {
        return (i >= 0 && i < count) ? &properties[i] : nullptr;
    }
    // Takes the next record for the property; a full table is fatal.
    CSynchronizedProperty* add(const CEntityProperty* property, CEntityClassType* classType, bool reliable);

    int32_t count;
    CSynchronizedProperty properties[kMaxSynchronizedProperties];
    CEntityClassType* associatedClassType;
    int32_t networkCallCount;
};
