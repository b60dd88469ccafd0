// CCameraPathActor (see camera_path_actor.h).
#include "engine/actors/camera_path_actor.h"

#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

int32_t CCameraPathActor::fileVersion = 1;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::CreateFunc,
                                                 &CCameraPathActor::fileVersion, 1, &CActor::registryEntry,
                                                 sizeof(CCameraPathActor), nullptr);

CEntity* CCameraPathActor::CreateFunc()
{
    return new (std::nothrow) CCameraPathActor;
}

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CCameraPathActor", "CActor", -1);
}

bool CCameraPathActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagWantsProcessing);
    return true;
}
