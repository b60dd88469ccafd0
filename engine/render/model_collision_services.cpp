// The rigid models' face toward the actors' collision: the collision parts
// of a model instance that an actor's collision queries test. (The physics
// library's model hooks are filled by the game, game/vadiv/physics_hooks.cpp,
// since the physics library sits above the renderer.)
//
// Collision part handles are part indices: the collision parts follow the
// mesh parts in a model's one index space.
#include "engine/entity/actor_collide_hooks.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/model_cache.h"
#include "engine/render/model_rigid.h"

namespace {

// The collision mesh of the part with that handle, or null for a handle
// outside the model's collision parts.
const CCollisionMesh* collisionMeshByHandle(const CModel* model, int handle)
{
    if (!model || handle < model->getPartCount() || handle >= model->getPartCount() + model->collisionPartCount)
        return nullptr;
    return model->getCollisionPart(handle);
}

int instanceFirstCollisionPart(CModelInstance* instance)
{
    return instance->hasModel() ? instance->getModelPtr()->getPartCount() : 0;
}

int instanceCollisionPartCount(CModelInstance* instance)
{
    return instance->hasModel() ? int(instance->getModelPtr()->collisionPartCount) : 0;
}

bool instancePartStatus(CModelInstance* instance, int part)
{
    return instance->hasModel() && part >= 0 && part < instance->getModelPtr()->getTotalPartCount() &&
           instance->getPartStatus(part);
}

CXForm instancePartToWorld(CModelInstance* instance, int part)
{
    return instance->getModelPtr()->getPartToWorldMatrix(part, instance->getCurrentFrame());
}

CCollisionMesh* instanceCollisionPart(CModelInstance* instance, int part)
{
    return instance->hasModel() ? const_cast<CCollisionMesh*>(collisionMeshByHandle(instance->getModelPtr(), part))
                                : nullptr;
}

}  // namespace

void installModelCollisionServices()
{
    gActorCollideHooks.firstCollisionPart = instanceFirstCollisionPart;
    gActorCollideHooks.collisionPartCount = instanceCollisionPartCount;
    gActorCollideHooks.partStatus = instancePartStatus;
    gActorCollideHooks.partToWorld = instancePartToWorld;
    gActorCollideHooks.collisionPart = instanceCollisionPart;
}

void uninstallModelCollisionServices()
{
    gActorCollideHooks.collisionPart = nullptr;
    gActorCollideHooks.partToWorld = nullptr;
    gActorCollideHooks.partStatus = nullptr;
    gActorCollideHooks.collisionPartCount = nullptr;
    gActorCollideHooks.firstCollisionPart = nullptr;
}
