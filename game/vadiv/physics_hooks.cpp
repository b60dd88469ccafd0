// The physics debugging the game draws: the physics library's debug
// primitives and every space's geoms in the views' debug pass.
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/render/base_view.h"
#include "game/vadiv/game.h"
#include "game/vadiv/physics_debug_prims.h"

void installGamePhysicsHooks()
{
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
}
