// What streamed cinematics use of the loaded level set (gPortalSet): its
// breakable parts by name, and the rooms whose streamed geometry a playing
// cinematic wants resident. Without a level set there are no rooms and no
// breakable parts. Main thread only.
#pragma once

// The index of the breakable part of that name, or a negative value.
int findStreamingCinematBreaker(const char* name);
// The level set's room count.
int streamingCinematRoomCount();
// A room's cinematic flag: its streamed geometry gets the highest priority.
void setStreamingCinematRoomWanted(int room, bool wanted);
// The level's streaming-cinematic flag: while set, room streaming stops
// predicting rooms from the camera.
void setStreamingCinematLevelFlag(bool on);
// Clears the level's and every room's cinematic flags.
void clearStreamingCinematFlags();
