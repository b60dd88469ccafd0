// File lookup: logical file names to the bytes that hold them.
//
// A lookup fills an SFileInfo for a logical name (directories separated by
// backslashes): the physical disc file, where the bytes begin in it, how many
// are stored, how many a reader sees and how they are compressed. Lookups
// ask an ordered chain of at most kMaxGetFileInfoHooks hooks; the first that
// answers wins, and with no hook installed the disc alone is asked. The disc
// hook normalises "." and ".." components first and never climbs above the
// disc's root, so a name from data cannot reach outside the disc.
//
// The hook list and the globals are unlocked: lookups run on one thread at
// a time.
#pragma once

#include "engine/file/file_path_manip.h"

#include <atomic>
#include <cstdint>

class CInStreamMemory;

struct SPhysicalFileInfo {
    int32_t entryNum; // the disc's entry number of the physical file, -1 for none
};

enum EFileLocation {
    eFileLocation_Disc = 0,     // a plain disc file
    eFileLocation_Pod = 1,      // an entry of a mounted archive
    eFileLocation_Embedded = 2, // compiled into the program
};

struct SFileInfo {
    char name[kMaxPathLength];         // the logical name asked for
    char physicalPath[kMaxPathLength]; // the disc file holding the bytes (forward slashes)
    int32_t offset;          // where the bytes begin inside the physical file
    int32_t storedLength;    // bytes stored
    int32_t length;          // bytes a reader sees after decompression
    int32_t compressionType; // ECompressionType; 0 stored plainly
    int32_t location;        // EFileLocation
    int32_t time;            // 0 on this platform
    int32_t containerTime;   // 0 on this platform
    SPhysicalFileInfo physical;

    // directory\name, or name alone when directory is null or empty; left
    // empty (found nowhere) when it would not fit in kMaxPathLength - 1.
    void setName(const char* directory, const char* name);
};

typedef bool (*GetFileInfoHook)(SFileInfo*);

constexpr int kMaxGetFileInfoHooks = 5;

extern GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
extern int getFileInfoHookCount;

extern bool gUseStagingArea;        // the staging area replaces the archives
extern bool gUsePods;               // the archives are in use
extern bool gCompressedStagingArea; // the staging area looks for ".qmz" files first
// A synchronous disc open is fatal while set. Atomic: the loading thread
// clears and restores it around its frames while the sound's stream IO
// thread reads it.
extern std::atomic<bool> gShouldNotHitTheDisk;

// Joins a directory and a name as "%s\\%s" into out (kMaxPathLength).
void defaultNameConcatenationFcn(char* out, const char* directory, const char* name);

bool getFileInfo(SFileInfo* info);
void addGetFileInfoHook(GetFileInfoHook hook);
void removeGetFileInfoHook(GetFileInfoHook hook);
void resetGetFileInfoHooks();

// The disc file system hook.
bool getLocalFileInfo(SFileInfo* info);
// The staging area hook: "editData\staging\<platform>\..." then
// "editData\staging\<platform>common\...".
bool getStagingAreaFileInfo(SFileInfo* info);
// Looks for name + ".qmz" through lookup and reads its header.
bool getQMZFileInfo(SFileInfo* info, bool (*lookup)(SFileInfo*));

// True when the marker file "staging.yes" exists on the disc.
bool checkUseStagingArea();

// Length a reader sees, -1 when the file is not found.
int dosFileLength(const char* directory, const char* name);
// The file's time stamp; 0 when not found (and always 0 on this platform).
int getFileTime(const char* directory, const char* name);

void killFileInfoCache();

// The embedded-file hook: no file is compiled into the program.
bool getEmbeddedFile(const char* name, CInStreamMemory* stream);
