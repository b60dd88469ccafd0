/*
 * Keeps the list of known entity classes and uses it to create entities by name and to set the
 * file version each class is read in. Lookups by name go through computeHash and then a linear
 * search, so classes must be registered before text naming them is read. Versions are written
 * through each record's fileVersion pointer, so they are shared state that holds until the next
 * call that sets them.
 */
#include "engine/entity/entity_registry.h"

#include <cstring>

#include "engine/entity/entity.h"
#include "engine/entity/entity_class_type.h"
#include "engine/file/reader.h"
#include "engine/platform/gtfo.h"

CEntityClassTypeRegistry theActorClassRegistry(CEntityClassTypeRegistry::kActorRegistryCapacity);
CEntityClassTypeRegistry* gActorClassRegistry = &theActorClassRegistry;

// A negative capacity counts as 0, which makes the first registration fatal.
CEntityClassTypeRegistry::CEntityClassTypeRegistry(int cap) : count(0), items(nullptr), capacity(cap < 0 ? 0 : cap)
{
}

CEntityClassTypeRegistry::~CEntityClassTypeRegistry()
{
    // Only the array is freed; the class records belong to others.
    delete[] items;
    items = nullptr;
    count = 0;
}

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type)
{
    if (!type) return;
    // A record already listed keeps its place (start-up may run twice in
    // one process); a class that would not fit is fatal, since a level
    // naming it could never be read.
    for (int i = 0; i < count; ++i)
        if (items[i] == type) return;
    if (count >= capacity)
        GTFO("Entity class registry full (%d classes): can't register %s", capacity,
             type->name ? type->name : "(unnamed)");
    // The item array is taken on first use, so that static registries do no
    // failing work while the program starts.
    if (!items) {
        items = new CEntityClassType*[capacity];
        if (!items) GTFO("Out of memory allocating an entity class registry of %d entries", capacity);
    }
    items[count++] = type;
}

int32_t CEntityClassTypeRegistry::computeHash(const char* name)
{
    uint32_t h = 0;
    if (!name) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            continue;
        // Multiplying by 0x20001 adds the character at bit 0 and again at bit 17, and the old hash
        // is rotated left by 7 so that order matters. "A" gives 97 x 131073 = 12714081, the same
        // as "a" or "_a"; a name without letters or digits gives 0.
        h = c * 0x20001u + ((h << 7) | (h >> 25));
    }
    return static_cast<int32_t>(h);
}

CEntityClassType* CEntityClassTypeRegistry::findByHash(int32_t hash) const
{
    for (int i = 0; i < count; ++i)
        if (items[i]->nameHash == hash) return items[i];
    return nullptr;
}

CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const
{
    // The limit counts every character, even those the hash skips.
    if (!name || std::strlen(name) > kMaxClassNameLength) return nullptr;
    return findByHash(computeHash(name));
}

CEntity* CEntityClassTypeRegistry::createByClassType(const CEntityClassType* type, String& error)
{
    if (!type) return nullptr;
    if (type->isAbstract()) {
        error.printf("Can't create instance of abstract type %s", type->name);
        return nullptr;
    }
    CEntity* entity = type->createObject();
    if (!entity) error.printf("Not enough memory to create an instance of %s", type->name);
    return entity;
}

CEntity* CEntityClassTypeRegistry::createByClassName(const char* name, String& error) const
{
    const CEntityClassType* type = findByClassName(name);
    if (!type) {
        error.printf("Can't create entity of unknown class type: %s", name ? name : "");
        return nullptr;
    }
    return createByClassType(type, error);
}

bool CEntityClassTypeRegistry::readClassTypeVersions(CReader& reader, String& error)
{
    // Resetting first means a class the block doesn't list is read as version 1, not in a version
    // left over from an earlier file.
    goOriginalFileVersions();
    if (!reader.beginBlock(nullptr, error)) return false;
    for (;;) {
        FastString tag;
        FastString peekError;
        const int kind = reader.peek(tag, peekError);
        if (kind == CReader::eTagKind_End) return true;
        // The list holds only properties, so a nested block ends it just as the block's end does;
        // endBlock then closes the version block.
        if (kind == CReader::eTagKind_BlockEnd || kind == CReader::eTagKind_BlockStart)
            return reader.endBlock(error);
        if (kind != CReader::eTagKind_Property) {
            error = peekError;
            return false;
        }
        int version = 0;
        if (!reader.read_int(tag, &version, error)) return false;
        CEntityClassType* type = findByClassName(tag);
        // Versions of classes not registered here are passed over, so they don't stop the load.
        if (!type) continue;
        if (version > type->latestFileVersion) {
            error.printf("Class type %s is saved in version %d, but the latest version this .EXE supports is %d!",
                         (const char*)tag, version, type->latestFileVersion);
            // The message goes into error but reading goes on, and this entry leaves the class's
            // version unchanged.
            continue;
        }
        if (type->fileVersion) *type->fileVersion = version;
    }
}

void CEntityClassTypeRegistry::goLatestFileVersions()
{
    // A class with a null fileVersion has no version to set and is passed over.
    for (int i = 0; i < count; ++i)
        if (items[i]->fileVersion) *items[i]->fileVersion = items[i]->latestFileVersion;
}

void CEntityClassTypeRegistry::goOriginalFileVersions()
{
    for (int i = 0; i < count; ++i)
        if (items[i]->fileVersion) *items[i]->fileVersion = 1;
}
