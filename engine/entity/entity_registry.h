// CEntityClassTypeRegistry: a fixed-capacity list of entity classes in
// registration order. It creates entities by class name, answers class-type
// expressions and sets the file version in which each class's property text
// is read.
//
// Class names are identified by computeHash, which folds case and skips
// every character that is not an ASCII letter or digit. Lookups are linear
// and the first registered match wins. Registering a class that does not
// fit is fatal, naming the class. The actor classes live in theActorClassRegistry
// (gActorClassRegistry); other subsystems keep registries of their own.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

class CEntity;
class CEntityClassType;
class CReader;

class CEntityClassTypeRegistry {
public:
    // Capacity of the actor registry.
    static constexpr int kActorRegistryCapacity = 170;
    // Longest class name that lookups by name can find.
    static constexpr int kMaxClassNameLength = 64;

    explicit CEntityClassTypeRegistry(int capacity);
    ~CEntityClassTypeRegistry();

    // Appends the class; a record already listed stays where it is; no room
    // left is fatal ("Entity class registry full (%d classes): can't
    // register %s").
    void registerEntityClassType(CEntityClassType* type);
    // Empties the list (shut-down); the class records themselves stay as
    // they are, and a later registration lists them afresh.
    void unregisterAll() { count = 0; }

    // Case-insensitive hash of a class name over its letters and digits.
    static int32_t computeHash(const char* name);

    // Class-type expressions: names joined by '&'/'&&' (and), '|'/'||' or
    // nothing (or), '!'/'~' (not), parentheses and '*' (every class),
    // evaluated left to right without precedence. A name matches a class
    // that has it or an ancestor with it. Nots and parentheses nest at most
    // kMaxClassTypeExpDepth deep; a deeper expression is malformed.
    static constexpr int kMaxClassTypeExpDepth = 64;
    static bool isValidClassTypeExp(const char* expression);
    // 1 true, 0 false, -1 malformed; cursor is left after what was read.
    // depth: nots and parentheses already open around the cursor.
    static int isOfTypeExp(const CEntityClassType* type, const char*& cursor, int depth = 0);
    static int isOfTypeUnary(const CEntityClassType* type, const char*& cursor, int depth = 0);

    CEntityClassType* findByHash(int32_t hash) const;
    CEntityClassType* findByClassName(const char* name) const;

    // A new entity, or null with the reason in error.
    static CEntity* createByClassType(const CEntityClassType* type, String& error);
    CEntity* createByClassName(const char* name, String& error) const;

    // Reads a block of "ClassName = version" properties: every class first
    // goes back to version 1, then each listed class takes its version.
    bool readClassTypeVersions(CReader& reader, String& error);
    // Every class to its latest version, or back to version 1.
    void goLatestFileVersions();
    void goOriginalFileVersions();

    int32_t getCount() const { return count; }
    int32_t getCapacity() const { return capacity; }
    // The class registered at position i, or null outside 0..count-1.
    CEntityClassType* findByIndex(int i) const { return (i >= 0 && i < count) ? items[i] : nullptr; }

private:
    CEntityClassTypeRegistry(const CEntityClassTypeRegistry&) = delete;
    CEntityClassTypeRegistry& operator=(const CEntityClassTypeRegistry&) = delete;

    int32_t count;
    CEntityClassType** items;
    int32_t capacity;
};

extern CEntityClassTypeRegistry theActorClassRegistry;
extern CEntityClassTypeRegistry* gActorClassRegistry;
