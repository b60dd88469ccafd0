// Small entity classes for the entity model tests:
//
//   CEntity <- CThing (abstract) <- CProp <- CSpinner
//                                <- CTrigger
//   CEntity <- CNoMemory (its create function fails)
//
// CProp reflects one member of every basic property type. The classes are
// registered once, in gActorClassRegistry, by registerTestEntityClasses.
#pragma once

#include <string>

#include "engine/core/text_depot.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/script/event_command.h"

namespace entity_test {

class CThing : public CEntity {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    int thingId = 0;
};

class CProp : public CThing {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntity* create() { return new CProp; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    CProp();

    int count = 0;
    unsigned int mask = 0;
    float speed = 0.0f;
    bool visible = false;
    char label[8] = {};
    DynamicString model;
    CVector offset{0.0f, 0.0f, 0.0f};
    CEulerAngles angles{0.0f, 0.0f, 0.0f};
    CEventCommand onHit;
    CEventCondition canHit;
    CTextDepotTag caption;
    CEntityHandle<CActor> target;
    int hidden = 0;        // not written (eFlag_NoWrite)
    int networkState = 0;  // network data, no text form
};

class CSpinner : public CProp {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntity* create() { return new CSpinner; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    float spinRate = 0.0f;
};

class CTrigger : public CThing {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntity* create() { return new CTrigger; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    int count = 0;
};

class CNoMemory : public CEntity {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return nullptr; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// Registers every test class in gActorClassRegistry (once per program).
void registerTestEntityClasses();

// Reads `text` as a block "<Entity>...</Entity>" into `entity`.
bool readEntityText(CEntity& entity, const std::string& text, String& error);

// Writes the entity's properties inside a block "Entity".
std::string writeEntityText(CEntity& entity, bool* ok, String& error);

}  // namespace entity_test
