// CSndAudioLibIndex (see snd_index.h).
#include "sound/snd_index.h"

#include <cstring>

// Keeps reference-counted objects in hash tables, where lookup takes a reference and the last
// Release unlinks and deletes the object. Add takes no reference, so a table never keeps its
// objects alive. The count reaches zero under the table's lock, which stops a lookup from reviving
// a dying object.
void CSndIndexable::AddRef()
{
    __atomic_add_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
}

void CSndIndexable::Release()
{
    // Kept in a local because Remove clears the member before the unlock needs it.
    CSndIndexTable* owner = table;
    if (owner)
        OSLockMutex(&owner->lock);
    // Remove locks the same mutex again, which works because an OSMutex can be retaken by its
    // owner.
    int32_t left = __atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
    if (left == 0 && owner)
        owner->Remove(this);
    if (owner)
        OSUnlockMutex(&owner->lock);
    if (left == 0)
        delete this;
}

void CSndIndexTable::Init()
{
    OSInitMutex(&lock);
    memset(buckets, 0, sizeof buckets);
    count = 0;
}

CSndIndexable* CSndIndexTable::GetPtrAndAddRef(uint32_t id)
{
    OSLockMutex(&lock);
    CSndIndexable* item = buckets[id % kBuckets];
    while (item && item->key != id)
        item = item->nextItem;
    if (item)
        item->AddRef();
    OSUnlockMutex(&lock);
    return item;
}

void CSndIndexTable::Add(CSndIndexable* item)
{
    OSLockMutex(&lock);
    // New items go to the front, so of two with one ID the later is found.
    CSndIndexable*& head = buckets[item->key % kBuckets];
    item->nextItem = head;
    item->table = this;
    head = item;
    ++count;
    OSUnlockMutex(&lock);
}

void CSndIndexTable::Remove(CSndIndexable* item)
{
    OSLockMutex(&lock);
    for (CSndIndexable** link = &buckets[item->key % kBuckets]; *link; link = &(*link)->nextItem) {
        if (*link == item) {
            *link = item->nextItem;
            --count;
            break;
        }
    }
    item->table = nullptr;
    OSUnlockMutex(&lock);
}

void CSndAudioLibIndex::Init()
{
    for (CSndIndexTable& t : tables)
        t.Init();
}

void CSndAudioLibIndex::ReleaseTempObjects()
{
    const int kinds[2] = {eSndIndex_AudioNodes, eSndIndex_FxCustom};
    for (int kind : kinds) {
        CSndIndexTable& t = tables[kind];
        if (kind == eSndIndex_AudioNodes)
            OSLockMutex(&t.lock);
        for (CSndIndexable*& head : t.buckets) {
            CSndIndexable* item = head;
            while (item) {
                // Read first, since Release may delete the item.
                CSndIndexable* next = item->nextItem;
                if (item->key & 0x80000000u)
                    item->Release();
                item = next;
            }
        }
        if (kind == eSndIndex_AudioNodes)
            OSUnlockMutex(&t.lock);
    }
}
