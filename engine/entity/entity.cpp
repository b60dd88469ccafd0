/*
 * Ties an entity's lifetime to its handle slot, answers class tests and makes new entities from
 * templates. The constructor acquires the slot, and the destructor or unregisterMe releases it,
 * with a zero index and serial meaning that none is held. Class tests start at the record from
 * getClassType and follow its parent links. Creation runs from createDynamic through the virtual
 * createFromTemplate to gActorClassRegistry, after which the template's properties are copied
 * over. The script's class test is installed by initClass and withdrawn by killClass.
 */
#include "engine/entity/entity.h"

#include <cstddef>
#include <cstring>

#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_vm.h"

int32_t CEntity::fileVersion = 1;
bool CEntity::editorMode = false;
// The null parent ends every walk up the class chain, and the null create function makes this
// class abstract.
CEntityClassType CEntity::registryEntry("CEntity", nullptr, &CEntity::fileVersion, 1, nullptr,
                                        static_cast<int32_t>(sizeof(CEntity)), nullptr);

namespace {

// CAST's class test: the script holds the entity's address, so only a live
// entity in memory scripts may reach is asked (its handle must name it).
bool scriptIsOfTypeHash(void* entity, int32_t classHash)
{
    // These tests come before any byte of the object is read. The range checked is a whole
    // CEntity, so both handle fields lie inside it.
    if (!entity || !isVeskoScriptMemory(ptrToWord(entity), sizeof(CEntity)) || !CEntityHandleBase::hasFactory())
        return false;
    // The handle fields are read as bytes: until the handle table names the
    // address, it is not known to hold an entity.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const size_t indexOffset = offsetof(CEntity, handleIndex);
    const size_t serialOffset = offsetof(CEntity, handleSerial);
#pragma GCC diagnostic pop
    uint16_t index, serial;
    std::memcpy(&index, static_cast<const char*>(entity) + indexOffset, sizeof index);
    std::memcpy(&serial, static_cast<const char*>(entity) + serialOffset, sizeof serial);
    const CEntity* e = CEntityHandleBase(index, serial).ptr();
    // Bytes that happen to form another entity's handle resolve to a different address and fail
    // here. As entity is not null, a null e fails too, before the call through it.
    return e == entity && e->isOfTypeHash(classHash);
}

// Copies a registry message into a caller's error buffer, which holds
// kEntityErrorBufferSize bytes.
void copyError(char* out, const String& message)
{
    if (!out) return;
    // strncpy adds no terminator when the message has 255 characters or more, hence the next line.
    // For shorter ones it fills the rest with zeros, so the buffer needs its full size even for an
    // empty message.
    std::strncpy(out, message, kEntityErrorBufferSize - 1);
    out[kEntityErrorBufferSize - 1] = 0;
}

}  // namespace

CEntity::CEntity()
    : localRole(0), templateEntity(nullptr), entityFlag(0), networkPriority(100.0f), handleIndex(0), handleSerial(0)
{
    std::memset(dirtyMaskA, 0, sizeof dirtyMaskA);
    std::memset(dirtyMaskB, 0, sizeof dirtyMaskB);
    CEntityHandleBase::getFactory()->acquire(this);
}

CEntity::~CEntity()
{
    // After unregisterMe both fields are 0, so the slot is not released twice. An entity that
    // outlives the handle table skips the release.
    if ((handleIndex != 0 || handleSerial != 0) && CEntityHandleBase::hasFactory())
        CEntityHandleBase::getFactory()->release(this);
}

void CEntity::unregisterMe()
{
    if (handleIndex == 0 && handleSerial == 0) return;
    if (CEntityHandleBase::hasFactory()) CEntityHandleBase::getFactory()->release(this);
    // Cleared even when the table is gone, so that the destructor and a second call see no handle.
    handleIndex = 0;
    handleSerial = 0;
}

void CEntity::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry) registry->registerEntityClassType(&registryEntry);
    gVeskoGameHooks.isOfTypeHash = scriptIsOfTypeHash;
}

void CEntity::killClass()
{
    // Another function installed in the hook since initClass is left in place.
    if (gVeskoGameHooks.isOfTypeHash == scriptIsOfTypeHash)
        gVeskoGameHooks.isOfTypeHash = nullptr;
}

int CEntity::getMemorySizeInBytes() const
{
    return getClassType()->objectSize;
}

int32_t CEntity::getLocalRole() const
{
    return localRole;
}

float CEntity::getNetworkPriority(SNetViewerInfo&)
{
    return networkPriority;
}

bool CEntity::needNetworking() const
{
    return true;
}

void CEntity::onNetworkCreated(bool) {}
void CEntity::onNetworkDestroyed() {}
void CEntity::sendJoinProgressUpdate() {}
void CEntity::createNetworkEntity(ENetCreateMode, CEntity*) {}
void CEntity::sync(float, unsigned int) {}
void CEntity::onSyncFrameBegin(float) {}
void CEntity::onSyncFrameEnd() {}

bool CEntity::isOfType(const char* expression) const
{
    if (!expression) return false;
    const char* cursor = expression;
    // Both 0 (no match) and -1 (malformed) become false; isValidClassTypeExp tells them apart.
    return CEntityClassTypeRegistry::isOfTypeExp(getClassType(), cursor) > 0;
}

bool CEntity::isOfTypeHash(int32_t hash) const
{
    for (const CEntityClassType* t = getClassType(); t; t = t->parent)
        if (t->nameHash == hash) return true;
    return false;
}

CEntity* CEntity::cast(CEntity* entity, int32_t hash)
{
    return (entity && entity->isOfTypeHash(hash)) ? entity : nullptr;
}

CEntity* CEntity::createFromTemplate(char* error)
{
    FastString message;
    CEntity* entity = gActorClassRegistry->createByClassName(getClassName(), message);
    // Copied before the null test, so the caller gets the reason on failure and an empty string on
    // success.
    copyError(error, message);
    if (!entity) return nullptr;
    copyProperties(entity);
    entity->templateEntity = this;
    return entity;
}

CEntity* CEntity::createDynamic(CEntity* templateEntity, char* error)
{
    if (!templateEntity) {
        // Empties the caller's buffer, so that no text from an earlier call is taken for this
        // failure's message.
        copyError(error, FastString());
        return nullptr;
    }
    CEntity* entity = templateEntity->createFromTemplate(error);
    // Set again here because createFromTemplate is virtual and an override may leave another role.
    if (entity) entity->localRole = 0;
    return entity;
}

void CEntity::setupNetworking(ENetCreateMode mode)
{
    // A template is marked by pointing to itself; in the other modes the pointer stays as it was.
    if (mode == eNetCreateMode_Template) templateEntity = this;
}
