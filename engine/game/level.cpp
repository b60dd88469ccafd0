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
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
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
    // Only the level's cinematics can be active: they go with them.
    for (CCinemat*& active : activeCinemats)
        active = nullptr;
    activeCinematCount = 0;
    for (int i = cinematCount - 1; i >= 0; --i) {
        if (cinemats[i] && gLevelSystems.destroyCinemat)
            gLevelSystems.destroyCinemat(cinemats[i]);
        cinemats[i] = nullptr;
    }
    for (CCinemat*& slot : cinemats)
        slot = nullptr;
    cinematCount = 0;
}
