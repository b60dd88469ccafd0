// What streamed cinematics use of the loaded level set: its breakable parts
// by name, and the rooms whose streamed geometry a playing cinematic wants
// resident.
//
// The level set sits above the animation library, so cinematics reach it
// through gStreamingCinematWorldHooks, which the world library fills in the
// program's start-up (installWorldCinematServices, engine/world) and empties
// in its shut-down. A null entry is a program without a level set: no
// breakable part is found, there are no rooms and the flags are not kept.
// The functions below are the cinematics' calls; they answer for a missing
// entry. Main thread only.
#pragma once

struct SStreamingCinematWorldHooks {
    // The index of the level set's breakable part of that name (any case),
    // or a negative value.
    int (*findBreaker)(const char* name);
    // The level set's usable room count (0 without a set).
    int (*roomCount)();
    // A room's cinematic flag: its streamed geometry gets the highest
    // priority. Rooms outside the set are ignored.
    void (*setRoomWanted)(int room, bool wanted);
    // The level's streaming-cinematic flag: while set, room streaming stops
    // predicting rooms from the camera.
    void (*setLevelFlag)(bool on);
    // Clears the level's and every room's cinematic flags.
    void (*clearFlags)();
};

extern SStreamingCinematWorldHooks gStreamingCinematWorldHooks;

// The index of the breakable part of that name, or a negative value.
int findStreamingCinematBreaker(const char* name);
// The level set's room count.
int streamingCinematRoomCount();
void setStreamingCinematRoomWanted(int room, bool wanted);
void setStreamingCinematLevelFlag(bool on);
void clearStreamingCinematFlags();
