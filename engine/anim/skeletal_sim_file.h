// CSkeletalSimFileCache keeps the text of the skeletal simulation files of
// skinned models in memory: the soft-body files (".sbs") and the cloth files
// (".jug"). Files arrive from the package chunks "_sbs" and "_jug" while a
// level's package is read, or from the directory "skeletal" on first use,
// and stay until reset (level unload, cache reset). 64 entries; a full
// table is fatal. Names are compared ignoring case. Main thread only.
#pragma once

#include <cstdint>

class CInStream;
class CInStreamMemory;
class String;

constexpr int kSkeletalSimFileCacheSize = 64;
constexpr int kSkeletalSimFileNameSize = 64;
// The only chunk header version the "_sbs" and "_jug" handlers accept.
constexpr uint32_t kSkeletalSimChunkVersion = 1;
extern const char* const kBoneSimDirectory;  // "skeletal"

struct SSkeletalSimFileEntry {
    void* data = nullptr;  // block from the MEM2 heap, owned by the cache
    int32_t size = 0;
    char name[kSkeletalSimFileNameSize] = {};
};

class CSkeletalSimFileCache {
public:
    // Attaches `stream` to the cached text of `name`, loading it from
    // "skeletal" first when it is not cached. False with "Can't find file
    // %s", "Can't open file %s" or "Can't load file %s: %s" in `error`. The
    // stream only refers to the cache's block.
    static bool cache(const char* name, CInStreamMemory& stream, String& error);
    // As cache, for the simulation file of a skinned model: the model name
    // with its extension replaced by `extension` (".sbs" or ".jug") and a
    // leading "skeletal" directory removed, since files are looked up there.
    static bool cacheForModel(const char* modelName, const char* extension, CInStreamMemory& stream,
                              String& error);
    // The file name cacheForModel looks up, into `out` of `size` bytes.
    static void makeFileName(const char* modelName, const char* extension, char* out, int size);

    // Frees every block and empties the table.
    static void reset();

    // "_sbs" and "_jug" chunks: a version (1) and a size, both unsigned
    // 32-bit little-endian, then the file text of that size, cached under
    // the chunk name. A name already cached is ignored.
    static void packageHandler__sbs(int chunkIndex, const char* chunkName, CInStream& data);
    static void packageHandler__jug(int chunkIndex, const char* chunkName, CInStream& data);

    static int getUsedCount() { return cacheUsedCount; }
    static const SSkeletalSimFileEntry* getEntry(int i)
    {
        return i >= 0 && i < cacheUsedCount ? &cacheList[i] : nullptr;
    }

private:
    static int find(const char* name);
    static SSkeletalSimFileEntry cacheList[kSkeletalSimFileCacheSize];
    static int32_t cacheUsedCount;
};

// Fills the "_sbs" and "_jug" package handlers of the game base (which
// registers the tags with the package loader) and the level preparation's
// reset of the cache.
void installSkeletalSimFileCache();
void uninstallSkeletalSimFileCache();
