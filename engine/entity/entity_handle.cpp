/*
 * Hands out and checks the index and serial pairs that stand in for entity addresses. acquire pops
 * a slot off a free list threaded through the table and stamps the entity, release pushes the slot
 * back, and resolve yields a pointer only while the entity in that slot still carries the same
 * serial. CEntityHandleBase reaches the shared table through myHandleFactory, which getFactory
 * fills and initialises on first use.
 */
#include "engine/entity/entity_handle.h"

#include "engine/entity/entity.h"
#include "engine/platform/gtfo.h"

namespace {

CEntityHandleFactory* myHandleFactory = nullptr;

// Frees the handle table at program exit.
struct CKludgeDeleteMyStatic {
    ~CKludgeDeleteMyStatic()
    {
        if (!myHandleFactory) return;
        delete[] myHandleFactory->slots;
        delete myHandleFactory;
        myHandleFactory = nullptr;
    }
};

}  // namespace

void CEntityHandleFactory::init()
{
    capacity = kMaxEntities;
    slots = new intptr_t[kMaxEntities];
    if (!slots) GTFO("Out of memory allocating the entity handle table");
    slots[0] = -1;
    // Links are odd and entity addresses even, so the low bit tells a free slot from a taken one.
    // Slot 1 holds 2 x 2 + 1 = 5, and 5 >> 1 gives back slot 2.
    for (int i = 1; i < kMaxEntities - 1; ++i) slots[i] = static_cast<intptr_t>(i + 1) * 2 + 1;
    slots[kMaxEntities - 1] = -1;
    freeHead = 1;
    nextSerial = 1;
    liveCount = 0;
    initialRange[0] = 1;
    initialRange[1] = kMaxEntities - 1;
    currentRange[0] = currentRange[1] = 0;
}

void CEntityHandleFactory::adoptInitialRange()
{
    if (currentRange[0] != 0)
        return;
    currentRange[0] = initialRange[0];
    currentRange[1] = initialRange[1];
}

void CEntityHandleFactory::acquire(CEntity* entity)
{
    if (freeHead >= capacity) GTFO("Out of handle slots - increase kMaxEntities");
    const uint16_t index = freeHead;
    entity->handleIndex = index;
    entity->handleSerial = nextSerial;
    // One counter serves all slots; after 65535 it skips to 1, because resolve treats serial 0 as
    // null.
    if (++nextSerial == 0) nextSerial = 1;
    // An arithmetic shift keeps the end marker -1, which as 16 bits is
    // 65535 and marks the table full.
    freeHead = static_cast<uint16_t>(slots[index] >> 1);
    slots[index] = reinterpret_cast<intptr_t>(entity);
    ++liveCount;
}

void CEntityHandleFactory::release(CEntity* entity)
{
    const uint16_t index = entity->handleIndex;
    // Only the slot that really holds this entity is freed, so a stale or
    // forged index can never break the free list.
    if (index != 0 && index < capacity && slots[index] == reinterpret_cast<intptr_t>(entity)) {
        // If the table was full, freeHead is 65535 and the link becomes 131071, which acquire
        // shifts back to 65535, so the list still ends there.
        slots[index] = static_cast<intptr_t>(freeHead) * 2 + 1;
        freeHead = index;
        --liveCount;
    }
    // Cleared even when no slot was freed; a second release then sees index 0 and leaves the table
    // alone.
    entity->handleIndex = 0;
    entity->handleSerial = 0;
}

CEntity* CEntityHandleFactory::resolve(uint16_t index, uint16_t serial) const
{
    if (index == 0 || index >= capacity || serial == 0) return nullptr;
    const intptr_t slot = slots[index];
    // This test must precede the cast: a free slot holds a link, not an address to read a serial
    // from.
    if (slot & 1) return nullptr;
    CEntity* entity = reinterpret_cast<CEntity*>(slot);
    return entity->handleSerial == serial ? entity : nullptr;
}

CEntityHandleFactory* CEntityHandleBase::getFactory()
{
    if (!myHandleFactory) {
        static CKludgeDeleteMyStatic kludge;
        myHandleFactory = new CEntityHandleFactory;
        if (!myHandleFactory) GTFO("Out of memory allocating the entity handle table");
        myHandleFactory->init();
    }
    return myHandleFactory;
}

CEntityHandleBase::CEntityHandleBase(const CEntity* entity)
    : handleIndex(entity ? entity->handleIndex : 0), handleSerial(entity ? entity->handleSerial : 0)
{
}

bool CEntityHandleBase::hasFactory()
{
    return myHandleFactory != nullptr;
}

CEntity* CEntityHandleBase::ptr() const
{
    if (!myHandleFactory) return nullptr;
    return myHandleFactory->resolve(handleIndex, handleSerial);
}

NetHActor::NetHActor(const CEntity* actor) : packed(0), isNetHandle(false)
{
    if (!actor) return;
    if (actor->getNetHandle().isValid()) {
        packed = actor->getNetHandle().pack();
        isNetHandle = true;
        return;
    }
    // Index 5 with serial 3 packs to 5 x 65536 + 3 = 327683; an entity holding no handle has 0 in
    // both and packs to null.
    packed = static_cast<int32_t>((static_cast<uint32_t>(actor->handleIndex) << 16) | actor->handleSerial);
}

CEntity* NetHActor::getPtr() const
{
    if (packed == 0) return nullptr;
    CEntityHandleBase handle;
    if (isNetHandle) {
        handle.netHandle.unpack(packed);
    } else {
        handle.handleIndex = static_cast<uint16_t>(static_cast<uint32_t>(packed) >> 16);
        handle.handleSerial = static_cast<uint16_t>(packed & 0xFFFF);
    }
    return handle.ptr();
}
