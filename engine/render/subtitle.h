// Subtitles of streamed cinematics: timed lines of text loaded per language
// from ".subb" files (loose in kSubtitleDirectory or as package chunks
// "_sub"), shared by name through a 32-set cache, and the playback cursor a
// cinematic advances with its playback time.
//
// ".subb" layout, little-endian: u32 version (kSubtitleVersion), the asset
// build dependency list, u32 count, then count records of 13 binary string
// fields (one per language in ELanguage order, each the characters, a zero
// and padding to a multiple of 4) followed by the start and end time (f32,
// seconds). Only the text of the cache's language is kept.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"

class CInStream;
class CStrList;

constexpr int kSubtitleVersion = 3;
constexpr int kSubtitleLanguageCount = 13;
constexpr int kSubtitleCacheSize = 32;
extern const char* const kSubtitleDirectory;

class CSubtitleSet {
public:
    struct SSubtitle {
        DynamicString text[kSubtitleLanguageCount];
        float start = 0.0f;
        float end = 0.0f;
    };

    // Reads kSubtitleDirectory\name with its extension made ".subb" and names
    // the set `name`; false with "CSubtitleSet - unable to open file %s".
    bool load(const char* name, String& error, CStrList& warnings);
    // Reads a ".subb" image from the stream's position. A version other than
    // kSubtitleVersion is fatal; data that ends early gives false.
    bool loadBinary(CInStream& in, String& error);
    // Drops the subtitles and the name.
    void freeMemory();

    DynamicString name;
    Array<SSubtitle> subtitles;
    int cacheIndex = 0;
    int referenceCount = 0;
};

class CSubtitleCache {
public:
    static void init();
    static void kill();
    // Destroys the sets no instance holds and packs the others to the front.
    static void removeUnused(bool);
    // The next free slot's set (reference count 0), or null with "Subtitle
    // cache full. The cache can store a maximum of %d files.".
    static CSubtitleSet* allocFromCache(String& error);
    // The cached set named `name` (case ignored), or null.
    static CSubtitleSet* find(const char* name);
    // The handler of package chunks "_sub".
    static void packageHandler__sub(int size, const char* name, CInStream& in);

    static CSubtitleSet* cacheList[kSubtitleCacheSize];
    static int cacheUsedCount;
    static bool initted;
    static int language;
};

class CSubtitleSetInstance {
public:
    CSubtitleSetInstance() {}
    ~CSubtitleSetInstance() { freeMemory(); }

    // Releases the set's reference.
    void freeMemory();
    // Takes a reference on the set named `name`, loading it when it is not
    // cached; true when a set is held.
    bool cache(const char* name, String& error, CStrList& warnings);
    // Selects the first subtitle with start <= time < end (or none); true
    // when the selection changed.
    bool update(float time);
    // The current subtitle's text in the cache's language and its duration;
    // null when there is none.
    const char* getCurrentText(float* duration);

    int index = -1;
    CSubtitleSet* set = nullptr;

private:
    CSubtitleSetInstance(const CSubtitleSetInstance&) = delete;
    CSubtitleSetInstance& operator=(const CSubtitleSetInstance&) = delete;
};

// Fills the framework's subtitle hooks: the cache's start, stop and purge
// and the "_sub" chunk handler.
void installSubtitleServices();
void uninstallSubtitleServices();
