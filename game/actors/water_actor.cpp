// CWaterActor (see water_actor.h).
#include "game/actors/water_actor.h"

#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

// Static type entry, holding factory, version and base entry, which initClass hands to the
// registry before the class is exported to script.
int32_t CWaterActor::fileVersion = 21;
CEntityClassType CWaterActor::registryEntry("CWaterActor", &CWaterActor::CreateFunc, &CWaterActor::fileVersion, 21,
                                            &CWaterActorBase::registryEntry, sizeof(CWaterActor), nullptr);

CEntity* CWaterActor::CreateFunc()
{
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) CWaterActor;
}

void CWaterActor::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; property inheritance and the script export
    // still run.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CWaterActor", "CWaterActorBase", -1);
}

void CWaterActor::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CWaterActorBase::createNetworkEntity(mode, templateEntity);
}
