// The set of mounted archives, the archive lookup hook and wildcard search.
#include "engine/file/pod.h"

#include "engine/core/newmsg.h"

#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

// Keeps the ordered list of mounted archives and answers name lookups and wildcard searches from
// their directories. CPod::init empties the list and mountDefaultPodFiles refills it through
// mountPodSet, which appends an archive and then follows the next name in its header. The sort by
// priority comes last, since appending ignores priority. Lookups and searches both walk the list
// from index 0 and describe a hit as an SFileInfo holding the archive's path and the entry's place
// inside it.
CPod ourPodSystem;
CPod* gPod = &ourPodSystem;

namespace {


void setError(char* errorText, const char* message)
{
    if (errorText)
        std::snprintf(errorText, kPodErrorTextSize, "%s", message);
}

void upperCase(char* text)
{
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can be.
    for (; *text; ++text)
        *text = (char)std::toupper((unsigned char)*text);
}

// Leaves info->name to the caller: getFileInfoPod keeps the name it was asked for, while
// findNextFile copies in the entry's own.
void fillFromEntry(SFileInfo* info, const CPodFile& pod, const fileEntryStruct& entry)
{
    copyPath(info->physicalPath, pod.getPath());
    info->offset = (int32_t)entry.dataOffset;
    info->storedLength = (int32_t)entry.storedSize;
    info->length = (int32_t)entry.uncompressedSize;
    info->compressionType = (int32_t)entry.compressionType;
    info->location = eFileLocation_Pod;
    info->time = 0;
    info->containerTime = pod.getTime();
    info->physical = pod.getPhysical();
}

} // namespace

CPod::~CPod()
{
    kill();
}

void CPod::init()
{
    kill();
    mountDefaultPodFiles();
}

void CPod::kill()
{
    for (int i = 0; i < mPodCount; ++i) {
        delete mPods[i];
        mPods[i] = nullptr;
    }
    mPodCount = 0;
}

void CPod::removePod(int index)
{
    delete mPods[index];
    // Later archives slide down one place so that the search order of the rest is unchanged.
    for (int i = index + 1; i < mPodCount; ++i)
        mPods[i - 1] = mPods[i];
    mPods[--mPodCount] = nullptr;
}

bool CPod::mountPodSet(const char* name, char* errorText, bool hashed)
{
    char current[kMaxPathLength];
    copyPath(current, name);
    // Physical paths mounted by this chain, so a chain that comes back to
    // one of its own archives stops instead of remounting for ever.
    char chain[kMaxMountedPods][kMaxPathLength];
    int chainLength = 0;

    while (current[0]) {
        CPodFile* pod = new (std::nothrow) CPodFile;
        if (!pod) {
            setError(errorText, "Out of memory");
            return false;
        }
        pod->setHashed(hashed);
        // A failure here ends the chain, but archives it has already added stay mounted.
        if (!pod->mount(current, errorText)) {
            delete pod;
            return false;
        }
        // Must come before the remount step below, which would delete the chain's earlier archive
        // and add it again on every pass.
        for (int i = 0; i < chainLength; ++i) {
            if (__zel_stricmp(chain[i], pod->getPath()) == 0) {
                delete pod;
                setError(errorText, "File is corrupt");
                return false;
            }
        }

        // Mounting an archive again moves it to the end of the order.
        SFileInfo info;
        info.setName(nullptr, current);
        if (getLocalFileInfo(&info)) {
            // The index advances only when nothing was removed, because removePod has just moved
            // the next archive into slot i.
            for (int i = 0; i < mPodCount;) {
                if (__zel_stricmp(mPods[i]->getPath(), info.physicalPath) == 0)
                    removePod(i);
                else
                    ++i;
            }
        }
        // Tested after the removal, so remounting an archive works even when the set is full. The
        // second test keeps chain within its array.
        if (mPodCount >= kMaxMountedPods || chainLength >= kMaxMountedPods) {
            delete pod;
            setError(errorText, "Too many PODs already mounted");
            return false;
        }
        mPods[mPodCount++] = pod;
        copyPath(chain[chainLength++], pod->getPath());
        // An empty next name ends the loop.
        copyPath(current, pod->getNextName());
    }
    return true;
}

void CPod::enforceMountPriority()
{
    // Insertion sort: stable, and the list holds at most 100 archives.
    for (int i = 1; i < mPodCount; ++i) {
        CPodFile* pod = mPods[i];
        int j = i;
        // The strict comparison keeps equal priorities in mount order: A(10), B(5), C(10) becomes
        // B, A, C.
        while (j > 0 && mPods[j - 1]->getPriority() > pod->getPriority()) {
            mPods[j] = mPods[j - 1];
            --j;
        }
        mPods[j] = pod;
    }
}

