// The model cache's face toward the framework: start-up, shut-down, the
// purge between levels, the memory report, the package chunks, the tag
// transforms actors ask of their model instances and the property text of
// a model instance (its model name).
#include "engine/entity/actor_hooks.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/file/rwbase.h"
#include "engine/file/rwvalues.h"
#include "engine/render/model_cache.h"

namespace {

// Connects the model cache and model instances to the framework's hook tables. In property text an
// instance is just its model name: reading one stores the name through setModelName and loads
// nothing, so the instance still has to be cached before use. Installing fills the hooks, and
// uninstalling sets the same ones back to null.
bool readModelInstanceValue(CInStream& in, void* value, String& error)
{
    char name[CRWBase::kLineBufferSize];
    if (!CRWBase::readText_cstring(in, name, CRWBase::kLineBufferSize - 1, error))
        return false;
    static_cast<CModelInstance*>(value)->setModelName(name);
    return true;
}

bool writeModelInstanceValue(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_cstring(out, static_cast<const CModelInstance*>(value)->getModelName(), error);
}

}  // namespace

void installModelServices()
{
    gGameBaseSystems.initModelCache = CModelCache::init;
    gGameBaseSystems.killModelCache = CModelCache::kill;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_smf] = CModelCache::packageHandler__smf;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ssmf] = CModelCache::packageHandler__ssmf;
    gLevelPrepSystems.removeUnusedModels = [] { CModelCache::removeUnused(false); };
    gMemoryReportHooks.simpleModels = CModelCache::memoryUsageReport;
    // The lookup goes through getModelPtr, so the instance must already be cached when an actor
    // asks for a tag.
    gActorModelHooks.modelTagToBody = [](CModelInstance* instance, const char* tagName, CXForm* out) {
        return instance->getTagToBodyMatrix(tagName, out);
    };
    setTextValueForm(eTextValue_CModelInstance, readModelInstanceValue, writeModelInstanceValue);
}

// Clears the hooks in the reverse order of their installation and calls none of them, so a
// shut-down through killModelCache has to come first. A hook added to installModelServices needs
// its matching line here.
void uninstallModelServices()
{
    setTextValueForm(eTextValue_CModelInstance, nullptr, nullptr);
    gActorModelHooks.modelTagToBody = nullptr;
    gMemoryReportHooks.simpleModels = nullptr;
    gLevelPrepSystems.removeUnusedModels = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ssmf] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_smf] = nullptr;
    gGameBaseSystems.killModelCache = nullptr;
    gGameBaseSystems.initModelCache = nullptr;
}
