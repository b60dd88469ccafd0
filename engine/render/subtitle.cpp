// CSubtitleSet (".subb" reading) and CSubtitleSetInstance (the playback
// cursor over a set).
#include "engine/render/subtitle.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"

#include <cstdio>

// Reads timed, per-language text records from a binary stream and steps a cursor through them by
// playback time. loadBinary fills a set from a stream; load wraps it with opening the file and
// naming the set. An instance borrows its set from CSubtitleCache and holds it by reference count,
// so freeing an instance gives back the count and leaves the set in the cache. Callers run cache
// first, then update with the time, then getCurrentText for the line update selected.
const char* const kSubtitleDirectory = "data\\subtitle";

namespace {

// The slot a set keeps its texts in: the cache's language, or the first
// slot when that is outside the table.
int storedLanguage()
{
    const int language = CSubtitleCache::language;
    return language >= 0 && language < kSubtitleLanguageCount ? language : 0;
}

}  // namespace

void CSubtitleSet::freeMemory()
{
    subtitles.n(0);
    subtitles.allocate(0);
    name.empty();
}

bool CSubtitleSet::loadBinary(CInStream& in, String& error)
{
    subtitles.n(0);
    subtitles.allocate(0);
    int version = 0;
    if (!readBinary(in, &version)) {
        error = "CSubtitleSet::loadBinary - Unexpected end of file";
        return false;
    }
    if (version != kSubtitleVersion)
        GTFO("CSubtitleSet::loadBinary - Bad version %d must be %d", version, kSubtitleVersion);
    skipAssetBuildDependencyList(in);
    uint32_t count = 0;
    if (!readBinary(in, &count)) {
        error = "CSubtitleSet::loadBinary - Unexpected end of file";
        return false;
    }
    const int language = storedLanguage();
    // The array grows record by record, so a count larger than the data
    // ends at the first record that is cut short, not in a huge allocation.
    for (uint32_t i = 0; i < count; ++i) {
        SSubtitle* subtitle = subtitles.add();
        // Every field has to be read to move the stream on, so the texts of the other languages go
        // into a scratch string.
        DynamicString dropped;
        for (int l = 0; l < kSubtitleLanguageCount; ++l)
            (l == language ? subtitle->text[l] : dropped).readBinary(in, -4);
        if (!readBinary(in, &subtitle->start) || !readBinary(in, &subtitle->end)) {
            // A record cut short drops the earlier ones too, so a failed read leaves no
            // half-filled set behind.
            subtitles.n(0);
            subtitles.allocate(0);
            error = "CSubtitleSet::loadBinary - Unexpected end of file";
            return false;
        }
    }
    return true;
}

bool CSubtitleSet::load(const char* fileName, String& error, CStrList&)
{
    freeMemory();
    char path[256];
    std::snprintf(path, sizeof path, "%s", fileName ? fileName : "");
    changeExtension(path, ".subb");
    // The disk guard is lifted only for this read; the old value is put back on success and
    // failure alike.
    const bool noDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CInStreamFile file;
    bool ok = file.open(kSubtitleDirectory, path, eFileMode_Binary);
    if (ok) {
        FastString readError;
        ok = loadBinary(file, readError);
        file.close();
    }
    gShouldNotHitTheDisk = noDisk;
    if (!ok) {
        error.printf("CSubtitleSet - unable to open file %s", fileName ? fileName : "");
        return false;
    }
    // Named last: a set whose load failed stays nameless, so CSubtitleCache::find passes over it.
    name = fileName;
    return true;
}

void CSubtitleSetInstance::freeMemory()
{
    if (set)
        --set->referenceCount;
    set = nullptr;
    index = -1;
}

bool CSubtitleSetInstance::cache(const char* name, String& error, CStrList& warnings)
{
    freeMemory();
    if (CSubtitleSet* cached = CSubtitleCache::find(name)) {
        ++cached->referenceCount;
        set = cached;
        return true;
    }
    CSubtitleSet* fresh = CSubtitleCache::allocFromCache(error);
    if (!fresh)
        return false;
    ++fresh->referenceCount;
    if (!fresh->load(name, error, warnings)) {
        // The slot stays in the cache without a name; with its count given back, removeUnused can
        // delete it.
        --fresh->referenceCount;
        return false;
    }
    set = fresh;
    return true;
}

bool CSubtitleSetInstance::update(float time)
{
    if (!set)
        return false;
    int found = -1;
    for (int i = 0; i < set->subtitles.n(); ++i) {
        const CSubtitleSet::SSubtitle& s = set->subtitles[i];
        // The end is exclusive: with lines at 2-4 s and 4-6 s, time 4.0 selects the second. Where
        // lines overlap, the earlier record wins.
        if (s.start <= time && time < s.end) {
            found = i;
            break;
        }
    }
    if (found == index)
        return false;
    index = found;
    return true;
}

const char* CSubtitleSetInstance::getCurrentText(float* duration)
{
    if (!set)
        return nullptr;
    // With a set but no selected line the duration is cleared; without a set, above, it is left
    // untouched.
    if (index < 0 || index >= set->subtitles.n()) {
        if (duration)
            *duration = 0.0f;
        return nullptr;
    }
    const CSubtitleSet::SSubtitle& s = set->subtitles[index];
    const bool named = ((const char*)set->name)[0] != 0;
    if (duration)
        *duration = named ? s.end - s.start : 0.0f;
    const int language = CSubtitleCache::language;
    if (!named || language < 0 || language >= kSubtitleLanguageCount)
        return nullptr;
    return s.text[language];
}
