// The physics seams the game fills from the modules it links: physics files
// skip their asset build dependency list with the game base's reader,
// property records cache their sounds' event IDs through sound handles, and
// the actors' body services (velocities, mass, effective mass, waking) come
// from the physics library. Physics files take and release their models
// through the model cache and build their convex parts from the models'
// collision meshes; geoms are built from those meshes too, and debris chunks
// turn about their model parts' boxes. Physics contact groups reach the
// actors' standard contact notification through the physics library too.
//
// A collision part's handle is its part index: the collision parts follow
// the mesh parts in a model's one index space.
#include "engine/collide/collision_result.h"
#include "engine/core/qmstring.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/game/asset_build_deps.h"
#include "engine/render/base_view.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/joint.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/model_cache.h"
#include "game/vadiv/game.h"
#include "game/vadiv/physics_debug_prims.h"
#include "sound/hsound.h"

namespace {

static_assert(sizeof(CVector) == 3 * sizeof(float), "collision vertices are handed on as float triples");

void getCollisionHandles(const CModel* model, int* first, int* count)
{
    *first = model ? model->getPartCount() : 0;
    *count = model ? int(model->collisionPartCount) : 0;
}

bool getCollisionMesh(const CModel* model, int handle, int* vertexCount, const float** vertices, int* triangleCount,
                      const unsigned short** triangles)
{
    if (!model || handle < model->getPartCount() || handle >= model->getPartCount() + model->collisionPartCount)
        return false;
    const CCollisionMesh* mesh = model->getCollisionPart(handle);
    if (!mesh)
        return false;
    *vertexCount = mesh->vertexCount;
    *vertices = mesh->vertices ? &mesh->vertices[0].x : nullptr;
    *triangleCount = mesh->triangleCount;
    *triangles = mesh->indices;
    return true;
}

bool getPartBoundingBox(const CModel* model, int part, CBoundingBox3D* out)
{
    if (!model || part < 0 || part >= model->getTotalPartCount())
        return false;
    *out = model->getPartBoundingBox(part);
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

bool cacheSound(uint32_t& soundId, const char* name, String& error, CStrList&)
{
    HSound sound;
    if (sound.cache(name, true)) {
        soundId = sound.getId();
        return true;
    }
    error.printf("Can't cache sound '%s'", name ? name : "");
    return false;
}

CVector toVector(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

CVector bodyLinearVel(dxBody* body)
{
    return toVector(BodyGetLinearVel(body));
}

CVector bodyAngularVel(dxBody* body)
{
    return toVector(BodyGetAngularVel(body));
}

float bodyMass(dxBody* body)
{
    Mass m;
    BodyGetMass(body, &m);
    return m.mass;
}

float invEffectiveMass(dxBody* body, const SCollisionNotify& notify)
{
    return computeInvEffectiveMass(body, notify.result);
}

// Saved states keep the four floats of each velocity as the body holds them.
void getBodyVelocities(dxBody* body, float linear[4], float angular[4])
{
    for (int i = 0; i < 4; ++i) {
        linear[i] = body->linearVel[i];
        angular[i] = body->angularVel[i];
    }
}

void setBodyVelocities(dxBody* body, const float linear[4], const float angular[4])
{
    for (int i = 0; i < 4; ++i) {
        body->linearVel[i] = linear[i];
        body->angularVel[i] = angular[i];
    }
}

void activateIsland(dxBody* body)
{
    if (gPhysics)
        gPhysics->activateIsland(body);
}

// Contact groups as the actors' standard contact notification reads them:
// the two geoms and the count, one contact's point, normal and surface, a
// geom's notification context (the actor that asked for its contacts), its
// actor and body, and a body's velocity at a point before this step.
void contactGroupGeoms(dxJointContactGroup* group, dxGeom** geom1, dxGeom** geom2, int* count)
{
    *geom1 = group->geom1;
    *geom2 = group->geom2;
    *count = group->count;
}

void contactGroupContact(dxJointContactGroup* group, int index, CVector* point, CVector* normal, uint32_t* surface)
{
    const ContactGeom& c = contactGroupJoints(group)[index].contact.geom;
    *point = CVector(c.pos[0], c.pos[1], c.pos[2]);
    *normal = CVector(c.normal[0], c.normal[1], c.normal[2]);
    *surface = uint32_t(c.surface);
}

CVector bodyLastPointVel(dxBody* body, const CVector& point)
{
    float v[3];
    BodyGetLastPointVel(body, point.x, point.y, point.z, v);
    return CVector(v[0], v[1], v[2]);
}

}  // namespace

void installGamePhysicsHooks()
{
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    gPhysicsFileHooks.loadModel = CModelCache::load;
    gPhysicsFileHooks.releaseModel = CModelCache::removeReference;
    gPhysicsFileHooks.getCollisionHandles = getCollisionHandles;
    gPhysicsFileHooks.getCollisionMesh = getCollisionMesh;
    gGeomModelHooks.getModelPtr = [](CModelInstance* instance) { return instance->getModelPtr(); };
    gGeomModelHooks.getCollisionPartCount = [](CModel* model) { return model ? (int)model->collisionPartCount : 0; };
    gGeomModelHooks.getCollisionPartByIndex = getCollisionPartByIndex;
    gChunkHooks.getPartBoundingBox = getPartBoundingBox;
    gPhysicsPropsHooks.cacheSound = cacheSound;
    gActorPhysicsHooks.bodyLinearVel = bodyLinearVel;
    gActorPhysicsHooks.bodyAngularVel = bodyAngularVel;
    gActorPhysicsHooks.bodyMass = bodyMass;
    gActorCollideHooks.invEffectiveMass = invEffectiveMass;
    gActorCollideHooks.getBodyVelocities = getBodyVelocities;
    gActorCollideHooks.setBodyVelocities = setBodyVelocities;
    gActorCollideHooks.activateIsland = activateIsland;
    gActorCollideHooks.contactGroup = contactGroupGeoms;
    gActorCollideHooks.contactAt = contactGroupContact;
    gActorCollideHooks.geomOwner = [](dxGeom* geom) { return geom->notifyContext; };
    gActorCollideHooks.geomActor = [](dxGeom* geom) { return GeomGetActor(geom); };
    gActorCollideHooks.geomBody = [](dxGeom* geom) { return geom->body; };
    gActorCollideHooks.bodyLastPointVel = bodyLastPointVel;
    gPhysicsDebugDrawHooks.addPrim3D = addPhysicsDebugPrim;
    // Every space: the main world's and the debris chunks'.
    gBaseViewHooks.addPhysicsDebug = [](CDisplayList& list) {
        if (!gPhysics)
            return;
        gPhysics->addDebug3DToDisplayList(list, gPhysics->mainSpace);
        if (gPhysics->debrisSpace)
            gPhysics->addDebug3DToDisplayList(list, gPhysics->debrisSpace);
    };
}

void uninstallGamePhysicsHooks()
{
    gBaseViewHooks.addPhysicsDebug = nullptr;
    gPhysicsDebugDrawHooks.addPrim3D = nullptr;
    gActorCollideHooks.bodyLastPointVel = nullptr;
    gActorCollideHooks.geomBody = nullptr;
    gActorCollideHooks.geomActor = nullptr;
    gActorCollideHooks.geomOwner = nullptr;
    gActorCollideHooks.contactAt = nullptr;
    gActorCollideHooks.contactGroup = nullptr;
    gActorCollideHooks.activateIsland = nullptr;
    gActorCollideHooks.setBodyVelocities = nullptr;
    gActorCollideHooks.getBodyVelocities = nullptr;
    gActorCollideHooks.invEffectiveMass = nullptr;
    gActorPhysicsHooks.bodyMass = nullptr;
    gActorPhysicsHooks.bodyAngularVel = nullptr;
    gActorPhysicsHooks.bodyLinearVel = nullptr;
    gPhysicsPropsHooks.cacheSound = nullptr;
    gChunkHooks.getPartBoundingBox = nullptr;
    gGeomModelHooks.getCollisionPartByIndex = nullptr;
    gGeomModelHooks.getCollisionPartCount = nullptr;
    gGeomModelHooks.getModelPtr = nullptr;
    gPhysicsFileHooks.getCollisionMesh = nullptr;
    gPhysicsFileHooks.getCollisionHandles = nullptr;
    gPhysicsFileHooks.releaseModel = nullptr;
    gPhysicsFileHooks.loadModel = nullptr;
    gPhysicsFileHooks.skipDependencyList = nullptr;
}
