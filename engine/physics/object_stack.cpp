// Arena stack: bump allocation in reusable 16 KB arenas.
#include "engine/physics/object_stack.h"

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

static inline int roundUp16(int n) { return (n + 15) & ~15; }

static SObjectArena* newArena(int size)
{
    SObjectArena* a = (SObjectArena*)ourMalloc2(size);
    if (!a)
        GTFO("dxObjectStack::alloc - Out of memory");
    a->next = nullptr;
    a->used = kObjectArenaHeaderSize;
    a->size = size;
    return a;
}

void dxObjectStack::init()
{
    first = nullptr;
    last = nullptr;
    readArena = nullptr;
    readOffset = 0;
}

void dxObjectStack::preAlloc(int size)
{
    // An arena always holds at least its header and one aligned slot.
    if (size < kObjectArenaHeaderSize + 16)
        size = kObjectArenaHeaderSize + 16;
    SObjectArena* a = (SObjectArena*)ourMalloc2(size);
    if (!a)
        GTFO("dxObjectStack::preAlloc - Out of memory");
    a->next = first;
    a->used = kObjectArenaHeaderSize;
    a->size = size;
    first = a;
    last = a;
}

void* dxObjectStack::alloc(int n)
{
    // An object larger than a standard arena gets an arena of its own size,
    // so an allocation never runs past the end of its arena.
    int needed = kObjectArenaHeaderSize + roundUp16(n);
    int fresh = needed > kObjectArenaSize ? needed : kObjectArenaSize;
    if (!first) {
        first = newArena(fresh);
        last = first;
    } else if (last->used + n > last->size) {
        SObjectArena* next = last->next;
        if (next && next->size < needed) {
            // The reused arena is too small for this object: put a fitting
            // one in front of it in the chain.
            SObjectArena* a = newArena(fresh);
            a->next = next;
            last->next = a;
            next = a;
        } else if (!next) {
            next = newArena(fresh);
            last->next = next;
        }
        last = next;
        last->used = kObjectArenaHeaderSize;
    }
    void* p = (char*)last + last->used;
    last->used = roundUp16(last->used + n);
    return p;
}

void dxObjectStack::reset()
{
    last = first;
    if (first)
        first->used = kObjectArenaHeaderSize;
}

void dxObjectStack::freeAll()
{
    SObjectArena* a = first;
    while (a) {
        SObjectArena* next = a->next;
        ourFree(a);
        a = next;
    }
    init();
}

void dxObjectStack::rewind()
{
    readArena = first;
    readOffset = kObjectArenaHeaderSize;
}

void* dxObjectStack::current()
{
    while (readArena && readOffset >= readArena->used) {
        if (readArena == last)
            return nullptr;
        readArena = readArena->next;
        readOffset = kObjectArenaHeaderSize;
    }
    if (!readArena)
        return nullptr;
    return (char*)readArena + readOffset;
}

void dxObjectStack::advance(int size)
{
    readOffset = roundUp16(readOffset + size);
}
