// The Flash kit stand-in's loader, its states, movie definitions, the font
// library and the font map.
#include "sdk/flash/gfx_loader.h"

#include <cstdio>
#include <cwchar>
#include <new>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_renderer.h"
#include "sdk/flash/gfx_view.h"

namespace {

// Size of the stack buffer that one read of a movie file fills.
const int kReadChunk = 4096;

}  // namespace

// An empty text still counts as a result: only null leaves the info untranslated. With a length of
// 0 or more exactly that many characters are copied, so the text needs no terminator then.
void GFxTranslator::TranslateInfo::SetResult(const wchar_t* text, int length)
{
    if (!text)
        return;
    const std::size_t n = length < 0 ? std::wcslen(text) : std::size_t(length);
    result.assign(text, n);
    translated = true;
}

// ---- GFxMovieDef -----------------------------------------------------------

GFxMovieDef::GFxMovieDef(const char* url, HostBytes bytes) : url(url ? url : ""), bytes(static_cast<HostBytes&&>(bytes))
{
}

GFxMovieDef::~GFxMovieDef()
{
    if (movie) {
        // The movie was built by placement new in GMemory memory, so it is destroyed and freed in
        // two steps instead of with delete.
        movie->~GFxMovieFile();
        GMemory::Free(movie);
    }
    GHoldRef(states, static_cast<GFxLoaderStates*>(nullptr));
}

// Makes the behaviour before the view, so an unknown name ends here with a logged error and no
// view. A definition made directly has no states, hence the null checks; its view would start
// without translator, external interface and render config.
GFxMovieView* GFxMovieDef::CreateInstance(const MemoryParams&, bool)
{
    if (!movie)
        return nullptr;
    GFxBehaviour* behaviour = GFxMakeBehaviour(movie->behaviour.c_str());
    if (!behaviour) {
        if (states)
            states->LogError("No behaviour \"%s\" for movie '%s'", movie->behaviour.c_str(), url.c_str());
        return nullptr;
    }
    GFxMovieView* view = new GFxMovieView(this, behaviour, states ? states->GetTranslator() : nullptr,
                                          states ? states->GetExternalInterface() : nullptr,
                                          states ? states->GetRenderConfig() : nullptr);
    if (!view) {
        delete behaviour;
        return nullptr;
    }
    return view;
}

// ---- Fonts ------------------------------------------------------------------

GFxFontLib::~GFxFontLib()
{
    // Drops the references AddFontsFrom took. A movie added twice is listed and held twice, so it
    // is released twice too.
    for (GFxMovieDef* movie : movies)
        movie->Release();
}

void GFxFontLib::AddFontsFrom(GFxMovieDef* movie, bool)
{
    if (!movie)
        return;
    movie->AddRef();
    movies.push_back(movie);
}

bool GFxFontMap::MapFont(const char* name, const char* fontName, unsigned flags, float scale)
{
    // Asks with a null entry, purely to see whether the name is taken.
    if (!name || !fontName || GetFontMapping(name, nullptr))
        return false;
    // Both lists grow together: index i in names belongs to index i in entries.
    names.push_back(name);
    entries.push_back(MapEntry{fontName, flags, scale});
    return true;
}

bool GFxFontMap::GetFontMapping(const char* name, MapEntry* entry) const
{
    // A null name never enters the loop and counts as not mapped.
    for (size_t i = 0; name && i < names.size(); ++i)
        if (names[i] == name) {
            if (entry)
                *entry = entries[i];
            return true;
        }
    return false;
}

// ---- GFxLoader ---------------------------------------------------------------

GFxLoader::GFxLoader(GFxFileOpenerBase* opener, GFxZlibSupport* zlib)
{
    GHoldRef(this->opener, opener);
    GHoldRef(this->zlib, zlib);
}

GFxLoader::~GFxLoader()
{
    // The cast is needed because GHoldRef deduces its type from both arguments, and a bare nullptr
    // has none to match.
    GHoldRef(fontLib, static_cast<GFxFontLib*>(nullptr));
    GHoldRef(fontMap, static_cast<GFxFontMap*>(nullptr));
    GHoldRef(log, static_cast<GFxLog*>(nullptr));
    GHoldRef(translator, static_cast<GFxTranslator*>(nullptr));
    GHoldRef(renderConfig, static_cast<GFxRenderConfig*>(nullptr));
    GHoldRef(externalInterface, static_cast<GFxExternalInterface*>(nullptr));
    GHoldRef(zlib, static_cast<GFxZlibSupport*>(nullptr));
    GHoldRef(opener, static_cast<GFxFileOpenerBase*>(nullptr));
}

