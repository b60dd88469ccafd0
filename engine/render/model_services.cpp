// The model cache's face toward the framework: start-up, shut-down, the
// purge between levels, the memory report, the package chunks and the tag
// transforms actors ask of their model instances.
#include "engine/entity/actor_hooks.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/render/model_cache.h"

void installModelServices()
{
    gGameBaseSystems.initModelCache = CModelCache::init;
    gGameBaseSystems.killModelCache = CModelCache::kill;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_smf] = CModelCache::packageHandler__smf;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ssmf] = CModelCache::packageHandler__ssmf;
    gLevelPrepSystems.removeUnusedModels = [] { CModelCache::removeUnused(false); };
    gMemoryReportHooks.simpleModels = CModelCache::memoryUsageReport;
    gActorModelHooks.modelTagToBody = [](CModelInstance* instance, const char* tagName, CXForm* out) {
        return instance->getTagToBodyMatrix(tagName, out);
    };
}
