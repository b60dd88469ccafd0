// The services of systems above the game framework that level loading
// needs: the level's cinematics (animation and cinematics) and the level
// set (world and visibility, gPortalSet).
//
// The framework links below those libraries, so it reaches them only
// through this table. Each system fills its entries when it is part of the
// program and empties them when it stops. A null entry is a system this
// program does not have:
//   - no cinematic system: "cinemat-list" entries are read and checked but
//     create nothing, "cinemats" blocks and "cinemat-version-list" are
//     skipped whole;
//   - no level set system: loadSet has nothing to load and succeeds.
// Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CCinemat;
class CReader;
class CStrList;

struct SLevelSystems {
    // ---- Cinematics (CCinemat). Either all four are filled or none.
    // A new, empty cinematic with the name (at most 63 characters are
    // kept); null when it cannot be allocated.
    CCinemat* (*createCinemat)(const char* name);
    // The cinematic's name.
    const char* (*getCinematName)(const CCinemat* cinemat);
    // CCinemat::readText: the cinematic's property text, inside its block.
    bool (*readCinematText)(CCinemat* cinemat, CReader& reader, String& error);
    // CCinemat::freeMemory, its event array emptied, then deleted.
    void (*destroyCinemat)(CCinemat* cinemat);
    // CEntityClassTypeRegistry::readClassTypeVersions on the cinematic
    // event registry (gCinematEventRegistry): reads the whole block.
    bool (*readCinematEventVersions)(CReader& reader, String& error);

    // ---- Level set (gPortalSet).
    // The file name of the set loaded now ("" when none).
    const char* (*getLoadedSetName)();
    // CPortalSet::resetState: the loaded set back to its start state.
    void (*resetSetState)();
    // CPortalSet::load.
    bool (*loadSet)(const char* setName, String& error, CStrList& warnings);
};

extern SLevelSystems gLevelSystems;

// True when the cinematic entries of the table are filled.
inline bool haveCinematSystem()
{
    return gLevelSystems.createCinemat && gLevelSystems.getCinematName && gLevelSystems.readCinematText &&
           gLevelSystems.destroyCinemat;
}
