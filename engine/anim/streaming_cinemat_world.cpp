// Streamed cinematics' calls into the level set, through the world's seam.
#include "engine/anim/streaming_cinemat_world.h"

// Forwards cinematic calls through one shared table of function pointers, zeroed here so that
// calls made before it is filled find null entries and fall back to a neutral answer or do
// nothing.
SStreamingCinematWorldHooks gStreamingCinematWorldHooks = {};

int findStreamingCinematBreaker(const char* name)
{
    // The fallback is -1 because 0 could be a real part's index.
    return gStreamingCinematWorldHooks.findBreaker ? gStreamingCinematWorldHooks.findBreaker(name) : -1;
}

int streamingCinematRoomCount()
{
    return gStreamingCinematWorldHooks.roomCount ? gStreamingCinematWorldHooks.roomCount() : 0;
}

void setStreamingCinematRoomWanted(int room, bool wanted)
{
    if (gStreamingCinematWorldHooks.setRoomWanted)
        gStreamingCinematWorldHooks.setRoomWanted(room, wanted);
}

void setStreamingCinematLevelFlag(bool on)
{
    if (gStreamingCinematWorldHooks.setLevelFlag)
        gStreamingCinematWorldHooks.setLevelFlag(on);
}

void clearStreamingCinematFlags()
{
    if (gStreamingCinematWorldHooks.clearFlags)
        gStreamingCinematWorldHooks.clearFlags();
}
