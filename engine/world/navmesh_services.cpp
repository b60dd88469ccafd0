// The AI entries of the game loop and the level preparation's navigation
// entry, served by the navigation mesh and the obstacle avoidance.
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/world/navmesh.h"
#include "engine/world/obsavoid.h"

void installWorldNavigationServices()
{
    gGameLoopSystems.resetNavMesh = [] {
        if (gNavMesh)
            gNavMesh->reset();
    };
    gGameLoopSystems.resetObstacleAvoidance = [] {
        if (gObstacleAvoidance)
            gObstacleAvoidance->reset();
    };
    gGameLoopSystems.processObstacleAvoidance = [](float frameTime) {
        if (gObstacleAvoidance)
            gObstacleAvoidance->process(frameTime);
    };
    gLevelPrepSystems.emptyNavMesh = [] {
        if (gNavMesh)
            gNavMesh->empty();
    };
}

void uninstallWorldNavigationServices()
{
    gLevelPrepSystems.emptyNavMesh = nullptr;
    gGameLoopSystems.processObstacleAvoidance = nullptr;
    gGameLoopSystems.resetObstacleAvoidance = nullptr;
    gGameLoopSystems.resetNavMesh = nullptr;
}
