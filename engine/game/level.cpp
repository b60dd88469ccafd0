// Level loading around the item loop: opening the level file, the level's
// packages and set, and the least unloading that a failed load needs.
#include "engine/game/level.h"

#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/quit_request.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/levelscript.h"
#include "engine/game/editortools.h"
#include "engine/script/vesko_vm.h"
#include "engine/platform/gtfo.h"

#include <cstring>

SLevelSystems gLevelSystems = {};

namespace {

// Stops the package loads once the program is going down.
bool stopLoadingPackages()
{
    return gtfoCalled != 0 || isQuitRequested();
}

}  // namespace

bool CGameBase::loadLevel(const char* name, String& error)
{
    unloadLevel();

    // The level name: the file's name without extension, relative to the
    // level directory.
    char directory[kMaxPathLength];
    char baseName[kMaxPathLength];
    splitRelFilename(name ? name : "", kLvlDirectory, nullptr, directory, baseName, nullptr);
    char merged[kMaxPathLength];
    mergeFilename(merged, nullptr, directory, baseName, nullptr);
    std::__zel_snprintf(levelName, sizeof levelName, "%s", merged);

    // Without a network layer (gMultiplayer stays false) there are no
    // dynamic handle slots to free here.
    levelSectionCount = 0;

    CInStreamFile stream;
    if (!name || !stream.open(kLvlDirectory, name, eFileMode_Text)) {
        error.printf("Can't open %s\\%s", kLvlDirectory, name ? name : "");
        unloadLevel();
        return false;
    }
    bool ok = loadLevelFromStream(stream, error);
    stream.close();
    return ok;
}

void CGameBase::loadLevelPackages()
{
    if (gUseStagingArea)
        return;

    char packageName[kMaxPathLength];
    getPackageName("common", packageName);
    loadPackage(packageName);
    if (stopLoadingPackages())
        return;
    getLocalizedPackageName("common", packageName);
    loadPackage(packageName);
    if (stopLoadingPackages())
        return;

    char baseName[kMaxPathLength];
    splitFilename(levelName, nullptr, nullptr, baseName, nullptr);
    getLocalizedPackageName(baseName, packageName);
    loadPackage(packageName);
    if (stopLoadingPackages())
        return;
    getPackageName(baseName, packageName);
    loadPackage(packageName);
}

bool CGameBase::loadSet(String& error, CStrList& warnings)
{
    const char* loaded = gLevelSystems.getLoadedSetName ? gLevelSystems.getLoadedSetName() : nullptr;
    if (loaded && __zel_stricmp(loaded, setFileName) == 0) {
        if (gLevelSystems.resetSetState)
            gLevelSystems.resetSetState();
        return true;
    }
    // No level set system: nothing to load.
    if (!gLevelSystems.loadSet)
        return true;
    return gLevelSystems.loadSet(setFileName, error, warnings);
}

CCinemat* CGameBase::findCinematByName(const char* name) const
{
    if (!name || !gLevelSystems.getCinematName)
        return nullptr;
    for (int i = 0; i < cinematCount; ++i)
        if (cinemats[i] && __zel_stricmp(gLevelSystems.getCinematName(cinemats[i]), name) == 0)
            return cinemats[i];
    return nullptr;
}

void CGameBase::deleteLevelCinemats()
{
    for (int i = cinematCount - 1; i >= 0; --i) {
        if (cinemats[i] && gLevelSystems.destroyCinemat)
            gLevelSystems.destroyCinemat(cinemats[i]);
        cinemats[i] = nullptr;
    }
    for (CCinemat*& slot : cinemats)
        slot = nullptr;
    cinematCount = 0;
}

// ---- Level preparation, level scripts and unloading: unloadLevel ----
// Takes the level down in the order its systems depend on each other:
// effects and sound first, the level script's sound-bank release, groups,
// actors, AI and lists, the level's program, cinematics and bookkeeping,
// then the physics and streaming state and the caches nothing uses.
void CGameBase::unloadLevel()
{
    if (gEd)
        gEd->beginBusy();
    const SLevelPrepSystems& systems = gLevelPrepSystems;
    callLevelPrepSystem(systems.resetQuintaraEffectCache);
    callLevelPrepSystem(systems.stopAllSoundInstances);

    if (VeskoVirtualMachine::isInitialized()) {
        if (VeskoExport* entry = VeskoVirtualMachine::findExport("void unLoadActiveSoundBanks()")) {
            FastString error;
            const int slot = VeskoVirtualMachine::createThread(
                entry->value, 0, VeskoVirtualMachine::getProgram(entry->programIndex), error);
            if (slot >= 0)
                runScriptEntryToCompletion(slot, error);
        }
    }
    unloadAllMissions();

    // Groups first, so that deleting the actors finds no group to leave.
    actorGroups.n(0);

    // Each actor unlinks itself from its chain as it is destroyed.
    while (CActor* actor = actorList.head)
        asActorBase(actor)->deleteThis();
    while (CActor* actor = transientRecycler.head)
        asActorBase(actor)->deleteThis();
    resetAI();
    buildSetActorList();

    if (VeskoVirtualMachine::isInitialized())
        unloadLevelScript();

    deleteLevelCinemats();

    actorListChanged = 1;
    nameIndexCount = -1;
    levelName[0] = 0;
    levelDescription[0] = 0;
    levelSectionCount = 0;
    gHeroCount = 0;
    for (CActor*& hero : gHeroList)
        hero = nullptr;

    callLevelPrepSystem(systems.resetPhysicsManager);
    callLevelPrepSystem(systems.resetSetChunks);
    callLevelPrepSystem(systems.resetSweepObjects);
    callLevelPrepSystem(systems.makeSureWorldIsEmpty);
    callLevelPrepSystem(systems.resetChunkManager);
    callLevelPrepSystem(systems.resetStreamingCinematCache);

    releaseAssets();

    callLevelPrepSystem(systems.removeUnusedSound);
    callLevelPrepSystem(systems.resetSkeletalSimFileCache);
    callLevelPrepSystem(systems.removeUnusedSubtitles);
    callLevelPrepSystem(systems.unloadFlashAssetCache);
    if (gEd)
        gEd->endBusy();
}
// ---- end of level preparation, level scripts and unloading: unloadLevel ----
