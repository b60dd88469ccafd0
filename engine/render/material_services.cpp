// The material cache's face toward the framework: shut-down, the clean-up
// between levels, the material clock and the "_mat" package chunk.
#include "engine/game/gamebase_systems.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/render/material.h"

void installMaterialServices()
{
    gGameBaseSystems.killMaterialCache = CMaterialCache::kill;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_mat] = CMaterialCache::packageHandler__mat;
    gLevelPrepSystems.removeUnusedMaterials = [] { CMaterialCache::removeUnused(false); };
    gGameLoopSystems.addMaterialTime = [](float frameTime) { CMaterial::currentTime += frameTime; };
}

void uninstallMaterialServices()
{
    gGameLoopSystems.addMaterialTime = nullptr;
    gLevelPrepSystems.removeUnusedMaterials = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_mat] = nullptr;
    gGameBaseSystems.killMaterialCache = nullptr;
}
