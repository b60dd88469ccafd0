// The rigid model cache: loading by name, reference counts, the purge and
// the memory report.
#include "engine/render/model_cache.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

// Shares loaded models by name through a table whose used slots are packed from index 0 to
// cacheUsedCount - 1. A request looks for the name first and takes a new slot only on a miss;
// package chunks fill slots ahead of such requests without taking a reference. Dropping a
// reference frees nothing: removeUnused does that and closes the gaps, so a model's index can
// change. init has to come before any purge, since removeUnused does nothing until then.
CModel* CModelCache::cacheList[kModelCacheSize];
int CModelCache::cacheUsedCount;
bool CModelCache::initted;

namespace {

const char* const kCacheFull = "Model cache full. The cache can store a maximum of %d files.";

}  // namespace

// Materials ahead of the failing entry stay cached; nothing is undone here.
bool cacheModelPalette(CModel* model, String& error, CStrList& warnings)
{
    for (int i = 0; i < model->materialCount; ++i) {
        CMaterial* material = model->materialPal[i];
        if (!material) {
            error.printf("materialPal[%d] == NULL, materialCount = %d", i, model->materialCount);
            return false;
        }
        if (!material->cache(error, warnings))
            return false;
    }
    return true;
}

namespace {

// The copied length includes the terminating zero. The name must already fit the field, which is
// why both chunk handlers call checkChunkName first.
void copyModelName(CModel* model, const char* name)
{
    std::memcpy(model->name, name, std::strlen(name) + 1);
}

// A chunk's name becomes the model's name: one that does not fit the field
// is a corrupt package.
void checkChunkName(const char* name)
{
    const int length = (int)std::strlen(name);
    // The terminating zero needs a byte too, so the longest name that passes has kModelNameField -
    // 1 characters.
    if (length >= kModelNameField) {
        FastString error;
        setModelNameError(error, name, length);
        GTFO("Model '%.100s' in package is corrupt.  %s", name, (const char*)error);
    }
}

}  // namespace

void CModelCache::init()
{
    initted = true;
}

void CModelCache::kill()
{
    if (!initted)
        return;
    // After this purge the used count covers only models that still hold references, which is what
    // the check below relies on.
    removeUnused(true);
    if (cacheUsedCount > 0) {
        for (int i = 0; i < cacheUsedCount; ++i)
            redText(DEBUG_CHANNEL_MODEL, "%s: %d references\n", cacheList[i]->name, cacheList[i]->referenceCount);
        GTFO("%d model left in the smf cache.  See debug output for more info.", cacheUsedCount);
    }
    // Cleared last, because removeUnused returns at once when initted is false.
    initted = false;
}

