// The material cache: 1,024 reference-counted entries looked up by name,
// the five pinned stock materials, embedded material records and the
// "_mat" package chunk.
#include "engine/render/material.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstring>

// Slots below cacheUsedCount are never null: takeNewEntry appends there and removeUnused closes
// the gaps.
CMaterialCacheEntry* CMaterialCache::cacheList[kMaterialCacheSize];
int CMaterialCache::cacheUsedCount = 0;
bool CMaterialCache::materialCacheInitted = false;
CMaterialCacheEntry* CMaterialCache::stockMaterialList[eStockMaterial_Count];

namespace {

const char* const kStockMaterialNames[eStockMaterial_Count] = {
    "stock\\white_diffuse", "stock\\white_self_illuminated", "stock\\black", "stock\\heinous",
    "stock\\texture_diffuse",
};

// Every geometry type a material can support.
constexpr int kAllGeometryTypes = 63;

// The cast is unchecked at run time, so only materials that really are cache entries may be
// passed.
CMaterialCacheEntry* asEntry(CMaterial* material)
{
    return static_cast<CMaterialCacheEntry*>(material);
}

// The next free position of the cache, with a fresh (default) entry.
CMaterialCacheEntry* takeNewEntry()
{
    int& used = CMaterialCache::cacheUsedCount;
    if (used >= kMaterialCacheSize)
        GTFO("Material cache full!");
    CMaterialCacheEntry*& slot = CMaterialCache::cacheList[used];
    if (!slot) {
        slot = new CMaterialCacheEntry;
        if (!slot)
            GTFO("Can't allocate another material");
    }
    // Defaults go in before the index and the count, so that these two are the last word on the
    // new entry.
    slot->setDefaults();
    slot->cacheIndex = used;
    // The count starts at 0, so an entry that gets no reference goes at the next removeUnused.
    slot->referenceCount = 0;
    ++used;
    return slot;
}

// Puts an entry whose load failed back to defaults with no references; it
// stays in the cache, unnamed, until removeUnused.
void abandonEntry(CMaterialCacheEntry* entry)
{
    entry->setDefaults();
    entry->referenceCount = 0;
}

bool supportsGeometry(const CMaterial* material, int geometryTypes)
{
    // True when no requested bit is missing from the material. A request of 5 against a material
    // with 4 leaves bit 1 and is refused; a request of 0 passes for every material.
    return (geometryTypes & ~material->geometryTypes) == 0;
}

void geometryError(String& error, const char* name)
{
    error.printf("The material '%s' doesn't support the requested geometry types.  (Edit the material to enable "
                 "these geometry types.)",
                 name);
}

}  // namespace

