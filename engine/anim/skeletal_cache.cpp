// Skeleton and animation file caches and their memory reports.
#include "engine/anim/skeletal_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

CSkeletonCacheEntry* CSkeletonCache::entries[kSkeletonCacheSize];
int CSkeletonCache::count = 0;
bool CSkeletonCache::opened = false;

CSkeletalAnimationFile* CSkeletalAnimationFileCache::entries[kAnimationFileCacheSize];
int CSkeletalAnimationFileCache::count = 0;
bool CSkeletalAnimationFileCache::opened = false;

namespace {

double kilobytes(double bytes)
{
    return bytes / 1024.0;
}

template <class T>
bool nameLess(const T* a, const T* b)
{
    return __zel_stricmp(a->getName(), b->getName()) < 0;
}

// The entries still referenced, sorted by name ignoring case.
template <class T>
int referencedByName(T* const* entries, int count, T** out)
{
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
    const int used = count;
    count = 0;
    for (int i = 0; i < used; ++i) {
        T* entry = entries[i];
        entries[i] = nullptr;
        if (entry->refCount == 0) {
            delete entry;
            continue;
        }
        entry->cacheIndex = count;
        entries[count++] = entry;
    }
}

// The skeleton cache's lookup name: the name with the extension ".skl".
void skeletonKey(const char* name, char* out)
{
    std::strncpy(out, name ? name : "", kMaxPathLength - 1);
    out[kMaxPathLength - 1] = 0;
    changeExtension(out, ".skl");
}

}  // namespace

// ---------------------------------------------------------------------------
// Skeletons

CSkeletonCacheEntry* CSkeletonCache::findByName(const char* name)
{
    char key[kMaxPathLength];
    skeletonKey(name, key);
    for (int i = 0; i < count; ++i)
        if (!__zel_stricmp(entries[i]->getName(), key))
            return entries[i];
    return nullptr;
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error)
{
    CSkeletonCacheEntry* entry = count < kSkeletonCacheSize ? new CSkeletonCacheEntry : nullptr;
    if (!entry) {
        error.printf("Animation file cache full. The cache can store a maximum of %d models.\n", kSkeletonCacheSize);
        return nullptr;
    }
    entry->cacheIndex = count;
    entry->refCount = 0;
    entries[count++] = entry;
    return entry;
}

CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList& warnings)
{
    if (CSkeletonCacheEntry* cached = findByName(name)) {
        cached->addRef();
        return cached;
    }
    CSkeletonCacheEntry* entry = allocFromCache(error);
    if (!entry)
        return nullptr;
    entry->refCount = 1;
    if (!entry->load(name, error, warnings)) {
        entry->refCount = 0;
        return nullptr;
    }
    return entry;
}

void CSkeletonCache::addReference(CSkeleton* skeleton)
{
    if (!skeleton)
        GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
    skeleton->addRef();
}

void CSkeletonCache::removeReference(CSkeleton* skeleton)
{
    if (skeleton)
        skeleton->removeRef();
}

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

void CSkeletonCache::packageHandler__skl(int, const char* name, CInStream& stream)
{
    if (findByName(name))
        return;
    FastString error;
    CSkeletonCacheEntry* entry = allocFromCache(error);
    if (!entry)
        GTFO("packageHandler__skl - Out of memory");
    entry->loadStreamBinary(stream, name);
}

void CSkeletonCache::memoryUsageReport(COutStream& out, bool detail)
{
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
        const double bytes = double(stats.ownMemorySize) + double(stats.treeMemoryBytes);
        total += bytes;
        if (detail)
            out.printf("%-45s%10.1fK\n", sorted[i]->getName(), kilobytes(bytes));
    }
    if (detail) {
        out.printf("--------------\n");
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
    for (int i = 0; i < count; ++i)
        if (!__zel_stricmp(entries[i]->getName(), name ? name : ""))
            return entries[i];
    return nullptr;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::allocFromCache(String& error)
{
    CSkeletalAnimationFile* entry = count < kAnimationFileCacheSize ? new CSkeletalAnimationFile : nullptr;
    if (!entry) {
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n",
                     kAnimationFileCacheSize);
        return nullptr;
    }
    entry->cacheIndex = count;
    entry->refCount = 0;
    entries[count++] = entry;
    return entry;
}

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
    // Raw nodes waiting for this file are told by their trees; the
    // skeletons read here carry no trees.
    return file;
}

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file)
{
    if (!file)
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    ++file->refCount;
}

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
    file->setName(name);
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& out, bool detail)
{
    static CSkeletalAnimationFile* sorted[kAnimationFileCacheSize];
    const int n = referencedByName(entries, count, sorted);
    if (detail) {
        out.printf("%-70s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
        out.printf("%-70s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    }
    double overhead = 0, data = 0;
    for (int i = 0; i < n; ++i) {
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
