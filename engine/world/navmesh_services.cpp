// The AI entries of the game loop and the level preparation's navigation
// entry, served by the navigation mesh and the obstacle avoidance.
#include "engine/world/navmesh.h"

#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"

void installWorldNavigationServices()
{
    gGameLoopSystems.resetNavMesh = [] {
        if (gNavMesh)
            gNavMesh->reset();
    };
    gLevelPrepSystems.emptyNavMesh = [] {
        if (gNavMesh)
            gNavMesh->empty();
    };
}
