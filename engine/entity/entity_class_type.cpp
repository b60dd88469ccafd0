/*
 * Builds the record that describes an entity class and fills and searches its property list. A
 * constructor stores the class data and hashes the name; inheritProperties must then run before
 * the first add, because it overwrites the list and the count from the start. The lookups scan
 * only the first propertyCount entries of this class's own list, inherited ones first.
 */
#include "engine/entity/entity_class_type.h"

#include "engine/core/strutil.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/platform/gtfo.h"

// The name is kept as a pointer, so the string must live as long as the record. Its hash comes
// from the same computeHash that class-type expressions use, which is what lets the two be
// compared.
CEntityClassType::CEntityClassType(const char* className, CreateFunction create, int32_t* version,
                                   int32_t latestVersion, CEntityClassType* parentType, int32_t size,
                                   const CNetEntityClassType* netType)
    : name(className),
      objectSize(size),
      flags(0),
      createFunction(create),
      nameHash(CEntityClassTypeRegistry::computeHash(className)),
      parent(parentType),
      propertyCount(0),
      fileVersion(version),
      latestFileVersion(latestVersion),
      netClassType(netType),
      numNetworkProperties(0),
      rawCreateFunction(nullptr)
{
}

CEntityClassType::CEntityClassType(const char* className, RawCreateFunction create, int32_t* version,
                                   int32_t latestVersion, CEntityClassType* parentType, int32_t size,
                                   const CNetEntityClassType* netType)
    : CEntityClassType(className, static_cast<CreateFunction>(nullptr), version, latestVersion, parentType, size,
                       netType)
{
    // Set in the body because a delegating constructor can't initialize members itself.
    rawCreateFunction = create;
}

CEntity* CEntityClassType::createObject() const
{
    if (createFunction) return createFunction();
    // A cast from void* does not adjust the address, so an object whose CEntity part is not at its
    // start would give a wrong pointer.
    if (rawCreateFunction) return static_cast<CEntity*>(rawCreateFunction());
    return nullptr;
}

CEntityProperty* CEntityClassType::add(CEntityProperty::EDataType type, const char* label, const char* key,
                                       unsigned long offset, bool member, int size)
{
    (void)label;
    // Index 127 is the last allowed: the dirty masks have 128 / 32 = 4 words, and index 128 would
    // need a fifth.
    if (propertyCount >= kMaxProperties) GTFO("CEntityClassType::addMember - Too many entity properties!");
    // Group markers carry no value, so the caller's size is replaced.
    if (type == CEntityProperty::eDataType_GroupStart || type == CEntityProperty::eDataType_GroupEnd) size = -1;
    while (properties.n() < propertyCount + 1) properties.add()->setDefaults();
    // propertyCount, not the array's length, marks the end of the list; a slot already there is
    // reused.
    CEntityProperty& p = properties[propertyCount];
    p.dataType = type;
    p.offset = offset;
    p.size = size;
    p.index = propertyCount;
    p.flags = member ? CEntityProperty::eFlag_Member : 0;
    // Only the pointer is kept, so the key must outlive the record.
    p.key = key;
    p.keyHash = static_cast<int32_t>(computeStringHashIgnoreCase(key, 0));
    ++propertyCount;
    return &p;
}

void CEntityClassType::inheritProperties()
{
    if (!parent) return;
    // This is a copy, so the parent's list must be complete by now. Inherited properties keep
    // their indices, and with them their dirty mask bits; after a parent with 5 properties, the
    // first own one gets index 5.
    properties.n(parent->propertyCount);
    for (int i = 0; i < parent->propertyCount; ++i) properties[i] = parent->properties[i];
    propertyCount = parent->propertyCount;
    // Only the inheritable bit is taken over, and flags already set on this class stay.
    flags |= parent->flags & kInheritedClassFlag;
    // The parent's total already includes its ancestors. If the parent reports 2 and this class's
    // network type has 3, this class reports 5, and a child of it caches 5.
    numNetworkProperties = parent->getNumNetworkProperties();
}

int32_t CEntityClassType::getNumNetworkProperties() const
{
    return (netClassType ? netClassType->getNumProperties() : 0) + numNetworkProperties;
}

CEntityProperty* CEntityClassType::findPropertyByOffset(unsigned long offset)
{
    for (int i = 0; i < propertyCount; ++i)
        if (properties[i].offset == offset) return &properties[i];
    return nullptr;
}

CEntityProperty* CEntityClassType::getPropertyByIndex(int index)
{
    // The cast to const selects the other overload; without it this function would call itself.
    // Casting const away again is allowed because this object is not const.
    return const_cast<CEntityProperty*>(static_cast<const CEntityClassType*>(this)->getPropertyByIndex(index));
}

const CEntityProperty* CEntityClassType::getPropertyByIndex(int index) const
{
    if (index < 0 || index >= propertyCount) GTFO("%s Property Index %d Out of Bounds", name, index);
    return &properties[index];
}

CEntityProperty* CEntityClassType::findPropertyByKey(const char* key)
{
    return const_cast<CEntityProperty*>(static_cast<const CEntityClassType*>(this)->findPropertyByKey(key));
}

const CEntityProperty* CEntityClassType::findPropertyByKey(const char* key) const
{
    if (!key) return nullptr;
    // Inherited entries come first, so if a derived class adds a key its parent already has, the
    // parent's entry is found.
    for (int i = 0; i < propertyCount; ++i)
        if (__zel_stricmp(properties[i].key, key) == 0) return &properties[i];
    return nullptr;
}