CModel* CModelCache::findByName(const char* name)
{
    // A nameless slot is one whose load failed: no name finds it.
    for (int i = 0; i < cacheUsedCount; ++i)
        if (cacheList[i]->name[0] && __zel_stricmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

CModel* CModelCache::load(const char* name, String& error, CStrList& warnings)
{
    // A hit reads no file; the caller gets the shared model and owes one removeReference for it.
    if (CModel* found = findByName(name)) {
        ++found->referenceCount;
        return found;
    }
    CModel* model = allocFromCache(error);
    if (!model)
        return nullptr;
    // The reference is taken before the file is read, so a purge during the load would keep this
    // model.
    ++model->referenceCount;
    if (!model->load(name, error, warnings) || !cacheModelPalette(model, error, warnings)) {
        // The slot stays taken with no reference until the next purge; its
        // name is cleared so that a later request reads the file again.
        --model->referenceCount;
        model->name[0] = 0;
        return nullptr;
    }
    return model;
}

void CModelCache::addReference(CModel* model)
{
    if (!model)
        GTFO("CModelCache::addReference - can't add reference to NULL material!");
    ++model->referenceCount;
}

void CModelCache::removeReference(CModel* model)
{
    // Null is ignored here, while addReference treats it as fatal. At a count of 0 the model can
    // still be found, and load can raise the count again.
    if (model)
        --model->referenceCount;
}

void CModelCache::removeUnused(bool)
{
    if (!initted)
        return;
    // The table is packed in place: the write index never passes i, and slot i is emptied before
    // anything is written. With counts 2, 0, 1 in the first three slots, the third model moves to
    // slot 1 and slot 2 ends up null.
    cacheUsedCount = 0;
    for (int i = 0; i < kModelCacheSize; ++i) {
        CModel* model = cacheList[i];
        cacheList[i] = nullptr;
        if (!model)
            continue;
        if (model->referenceCount != 0) {
            model->cacheIndex = cacheUsedCount;
            cacheList[cacheUsedCount++] = model;
        } else {
            model->freeMemory();
            delete model;
        }
    }
}

CModel* CModelCache::allocFromCache(String& error)
{
    // A full table is purged once before the call gives up, so asking for a slot can delete
    // unreferenced models and change the cacheIndex of others.
    if (cacheUsedCount >= kModelCacheSize)
        removeUnused(false);
    if (cacheUsedCount >= kModelCacheSize) {
        error.printf(kCacheFull, kModelCacheSize);
        return nullptr;
    }
    CModel*& slot = cacheList[cacheUsedCount];
    // An object still sitting past the used range is emptied and set up again instead of being
    // allocated anew.
    if (slot) {
        slot->freeMemory();
        slot->construct();
    } else {
        slot = new CModel;
        if (!slot) {
            error.printf(kCacheFull, kModelCacheSize);
            return nullptr;
        }
    }
    slot->cacheIndex = cacheUsedCount;
    // load adds its own reference afterwards. The package handlers do not, so their models last
    // only until the next purge unless load picks them up first.
    slot->referenceCount = 0;
    ++cacheUsedCount;
    return slot;
}

int CModelCache::sortModelByName(CModel* const* a, CModel* const* b)
{
    // Null entries sort to the end, and two nulls compare equal.
    if (!*a)
        return *b ? 1 : 0;
    if (!*b)
        return -1;
    return __zel_stricmp((*a)->name, (*b)->name);
}

void CModelCache::memoryUsageReport(COutStream& out, bool verbose)
{
    // Sorting a copy leaves cacheList in slot order, which each model's cacheIndex depends on.
    CModel* listed[kModelCacheSize];
    int count = 0;
    for (int i = 0; i < cacheUsedCount; ++i)
        if (cacheList[i]->referenceCount >= 1)
            listed[count++] = cacheList[i];
    std::qsort(listed, (size_t)count, sizeof(CModel*), [](const void* a, const void* b) {
        return sortModelByName(static_cast<CModel* const*>(a), static_cast<CModel* const*>(b));
    });
    if (verbose) {
        out.printf("%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const int bytes = listed[i]->getMemoryUsage(-1, false);
        if (verbose)
            out.printf("%-45s%10d%8d%8d\n", listed[i]->name, bytes, listed[i]->getTotalPartCount(),
                       listed[i]->frameCount);
        total += bytes;
    }
    if (verbose) {
        out.printf("--------------\n");
        FastString label("TOTAL for %d models", count);
        out.printf("%-45s%10d\n", (const char*)label, total);
    } else {
        // Dividing by 1024.0 keeps the fraction: 1536 bytes print as 1.5K.
        out.printf("%d simple models: %.1fK\n", count, total / 1024.0);
    }
}

void CModelCache::packageHandler__ssmf(int, const char* name, CInStream& stream)
{
    checkChunkName(name);
    if (findByName(name))
        return;
    FastString error;
    CModel* model = allocFromCache(error);
    if (!model)
        GTFO("Can't load %s because model manager is full.  (Size is %d)", name, kModelCacheSize);
    if (!model->loadHeader(stream, error))
        GTFO("Model '%s' in package is corrupt.  %s", name, (const char*)error);
    // This mark lets packageHandler__smf complete the entry later instead of skipping it as
    // already loaded.
    model->headerOnly = true;
    copyModelName(model, name);
}

void CModelCache::packageHandler__smf(int, const char* name, CInStream& stream)
{
    checkChunkName(name);
    CModel* model = findByName(name);
    if (model && !model->headerOnly)
        return;
    FastString error;
    if (model) {
        // The existing object is filled in place, so its slot, its reference count and pointers to
        // it stay valid.
        model->headerOnly = false;
    } else {
        model = allocFromCache(error);
        if (!model)
            GTFO("Can't load %s because model manager is full.  (Size is %d)", name, kModelCacheSize);
    }
    // Both reads use the same stream, so the header has to be consumed before the mesh data.
    if (!model->loadHeader(stream, error) || !model->loadMeshData(stream, error))
        GTFO("Model '%s' in package is corrupt.  %s", name, (const char*)error);
    CStrList warnings;
    if (!cacheModelPalette(model, error, warnings))
        GTFO("Error caching model %s.  %s", name, (const char*)error);
    copyModelName(model, name);
}
