// Skeleton, animation file and skinned model caches and their memory reports.
#include "engine/anim/skeletal_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/anim/skeletal_animation.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

// Three fixed tables hold skeletons, animation files and skinned models, each shared by name and
// counted by reference. Slots 0 to count - 1 are filled without gaps, and an entry's cacheIndex is
// its slot. Entries come in through load or through a package handler, which adds them with no
// reference. An entry whose count is 0 stays in its slot until removeUnused deletes it and closes
// the gap.
CSkeletonCacheEntry* CSkeletonCache::entries[kSkeletonCacheSize];
int CSkeletonCache::count = 0;
// While this is false, removeUnused does nothing.
bool CSkeletonCache::opened = false;

CSkeletalAnimationFile* CSkeletalAnimationFileCache::entries[kAnimationFileCacheSize];
int CSkeletalAnimationFileCache::count = 0;
bool CSkeletalAnimationFileCache::opened = false;

CDeformableModelCacheEntry* CDeformableModelCache::entries[kDeformableModelCacheSize];
int CDeformableModelCache::count = 0;
bool CDeformableModelCache::opened = false;

namespace {

double kilobytes(double bytes)
{
    return bytes / 1024.0;
}

template <class T>
bool nameLess(const T* a, const T* b)
{
    // Strictly less, so equal names compare false both ways, as std::sort requires.
    return __zel_stricmp(a->getName(), b->getName()) < 0;
}

// The entries still referenced, sorted by name ignoring case.
template <class T>
int referencedByName(T* const* entries, int count, T** out)
{
    // The caller's array needs room for count pointers. The sort works on this copy, because
    // reordering the table itself would break the match between slot and cacheIndex.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (entries[i]->refCount > 0)
            out[n++] = entries[i];
    std::sort(out, out + n, nameLess<T>);
    return n;
}

// Frees the unreferenced entries of a table and moves the others to the
// front in their order, with new slot indices.
template <class T>
void compact(T** entries, int& count)
{
    // The old count is saved because count becomes the write position. With reference counts 1, 0,
    // 2 the first entry stays in slot 0, the second is deleted and the third moves to slot 1. The
    // write position cannot pass i, so no unread entry is overwritten.
    const int used = count;
    count = 0;
    for (int i = 0; i < used; ++i) {
        T* entry = entries[i];
        // Emptied before the entry is placed again, so the slots behind the new end hold null and
        // not old pointers.
        entries[i] = nullptr;
        if (entry->refCount == 0) {
            delete entry;
            continue;
        }
        // Just the pointer moves, so pointers to the entry stay valid, but an index remembered
        // from before the call may now name another entry.
        entry->cacheIndex = count;
        entries[count++] = entry;
    }
}

// A new entry in the next free slot with count zero; null when the table
// is full or the entry cannot be made.
template <class T>
T* allocEntry(T** entries, int& count, int capacity)
{
    T* entry = count < capacity ? new T : nullptr;
    if (!entry)
        return nullptr;
    entry->cacheIndex = count;
    // With count zero the entry would go at the next removeUnused; a caller that wants to keep it
    // has to add its own reference.
    entry->refCount = 0;
    entries[count++] = entry;
    return entry;
}

// The used entry of that name (ignoring case) or null.
template <class T>
T* findNamed(T* const* entries, int count, const char* name)
{
    // Entries with count zero are found too, so one that waits for removal can be taken up again.
    for (int i = 0; i < count; ++i)
        if (!__zel_stricmp(entries[i]->getName(), name ? name : ""))
            return entries[i];
    return nullptr;
}

// The skeleton cache's lookup name: the name with the extension ".skl".
void skeletonKey(const char* name, char* out)
{
    std::strncpy(out, name ? name : "", kMaxPathLength - 1);
    // strncpy writes no terminator when the name fills the whole limit.
    out[kMaxPathLength - 1] = 0;
    changeExtension(out, ".skl");
}

// A file that enters the cache goes to every tree of every cached skeleton
// that waits for a file of its name.
void notifySkeletons(CSkeletalAnimationFile* file)
{
    // Goes over all filled slots, including skeletons without references. The file must have its
    // name and data before this call, since the trees match it by name.
    for (int i = 0; i < CSkeletonCache::count; ++i) {
        CSkeleton* skeleton = CSkeletonCache::entries[i];
        for (int k = 0; k < skeleton->getAnimationCount(); ++k)
            skeleton->getAnimation(k)->notifyAnimationFileCached(skeleton, file);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Skeletons

CSkeletonCacheEntry* CSkeletonCache::findByName(const char* name)
{
    // Both sides of the comparison end in .skl, so the caller's name may come with another
    // extension.
    char key[kMaxPathLength];
    skeletonKey(name, key);
    for (int i = 0; i < count; ++i)
        if (!__zel_stricmp(entries[i]->getName(), key))
            return entries[i];
    return nullptr;
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error)
{
    CSkeletonCacheEntry* entry = allocEntry(entries, count, kSkeletonCacheSize);
    if (!entry)
        error.printf("Animation file cache full. The cache can store a maximum of %d models.\n", kSkeletonCacheSize);
    return entry;
}

// A cached skeleton gains a reference and is returned at once; otherwise a new slot is taken and
// filled from the file. Each successful call adds one reference, which the caller gives back with
// removeReference.
CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList& warnings)
{
    if (CSkeletonCacheEntry* cached = findByName(name)) {
        cached->addRef();
        return cached;
    }
    CSkeletonCacheEntry* entry = allocFromCache(error);
    if (!entry)
        return nullptr;
    // Counted as used while it loads, so a removeUnused during the load would leave it alone.
    entry->refCount = 1;
    if (!entry->load(name, error, warnings)) {
        // The failed entry keeps its slot with count zero, and removeUnused deletes it later.
        // Deleting it here would leave a dangling pointer in the table.
        entry->refCount = 0;
        return nullptr;
    }
    return entry;
}

void CSkeletonCache::addReference(CSkeleton* skeleton)
{
    // The pointer is used right after this check, so the code relies on GTFO not returning.
    if (!skeleton)
        GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
    skeleton->addRef();
}

void CSkeletonCache::removeReference(CSkeleton* skeleton)
{
    // Null is accepted here, unlike in addReference, so a holder that got no skeleton can release
    // without a test.
    if (skeleton)
        skeleton->removeRef();
}

// Asks every cached skeleton for an animation of this name; a negative index means it has none. A
// file name shared by two skeletons is handed to the list twice.
void CSkeletonCache::getSkeletalAnimationFilenameList(const char* animation, CStrList& files)
{
    for (int i = 0; i < count; ++i) {
        const int index = entries[i]->findAnimationByName(animation, nullptr);
        if (index >= 0)
            files.add(entries[i]->getAnimationRawFileName(index));
    }
}

void CSkeletonCache::removeUnused(bool)
{
    if (opened)
        compact(entries, count);
}

// An entry of that name wins over the package's copy, and the stream is then left unread.
void CSkeletonCache::packageHandler__skl(int, const char* name, CInStream& stream)
{
    if (findByName(name))
        return;
    FastString error;
    CSkeletonCacheEntry* entry = allocFromCache(error);
    if (!entry)
        GTFO("packageHandler__skl - Out of memory");
    // The entry enters without a reference. A later load by name finds it and adds the first one;
    // a removeUnused before that would delete it.
    entry->loadStreamBinary(stream, name);
}

void CSkeletonCache::memoryUsageReport(COutStream& out, bool detail)
{
    // As large as the table, so it can hold every entry even when all are referenced.
    CSkeletonCacheEntry* sorted[kSkeletonCacheSize];
    const int n = referencedByName(entries, count, sorted);
    if (detail) {
        out.printf("%-45s%10s\n", "skeleton", "bytes");
        out.printf("%-45s%10s\n", "-----------", "-----");
    }
    double total = 0;
    for (int i = 0; i < n; ++i) {
        CSkeleton::SStats stats;
        sorted[i]->getStats(&stats);
        // Converted before the addition, so large sizes are summed as doubles.
        const double bytes = double(stats.ownMemorySize) + double(stats.treeMemoryBytes);
        total += bytes;
        if (detail)
            out.printf("%-45s%10.1fK\n", sorted[i]->getName(), kilobytes(bytes));
    }
    if (detail) {
        out.printf("--------------\n");
        // The cast matters: printf's variable arguments need a plain character pointer, not a
        // string object.
        out.printf("%-45s%10.1fK\n\n", static_cast<const char*>(FastString("TOTAL for %d skeletons", n)),
                   kilobytes(total));
    } else {
        out.printf("%d skeletons: %.1fK\n", n, kilobytes(total));
    }
}

// ---------------------------------------------------------------------------
// Animation files

CSkeletalAnimationFile* CSkeletalAnimationFileCache::findByName(const char* name)
{
    // Compares the name as given, without the change of extension that skeleton names go through.
    return findNamed(entries, count, name);
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::allocFromCache(String& error)
{
    CSkeletalAnimationFile* entry = allocEntry(entries, count, kAnimationFileCacheSize);
    if (!entry)
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n",
                     kAnimationFileCacheSize);
    return entry;
}

// Like the skeleton load, with one more step for a new file: the waiting skeletons are told about
// it. A cached file skips that step, since they were told when it entered.
CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* name, String& error, CStrList&)
{
    if (CSkeletalAnimationFile* cached = findByName(name)) {
        ++cached->refCount;
        return cached;
    }
    CSkeletalAnimationFile* file = allocFromCache(error);
    if (!file)
        return nullptr;
    file->refCount = 1;
    if (!file->loadBinary(name, error)) {
        file->refCount = 0;
        return nullptr;
    }
    // Comes after the successful load, so the trees receive a file whose keys are in place.
    notifySkeletons(file);
    return file;
}

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file)
{
    if (!file)
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    ++file->refCount;
}

