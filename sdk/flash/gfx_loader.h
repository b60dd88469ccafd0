// The Flash player kit on the host: its loader and the loader's states.
//
// The loader reads a movie file whole through the file opener the game
// gives it and reads it as a movie in our text format (gfx_movie_file.h;
// the stand-in plays no real movies); a definition makes views
// (gfx_view.h). The loader's states: the file opener, the log (told why a
// movie did not load), the translator (every text a movie shows passes
// it), the render config, the font library and font map, the zlib support
// and the external interface that new views start with.
//
// Objects are reference counted: a new one holds one reference, each
// holder (a loader state, a library, a view) takes its own, Release frees
// the object with the last. Their memory is the kit's (gfx.h). Main
// thread only.
#pragma once

#include <cstdarg>

#include "sdk/flash/gfx.h"
#include "sdk/os/hostmem.h"

// Kit objects are made and freed through the kit's memory (GMemory).
class GNewOverrideBase {
public:
    static void* operator new(std::size_t size) { return GMemory::Alloc(size); }
    static void operator delete(void* memory) { GMemory::Free(memory); }
};

class GRefCountBase : public GNewOverrideBase {
public:
    virtual ~GRefCountBase() {}
    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
            delete this;
    }
    int GetRefCount() const { return refCount; }

private:
    int refCount = 1;
};

