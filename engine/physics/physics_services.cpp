// The physics library's seams toward the framework and the actors; see
// physics_services.h.
#include "engine/physics/physics_services.h"

#include "engine/collide/collision_result.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/game/asset_build_deps.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/physics/set_geom.h"
#include "engine/physics/sweep_objects.h"
#include "sound/hsound.h"

namespace {

// With no physics object the call does nothing, so the loop may call this entry before gPhysics is
// set.
void stopPhysics()
{
    if (gPhysics)
        gPhysics->stop();
}

// The float the loop hands in is ignored. Every call passes the same kPhysicsFrameTime and
// kPhysicsSubSteps, so the step does not vary with the caller's frame time.
void processPhysics(float)
{
    if (gPhysics)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
}

// A null geom and a geom without a body both give false and leave *velocity untouched, so the
// caller must test the result before using it.
bool getGeomPointVelocity(dxGeom* geom, const CVector& point, CVector* velocity)
{
    dxBody* body = geom ? GeomGetBody(geom) : nullptr;
    if (!body)
        return false;
    // The body call fills three plain floats, which are then packed into a CVector.
    float v[3];
    BodyGetLastPointVel(body, point.x, point.y, point.z, v);
    *velocity = CVector(v[0], v[1], v[2]);
    return true;
}

void initPhysics()
{
    if (gPhysics)
        gPhysics->init();
}

void killPhysics()
{
    if (gPhysics)
        gPhysics->kill();
}

void initSweepObjects()
{
    if (gSweepObjects)
        gSweepObjects->init();
}

void makeSureWorldIsEmpty()
{
    if (gPhysics)
        gPhysics->makeSureWorldIsEmpty();
}

// The three chunk entries need no null test: gChunks is an object, not a pointer like gPhysics and
// gSweepObjects.
void initChunks()
{
    gChunks.init();
}

void killChunks()
{
    gChunks.kill();
}

void resetChunkManager()
{
    gChunks.reset();
}

void resetSweepObjects()
{
    if (gSweepObjects)
        gSweepObjects->reset();
}

// The warnings list is part of the hook's signature but is not used. A failure is reported through
// the error text alone.
bool cacheSound(HSound& sound, const char* name, String& error, CStrList&)
{
    if (sound.cache(name, true))
        return true;
    // A null name is printed as empty text, because a null pointer is not a valid argument for %s.
    error.printf("Can't cache sound '%s'", name ? name : "");
    return false;
}

// Takes the first three floats only; the fourth float of a body's velocity is dropped here.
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
    // The whole mass record is copied out of the body to hand back its one scalar.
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

// Writes the body's fields directly and does nothing else to it. Waking the body's island is a
// separate entry, activateIsland. All four floats go back, so a get followed by a set restores
// exactly what was stored.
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

}  // namespace

// Only stores function pointers, so the order of the assignments does not matter. No physics
// object is needed yet: the wrappers look at gPhysics and gSweepObjects when they are called.
void installPhysicsServices()
{
    gGameBaseSystems.initPhysics = initPhysics;
    gGameBaseSystems.killPhysics = killPhysics;
    gGameBaseSystems.initSweepObjects = initSweepObjects;
    gGameBaseSystems.initChunks = initChunks;
    gGameBaseSystems.killChunks = killChunks;
    // This handler and resetPhysicsManager below go in without a wrapper, since they work on the
    // physics file cache and not on gPhysics.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_phy2] = packageHandler_phy2;
    gLevelPrepSystems.makeSureWorldIsEmpty = makeSureWorldIsEmpty;
    gLevelPrepSystems.resetPhysicsManager = resetPhysicsManager;
    gLevelPrepSystems.resetChunkManager = resetChunkManager;
    gLevelPrepSystems.resetSweepObjects = resetSweepObjects;
    gGameLoopSystems.stopPhysics = stopPhysics;
    gGameLoopSystems.processPhysics = processPhysics;
    gGameLoopSystems.getGeomPointVelocity = getGeomPointVelocity;
    // Physics files need this entry to be read correctly: loadBinary leaves the stream where it is
    // when the entry is null, and would then take the start of the dependency list for the model
    // count. The other entries of this table, which deal with models, are not filled here.
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    gPhysicsPropsHooks.cacheSound = cacheSound;
    gActorPhysicsHooks.bodyLinearVel = bodyLinearVel;
    gActorPhysicsHooks.bodyAngularVel = bodyAngularVel;
    gActorPhysicsHooks.bodyMass = bodyMass;
    gActorCollideHooks.invEffectiveMass = invEffectiveMass;
    gActorCollideHooks.getBodyVelocities = getBodyVelocities;
    gActorCollideHooks.setBodyVelocities = setBodyVelocities;
    gActorCollideHooks.activateIsland = activateIsland;
    installPhysicsLevelSet();
}

// Undoes installPhysicsServices in reverse order, the level set first. An entry added there needs
// its null here, or the table keeps pointing at the physics after shut-down. Model entries of
// gPhysicsFileHooks are left as they are.
void uninstallPhysicsServices()
{
    uninstallPhysicsLevelSet();
    gActorCollideHooks.activateIsland = nullptr;
    gActorCollideHooks.setBodyVelocities = nullptr;
    gActorCollideHooks.getBodyVelocities = nullptr;
    gActorCollideHooks.invEffectiveMass = nullptr;
    gActorPhysicsHooks.bodyMass = nullptr;
    gActorPhysicsHooks.bodyAngularVel = nullptr;
    gActorPhysicsHooks.bodyLinearVel = nullptr;
    gPhysicsPropsHooks.cacheSound = nullptr;
    gPhysicsFileHooks.skipDependencyList = nullptr;
    gGameLoopSystems.getGeomPointVelocity = nullptr;
    gGameLoopSystems.processPhysics = nullptr;
    gGameLoopSystems.stopPhysics = nullptr;
    gLevelPrepSystems.resetSweepObjects = nullptr;
    gLevelPrepSystems.resetChunkManager = nullptr;
    gLevelPrepSystems.resetPhysicsManager = nullptr;
    gLevelPrepSystems.makeSureWorldIsEmpty = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_phy2] = nullptr;
    gGameBaseSystems.killChunks = nullptr;
    gGameBaseSystems.initChunks = nullptr;
    gGameBaseSystems.initSweepObjects = nullptr;
    gGameBaseSystems.killPhysics = nullptr;
    gGameBaseSystems.initPhysics = nullptr;
}
