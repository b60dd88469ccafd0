// The shared caches of skeletons, animation files and skinned models.
//
// Each cache is a fixed table of entries handed out by name (ignoring case)
// with reference counts. Entries are loaded from the disc on first use or
// taken from package chunks; an entry whose count is zero belongs to the
// cache alone and is freed by the next removeUnused, which keeps the
// survivors in their order in the first slots. A package chunk creates an
// entry with count zero, a load one with count one (the caller's). Caches
// are opened by initSkeletalSystem and closed by killSkeletalSystem; while
// closed, removeUnused does nothing. Main thread only, no locks.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"

class COutStream;
class CStrList;
class String;

class CSkeletonCacheEntry : public CSkeleton {
public:
    CSkeletonCacheEntry() : cacheIndex(-1), refCount(0) {}
    void addRef() override { ++refCount; }
    void removeRef() override { --refCount; }

    int32_t cacheIndex;
    int32_t refCount;
};

class CSkeletonCache {
public:
    // The cached skeleton with one more reference, or a new one loaded with
    // count one; null with the reason on failure.
    static CSkeleton* load(const char* name, String& error, CStrList& warnings);
    // The cached skeleton of that name (compared with the extension ".skl"),
    // counts unchanged.
    static CSkeletonCacheEntry* findByName(const char* name);
    // Count + 1; a null skeleton is fatal.
    static void addReference(CSkeleton* skeleton);
    // Count - 1; null is ignored.
    static void removeReference(CSkeleton* skeleton);
    // The files of every cached skeleton's animation output of that name.
    static void getSkeletalAnimationFilenameList(const char* animation, CStrList& files);
    static void removeUnused(bool shutdown);
    static CSkeletonCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detail);
    static void packageHandler__skl(int tag, const char* name, CInStream& stream);

    static int getCount() { return count; }
    static CSkeletonCacheEntry* getEntry(int i) { return entries[i]; }

    static CSkeletonCacheEntry* entries[kSkeletonCacheSize];
    static int count;
    static bool opened;
};

class CSkeletalAnimationFileCache {
public:
    static CSkeletalAnimationFile* load(const char* name, String& error, CStrList& warnings);
    static CSkeletalAnimationFile* findByName(const char* name);
    static void addReference(CSkeletalAnimationFile* file);
    static void removeReference(CSkeletalAnimationFile* file);
    static void removeUnused(bool shutdown);
    static CSkeletalAnimationFile* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detail);
    static void packageHandler__ani(int tag, const char* name, CInStream& stream);

    static int getCount() { return count; }
    static CSkeletalAnimationFile* getEntry(int i) { return entries[i]; }

    static CSkeletalAnimationFile* entries[kAnimationFileCacheSize];
    static int count;
    static bool opened;
};

class CDeformableModelCacheEntry : public CDeformableModel {
public:
    CDeformableModelCacheEntry() : cacheIndex(-1), refCount(0) {}
    void addRef() override { ++refCount; }
    void removeRef() override { --refCount; }

    int32_t cacheIndex;
    int32_t refCount;
};

class CDeformableModelCache {
public:
    // The cached model with one more reference (cached against its skeleton
    // and materials on its first use), or a new one loaded with count one;
    // null with the reason on failure.
    static CDeformableModel* load(const char* name, bool flag, String& error, CStrList& warnings);
    static CDeformableModelCacheEntry* findByName(const char* name);
    // Count + 1; a null model is fatal.
    static void addReference(CDeformableModel* model);
    // Count - 1; null is ignored.
    static void removeReference(CDeformableModel* model, bool flag);
    static void removeUnused(bool shutdown);
    static CDeformableModelCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detail);
    // A complete model: header and data.
    static void packageHandler__dfm(int tag, const char* name, CInStream& stream);
    // A model header whose data follows in a "_dfm" chunk.
    static void packageHandler__sdfm(int tag, const char* name, CInStream& stream);

    static int getCount() { return count; }
    static CDeformableModelCacheEntry* getEntry(int i) { return entries[i]; }

    static CDeformableModelCacheEntry* entries[kDeformableModelCacheSize];
    static int count;
    static bool opened;
};

// Opens the caches.
void initSkeletalSystem();
// Frees the unreferenced entries and closes the caches; anything left is
// fatal, models first (they hold skeletons), then skeletons (their trees
// hold animation files).
void killSkeletalSystem();
// The memory reports of the animation file, skeleton and model caches.
void skeletalModelMemoryUsageReport(COutStream& out, bool detail);
// Fills the framework's seams that the skeletal system serves; the game
// calls it in its start-up, before the game base's init.
void installSkeletalSystem();
void uninstallSkeletalSystem();
