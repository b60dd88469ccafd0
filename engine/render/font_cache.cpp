// CFontCache: fonts shared by file name, 16 reference-counted entries, and
// the framework's hooks for its start-up, shut-down and memory report.
#include "engine/render/bitfont.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/memreport.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const kFontDirectory = "data";

// The first cacheUsedCount slots hold entries without gaps, and each entry's index equals its
// slot. removeUnused restores both after it deletes.
CBitFontCacheEntry* CFontCache::cacheList[kFontCacheSize];
int CFontCache::cacheUsedCount = 0;
bool CFontCache::initted = false;

void CFontCache::init()
{
    initted = true;
    // The pointers are cleared without deleting anything, so this belongs before the first load or
    // after kill.
    for (CBitFontCacheEntry*& entry : cacheList)
        entry = nullptr;
    cacheUsedCount = 0;
}

void CFontCache::kill()
{
    if (!initted)
        return;
    // Deletes what nobody references; whatever is left after that is a font some owner never gave
    // back, which is fatal.
    removeUnused(false);
    if (cacheUsedCount)
        GTFO("%d font left in the fnt cache.  See debug output for more info.", cacheUsedCount);
    initted = false;
}

CBitFontCacheEntry* CFontCache::allocFromCache(String& error)
{
    // Unreferenced fonts are purged only when all slots are taken. Until then they stay loaded,
    // and asking for one again costs no file read.
    if (cacheUsedCount >= kFontCacheSize)
        removeUnused(false);
    if (cacheUsedCount >= kFontCacheSize) {
        error.printf("BitFont cache full. The cache can store a maximum of %d files.", kFontCacheSize);
        return nullptr;
    }
    // A reference to the slot itself, so that the new entry lands in the list.
    CBitFontCacheEntry*& slot = cacheList[cacheUsedCount];
    if (!slot)
        slot = new CBitFontCacheEntry;
    slot->reset();
    // These values follow reset() so that they are the ones the loader starts from.
    slot->baseSize = 12.0f;
    slot->paddingTop = slot->paddingRight = slot->paddingBottom = slot->paddingLeft = 0;
    slot->index = cacheUsedCount;
    // The entry starts unreferenced, so the caller must take a reference before anything can run
    // removeUnused.
    slot->referenceCount = 0;
    slot->fileName[0] = 0;
    ++cacheUsedCount;
    return slot;
}

CBitFont* CFontCache::load(const char* name, String& error, CStrList& warnings)
{
    // A nameless entry is one whose load failed: no name finds it.
    for (int i = 0; i < cacheUsedCount; ++i) {
        // Names match without regard to case, so "Hud.fnt" and "hud.fnt" share one entry. Each hit
        // adds a reference that needs its own removeReference.
        if (cacheList[i]->fileName[0] && __zel_stricmp(cacheList[i]->fileName, name) == 0) {
            ++cacheList[i]->referenceCount;
            return cacheList[i];
        }
    }
    CBitFontCacheEntry* entry = allocFromCache(error);
    if (!entry)
        return nullptr;
    // Taken before the file is read, so the entry does not count as unused while it loads; the
    // failure path below gives it back.
    ++entry->referenceCount;
    std::snprintf(entry->fileName, sizeof entry->fileName, "%s", name);
    CInStreamFile file;
    bool ok;
    if (!file.open(kFontDirectory, name, eFileMode_Binary)) {
        error.printf("Can't open %s\\%s", kFontDirectory, name);
        entry->kill();
        ok = false;
    } else {
        ok = entry->loadFnt(file, name, error, warnings);
    }
    if (!ok) {
        // The entry stays until removeUnused, without its name, so that
        // asking again tries the file again instead of sharing the empty font.
        --entry->referenceCount;
        entry->fileName[0] = 0;
        return nullptr;
    }
    return entry;
}

// For callers that cannot go on without the font: a failure is fatal, so they need not test for
// null. Warnings are collected but not shown.
CBitFont* CFontCache::load(const char* name)
{
    FastString error;
    CStrList warnings;
    CBitFont* font = load(name, error, warnings);
    if (!font) {
        // Prefers the reason the loader gave, and falls back to the bare file name when the error
        // text is empty.
        if (((const char*)error)[0])
            GTFO("%s", (const char*)error);
        GTFO("Error loading font file '%s'", name);
    }
    return font;
}

// Only lowers the count; the font stays in memory until removeUnused runs. Null is accepted.
void CFontCache::removeReference(CBitFont* font)
{
    // The downcast holds only for fonts that came from this cache, since nothing here checks it.
    if (font)
        --static_cast<CBitFontCacheEntry*>(font)->referenceCount;
}

void CFontCache::removeUnused(bool)
{
    // Deletes and closes gaps in one pass. With A, B, C referenced 1, 0 and 2 times, B is deleted,
    // C moves to slot 1 with index 1, and the count becomes 2.
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; ++i) {
        CBitFontCacheEntry* entry = cacheList[i];
        if (entry->referenceCount == 0) {
            delete entry;
            continue;
        }
        entry->index = kept;
        cacheList[kept++] = entry;
    }
    // The tail still holds pointers that were moved or deleted. They must become null, because
    // allocFromCache reuses any non-null pointer it finds in a slot.
    for (int i = kept; i < cacheUsedCount; ++i)
        cacheList[i] = nullptr;
    cacheUsedCount = kept;
}

void CFontCache::memoryUsageReport(COutStream& out, bool verbose)
{
    CBitFontCacheEntry* listed[kFontCacheSize];
    int count = 0;
    // Entries without references, failed loads among them, are left out of both the list and the
    // total.
    for (int i = 0; i < cacheUsedCount; ++i)
        if (cacheList[i]->referenceCount > 0)
            listed[count++] = cacheList[i];
    // The array holds pointers, so the comparison receives pointers to pointers and needs the
    // extra dereference.
    std::qsort(listed, (size_t)count, sizeof listed[0], [](const void* a, const void* b) {
        return __zel_stricmp((*static_cast<CBitFontCacheEntry* const*>(a))->fileName,
                             (*static_cast<CBitFontCacheEntry* const*>(b))->fileName);
    });
    if (verbose) {
        out.printf("%-45s%10s%8s%8s\n", "font", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const CBitFontCacheEntry* font = listed[i];
        // Counts the entry, its vertex buffer when there is one, and its character table. Texture
        // memory is not added.
        const int bytes = (int)sizeof(CBitFontCacheEntry) + (font->vertexAlloc ? kFontVertexBytes : 0) +
                          (int)(font->charCount * sizeof(SChar));
        if (verbose)
            out.printf("%-45s%10d\n", font->fileName, bytes);
        total += bytes;
    }
    if (verbose) {
        out.printf("--------------\n");
        FastString label("TOTAL for %d fonts", count);
        out.printf("%-45s%10d\n", (const char*)label, total);
    } else {
        // The short form prints kilobytes: 1536 bytes show as 1.5K.
        out.printf("%d fonts: %.1fK\n", count, total / 1024.0);
    }
}

void installFontServices()
{
    gGameBaseSystems.initFontCache = CFontCache::init;
    gGameBaseSystems.killFontCache = CFontCache::kill;
    gMemoryReportHooks.fonts = CFontCache::memoryUsageReport;
}

void uninstallFontServices()
{
    // Clears the hooks in the reverse order of installation, so none still leads here afterwards.
    gMemoryReportHooks.fonts = nullptr;
    gGameBaseSystems.killFontCache = nullptr;
    gGameBaseSystems.initFontCache = nullptr;
}
