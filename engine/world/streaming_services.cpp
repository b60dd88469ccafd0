// What the framework reaches of the geometry streaming through its seams:
// the heap that level preparation creates, the byte that keeps it across the
// set's reload, and the rooms' sim distances of the actor process list.
#include "engine/world/streaming.h"

#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"

namespace {

// What a room outside the set answers: out of every actor's range.
constexpr float kOutsideSimDistance = 1e30f;

bool validRoom(int room)
{
    return room >= 0 && room < gPortalSet->usableRoomCount();
}

}  // namespace

void installWorldStreamingServices()
{
    gLevelPrepSystems.initStreamingHeap = [](int size, String& error) {
        return gPortalSet->initStreamingHeap(size, error);
    };
    gLevelPrepSystems.setSetLoading = [](bool loading) { gPortalSet->keepStreamingHeap = loading ? 1 : 0; };
    gGameLoopSystems.resetSimDistances = [] { gPortalSet->resetSimDistances(); };
    gGameLoopSystems.updateSimDistancesFromPoint = [](const CVector& point) {
        gPortalSet->updateSimDistancesFromPoint(point);
    };
    gGameLoopSystems.getRoomSimDistance = [](int room) {
        return validRoom(room) ? gPortalSet->rooms[room].simDistance : kOutsideSimDistance;
    };
    gGameLoopSystems.setRoomSimDistance = [](int room, float distance) {
        if (validRoom(room))
            gPortalSet->rooms[room].simDistance = distance;
    };
}

void uninstallWorldStreamingServices()
{
    gGameLoopSystems.setRoomSimDistance = nullptr;
    gGameLoopSystems.getRoomSimDistance = nullptr;
    gGameLoopSystems.updateSimDistancesFromPoint = nullptr;
    gGameLoopSystems.resetSimDistances = nullptr;
    gLevelPrepSystems.setSetLoading = nullptr;
    gLevelPrepSystems.initStreamingHeap = nullptr;
}