void CPod::mountDefaultPodFiles()
{
    char name[kMaxPathLength];
    char error[kPodErrorTextSize];
    // Each call overwrites the shared name buffer, so a returned pointer holds only until the next
    // call. Patterns with a single %s ignore the second argument.
    auto format = [&](const char* pattern, const char* a, const char* b) {
        std::snprintf(name, sizeof name, pattern, a, b);
        upperCase(name);
        return name;
    };

    // Archive names carry the platform code, the current language's code and
    // the code of language 0, the fallback.
    const char* platform = getPlatformCode(kCurrentPlatform);
    const char* language = getLanguageCode(getCurrentLanguage());
    const char* fallback = getLanguageCode(ELanguage(0));

    bool packageArt = false;
    // With TEST.POD mounted, the package archives are not tried and packageArt stays false, so the
    // ordinary ART archive is still required.
    if (!mountPodSet("TEST.POD", error, false)) {
        bool packages = mountPodSet(format("%sPKG%s.POD", platform, language), error, false);
        if (!packages)
            packages = mountPodSet(format("%sPKG%s.POD", platform, fallback), error, false);
        // The archive without a language code is tried whether or not a language one was found;
        // either is enough to make PKGART worth trying.
        if (mountPodSet(format("%sPKG.POD", platform, ""), error, false))
            packages = true;
        if (packages)
            packageArt = mountPodSet(format("%sPKGART.POD", platform, ""), error, false);
    }

    // Sound archives are optional: the fallback language is tried only if the current one fails,
    // and a final failure is ignored.
    if (!mountPodSet(format("%s%sSND.POD", platform, language), error, false))
        mountPodSet(format("%s%sSND.POD", platform, fallback), error, false);
    mountPodSet(format("%sMUSND.POD", platform, ""), error, false);
    mountPodSet(format("%sSOUND.POD", platform, ""), error, false);

    const char* required[] = {"%sSET.POD", "%sART.POD", "%sMODEL.POD", "%sLANGUAGE.POD", "%sCOMMON.POD"};
    for (const char* pattern : required) {
        // A mounted PKGART stands in for the ART archive.
        if (packageArt && std::strcmp(pattern, "%sART.POD") == 0)
            continue;
        format(pattern, platform, "");
        if (!mountPodSet(name, error, false))
            GTFO("Can't mount %s: %s", name, error);
    }
    enforceMountPriority();
}

bool getFileInfoPod(SFileInfo* info)
{
    if (!info || !gPod)
        return false;
    uint32_t key = CPodFile::podNameKey(info->name);
    for (int i = 0; i < gPod->getPodCount(); ++i)
        gPod->getPod(i)->prefetchSlot(key);
    for (int i = 0; i < gPod->getPodCount(); ++i) {
        const CPodFile& pod = *gPod->getPod(i);
        fileEntryStruct entry;
        // The first archive in list order that holds the name answers, hiding entries of that name
        // in later ones.
        if (pod.findEntry(info->name, key, entry)) {
            fillFromEntry(info, pod, entry);
            return true;
        }
    }
    return false;
}

bool CPod::findFirstFile(const char* wildcards, SPodFileSearch* search)
{
    if (!search)
        return false;
    copyPath(search->wildcards, wildcards);
    search->podIndex = 0;
    search->entryIndex = 0;
    search->wildcardIndex = 0;
    search->wildcard[0] = 0;
    // A list without items leaves the wildcard empty, and findNextFile then returns false at once.
    getFileWildcardList(search->wildcards, 0, search->wildcard);
    return findNextFile(search);
}

bool CPod::findNextFile(SPodFileSearch* search)
{
    if (!search)
        return false;
    while (search->wildcard[0]) {
        while (search->podIndex < mPodCount) {
            const CPodFile& pod = *mPods[search->podIndex];
            // Hashed archives keep no names, so there is nothing to match a pattern against.
            if (!pod.isHashed()) {
                while (search->entryIndex < pod.getEntryCount()) {
                    // The index moves on before the match is tested, so the next call resumes at
                    // the following entry.
                    const fileEntryStruct& entry = pod.getEntry(search->entryIndex++);
                    if (simplePatternMatch(search->wildcard, entry.name, false)) {
                        copyPath(search->info.name, entry.name);
                        fillFromEntry(&search->info, pod, entry);
                        return true;
                    }
                }
            }
            ++search->podIndex;
            search->entryIndex = 0;
        }
        // Each wildcard starts again at the first archive, so a file matching two wildcards is
        // returned twice.
        search->podIndex = 0;
        search->entryIndex = 0;
        getFileWildcardList(search->wildcards, ++search->wildcardIndex, search->wildcard);
    }
    search->info.name[0] = 0;
    return false;
}

void CPod::getMemoryUsageReport(COutStream& out, bool perArchive)
{
    int totalFiles = 0;
    // The sum is 64-bit because many archives together may exceed what an int holds.
    int64_t totalSize = 0;
    for (int i = 0; i < mPodCount; ++i) {
        const CPodFile& pod = *mPods[i];
        int size = pod.getMemoryUsage();
        if (perArchive)
            out.printf("%-20s %6d files %7.1fK\n", pod.getPath(), pod.getEntryCount(), size / 1024.0);
        totalFiles += pod.getEntryCount();
        totalSize += size;
    }
    if (perArchive)
        out.printf("%-20s %6d files %7.1fK\n", "TOTAL", totalFiles, totalSize / 1024.0);
    else
        out.printf("%d PODs, %d files, %.1fK\n", mPodCount, totalFiles, totalSize / 1024.0);
}
