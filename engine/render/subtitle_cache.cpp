// CSubtitleCache: up to 32 subtitle sets shared by name with reference
// counts, their package chunks "_sub" and the framework's hooks.
#include "engine/render/subtitle.h"

#include "engine/core/newmsg.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/gtfo.h"

// Keeps loaded subtitle sets in a fixed table so that instances asking for the same name share
// one. Slots below cacheUsedCount hold sets, the rest are null, and each set's cacheIndex is its
// slot. A set enters through allocFromCache, called by an instance or by the package handler, and
// leaves in removeUnused once its count is 0, or in kill whatever its count. Until init has run,
// removeUnused does nothing.
CSubtitleSet* CSubtitleCache::cacheList[kSubtitleCacheSize];
int CSubtitleCache::cacheUsedCount = 0;
bool CSubtitleCache::initted = false;
int CSubtitleCache::language = 0;

void CSubtitleCache::init()
{
    for (CSubtitleSet*& entry : cacheList)
        entry = nullptr;
    cacheUsedCount = 0;
    initted = true;
    // Read once here: a set keeps only this language's texts, so changing it later would leave
    // loaded sets without text.
    language = getCurrentLanguage();
}

void CSubtitleCache::kill()
{
    for (CSubtitleSet*& entry : cacheList) {
        delete entry;
        entry = nullptr;
    }
    cacheUsedCount = 0;
    initted = false;
}

void CSubtitleCache::removeUnused(bool)
{
    if (!initted)
        return;
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; ++i) {
        CSubtitleSet* entry = cacheList[i];
        if (entry->referenceCount == 0) {
            delete entry;
            continue;
        }
        // With counts 1, 0, 2 in slots 0 to 2, the middle set is deleted, the last moves to slot 1
        // and slot 2 becomes null.
        entry->cacheIndex = kept;
        cacheList[kept++] = entry;
    }
    for (int i = kept; i < cacheUsedCount; ++i)
        cacheList[i] = nullptr;
    cacheUsedCount = kept;
}

CSubtitleSet* CSubtitleCache::allocFromCache(String& error)
{
    // Unused sets are purged here only when the table is full; until then find can still hand them
    // out.
    if (cacheUsedCount >= kSubtitleCacheSize)
        removeUnused(false);
    if (cacheUsedCount >= kSubtitleCacheSize) {
        error.printf("Subtitle cache full. The cache can store a maximum of %d files.", kSubtitleCacheSize);
        return nullptr;
    }
    CSubtitleSet*& slot = cacheList[cacheUsedCount];
    if (!slot)
        slot = new CSubtitleSet;
    slot->cacheIndex = cacheUsedCount;
    slot->referenceCount = 0;
    ++cacheUsedCount;
    return slot;
}

CSubtitleSet* CSubtitleCache::find(const char* name)
{
    if (!name)
        return nullptr;
    // A nameless set is one whose load failed: no name finds it.
    for (int i = 0; i < cacheUsedCount; ++i)
        if (((const char*)cacheList[i]->name)[0] && __zel_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

void CSubtitleCache::packageHandler__sub(int, const char* name, CInStream& in)
{
    if (!name)
        name = "";
    // A name already cached returns without reading the chunk.
    if (find(name))
        return;
    FastString error;
    CSubtitleSet* set = allocFromCache(error);
    if (!set)
        GTFO("Can't load %s - %s", name, (const char*)error);
    if (!set->loadBinary(in, error))
        GTFO("Subtitle '%s' in package is corrupt.  %s", name, (const char*)error);
    // The count is still 0, so the next removeUnused deletes the set unless an instance has taken
    // it by then.
    set->name = name;
}

void installSubtitleServices()
{
    gGameBaseSystems.initSubtitleCache = CSubtitleCache::init;
    gGameBaseSystems.killSubtitleCache = CSubtitleCache::kill;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sub] = CSubtitleCache::packageHandler__sub;
    gLevelPrepSystems.removeUnusedSubtitles = [] { CSubtitleCache::removeUnused(false); };
}

void uninstallSubtitleServices()
{
    gLevelPrepSystems.removeUnusedSubtitles = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_sub] = nullptr;
    gGameBaseSystems.killSubtitleCache = nullptr;
    gGameBaseSystems.initSubtitleCache = nullptr;
}
