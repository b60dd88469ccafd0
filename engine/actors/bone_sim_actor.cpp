// CBoneSimActor (see bone_sim_actor.h).
#include "engine/actors/bone_sim_actor.h"

#include <new>

#include "engine/anim/character_info.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

// Fits a character variant around the base class's set-up. The variant is chosen first because its
// model name must be in the instance before the base loads the model, and it dresses the instance
// last, once that model is there. With an empty info file name both steps drop out and the base
// sets up whatever model the instance already names.
int32_t CBoneSimActor::fileVersion = 4;
CEntityClassType CBoneSimActor::registryEntry("CBoneSimActor", &CBoneSimActor::CreateFunc, &CBoneSimActor::fileVersion,
                                              4, &CBoneSimActorBase::registryEntry, sizeof(CBoneSimActor), nullptr);

CEntity* CBoneSimActor::CreateFunc()
{
    return new (std::nothrow) CBoneSimActor;
}

void CBoneSimActor::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_String, "Character info file", "charInfoFilename",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, charInfoFilename), true, sizeof(DynamicString));
    VeskoVirtualMachine::exportClass("CBoneSimActor", "CBoneSimActorBase", -1);
}

CBoneSimActor::CBoneSimActor() : charInfo(nullptr), variant(nullptr)
{
    charInfoFilename = "";
    variantName = kRandomVariantName;
}

CBoneSimActor::~CBoneSimActor()
{
    // Held so that the manager's reset cannot free it under the actor.
    if (charInfo)
        CCharacterInfoManager::removeReference(charInfo);
    charInfo = nullptr;
    charInfoFilename = "";
    variantName = "";
}

void CBoneSimActor::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CBoneSimActorBase::createNetworkEntity(mode, templateEntity);
}

bool CBoneSimActor::setup(String& error, CStrList& warnings)
{
    // Cleared first, so a repeated set-up without an info file does not dress the model with the
    // earlier variant.
    variant = nullptr;
    const char* file = charInfoFilename;
    if (file && file[0]) {
        if (!selectCharacterVariant(file, variantName, charInfo, variant, error, warnings))
            return false;
        // Replaces a model name set on the instance before.
        modelInstance.setModelName(variant->modelName);
    }
    if (!CBoneSimActorBase::setup(error, warnings))
        return false;
    if (variant && !charInfo->setupVariantModelInstance(variant, &modelInstance, error))
        return false;
    return true;
}
