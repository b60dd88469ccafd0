// The rigid models' face toward the physics library and the actors'
// collision: the models a physics file holds and the collision meshes its
// convex parts take, the collision parts geom containers are built from,
// the part boxes debris chunks turn about, and the collision parts of a
// model instance that an actor's collision queries test.
//
// Collision part handles are part indices: the collision parts follow the
// mesh parts in a model's one index space.
#include "engine/entity/actor_collide_hooks.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physobj_def.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/model_cache.h"
#include "engine/render/model_rigid.h"

namespace {

static_assert(sizeof(CVector) == 3 * sizeof(float), "collision vertices are handed on as float triples");

// The collision mesh of the part with that handle, or null for a handle
// outside the model's collision parts.
const CCollisionMesh* collisionMeshByHandle(const CModel* model, int handle)
{
    if (!model || handle < model->getPartCount() || handle >= model->getPartCount() + model->collisionPartCount)
        return nullptr;
    return model->getCollisionPart(handle);
}

void getCollisionHandles(const CModel* model, int* first, int* count)
{
    *first = model ? model->getPartCount() : 0;
    *count = model ? int(model->collisionPartCount) : 0;
}

bool getCollisionMesh(const CModel* model, int handle, int* vertexCount, const float** vertices, int* triangleCount,
                      const unsigned short** triangles)
{
    const CCollisionMesh* mesh = collisionMeshByHandle(model, handle);
    if (!mesh)
        return false;
    *vertexCount = mesh->vertexCount;
    *vertices = mesh->vertices ? &mesh->vertices[0].x : nullptr;
    *triangleCount = mesh->triangleCount;
    *triangles = mesh->indices;
    return true;
}

bool getCollisionPartByIndex(CModel* model, int i, SGeomCollisionPart* out)
{
    if (!model || i < 0 || i >= model->collisionPartCount)
        return false;
    const CCollisionMesh* mesh = model->getCollisionPartByIndex(i);
    out->name = model->getPartName(model->getPartCount() + i);
    out->vertexCount = mesh->vertexCount;
    out->vertices = mesh->vertices ? &mesh->vertices[0].x : nullptr;
    out->triangleCount = mesh->triangleCount;
    out->triangles = mesh->indices;
    out->groundType = mesh->groundType;
    return true;
}

bool getPartBoundingBox(const CModel* model, int part, CBoundingBox3D* out)
{
    if (!model || part < 0 || part >= model->getTotalPartCount())
        return false;
    *out = model->getPartBoundingBox(part);
    return true;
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
    gPhysicsFileHooks.loadModel = CModelCache::load;
    gPhysicsFileHooks.releaseModel = CModelCache::removeReference;
    gPhysicsFileHooks.getCollisionHandles = getCollisionHandles;
    gPhysicsFileHooks.getCollisionMesh = getCollisionMesh;
    gGeomModelHooks.getModelPtr = [](CModelInstance* instance) { return instance->getModelPtr(); };
    gGeomModelHooks.getCollisionPartCount = [](CModel* model) { return model ? int(model->collisionPartCount) : 0; };
    gGeomModelHooks.getCollisionPartByIndex = getCollisionPartByIndex;
    gChunkHooks.getPartBoundingBox = getPartBoundingBox;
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
    gChunkHooks.getPartBoundingBox = nullptr;
    gGeomModelHooks.getCollisionPartByIndex = nullptr;
    gGeomModelHooks.getCollisionPartCount = nullptr;
    gGeomModelHooks.getModelPtr = nullptr;
    gPhysicsFileHooks.getCollisionMesh = nullptr;
    gPhysicsFileHooks.getCollisionHandles = nullptr;
    gPhysicsFileHooks.releaseModel = nullptr;
    gPhysicsFileHooks.loadModel = nullptr;
}
