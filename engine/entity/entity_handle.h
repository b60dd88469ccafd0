// Entity handles: references to entities that resolve to null once the
// entity is gone or its slot has been reused.
//
// One table of kMaxEntities slots serves every entity. A slot holds either
// its entity's address or, when free, (next free slot x 2) + 1, with -1
// ending the free list; slot 0 is never handed out, so index 0 is the null
// handle and at most kMaxEntities - 1 entities hold handles at once (one
// more is fatal). Each entity also gets a 16-bit serial (never 0) that a
// handle must match; freed slots are reused last freed first. Taking,
// giving up and resolving a handle are constant time and allocate nothing
// once the table exists (it is made on first use and freed at exit).
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/net_entity.h"

class CEntity;

// Slots of the entity handle table, slot 0 included.
constexpr int kMaxEntities = 8000;

class CEntityHandleFactory {
public:
    // Fills a fresh table: slot 0 and the last slot hold -1, the others are
    // free and linked in ascending order.
    void init();
    // Gives the entity a slot and the next serial; a full table is fatal.
    void acquire(CEntity* entity);
    // Frees the entity's slot and zeroes its index and serial.
    void release(CEntity* entity);
    // The entity in the slot when the serial matches, else null.
    CEntity* resolve(uint16_t index, uint16_t serial) const;

    int getLiveCount() const { return liveCount; }
    // The current range takes the initial one's values while it is unset
    // (its first word 0); a range set already stays.
    void adoptInitialRange();


    int32_t capacity;
    // Host-sized words: an entity's address or a free-list link.
    intptr_t* slots;
    uint16_t freeHead;
    uint16_t nextSerial;
    int32_t liveCount;
    // The span of slots the table hands out, as made (first and last
    // slot), and the span in use once the game has started (0 and 0 until
    // then).
    int32_t initialRange[2];
    int32_t currentRange[2];
};

class CEntityHandleBase {
public:
    CEntityHandleBase() : handleIndex(0), handleSerial(0) {}
    explicit CEntityHandleBase(const CEntity* entity);
    CEntityHandleBase(uint16_t index, uint16_t serial) : handleIndex(index), handleSerial(serial) {}

    // The handle table, made on first use.
    static CEntityHandleFactory* getFactory();
    // False before the first handle use and after the table is freed at exit.
    static bool hasFactory();

    CEntity* ptr() const;
    bool isNull() const { return handleIndex == 0 || handleSerial == 0; }
    bool operator==(const CEntityHandleBase& o) const
    {
        return handleIndex == o.handleIndex && handleSerial == o.handleSerial;
    }
    bool operator!=(const CEntityHandleBase& o) const { return !(*this == o); }

    uint16_t handleIndex;
    uint16_t handleSerial;
    CNetHandleBase netHandle;
};

// A handle resolved to a pointer of class T (T derives from CEntity).
template <class T>
class CEntityHandle : public CEntityHandleBase {
public:
    CEntityHandle() {}
    explicit CEntityHandle(const CEntityHandleBase& base) : CEntityHandleBase(base) {}
    explicit CEntityHandle(const T* entity) : CEntityHandleBase(static_cast<const CEntity*>(entity)) {}

    T* ptr() const { return static_cast<T*>(CEntityHandleBase::ptr()); }
    T* operator->() const { return ptr(); }
};

class CActor;

// An actor handle packed for network messages: the network handle when
// the actor has one, otherwise (index x 65536) + serial; 0 is null.
class NetHActor {
public:
    NetHActor() : packed(0), isNetHandle(false) {}
    explicit NetHActor(const CEntity* actor);

    CEntity* getPtr() const;

    int32_t packed;
    bool isNetHandle;
};
