// CEntityClassType: one registered entity class — its name and name hash,
// its parent, how to create an object of it, the file version in which its
// property text is read, and its reflected property list.
//
// Each class keeps one static CEntityClassType (usually `registryEntry`).
// Its initClass copies the parent's properties first (inheritProperties),
// then adds its own, so a class's list is complete and property lookups
// never walk to the parent; only class-type tests follow `parent`. At most
// kMaxProperties properties per class (more is fatal). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/entity/entity_property.h"

// Byte offset of a member of an entity class, for CEntityClassType::add.
// Entity classes have virtual functions, so offsetof is only conditionally
// supported for them; the compilers we build with give the plain layout
// offset, which is what property reflection relies on.
#define ENTITY_MEMBER_OFFSET(Class, member)                                                  \
    ([]() -> unsigned long {                                                                 \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
        return static_cast<unsigned long>(offsetof(Class, member));                          \
        _Pragma("GCC diagnostic pop")                                                        \
    }())

class CEntity;
class CNetEntityClassType;

class CEntityClassType {
public:
    // Properties a class may hold (one bit each in the entity's dirty masks).
    static constexpr int kMaxProperties = 128;
    // Class flag inherited by derived classes.
    static constexpr int32_t kInheritedClassFlag = 1;

    typedef CEntity* (*CreateFunction)();
    // A create function that hands the new object back untyped; the object
    // must start with its CEntity part.
    typedef void* (*RawCreateFunction)();

    // All other fields start at zero; the name hash is computed here.
    CEntityClassType(const char* name, CreateFunction createFunction, int32_t* fileVersion,
                     int32_t latestFileVersion, CEntityClassType* parent, int32_t objectSize,
                     const CNetEntityClassType* netClassType);
    CEntityClassType(const char* name, RawCreateFunction createFunction, int32_t* fileVersion,
                     int32_t latestFileVersion, CEntityClassType* parent, int32_t objectSize,
                     const CNetEntityClassType* netClassType);
    // An abstract class (no create function).
    CEntityClassType(const char* name, std::nullptr_t, int32_t* fileVersion, int32_t latestFileVersion,
                     CEntityClassType* parent, int32_t objectSize, const CNetEntityClassType* netClassType)
        : CEntityClassType(name, static_cast<CreateFunction>(nullptr), fileVersion, latestFileVersion, parent,
                           objectSize, netClassType)
    {
    }

    // A new object of the class from whichever create function it has; null
    // for an abstract class or when creation fails.
    CEntity* createObject() const;
    bool isAbstract() const { return !createFunction && !rawCreateFunction; }

    // Appends a property; `label` is editor display text and is not kept.
    // The 129th property is fatal.
    CEntityProperty* add(CEntityProperty::EDataType type, const char* label, const char* key,
                         unsigned long offset, bool member, int size);

    // Copies the parent's property list, count, inherited class flag and
    // networked-property count into this class (start of a derived class's
    // initClass, before its own properties). No parent: nothing.
    void inheritProperties();

    // Synchronised properties of the network class type plus those cached
    // in numNetworkProperties.
    int32_t getNumNetworkProperties() const;

    // The first property with this offset, or null.
    CEntityProperty* findPropertyByOffset(unsigned long offset);
    // The property at `index`; an index outside the list is fatal.
    CEntityProperty* getPropertyByIndex(int index);
    const CEntityProperty* getPropertyByIndex(int index) const;
    // The first property whose key equals `key` ignoring case, or null.
    CEntityProperty* findPropertyByKey(const char* key);
    const CEntityProperty* findPropertyByKey(const char* key) const;

    const char* name;
    int32_t objectSize;
    int32_t flags;
    CreateFunction createFunction;
    int32_t nameHash;
    CEntityClassType* parent;
    int32_t propertyCount;
    Array<CEntityProperty> properties;
    int32_t* fileVersion;
    int32_t latestFileVersion;
    const CNetEntityClassType* netClassType;
    int32_t numNetworkProperties;

private:
    RawCreateFunction rawCreateFunction;

    CEntityClassType(const CEntityClassType&) = delete;
    CEntityClassType& operator=(const CEntityClassType&) = delete;
};
