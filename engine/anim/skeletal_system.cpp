// The skeletal system: the caches opened and closed together, their
// memory report, and the framework seams they fill.
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/platform/gtfo.h"

// Opens, sweeps, reports and closes the model, skeleton and animation file caches as one unit and
// connects them to the framework through function pointers. installSkeletalSystem registers the
// animation classes and fills the pointers; the game base then reaches initSkeletalSystem and
// killSkeletalSystem through them. The caches depend on each other in one direction, models on
// skeletons and skeletons on animation files, so shutdown goes in that order. The opened flags
// decide whether a cache takes part in the shutdown.
void initSkeletalSystem()
{
    CDeformableModelCache::opened = true;
    CSkeletonCache::opened = true;
    CSkeletalAnimationFileCache::opened = true;
}

// Each cache is handled only while open, so a second call, or one without initSkeletalSystem
// before it, does nothing. The flag is cleared after the sweep because removeUnused ignores a
// closed cache.
void killSkeletalSystem()
{
    // Models first: they hold skeletons, whose trees hold animation files.
    if (CDeformableModelCache::opened) {
        CDeformableModelCache::removeUnused(true);
        // What the sweep leaves is still referenced by somebody. Checking the models first reports
        // the holder before the skeletons it keeps alive.
        if (CDeformableModelCache::count > 0)
            GTFO("%d model(s) left in the dfm cache.  See debug output for more info.", CDeformableModelCache::count);
        CDeformableModelCache::opened = false;
    }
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
    CDeformableModelCache::memoryUsageReport(out, detail);
}

namespace {

void removeUnusedDeformableModels()
{
    // False marks a sweep during play, not shutdown. Freeing a model can release the last
    // reference to its skeleton, and that skeleton the last ones to its files, so sweeping models,
    // skeletons and files in that order can clear a whole chain in one round.
    CDeformableModelCache::removeUnused(false);
}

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
    // Warnings are collected only because load needs a list; they end with this function.
    CStrList warnings;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(fileName, error, warnings);
    if (!file)
        return false;
    // A newly loaded file goes from count one to zero and stays cached until the next sweep; a
    // file already held twice goes to three and back to two.
    CSkeletalAnimationFileCache::removeReference(file);
    return true;
}

}  // namespace

void installSkeletalSystem()
{
    // Skeleton files name their tree nodes through these classes.
    initAnimationSystemClasses();
    // Only pointers are stored here; the caches stay closed until the game base calls this one.
    gGameBaseSystems.initSkeletalSystem = initSkeletalSystem;
    gGameBaseSystems.killSkeletalSystem = killSkeletalSystem;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_skl] = CSkeletonCache::packageHandler__skl;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ani] = CSkeletalAnimationFileCache::packageHandler__ani;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_dfm] = CDeformableModelCache::packageHandler__dfm;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sdfm] = CDeformableModelCache::packageHandler__sdfm;
    gLevelPrepSystems.removeUnusedDeformableModels = removeUnusedDeformableModels;
    gLevelPrepSystems.removeUnusedSkeletons = removeUnusedSkeletons;
    gLevelPrepSystems.removeUnusedAnimationFiles = removeUnusedAnimationFiles;
    gMemoryReportHooks.skeletalModels = skeletalModelMemoryUsageReport;
    gGameBaseExportHooks.cacheSkeletalAnimationFile = cacheSkeletalAnimationFile;
    gGameBaseExportHooks.getSkeletalAnimationFilenameList = CSkeletonCache::getSkeletalAnimationFilenameList;
}

// Undoes the installation in reverse order. It does not close the caches, so killSkeletalSystem
// has to run before its pointer is cleared here.
void uninstallSkeletalSystem()
{
    gGameBaseExportHooks.getSkeletalAnimationFilenameList = nullptr;
    gGameBaseExportHooks.cacheSkeletalAnimationFile = nullptr;
    gMemoryReportHooks.skeletalModels = nullptr;
    gLevelPrepSystems.removeUnusedAnimationFiles = nullptr;
    gLevelPrepSystems.removeUnusedSkeletons = nullptr;
    gLevelPrepSystems.removeUnusedDeformableModels = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sdfm] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_dfm] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ani] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_skl] = nullptr;
    gGameBaseSystems.killSkeletalSystem = nullptr;
    gGameBaseSystems.initSkeletalSystem = nullptr;
    // Comes last, when no package handler is left that could start reading a skeleton and need
    // these classes.
    killAnimationSystemClasses();
}
