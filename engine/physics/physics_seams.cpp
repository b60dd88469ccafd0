// The list of the collision and physics seams and the start-up check.
#include "engine/physics/physics_seams.h"

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collide_geom_hooks.h"
#include "engine/collide/collide_world_hooks.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/physics/sweep_space.h"
#include "sdk/os/os.h"

namespace {

// Who fills what. "not built" marks a module this program does not have yet.
const char* const kByFramework = "framework: actors (engine/entity)";
const char* const kByGameBase = "framework: game base, installed by the game (game/vadiv)";
const char* const kByGeoms = "physics: geoms, when the first geom is made";
const char* const kByConvex = "physics: convex geom class";
const char* const kByManager = "physics: manager, CPhysics::init";
const char* const kBySweep = "physics: sweep objects, CSweepObjects::init";
// Code never reads the words "not built" in these texts; the flag in the table decides what is
// checked. Change both together when a module arrives.
const char* const kByLevelSet = "physics: level-set collisions (not built)";
const char* const kByWorld = "world and visibility (not built)";
const char* const kByModels = "renderer: rigid models (not built)";
const char* const kByDisplayList = "renderer: display list (not built)";
const char* const kBySound = "sound layer, installed by the game (game/vadiv)";
const char* const kByEffects = "effects (not built)";
const char* const kByCharacters = "characters (not built)";
const char* const kByActorLibrary = "placeable actor library (not built)";
const char* const kByChunkLife = "framework: game base debris chunk life (not built)";

// Builds one entry from a hook table and a member name. The names become text for the report, and
// a misspelled member does not compile. The lambda reads the pointer when it is called, not when
// the table is made, so hooks installed later are seen. It captures nothing, which works because
// the hook tables are globals.
#define SEAM(table, entry, by, built) {#table, #entry, by, built, [] { return table.entry != nullptr; }}

// Entries are kept by hand, so a hook that is not added here is not checked. The filler and the
// built flag belong to the single entry, not to its table: gSweepSetCollisionHooks has one entry
// from the manager and two from the level-set code. Reports come out in this order.
const SPhysicsSeam kSeams[] = {
    SEAM(gCollisionActorHooks, entityFlags, kByFramework, true),
    SEAM(gCollisionActorHooks, isOfType, kByFramework, true),
    SEAM(gCollisionGeomHooks, getClass, kByGeoms, true),
    SEAM(gCollisionGeomHooks, getPosition, kByGeoms, true),
    SEAM(gCollisionGeomHooks, getRotation, kByGeoms, true),
    SEAM(gCollisionGeomHooks, getAABB, kByGeoms, true),
    SEAM(gCollisionGeomHooks, sphereGetRadius, kByGeoms, true),
    SEAM(gCollisionGeomHooks, boxGetLengths, kByGeoms, true),
    SEAM(gCollisionGeomHooks, capsuleGetParams, kByGeoms, true),
    SEAM(gCollisionGeomHooks, cylinderGetParams, kByGeoms, true),
    SEAM(gCollisionGeomHooks, convexGetParams, kByConvex, true),
    SEAM(gCollisionTreeWalks, raytrace, kByWorld, false),
    SEAM(gCollisionTreeWalks, intersectSphere, kByWorld, false),
    SEAM(gCollisionTreeWalks, intersectMovingSphere, kByWorld, false),
    SEAM(gCollisionTreeWalks, intersectParticle, kByWorld, false),
    SEAM(gCollisionTreeWalks, intersectAIBVT, kByWorld, false),
    SEAM(gCollisionTreeWalks, intersectAABB, kByWorld, false),
    SEAM(gCollisionTreeWalks, collisionMeshRoot, kByWorld, false),
    SEAM(gBodyGeomHooks, bodyNext, kByGeoms, true),
    SEAM(gBodyGeomHooks, detachFromBody, kByGeoms, true),
    SEAM(gBodyGeomHooks, bodyPlaced, kByGeoms, true),
    SEAM(gBodyGeomHooks, bodyStepped, kByGeoms, true),
    SEAM(gContactActorHooks, getCharacter, kByCharacters, false),
    SEAM(gContactActorHooks, getConveyor, kByActorLibrary, false),
    SEAM(gChunkHooks, getPartBoundingBox, kByModels, false),
    SEAM(gChunkHooks, isPartBlended, kByModels, false),
    SEAM(gChunkHooks, createChunkFromModel, kByWorld, false),
    SEAM(gChunkHooks, debrisChunkLife, kByChunkLife, false),
    SEAM(gChunkHooks, drawPart, kByModels, false),
    SEAM(gGeomBroadPhaseHooks, removeObject, kBySweep, true),
    SEAM(gGeomModelHooks, getModelPtr, kByModels, false),
    SEAM(gGeomModelHooks, getCollisionPartCount, kByModels, false),
    SEAM(gGeomModelHooks, getCollisionPartByIndex, kByModels, false),
    SEAM(gPhysicsLevelSetHooks, createSet, kByLevelSet, false),
    SEAM(gPhysicsLevelSetHooks, activateIslandRecursive, kByLevelSet, false),
    SEAM(gPhysicsDebugDrawHooks, addPrim3D, kByDisplayList, false),
    SEAM(gPhysicsFileHooks, loadModel, kByModels, false),
    SEAM(gPhysicsFileHooks, releaseModel, kByModels, false),
    SEAM(gPhysicsFileHooks, getCollisionHandles, kByModels, false),
    SEAM(gPhysicsFileHooks, getCollisionMesh, kByModels, false),
    SEAM(gPhysicsFileHooks, skipDependencyList, kByGameBase, true),
    SEAM(gPhysicsPropsHooks, cacheEffect, kByEffects, false),
    SEAM(gPhysicsPropsHooks, cacheSound, kBySound, true),
    SEAM(gSweepSetCollisionHooks, tunnelCompositeBodies, kByLevelSet, false),
    SEAM(gSweepSetCollisionHooks, addSetContactsToNonMovingBodies, kByManager, true),
    SEAM(gSweepSetCollisionHooks, collideGeomSet, kByLevelSet, false),
};

#undef SEAM

} // namespace

// Hands out the static table itself, so the pointer stays valid for the whole run and must not be
// freed. The table has no end marker; a caller that walks it needs the count.
const SPhysicsSeam* getPhysicsSeams(int* count)
{
    // A null count is accepted for callers that want only the pointer.
    if (count)
        *count = int(sizeof kSeams / sizeof kSeams[0]);
    return kSeams;
}

// Returns how many built seams are still empty, 0 when all are filled. It only reports, and leaves
// it to the caller what to do about the number. Call it after the fillers have run: the geom
// hooks, for one, are listed as filled when the first geom is made, so an earlier call would count
// them as empty.
int checkPhysicsSeams()
{
    int empty = 0;
    for (const SPhysicsSeam& s : kSeams) {
        // Entries marked as not built are passed over before their pointer is read, so an empty
        // gContactActorHooks.getCharacter is neither printed nor counted.
        if (!s.built || s.isFilled())
            continue;
        // For an empty cacheSound this prints gPhysicsPropsHooks.cacheSound and the sound layer
        // text, which names the code to look at.
        OSReport("Seam %s.%s is empty (filled by %s)\n", s.table, s.entry, s.filledBy);
        empty++;
    }
    return empty;
}