// Lowers the count and frees nothing. A file at zero stays loaded until removeUnused, and a load
// before that picks it up without reading it again.
void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file)
{
    if (file)
        --file->refCount;
}

void CSkeletalAnimationFileCache::removeUnused(bool)
{
    if (opened)
        compact(entries, count);
}

void CSkeletalAnimationFileCache::packageHandler__ani(int, const char* name, CInStream& stream)
{
    if (findByName(name))
        return;
    FastString error;
    CSkeletalAnimationFile* file = allocFromCache(error);
    if (!file)
        GTFO("Can't load %s because animation file cache is full.  (Size is %d)", name, kAnimationFileCacheSize);
    if (!file->loadStreamBinary(stream, error))
        GTFO("**ERROR** Failed to load animation %s from package.  %s", name, static_cast<const char*>(error));
    // The stream loader is not given the name, so it is set here, and it has to be set before the
    // skeletons are notified, because they look for the file by name.
    file->setName(name);
    notifySkeletons(file);
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& out, bool detail)
{
    // Static, so this table takes no stack space; two reports running at once would share it.
    static CSkeletalAnimationFile* sorted[kAnimationFileCacheSize];
    const int n = referencedByName(entries, count, sorted);
    if (detail) {
        out.printf("%-70s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
        out.printf("%-70s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    }
    double overhead = 0, data = 0;
    for (int i = 0; i < n; ++i) {
        // Starts from zero, so the totals do not depend on getStats setting each field.
        SSkeletalAnimationFileStats stats = {0, 0, 0};
        sorted[i]->getStats(&stats);
        overhead += stats.overheadBytes;
        data += stats.keyDataBytes;
        if (detail)
            out.printf("%-70s%10.2fK%10.2fK%10.2fK\n", sorted[i]->getName(), kilobytes(stats.overheadBytes),
                       kilobytes(stats.keyDataBytes), kilobytes(double(stats.overheadBytes) + stats.keyDataBytes));
    }
    if (detail) {
        out.printf("--------------\n");
        out.printf("%-70s%10.1fK%10.1fK%10.1fK\n\n", static_cast<const char*>(FastString("TOTAL for %d animations", n)),
                   kilobytes(overhead), kilobytes(data), kilobytes(overhead + data));
    } else {
        out.printf("%d animations: %.1fK\n", n, kilobytes(overhead + data));
    }
}

// ---------------------------------------------------------------------------
// Skinned models

void CDeformableModelCache::addReference(CDeformableModel* model)
{
    if (!model)
        GTFO("CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    model->addRef();
}

CDeformableModelCacheEntry* CDeformableModelCache::findByName(const char* name)
{
    return findNamed(entries, count, name);
}

CDeformableModelCacheEntry* CDeformableModelCache::allocFromCache(String& error)
{
    CDeformableModelCacheEntry* entry = allocEntry(entries, count, kDeformableModelCacheSize);
    if (!entry)
        error.printf("Deformable Model cache full. The cache can store a maximum of %d files.",
                     kDeformableModelCacheSize);
    return entry;
}

// Handles three cases: a model in use gains a reference, an entry with count zero is bound by
// cache(), and an unknown name is loaded first and then bound. Each successful call adds one
// reference.
CDeformableModel* CDeformableModelCache::load(const char* name, bool flag, String& error, CStrList& warnings)
{
    CDeformableModelCacheEntry* entry = findByName(name);
    // A positive count means that an earlier load has already bound the model, so cache() is not
    // repeated.
    if (entry && entry->refCount > 0) {
        ++entry->refCount;
        return entry;
    }
    if (!entry) {
        entry = allocFromCache(error);
        if (!entry)
            return nullptr;
        // Held at 1 during the load and set back to 0 afterwards, so a new entry reaches the
        // binding step in the same state as one from a package. The increment at the end then
        // brings it to 1.
        entry->refCount = 1;
        if (!entry->load(name, error)) {
            entry->freeMemory();
            entry->refCount = 0;
            return nullptr;
        }
        entry->refCount = 0;
    }
    // New, or taken from a package and not yet bound to its skeleton.
    if (!entry->cache(flag, error, warnings)) {
        // The model's data is released, but the entry itself keeps its slot for removeUnused, so
        // the table has no gap.
        entry->freeMemory();
        entry->refCount = 0;
        return nullptr;
    }
    ++entry->refCount;
    return entry;
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool)
{
    if (model)
        model->removeRef();
}

void CDeformableModelCache::removeUnused(bool)
{
    if (opened)
        compact(entries, count);
}

namespace {

// The message from allocFromCache is dropped, because the one given here also names the model that
// did not fit.
CDeformableModelCacheEntry* allocModelForChunk(const char* name)
{
    FastString error;
    CDeformableModelCacheEntry* entry = CDeformableModelCache::allocFromCache(error);
    if (!entry)
        GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name,
             kDeformableModelCacheSize);
    return entry;
}

}  // namespace

void CDeformableModelCache::packageHandler__sdfm(int, const char* name, CInStream& stream)
{
    if (findByName(name))
        return;
    CDeformableModelCacheEntry* entry = allocModelForChunk(name);
    entry->loadHeader(stream, name);
    // Marks the entry as waiting for its data. Without the flag the dfm handler would take it for
    // a complete model and skip the chunk that holds the data.
    entry->headerOnly = true;
}

// Completes a model announced by an sdfm chunk or brings in a whole new one. A model that is
// already complete is left alone and its chunk is not read.
void CDeformableModelCache::packageHandler__dfm(int, const char* name, CInStream& stream)
{
    CDeformableModelCacheEntry* entry = findByName(name);
    if (entry && !entry->headerOnly)
        return;
    // Remembered before the allocation below, after which entry is set in both cases.
    const bool waiting = entry != nullptr;
    if (!entry)
        entry = allocModelForChunk(name);
    // The header is read even if the sdfm chunk supplied one, because the data follows it in this
    // stream and loadData continues from there.
    entry->loadHeader(stream, name);
    entry->loadData(stream);
    // A new model is not bound here; the first load by name calls cache() for it. One that was
    // waiting may already be in use, so it is bound right away.
    if (!waiting)
        return;
    FastString error;
    CStrList warnings;
    if (!entry->cache(false, error, warnings))
        GTFO("Error caching model %s.  %s", name, static_cast<const char*>(error));
    // Cleared last, once data and binding are complete; from then on further chunks of this name
    // are ignored.
    entry->headerOnly = false;
}

void CDeformableModelCache::memoryUsageReport(COutStream& out, bool detail)
{
    CDeformableModelCacheEntry* sorted[kDeformableModelCacheSize];
    const int n = referencedByName(entries, count, sorted);
    if (detail) {
        out.printf("%-70s%11s%11s\n", "model", "bytes", "bones");
        out.printf("%-70s%11s%11s\n", "---------", "--------", "------");
    }
    double total = 0;
    for (int i = 0; i < n; ++i) {
        // The detail line reads the bone count through the skeleton pointer, so a listed model
        // must be bound. Load adds its lasting reference after cache() has succeeded, and models
        // without references are not listed.
        const double bytes = sorted[i]->getMemoryUsage(-1, false);
        total += bytes;
        if (detail)
            out.printf("%-70s%10.2fK%10.2d\n", sorted[i]->getName(), kilobytes(bytes),
                       sorted[i]->getSkeletonPtr()->getBoneCount());
    }
    if (detail) {
        out.printf("--------------\n");
        out.printf("%-45s%10.1fK\n\n", static_cast<const char*>(FastString("TOTAL for %d models", n)),
                   kilobytes(total));
    } else {
        out.printf("%d skeletal models: %.1fK\n", n, kilobytes(total));
    }
}