void CMaterialCache::init()
{
    materialCacheInitted = true;
    for (int i = 0; i < eStockMaterial_Count; ++i) {
        FastString error;
        CMaterial* material = loadByName(kStockMaterialNames[i], kAllGeometryTypes, error);
        // loadByName falls back to the placeholder, so this is reached only when that fails too or
        // the loaded material lacks a geometry type.
        if (!material)
            GTFO("Can't load stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
        stockMaterialList[i] = asEntry(material);
        // Replaces the reference loadByName took. From here on addReference and removeReference
        // leave the count alone.
        stockMaterialList[i]->referenceCount = kMaterialPinned;
    }
}

void CMaterialCache::kill()
{
    // removeReference doesn't touch a pinned count, so the stock entries must be set to 0 by hand
    // before removeUnused can delete them.
    for (CMaterialCacheEntry*& stock : stockMaterialList) {
        if (stock)
            stock->referenceCount = 0;
        stock = nullptr;
    }
    removeUnused(false);
    // Whatever is left still has a nonzero count, meaning a holder didn't give its reference back.
    // All are listed before the fatal stop.
    if (cacheUsedCount > 0) {
        for (int i = 0; i < cacheUsedCount; ++i)
            redText(DEBUG_CHANNEL_MATERIAL, "Material '%s' still has %d references\n",
                    (const char*)cacheList[i]->getDisplayName(), cacheList[i]->referenceCount);
        GTFO("%d materials left in the material cache.  See debug output for more info.", cacheUsedCount);
    }
    // Cleared last, because removeUnused returns at once when this flag is false.
    materialCacheInitted = false;
}

// A linear scan that returns the first match and takes no reference; a caller that keeps the entry
// must add one.
CMaterialCacheEntry* CMaterialCache::findByName(const char* name)
{
    // Unnamed entries (inline records, failed loads) belong to no name.
    for (int i = 0; i < cacheUsedCount; ++i)
        if (cacheList[i]->name[0] && __zel_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

// A hit shares the existing entry and a miss fills a new one; either way the caller receives one
// reference, to be given back with removeReference.
CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, String& error)
{
    if (CMaterialCacheEntry* found = findByName(name)) {
        // Tested before the reference is added, so a refused request leaves the shared entry as it
        // was.
        if (!supportsGeometry(found, geometryTypes)) {
            geometryError(error, name);
            return nullptr;
        }
        addReference(found);
        return found;
    }
    CMaterialCacheEntry* entry = takeNewEntry();
    addReference(entry);
    if (!entry->load(name, error)) {
        // The placeholder's own error goes into a separate string, so that the caller's text keeps
        // the reason the requested name failed. That text can remain set on success: test the
        // returned pointer, not the error.
        FastString placeholderError;
        if (!entry->load("placeholder", placeholderError)) {
            abandonEntry(entry);
            return nullptr;
        }
        redText(DEBUG_CHANNEL_MATERIAL, "MATERIAL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", name);
    }
    if (!supportsGeometry(entry, geometryTypes)) {
        geometryError(error, name);
        // This entry was made by this call and nobody else holds it, so it can be reset, unlike
        // the shared one found above.
        abandonEntry(entry);
        return nullptr;
    }
    return entry;
}

CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, char* error, int errorSize)
{
    FastString text;
    CMaterial* material = loadByName(name, geometryTypes, text);
    // The buffer is written only on failure, cut to errorSize and terminated; on success it keeps
    // its old contents.
    if (!material && error && errorSize > 0)
        std::snprintf(error, (size_t)errorSize, "%s", (const char*)text);
    return material;
}

CMaterial* CMaterialCache::loadBinary(CInStream& in, int geometryTypes)
{
    // Peeking leaves the byte in the stream. A nonzero byte belongs to a name, which is read whole
    // below; a zero byte begins the four-byte marker ahead of an embedded record.
    const int first = in.peek();
    if (first < 0)
        return nullptr;
    if (first != 0) {
        FastString name;
        name.readBinary(in, -4);
        FastString error;
        CMaterial* material = loadByName(name, geometryTypes, error);
        // A named material that can't be loaded is fatal, while a bad embedded record only returns
        // null.
        if (!material)
            GTFO("Can't cache material '%s'.  %s", (const char*)name, (const char*)error);
        return material;
    }
    int32_t marker = 0;
    if (!readBinary(in, &marker))
        return nullptr;
    CMaterialCacheEntry* entry = takeNewEntry();
    if (!entry->loadBinary(in)) {
        abandonEntry(entry);
        return nullptr;
    }
    // takeNewEntry left the count at 0; this one reference belongs to the caller.
    entry->referenceCount = 1;
    return entry;
}

void CMaterialCache::addReference(CMaterial* material)
{
    if (!material)
        GTFO("CMaterialCache::addReference - can't add reference to NULL material!");
    CMaterialCacheEntry* entry = asEntry(material);
    if (entry->referenceCount != kMaterialPinned)
        ++entry->referenceCount;
}

// Accepts null, unlike addReference. Reaching 0 frees nothing: the entry can still be found by
// name until removeUnused runs.
void CMaterialCache::removeReference(CMaterial* material)
{
    if (!material)
        return;
    CMaterialCacheEntry* entry = asEntry(material);
    if (entry->referenceCount != kMaterialPinned)
        --entry->referenceCount;
}

// Deletes entries with a count of 0 and packs the others to the front in their old order. Counts
// 1, 0, 2 leave two entries, the last moving from slot 2 to slot 1. A pointer kept without a
// reference dangles afterwards.
void CMaterialCache::removeUnused(bool)
{
    if (!materialCacheInitted)
        return;
    cacheUsedCount = 0;
    for (int i = 0; i < kMaterialCacheSize; ++i) {
        CMaterialCacheEntry* entry = cacheList[i];
        // Cleared before the entry is stored again, since its new slot may be this same one. The
        // write position never passes i, so no unread slot is overwritten.
        cacheList[i] = nullptr;
        if (!entry)
            continue;
        if (entry->referenceCount == 0) {
            delete entry;
            continue;
        }
        entry->cacheIndex = cacheUsedCount;
        cacheList[cacheUsedCount++] = entry;
    }
}

CMaterial* CMaterialCache::getStockMaterial(EStockMaterial which)
{
    // Null for an index out of range, and also before init or after kill. No reference is added,
    // as stock entries are pinned.
    return (which >= 0 && which < eStockMaterial_Count) ? stockMaterialList[which] : nullptr;
}

void CMaterialCache::cacheStockMaterials()
{
    if (!materialCacheInitted)
        return;
    for (int i = 0; i < eStockMaterial_Count; ++i) {
        if (!stockMaterialList[i])
            continue;
        FastString error;
        CStrList warnings;
        if (!stockMaterialList[i]->cache(error, warnings))
            GTFO("Error caching stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
    }
}

void CMaterialCache::packageHandler__mat(int, const char* name, CInStream& in)
{
    char stripped[kMaterialNameSize];
    // snprintf returns the full length, so a name that doesn't fit is skipped instead of being
    // stored cut short, where it could match another material.
    if (std::snprintf(stripped, sizeof stripped, "%s", name) >= (int)sizeof stripped)
        return;
    removeExtension(stripped);
    // The entry already cached under this name wins and the record is left unread.
    if (findByName(stripped))
        return;
    CMaterialCacheEntry* entry = takeNewEntry();
    if (!entry->loadBinary(in)) {
        abandonEntry(entry);
        return;
    }
    // The name is set only after a good load, so a failed record can't be found. The count stays
    // 0: loadByName adds the first reference, or removeUnused deletes the entry.
    std::memcpy(entry->name, stripped, sizeof stripped);
}
