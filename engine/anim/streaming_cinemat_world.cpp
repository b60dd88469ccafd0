// Streamed cinematics' use of the level set.
#include "engine/anim/streaming_cinemat_world.h"

#include "engine/world/portal_set.h"

int findStreamingCinematBreaker(const char*)
{
    // The level set keeps no breakable parts yet.
    return -1;
}

int streamingCinematRoomCount()
{
    return gPortalSet ? gPortalSet->usableRoomCount() : 0;
}

void setStreamingCinematRoomWanted(int, bool)
{
}

void setStreamingCinematLevelFlag(bool)
{
}

void clearStreamingCinematRooms()
{
}
