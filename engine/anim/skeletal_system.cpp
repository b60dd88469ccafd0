// The skeletal system: the caches opened and closed together, their
// memory report, and the framework seams they fill.
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/platform/gtfo.h"

void initSkeletalSystem()
{
    CSkeletonCache::opened = true;
    CSkeletalAnimationFileCache::opened = true;
}

void killSkeletalSystem()
{
    // Skeletons first: their trees hold references to animation files.
    if (CSkeletonCache::opened) {
        CSkeletonCache::removeUnused(true);
        if (CSkeletonCache::count > 0)
            GTFO("%d skeleton(s) left in the cache.  See debug output for more info.", CSkeletonCache::count);
        CSkeletonCache::opened = false;
    }
    if (CSkeletalAnimationFileCache::opened) {
        CSkeletalAnimationFileCache::removeUnused(true);
        if (CSkeletalAnimationFileCache::count > 0)
            GTFO("%d animation(s) left in the animation file cache.  See debug output for more info.",
                 CSkeletalAnimationFileCache::count);
        CSkeletalAnimationFileCache::opened = false;
    }
}

void skeletalModelMemoryUsageReport(COutStream& out, bool detail)
{
    CSkeletalAnimationFileCache::memoryUsageReport(out, detail);
    CSkeletonCache::memoryUsageReport(out, detail);
}

namespace {

void removeUnusedSkeletons()
{
    CSkeletonCache::removeUnused(false);
}

void removeUnusedAnimationFiles()
{
    CSkeletalAnimationFileCache::removeUnused(false);
}

// Loads a file into the cache and drops the caller's reference at once.
bool cacheSkeletalAnimationFile(const char* fileName, String& error)
{
    CStrList warnings;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(fileName, error, warnings);
    if (!file)
        return false;
    CSkeletalAnimationFileCache::removeReference(file);
    return true;
}

}  // namespace

void installSkeletalSystem()
{
    gGameBaseSystems.initSkeletalSystem = initSkeletalSystem;
    gGameBaseSystems.killSkeletalSystem = killSkeletalSystem;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_skl] = CSkeletonCache::packageHandler__skl;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ani] = CSkeletalAnimationFileCache::packageHandler__ani;
    gLevelPrepSystems.removeUnusedSkeletons = removeUnusedSkeletons;
    gLevelPrepSystems.removeUnusedAnimationFiles = removeUnusedAnimationFiles;
    gMemoryReportHooks.skeletalModels = skeletalModelMemoryUsageReport;
    gGameBaseExportHooks.cacheSkeletalAnimationFile = cacheSkeletalAnimationFile;
    gGameBaseExportHooks.getSkeletalAnimationFilenameList = CSkeletonCache::getSkeletalAnimationFilenameList;
}
