// The skeletal simulation file cache and its package chunks.
#include "engine/anim/skeletal_sim_file.h"

#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/gtfo.h"

// Finds simulation files by name in a fixed table and attaches memory streams to the stored bytes.
// On a miss, cache reads the whole file from disc into a heap block, while the package handlers
// fill the same table from a chunk. Both ways use the first slot behind the used count and raise
// that count last, so an entry becomes visible to find only when its data, size and name are
// complete. Entries are freed together by reset, and a stream attached before it must not be read
// afterwards.
const char* const kBoneSimDirectory = "skeletal";

SSkeletalSimFileEntry CSkeletalSimFileCache::cacheList[kSkeletalSimFileCacheSize];
int32_t CSkeletalSimFileCache::cacheUsedCount = 0;

namespace {

const char* const kErrorReadingFile = "Error reading file";

// A name the table cannot hold whole could never be found again.
bool nameFits(const char* name)
{
    // The comparison is strict because the terminator needs a byte: with 64 bytes a name of 63
    // characters fits and one of 64 does not.
    return std::strlen(name) < size_t(kSkeletalSimFileNameSize);
}

void copyName(char* out, const char* name)
{
    // strncpy writes no terminator when the name fills the field, so the last byte is set
    // separately.
    std::strncpy(out, name ? name : "", kSkeletalSimFileNameSize - 1);
    out[kSkeletalSimFileNameSize - 1] = 0;
}

// A block of `size` bytes (at least one) from the MEM2 heap; fatal when the
// heap has no room.
void* allocBlock(int size)
{
    // An empty file still gets a one-byte block, so null from the heap can only mean that it has
    // no room.
    void* block = ourMalloc2(size > 0 ? size : 1);
    if (!block)
        GTFO("Out of memory");
    return block;
}

}  // namespace

int CSkeletalSimFileCache::find(const char* name)
{
    // Slots at or beyond the count may hold a leftover block or name and must not match.
    for (int i = 0; i < cacheUsedCount; ++i)
        if (__zel_stricmp(cacheList[i].name, name) == 0)
            return i;
    return -1;
}

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& error)
{
    if (!name)
        name = "";
    const int found = find(name);
    if (found >= 0) {
        stream.open(cacheList[found].data, cacheList[found].size);
        return true;
    }
    // Storing a cut name would make every later lookup of the full name miss and use up another
    // slot.
    if (!nameFits(name)) {
        error.printf("Can't load file %s: %s", name, "Name too long");
        return false;
    }
    // Tested only after the lookup, so a full table goes on serving the names it holds.
    if (cacheUsedCount >= kSkeletalSimFileCacheSize)
        GTFO("CSkeletalSimFileCache - FULL");

    SFileInfo info;
    info.setName(kBoneSimDirectory, name);
    if (!getFileInfo(&info)) {
        error.printf("Can't find file %s", name);
        return false;
    }
    CInStreamFile file;
    if (!file.open(info, eFileMode_Binary)) {
        error.printf("Can't open file %s", name);
        return false;
    }
    // A negative length from the file info is treated as an empty file.
    const int length = info.length > 0 ? info.length : 0;
    SSkeletalSimFileEntry& entry = cacheList[cacheUsedCount];
    // The slot is not counted yet, but a block may still hang on it; freeing it first keeps the
    // new pointer from leaking the old block.
    if (entry.data)
        ourFree(entry.data);
    entry.data = allocBlock(length);
    const int got = length > 0 ? file.read(entry.data, length) : 0;
    file.close();
    if (got != length) {
        error.printf("Can't load file %s: %s", name, kErrorReadingFile);
        // The pointer is cleared along with the block, otherwise reset or the next load into this
        // slot would free it twice.
        ourFree(entry.data);
        entry.data = nullptr;
        return false;
    }
    entry.size = length;
    copyName(entry.name, name);
    ++cacheUsedCount;
    stream.open(entry.data, entry.size);
    return true;
}

