// What the framework reaches of the level set through its seams: loading
// and resetting the set, scene start, caching, unloading, the set's script
// objects, the room table, part switches and the memory report.
#include "engine/world/portal_set_services.h"

#include <cstdio>

#include "engine/entity/actor_hooks.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/physics/debris.h"
#include "engine/render/base_view.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_game_views.h"

namespace {

// The name the set was loaded by, which the game base compares with the
// level's set name; empty while no set is loaded.
char loadedSetFile[256];

// A level that names no set has no static world: nothing is read and the
// set stays empty.
bool namesNoSet(const char* name) { return !name || !name[0]; }

// Succeeds with an empty set when no name is given, and the set loaded before is unloaded in that
// case too.
bool loadSet(const char* name, String& error, CStrList& warnings)
{
    // Cleared before anything can fail, so a failed load leaves no name behind. The name passed in
    // must therefore not be the pointer that getLoadedSetName returns: it would be empty by the
    // next line.
    loadedSetFile[0] = 0;
    if (namesNoSet(name)) {
        gPortalSet->unload();
        return true;
    }
    if (!gPortalSet->load(name, error, warnings))
        return false;
    // Recorded only after a successful load, and cut to 255 characters if longer.
    std::snprintf(loadedSetFile, sizeof loadedSetFile, "%s", name);
    return true;
}

// The remembered name goes with the set, so a later comparison can't take the set for loaded.
void unloadSet()
{
    loadedSetFile[0] = 0;
    gPortalSet->unload();
}

// An unknown kind counts as zero, as does a breaker count without a table.
int getSetScriptObjectCount(int kind)
{
    if (kind == eSetScriptObject_Breaker)
        return gPortalSet->breakers ? gPortalSet->breakerCount : 0;
    return kind == eSetScriptObject_Room ? gPortalSet->usableRoomCount() : 0;
}

// Fills name and object only when it returns true. Both point into the set's arrays and must not
// be kept past an unload.
bool getSetScriptObject(int kind, int index, const char** name, void** object)
{
    if (kind == eSetScriptObject_Breaker) {
        if (index < 0 || index >= getSetScriptObjectCount(kind))
            return false;
        *name = gPortalSet->breakers[index].name;
        *object = &gPortalSet->breakers[index];
        return true;
    }
    // Kinds other than breaker and room also end here, along with room numbers out of range.
    if (kind != eSetScriptObject_Room || index < 0 || index >= gPortalSet->usableRoomCount())
        return false;
    *name = gPortalSet->rooms[index].name;
    *object = &gPortalSet->rooms[index];
    return true;
}

// The distinct rooms of the set that the game's views see, in view order.
int getGameViewRooms(int* rooms, int capacity)
{
    const SWorldGameViewHooks& views = gWorldGameViewHooks;
    // Both hooks are needed; if either is missing there are no views and the result is zero rooms.
    const int viewCount = views.count && views.view ? views.count() : 0;
    int written = 0;
    for (int v = 0; v < viewCount; ++v) {
        const CBaseView* view = views.view(v);
        if (!view)
            continue;
        // The view's count is limited to the size of its array before the array is read.
        const int seen = view->visibleRoomCount < CBaseView::kMaxVisibleRooms ? view->visibleRoomCount
                                                                              : CBaseView::kMaxVisibleRooms;
        for (int i = 0; i < seen; ++i) {
            const int room = view->visibleRooms[i];
            // A view may hold numbers that are no usable room of the current set; they are left
            // out.
            if (room < 0 || room >= gPortalSet->usableRoomCount())
                continue;
            bool listed = false;
            // Compares with all rooms written so far, across views: one view seeing 2 and 5 and
            // the next 5 and 7 give 2, 5, 7.
            for (int k = 0; k < written && !listed; ++k)
                listed = rooms[k] == room;
            // Once the output is full, further rooms are dropped. The result is the number
            // written, not the number seen.
            if (!listed && written < capacity)
                rooms[written++] = room;
        }
    }
    return written;
}

}  // namespace

// Filled by whoever owns the game's views; getGameViewRooms reads it anew on each call.
SWorldGameViewHooks gWorldGameViewHooks;

