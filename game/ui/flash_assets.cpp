// A movie's files into the Flash kit's asset cache and out again.
#include "game/ui/flash_assets.h"

#include <cstdio>
#include <cstring>

#include "engine/file/dosio.h"
#include "engine/file/filefinder.h"
#include "engine/file/pod.h"
#include "game/ui/scaleform.h"

namespace {

// Movie names of up to 255 characters.
const int kNameSize = 256;

// Calls visit with every file of the Flash folder whose name begins with
// the movie's base name (the name cut at its first ".swf").
template <class Visit>
void forEachMovieFile(const char* name, Visit visit)
{
    char base[kNameSize];
    std::snprintf(base, sizeof base, "%s", name);
    if (char* swf = std::strstr(base, ".swf"))
        *swf = '\0';
    char wildcard[kMaxPathLength];
    if (gUsePods && gPod && gPod->getPodCount() > 0) {
        std::snprintf(wildcard, sizeof wildcard, "*flash\\%s*.*", base);
        SPodFileSearch search;
        bool found = false;
        for (bool more = gPod->findFirstFile(wildcard, &search); more; more = gPod->findNextFile(&search)) {
            visit(search.info.name);
            found = true;
        }
        // A disc whose movies lie beside the archives, not in them, still
        // has them cached.
        if (found)
            return;
    }
    std::snprintf(wildcard, sizeof wildcard, "flash\\%s*.*", base);
    CFileFinder finder;
    for (bool more = finder.open(wildcard); more; more = finder.next()) {
        char path[kMaxPathLength];
        std::snprintf(path, sizeof path, "flash\\%s", finder.getName());
        visit(path);
    }
}

}  // namespace

void vCacheFlashAsset(const char* name)
{
    if (!name)
        return;
    forEachMovieFile(name, [](const char* path) { CScaleformGFx::addAssetCache(path); });
    CScaleformGFx::loadAssetCache();
}

void vReleaseFlashAsset(const char* name)
{
    if (!name)
        return;
    forEachMovieFile(name, [](const char* path) { CScaleformGFx::removeAssetCache(path); });
    CScaleformGFx::unloadAssetCache();
}