void GFxLoader::SetRenderConfig(GFxRenderConfig* config)
{
    GHoldRef(renderConfig, config);
}

void GFxLoader::SetExternalInterface(GFxExternalInterface* handler)
{
    GHoldRef(externalInterface, handler);
}

GFxMovieDef* GFxLoader::CreateMovie(const char* path, unsigned loadFlags, unsigned)
{
    // Recorded first, so even a failed load changes what GetLastLoadFlags returns.
    lastLoadFlags = loadFlags;
    if (!opener || !path)
        return nullptr;
    // The snapshot starts with one reference. A successful read adds the definition's, and the
    // Release below leaves that one; after a failed read the same Release frees the snapshot.
    GFxLoaderStates* states = new GFxLoaderStates;
    if (!states)
        return nullptr;
    GHoldRef(states->opener, opener);
    GHoldRef(states->log, log);
    GHoldRef(states->translator, translator);
    GHoldRef(states->renderConfig, renderConfig);
    GHoldRef(states->externalInterface, externalInterface);
    GFxMovieDef* def = states->CreateMovie(path);
    states->Release();  // the definition holds it
    return def;
}

// ---- GFxLoaderStates -------------------------------------------------------------

GFxLoaderStates::~GFxLoaderStates()
{
    GHoldRef(opener, static_cast<GFxFileOpenerBase*>(nullptr));
    GHoldRef(log, static_cast<GFxLog*>(nullptr));
    GHoldRef(translator, static_cast<GFxTranslator*>(nullptr));
    GHoldRef(renderConfig, static_cast<GFxRenderConfig*>(nullptr));
    GHoldRef(externalInterface, static_cast<GFxExternalInterface*>(nullptr));
}

void GFxLoaderStates::LogError(const char* fmt, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, fmt);
    log->LogMessageVarg(GFxLog::Log_Error, fmt, args);
    va_end(args);
}

GFxMovieDef* GFxLoaderStates::CreateMovie(const char* path)
{
    if (!opener || !path)
        return nullptr;
    // Checked before the opener is asked, so a path made to fail opens no file.
    if (GFlashControlIsFailing(path)) {
        LogError("Movie '%s' failed to load", path);
        return nullptr;
    }
    GFile* file = opener->OpenFile(path, GFxFileOpenerBase::Open_Read, 0);
    if (!file) {
        LogError("Cannot open movie '%s'", path);
        return nullptr;
    }
    // The file's whole length, read in chunks; a short file is a failure.
    const int length = file->GetLength();
    HostBytes bytes;
    // A negative length means unknown and skips the loop. A length of 0 skips it too but is no
    // failure: the empty bytes go on to the movie reader.
    bool failed = length < 0;
    unsigned char chunk[kReadChunk];
    while (!failed && int(bytes.size()) < length) {
        // Asks for no more than is left: a file of 10000 bytes is read as 4096, 4096 and 1808.
        const int want = length - int(bytes.size()) < kReadChunk ? length - int(bytes.size()) : kReadChunk;
        const int got = file->Read(chunk, want);
        // Nothing read before the full length is a failure, and a count above want would make the
        // insert run past the chunk's valid bytes. Fewer bytes than asked are fine; the loop goes
        // on.
        if (got <= 0 || got > want)
            failed = true;
        else
            bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Released before the result is looked at, so both outcomes give the file back.
    file->Release();
    if (failed) {
        LogError("Cannot read movie '%s'", path);
        return nullptr;
    }
    void* movieMemory = GMemory::Alloc(sizeof(GFxMovieFile));
    if (!movieMemory)
        return nullptr;
    // Until the definition takes the movie over, each early return has to destroy it and free its
    // memory.
    GFxMovieFile* movie = new (movieMemory) GFxMovieFile();
    HostString error;
    if (!GFxReadMovieFile(bytes.data(), bytes.size(), movie, &error)) {
        LogError("Movie '%s' is not a movie: %s", path, error.c_str());
        movie->~GFxMovieFile();
        GMemory::Free(movieMemory);
        return nullptr;
    }
    // The bytes are moved into the definition, so this has to follow the parsing that reads them.
    GFxMovieDef* def = new GFxMovieDef(path, static_cast<HostBytes&&>(bytes));
    if (!def) {
        movie->~GFxMovieFile();
        GMemory::Free(movieMemory);
        return nullptr;
    }
    def->movie = movie;
    // The definition takes its own reference, which lets GFxLoader::CreateMovie release the states
    // right afterwards.
    GHoldRef(def->states, this);
    return def;
}