// The lambdas capture nothing and read gPortalSet when they run, so the set has to exist by the
// first call through a hook, not yet at installation.
void installWorldSetServices()
{
    // Hands out the buffer itself, so the text behind the pointer changes with the next load or
    // unload.
    gLevelSystems.getLoadedSetName = [] { return (const char*)loadedSetFile; };
    gLevelSystems.resetSetState = [] { gPortalSet->resetState(); };
    gLevelSystems.loadSet = loadSet;

    // Asks for the set's heap sizes and shadow setting by name, through a static method, so no set
    // needs to be loaded. A level without a set gets zero sizes and no shadows.
    gLevelPrepSystems.loadSetInitializationData = [](const char* name, int* size1, int* size2, bool* shadows,
                                                     String& error) {
        if (namesNoSet(name)) {
            *size1 = *size2 = 0;
            *shadows = false;
            return true;
        }
        return CPortalSet::loadInitializationData(name, size1, size2, shadows, error);
    };
    gLevelPrepSystems.initScene = [](String& error) { return gPortalSet->initScene(error); };
    // The result of setupEvents is dropped here, so failures reach the caller only as warnings.
    gLevelPrepSystems.setupSetEvents = [](CStrList& warnings) { gPortalSet->setupEvents(warnings); };
    gLevelPrepSystems.cacheSet = [](CStrList& errors, CStrList& warnings) {
        return gPortalSet->cache(errors, warnings);
    };
    gLevelPrepSystems.unloadSet = unloadSet;
    gLevelPrepSystems.resetSetChunks = [] { gPortalSet->resetChunks(); };
    // The debris lists throw their chunks through the set's flying chunks.
    gChunkHooks.createChunkFromModel = [](CModelChunk* chunk, const CVector& position, const CEulerAngles& angles,
                                          const CVector& velocity, const CVector& size) {
        gPortalSet->createChunkFromModel(chunk, position, angles, velocity, size);
    };
    gLevelPrepSystems.getSetScriptObjectCount = getSetScriptObjectCount;
    gLevelPrepSystems.getSetScriptObject = getSetScriptObject;

    gGameLoopSystems.processQueuedEnableRoomParts = [] { gPortalSet->processQueuedEnableRoomParts(); };
    gGameLoopSystems.getGameViewRooms = getGameViewRooms;

    // Gives null for any number that is no usable room, which callers have to expect.
    gActorWorldHooks.getRoom = [](int index) -> CRoom* {
        return index >= 0 && index < gPortalSet->usableRoomCount() ? &gPortalSet->rooms[index] : nullptr;
    };
    gActorWorldHooks.findActorsInVicinity = [](const CVector& pos, float radius, CActor** out, int maxCount,
                                               const char* type) {
        return gPortalSet->findActorsInVicinity(pos, radius, out, maxCount, type, 0xFFFFFFFFu);
    };
    // Returns false and leaves the box untouched when no usable room is found for the point.
    gActorWorldHooks.getRoomBoundsForPoint = [](const CVector& point, CBoundingBox3D* out) {
        const int room = gPortalSet->findRoomForPoint(point);
        if (room < 0 || room >= gPortalSet->usableRoomCount())
            return false;
        *out = gPortalSet->rooms[room].bounds;
        return true;
    };
    // A set without rooms still has the large default box from finishedLoading; returning false
    // keeps it from being taken for the level's real extent.
    gActorWorldHooks.getLevelBounds = [](CBoundingBox3D* out) {
        if (gPortalSet->usableRoomCount() == 0)
            return false;
        *out = gPortalSet->bounds;
        return true;
    };

    gMemoryReportHooks.portalSet = [](COutStream& out, bool detailed) {
        gPortalSet->getMemoryUsageReport(out, detailed);
    };
}

// Clears each hook that the installer set, in reverse order, so a hook added there needs its line
// here. The set itself is not unloaded, and gWorldGameViewHooks keeps its entries.
void uninstallWorldSetServices()
{
    gMemoryReportHooks.portalSet = nullptr;
    gActorWorldHooks.getLevelBounds = nullptr;
    gActorWorldHooks.getRoomBoundsForPoint = nullptr;
    gActorWorldHooks.findActorsInVicinity = nullptr;
    gActorWorldHooks.getRoom = nullptr;
    gGameLoopSystems.getGameViewRooms = nullptr;
    gGameLoopSystems.processQueuedEnableRoomParts = nullptr;
    gLevelPrepSystems.getSetScriptObject = nullptr;
    gLevelPrepSystems.getSetScriptObjectCount = nullptr;
    gChunkHooks.createChunkFromModel = nullptr;
    gLevelPrepSystems.resetSetChunks = nullptr;
    gLevelPrepSystems.unloadSet = nullptr;
    gLevelPrepSystems.cacheSet = nullptr;
    gLevelPrepSystems.setupSetEvents = nullptr;
    gLevelPrepSystems.initScene = nullptr;
    gLevelPrepSystems.loadSetInitializationData = nullptr;
    gLevelSystems.loadSet = nullptr;
    gLevelSystems.resetSetState = nullptr;
    gLevelSystems.getLoadedSetName = nullptr;
}