void CSkeletalSimFileCache::makeFileName(const char* modelName, const char* extension, char* out, int size)
{
    if (size <= 0)
        return;
    char path[kMaxPathLength];
    std::strncpy(path, modelName ? modelName : "", sizeof path - 1);
    path[sizeof path - 1] = 0;
    removeLeadingDirectory(path, kBoneSimDirectory);
    // Leave room for the new extension: a name too long for it is cut.
    const int room = int(sizeof path) - 1 - int(std::strlen(extension)) - 1;
    // With ".sbs" the path keeps at most its size minus 6 characters, so changeExtension cannot
    // write past the buffer.
    if (int(std::strlen(path)) > room)
        path[room] = 0;
    changeExtension(path, extension);
    const int length = int(std::strlen(path));
    const int extensionLength = int(std::strlen(extension));
    if (length < size) {
        std::memcpy(out, path, size_t(length) + 1);
        return;
    }
    // Too long for the caller: cut the name, keep the extension.
    const int keep = size - 1 - extensionLength;
    // An extension that does not fit by itself gives an empty name: size 4 with ".sbs" makes keep
    // -1.
    if (keep < 0) {
        out[0] = 0;
        return;
    }
    // With size 64 and ".sbs" keep is 59: bytes 0 to 58 come from the name, 59 to 62 hold the
    // extension and 63 the terminator.
    std::memcpy(out, path, size_t(keep));
    std::memcpy(out + keep, path + length - extensionLength, size_t(extensionLength) + 1);
}

bool CSkeletalSimFileCache::cacheForModel(const char* modelName, const char* extension, CInStreamMemory& stream,
                                          String& error)
{
    // The buffer has the size of an entry's name, so the result passes nameFits. Long model names
    // that differ only behind the cut share one entry.
    char name[kSkeletalSimFileNameSize];
    makeFileName(modelName, extension, name, sizeof name);
    return cache(name, stream, error);
}

void CSkeletalSimFileCache::reset()
{
    // Goes through the whole table instead of the used part, so a block left on an uncounted slot
    // is freed as well.
    for (int i = 0; i < kSkeletalSimFileCacheSize; ++i) {
        if (cacheList[i].data)
            ourFree(cacheList[i].data);
        cacheList[i] = SSkeletalSimFileEntry();
    }
    cacheUsedCount = 0;
}

void CSkeletalSimFileCache::packageHandler__sbs(int, const char* chunkName, CInStream& data)
{
    if (!chunkName)
        chunkName = "";
    // A name already cached, or one too long to be looked up, is skipped.
    if (find(chunkName) >= 0 || !nameFits(chunkName))
        return;
    if (cacheUsedCount >= kSkeletalSimFileCacheSize)
        GTFO("CSkeletalSimFileCache - FULL");
    SSkeletalSimFileEntry& entry = cacheList[cacheUsedCount];

    uint8_t header[8];
    if (data.read(header, 4) != 4)
        GTFO("%s", kErrorReadingFile);
    const uint32_t version = readLE32(header);
    if (version != kSkeletalSimChunkVersion)
        GTFO("Incorrect skeletal sim file package header version %d should be %d", int(version),
             int(kSkeletalSimChunkVersion));
    if (data.read(header + 4, 4) != 4)
        GTFO("%s", kErrorReadingFile);
    const uint32_t size = readLE32(header + 4);
    // A size beyond the chunk is a short read: refuse it before allocating.
    const int length = data.getLength();
    const int position = data.tell();
    // With a chunk length of 100 and the position at 8, a size of 92 passes and 93 is fatal. The
    // subtraction is done in 64 bits so that a large size cannot wrap; a negative length or
    // position skips this comparison and leaves the matter to the read below.
    if (size > 0x7fffffffu || (length >= 0 && position >= 0 && int64_t(size) > int64_t(length) - position))
        GTFO("%s", kErrorReadingFile);

    if (entry.data)
        ourFree(entry.data);
    entry.data = allocBlock(int(size));
    if (size > 0 && data.read(entry.data, int(size)) != int(size))
        GTFO("%s", kErrorReadingFile);
    entry.size = int32_t(size);
    copyName(entry.name, chunkName);
    ++cacheUsedCount;
}

void CSkeletalSimFileCache::packageHandler__jug(int chunkIndex, const char* chunkName, CInStream& data)
{
    // Both chunk kinds share one table and one layout, so only the names, extension included, keep
    // a model's two files apart.
    packageHandler__sbs(chunkIndex, chunkName, data);
}

namespace {

void resetSkeletalSimFileCache()
{
    CSkeletalSimFileCache::reset();
}

}  // namespace

void installSkeletalSimFileCache()
{
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sbs] = CSkeletalSimFileCache::packageHandler__sbs;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_jug] = CSkeletalSimFileCache::packageHandler__jug;
    gLevelPrepSystems.resetSkeletalSimFileCache = resetSkeletalSimFileCache;
}

void uninstallSkeletalSimFileCache()
{
    // Only the pointers are cleared. Cached blocks stay allocated until reset is called directly.
    gLevelPrepSystems.resetSkeletalSimFileCache = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_jug] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sbs] = nullptr;
}
