// The Flash player kit on the host: its loader and font states, the least
// the game's font start-up uses. The loader reads a movie definition whole
// through the file opener the game gives it (the stand-in keeps the bytes
// and does not play them); a font library holds the movies whose fonts it
// offers; a font map maps the movies' font names onto font names.
//
// Objects are reference counted: a new one holds one reference, each
// holder (a loader state, a library) takes its own, Release frees the
// object with the last. Their memory is the host's (sdk/os/hostmem.h).
// Main thread only.
#pragma once

#include "sdk/os/hostmem.h"

// Kit objects are made and freed on the host heap.
class GNewOverrideBase {
public:
    static void* operator new(std::size_t size) { return OSHostAlloc(size); }
    static void operator delete(void* memory) { OSHostFree(memory); }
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

// A file the kit reads.
class GFile : public GRefCountBase {
public:
    // Bytes in the file; -1 when unknown.
    virtual int GetLength() = 0;
    // Up to count bytes into buffer; the count read, -1 on an error.
    virtual int Read(unsigned char* buffer, int count) = 0;
};

// Opens the files the loader reads. Open flags: 1 read, 2 write, 4
// truncate, 8 create.
class GFxFileOpenerBase : public GRefCountBase {
public:
    enum { Open_Read = 1, Open_Write = 2, Open_Truncate = 4, Open_Create = 8 };
    // A new file (one reference, the caller's) or null when it cannot.
    virtual GFile* OpenFile(const char* path, int flags, int mode) = 0;
};

class GFxMovieDef : public GRefCountBase {
public:
    GFxMovieDef(const char* url, HostBytes bytes) : url(url), bytes(static_cast<HostBytes&&>(bytes)) {}
    const char* GetFileURL() const { return url.c_str(); }
    const HostBytes& GetFileBytes() const { return bytes; }

private:
    HostString url;
    HostBytes bytes;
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

class GFxLoader : public GNewOverrideBase {
public:
    // The loader holds a reference to the opener.
    explicit GFxLoader(GFxFileOpenerBase* opener);
    ~GFxLoader();
    // Each state replaces the one before; the loader holds a reference.
    void SetFontLib(GFxFontLib* lib);
    GFxFontLib* GetFontLib() const { return fontLib; }
    void SetFontMap(GFxFontMap* map);
    GFxFontMap* GetFontMap() const { return fontMap; }
    // The movie definition read whole through the opener (one reference,
    // the caller's); null when there is no opener, the file cannot be
    // opened, its length is unknown or a read fails or falls short.
    GFxMovieDef* CreateMovie(const char* path, unsigned loadFlags, unsigned memoryArena = 0);

private:
    GFxFileOpenerBase* opener;
    GFxFontLib* fontLib = nullptr;
    GFxFontMap* fontMap = nullptr;
};
