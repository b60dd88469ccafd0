// The colour-curve chunk caches: package chunks "_ccf" (one standard set)
// and "_cch" (one HDR set, 16-bit entries stored most significant byte
// first), kept by name for the whole run. A full cache or an over-long name
// leaves the chunk out with a warning: the cache is never emptied, so a
// level with a new look must not stop the program.
#include "engine/render/color_curves.h"

#include "engine/core/byteorder.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/gtfo.h"

#include <cstring>

int CColorCurvesManager::CacheCount = 0;
TColorCurveCacheEntry<uint8_t, 256> CColorCurvesManager::aColorCurveCache[CColorCurvesManager::kCacheCapacity];
int CColorCurvesHDRManager::CacheCount = 0;
TColorCurveCacheEntry<uint16_t, 1024> CColorCurvesHDRManager::aColorCurveCache[CColorCurvesHDRManager::kCacheCapacity];

namespace {

const char* const kCacheMethod = "CColorCurvesManager::cache";

// Reads one chunk into the next free entry of cache. fullCount: the
// capacity shown in the full-cache warning (the HDR one shows none).
template <class TEntry, int N>
void cacheChunk(const char* name, CInStream& in, TColorCurveCacheEntry<TEntry, N>* cache, int& count, int capacity,
                bool fullCount)
{
    if (!name)
        name = "";
    if (std::strlen(name) >= size_t(kColorCurveCacheNameSize)) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "%s - Name longer than %d characters: '%.32s...' ignored", kCacheMethod,
                kColorCurveCacheNameSize - 1, name);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (__zel_stricmp(cache[i].name, name) == 0)
            return;
    if (count >= capacity) {
        if (fullCount)
            REDTEXT(DEBUG_CHANNEL_GENERAL, "%s - Max color curves cached (%i): '%s' ignored", kCacheMethod, capacity,
                    name);
        else
            REDTEXT(DEBUG_CHANNEL_GENERAL, "%s - Max color curves cached: '%s' ignored", kCacheMethod, name);
        return;
    }
    uint8_t version[4];
    if (in.read(version, 4) != 4 || readLE32(version) != kColorCurveChunkVersion)
        return;
    TColorCurveCacheEntry<TEntry, N>& entry = cache[count];
    uint8_t* bytes = reinterpret_cast<uint8_t*>(entry.data);
    const int size = int(sizeof entry.data);
    if (in.read(bytes, size) != size) {
        std::memset(bytes, 0, size);
        return;
    }
    if (sizeof(TEntry) == 2)
        for (int k = 0; k < 16 * N; ++k)
            entry.data[k] = TEntry(readBE16(bytes + 2 * k));
    std::memset(entry.name, 0, sizeof entry.name);
    std::strcpy(entry.name, name);
    ++count;
}

}  // namespace

void CColorCurvesManager::packageHandler__ccf(int, const char* name, CInStream& in)
{
    cacheChunk(name, in, aColorCurveCache, CacheCount, kCacheCapacity, true);
}

void CColorCurvesHDRManager::packageHandler__cch(int, const char* name, CInStream& in)
{
    cacheChunk(name, in, aColorCurveCache, CacheCount, kCacheCapacity, false);
}

void installColorCurveServices()
{
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ccf] = CColorCurvesManager::packageHandler__ccf;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cch] = CColorCurvesHDRManager::packageHandler__cch;
}

void uninstallColorCurveServices()
{
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cch] = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_ccf] = nullptr;
}
