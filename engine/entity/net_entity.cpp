/*
 * Keeps the registration table of synchronised properties and reads the current record out of a
 * history ring. Registration takes the next free entry of a class's table and resets it, while
 * reading resolves the ring's head to a record and copies its leading bytes out.
 */
#include "engine/entity/net_entity.h"

#include <cstring>

#include "engine/entity/entity_property.h"
#include "engine/platform/gtfo.h"

CNetworkBase* gNetwork = nullptr;
bool gMultiplayer = false;

void* CNetworkHistory::getCurrentHistory(unsigned n)
{
    // The record carries the head and count of slot 0 only; other slots have
    // no counters to read.
    if (recordSize == 0 || n != 0 || !buffer) return nullptr;
    // With count 4, head -1 becomes 3, the last record, while head -5 becomes -1 and gives null.
    // An empty ring is forced to -1 and stays there, since adding a count of 0 changes nothing.
    int32_t h = head;
    const int32_t c = count;
    if (c == 0) h = -1;
    if (h < 0) h += c;
    if (h < 0 || h >= c) return nullptr;
    return buffer + static_cast<intptr_t>(h) * recordSize;
}

bool netReceivedValues(CNetworkHistory* history, void* out, size_t size)
{
    // The sign is tested before the cast, because a negative recordSize would turn into a huge
    // size_t and pass the size test.
    if (!history || history->recordSize < 0 || size_t(history->recordSize) < size)
        return false;
    const void* record = history->getCurrentHistory(0);
    if (!record)
        return false;
    std::memcpy(out, record, size);
    return true;
}

void CSynchronizedProperty::init(const CEntityProperty* property, CEntityClassType* type)
{
    interpFunction = nullptr;
    sendFunction = nullptr;
    recvFunction = nullptr;
    reckoningFunction = nullptr;
    packFunction = nullptr;
    unpackFunction = nullptr;
    reliable = false;
    propertyIndex = property ? property->index : -1;
    keyHash = property ? property->keyHash : 0;
    classType = type;
    reckoningTolerance = 0.0f;
    reckoningMode = 0;
}

CSynchronizedProperty* CNetEntityClassType::add(const CEntityProperty* property, CEntityClassType* type,
                                                bool isReliable)
{
    if (count >= kMaxSynchronizedProperties)
        GTFO("CNetEntityClassType::add - Too many synchronized properties!");
    CSynchronizedProperty* p = &properties[count++];
    p->init(property, type);
    p->reliable = isReliable;
    return p;
}