// Replaces a held reference: takes one on object, drops the one on slot.
template <class T>
void GHoldRef(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// A file the kit reads. Only GetLength and Read are required; the rest
// answer as a read-only file that cannot seek.
class GFile : public GRefCountBase {
public:
    enum { Seek_Set = 0, Seek_Cur = 1, Seek_End = 2 };
    virtual const char* GetFilePath() { return ""; }
    virtual bool IsValid() { return true; }
    virtual bool IsWritable() { return false; }
    virtual int Tell() { return -1; }
    virtual long long LTell() { return Tell(); }
    // Bytes in the file; -1 when unknown.
    virtual int GetLength() = 0;
    virtual long long LGetLength() { return GetLength(); }
    virtual int GetErrorCode() { return 0; }
    virtual int Write(const unsigned char* buffer, int count) { return -1; }
    // Up to count bytes into buffer; the count read, -1 on an error.
    virtual int Read(unsigned char* buffer, int count) = 0;
    virtual int SkipBytes(int count) { return -1; }
    virtual int BytesAvailable() { return -1; }
    virtual bool Flush() { return false; }
    // The new position, -1 on an error.
    virtual int Seek(int offset, int origin = Seek_Set) { return -1; }
    virtual long long LSeek(long long offset, int origin = Seek_Set) { return Seek(int(offset), origin); }
    virtual bool ChangeSize(int newSize) { return false; }
    virtual int CopyFromStream(GFile* source, int count) { return -1; }
    virtual bool Close() { return false; }
};

class GFxLog;

// Opens the files the loader reads. Open flags: 1 read, 2 write, 4
// truncate, 8 create.
class GFxFileOpenerBase : public GRefCountBase {
public:
    enum { Open_Read = 1, Open_Write = 2, Open_Truncate = 4, Open_Create = 8 };
    // A new file (one reference, the caller's) or null when it cannot.
    virtual GFile* OpenFile(const char* path, int flags, int mode) = 0;
    // The file's modification time; 0 when unknown.
    virtual long long GetFileModifyTime(const char* path) { return 0; }
    // OpenFile with a log for its messages.
    virtual GFile* OpenFileEx(const char* path, GFxLog* log, int flags, int mode) { return OpenFile(path, flags, mode); }
};

// Where the kit's messages go.
class GFxLog : public GRefCountBase {
public:
    enum LogMessageType { Log_Error = 1, Log_Warning = 2, Log_Message = 3 };
    virtual void LogMessageVarg(LogMessageType type, const char* fmt, va_list args) = 0;
};

// Turns the texts a movie shows into the texts on screen.
class GFxTranslator : public GRefCountBase {
public:
    enum { Cap_ReceiveHtml = 1, Cap_StripTrailingNewLines = 2 };
    class TranslateInfo {
    public:
        explicit TranslateInfo(const wchar_t* key) : key(key ? key : L"") {}
        const wchar_t* GetKey() const { return key; }
        // A null text is ignored; length -1 measures the text.
        void SetResult(const wchar_t* text, int length = -1);
        bool IsTranslated() const { return translated; }
        const wchar_t* GetResult() const { return result.c_str(); }

    private:
        const wchar_t* key;
        bool translated = false;
        std::basic_string<wchar_t, std::char_traits<wchar_t>, CHostAllocator<wchar_t>> result;
    };
    virtual unsigned GetCaps() const { return 0; }
    // Leaves the info untranslated when the text stays as it is.
    virtual void Translate(TranslateInfo* info) = 0;
};

// The kit's inflater for compressed movies; the stand-in's movies are
// plain text, so it is only held.
class GFxZlibSupport : public GRefCountBase {};

class GRenderer;
class GFxRenderConfig;
class GFxExternalInterface;
class GFxMovieView;
struct GFxMovieFile;

// The definition's font cache manager: only its dynamic glyph cache switch.
class GFxFontCacheManager {
public:
    void EnableDynamicCache(bool on) { dynamicCache = on; }
    bool IsDynamicCacheEnabled() const { return dynamicCache; }

private:
    bool dynamicCache = true;
};

// The loader's states as they were when a movie was read: its views are
// made with them, and its child movies read through them. A snapshot, so
// that a definition never holds the loader (whose font library holds
// definitions) and a state installed later reaches only later movies.
class GFxLoaderStates : public GRefCountBase {
public:
    ~GFxLoaderStates() override;
    GFxFileOpenerBase* GetFileOpener() const { return opener; }
    GFxLog* GetLog() const { return log; }
    GFxTranslator* GetTranslator() const { return translator; }
    GFxRenderConfig* GetRenderConfig() const { return renderConfig; }
    GFxExternalInterface* GetExternalInterface() const { return externalInterface; }
    // Writes an error through the log state (nothing without one).
    void LogError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The movie definition read whole through the opener (one reference,
    // the caller's); see GFxLoader::CreateMovie.
    class GFxMovieDef* CreateMovie(const char* path);

private:
    friend class GFxLoader;
    GFxFileOpenerBase* opener = nullptr;
    GFxLog* log = nullptr;
    GFxTranslator* translator = nullptr;
    GFxRenderConfig* renderConfig = nullptr;
    GFxExternalInterface* externalInterface = nullptr;
};

class GFxMovieDef : public GRefCountBase {
public:
    // The view's memory parameters (recorded; the stand-in's views live on
    // the kit's heap).
    struct MemoryParams {
        GMemoryHeapDesc Desc = {};
        float HeapLimitMultiplier = 0.25f;
        int MaxCollectionRoots = -1;
        int FramesBetweenCollections = -1;
    };

    // A definition of the bytes, without a movie (font files and tests).
    GFxMovieDef(const char* url, HostBytes bytes);
    ~GFxMovieDef() override;
    const char* GetFileURL() const { return url.c_str(); }
    const HostBytes& GetFileBytes() const { return bytes; }
    // The movie read from the file; null for a definition without one.
    const GFxMovieFile* GetMovieFile() const { return movie; }

    // A new view of the movie (one reference, the caller's): its objects
    // from the file, its behaviour, the loader's translator and external
    // interface. Null without a movie or when its behaviour is unknown.
    GFxMovieView* CreateInstance(const MemoryParams& params, bool initFirstFrame = true);
    GMemoryHeap* GetLoadDataHeap() { return &loadDataHeap; }
    // The loader's states when it was read (null for a definition made
    // directly).
    GFxLoaderStates* GetStates() const { return states; }
    GFxFontCacheManager* GetFontCacheManager() { return &fontCacheManager; }

private:
    friend class GFxLoaderStates;
    HostString url;
    HostBytes bytes;
    GFxMovieFile* movie = nullptr;       // owned
    GFxLoaderStates* states = nullptr;   // held
    GMemoryHeap loadDataHeap;
    GFxFontCacheManager fontCacheManager;
};

class GFxFontLib : public GRefCountBase {
public:
    ~GFxFontLib() override;
    // Offers the movie's fonts; the library holds the movie (pinned or not,
    // the stand-in keeps it until the library goes).
    void AddFontsFrom(GFxMovieDef* movie, bool pin);
    int GetMovieCount() const { return int(movies.size()); }
    GFxMovieDef* GetMovie(int i) const { return (i >= 0 && i < GetMovieCount()) ? movies[i] : nullptr; }

private:
    HostVector<GFxMovieDef*> movies;
};

class GFxFontMap : public GRefCountBase {
public:
    struct MapEntry {
        HostString fontName;
        unsigned flags;
        float scale;
    };
    // False when the name is mapped already (the first mapping stays).
    bool MapFont(const char* name, const char* fontName, unsigned flags, float scale = 1.0f);
    // False when the name is not mapped; names compare exactly.
    bool GetFontMapping(const char* name, MapEntry* entry) const;
    int GetCount() const { return int(names.size()); }

private:
    HostVector<HostString> names;
    HostVector<MapEntry> entries;
};

class GFxLoader : public GRefCountBase {
public:
    // The loader holds a reference to the opener and the zlib support; the
    // JPEG support of the kit is not offered (always none).
    explicit GFxLoader(GFxFileOpenerBase* opener, GFxZlibSupport* zlib = nullptr);
    ~GFxLoader() override;
    // Each state replaces the one before; the loader holds a reference.
    void SetFontLib(GFxFontLib* lib) { GHoldRef(fontLib, lib); }
    GFxFontLib* GetFontLib() const { return fontLib; }
    void SetFontMap(GFxFontMap* map) { GHoldRef(fontMap, map); }
    GFxFontMap* GetFontMap() const { return fontMap; }
    void SetLog(GFxLog* log) { GHoldRef(this->log, log); }
    GFxLog* GetLog() const { return log; }
    void SetTranslator(GFxTranslator* translator) { GHoldRef(this->translator, translator); }
    GFxTranslator* GetTranslator() const { return translator; }
    void SetRenderConfig(GFxRenderConfig* config);
    GFxRenderConfig* GetRenderConfig() const { return renderConfig; }
    void SetExternalInterface(GFxExternalInterface* handler);
    GFxExternalInterface* GetExternalInterface() const { return externalInterface; }
    GFxFileOpenerBase* GetFileOpener() const { return opener; }
    GFxZlibSupport* GetZlibSupport() const { return zlib; }

    // The movie definition read whole through the opener (one reference,
    // the caller's). Null when there is no opener, the file cannot be
    // opened, its length is unknown, a read fails or falls short, the file
    // is no movie of our format, or control.h makes this path fail; the
    // log state hears why (an error).
    GFxMovieDef* CreateMovie(const char* path, unsigned loadFlags, unsigned memoryArena = 0);
    // The load flags of the last CreateMovie.
    unsigned GetLastLoadFlags() const { return lastLoadFlags; }

private:
    GFxFileOpenerBase* opener = nullptr;
    GFxZlibSupport* zlib = nullptr;
    GFxFontLib* fontLib = nullptr;
    GFxFontMap* fontMap = nullptr;
    GFxLog* log = nullptr;
    GFxTranslator* translator = nullptr;
    GFxRenderConfig* renderConfig = nullptr;
    GFxExternalInterface* externalInterface = nullptr;
    unsigned lastLoadFlags = 0;
};
