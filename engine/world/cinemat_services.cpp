// What streamed cinematics reach of the level set: breakable parts by name,
// the rooms a cinematic wants streamed in first and the level's flag that
// stops the camera's room prediction while one plays.
#include "engine/world/cinemat_services.h"

#include "engine/anim/streaming_cinemat_world.h"
#include "engine/world/portal_set.h"

namespace {

int findBreaker(const char* name)
{
    return gPortalSet ? gPortalSet->findBreakerByName(name) : -1;
}

int roomCount()
{
    return gPortalSet ? gPortalSet->usableRoomCount() : 0;
}

void setRoomWanted(int room, bool wanted)
{
    if (gPortalSet && room >= 0 && room < gPortalSet->usableRoomCount())
        gPortalSet->rooms[room].wantedByCinematic = wanted ? 1 : 0;
}

void setLevelFlag(bool on)
{
    if (gPortalSet)
        gPortalSet->cinematicStreaming = on ? 1 : 0;
}

void clearFlags()
{
    if (gPortalSet)
        gPortalSet->clearCinematicFlags();
}

}  // namespace

void installWorldCinematServices()
{
    gStreamingCinematWorldHooks.findBreaker = findBreaker;
    gStreamingCinematWorldHooks.roomCount = roomCount;
    gStreamingCinematWorldHooks.setRoomWanted = setRoomWanted;
    gStreamingCinematWorldHooks.setLevelFlag = setLevelFlag;
    gStreamingCinematWorldHooks.clearFlags = clearFlags;
}

void uninstallWorldCinematServices()
{
    gStreamingCinematWorldHooks = SStreamingCinematWorldHooks{};
}
