// Streamed cinematics' use of the level set.
#include "engine/anim/streaming_cinemat_world.h"

#include "engine/world/portal_set.h"

int findStreamingCinematBreaker(const char* name)
{
    return gPortalSet ? gPortalSet->findBreakerByName(name) : -1;
}

int streamingCinematRoomCount()
{
    return gPortalSet ? gPortalSet->usableRoomCount() : 0;
}

void setStreamingCinematRoomWanted(int room, bool wanted)
{
    if (gPortalSet && room >= 0 && room < gPortalSet->usableRoomCount())
        gPortalSet->rooms[room].wantedByCinematic = wanted ? 1 : 0;
}

void setStreamingCinematLevelFlag(bool on)
{
    if (gPortalSet)
        gPortalSet->cinematicStreaming = on ? 1 : 0;
}

void clearStreamingCinematFlags()
{
    if (gPortalSet)
        gPortalSet->clearCinematicFlags();
}
