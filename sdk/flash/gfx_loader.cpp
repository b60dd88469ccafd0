// The Flash kit stand-in's loader, font library and font map.
#include "sdk/flash/gfx_loader.h"


namespace {

// Replaces a held reference.
template <class T>
void hold(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

const int kReadChunk = 4096;

}  // namespace

GFxFontLib::~GFxFontLib()
{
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
    if (!name || !fontName || GetFontMapping(name, nullptr))
        return false;
    names.push_back(name);
    entries.push_back(MapEntry{fontName, flags, scale});
    return true;
}

bool GFxFontMap::GetFontMapping(const char* name, MapEntry* entry) const
{
    for (size_t i = 0; name && i < names.size(); ++i)
        if (names[i] == name) {
            if (entry)
                *entry = entries[i];
            return true;
        }
    return false;
}

GFxLoader::GFxLoader(GFxFileOpenerBase* opener) : opener(nullptr)
{
    hold(this->opener, opener);
}

GFxLoader::~GFxLoader()
{
    hold(fontLib, static_cast<GFxFontLib*>(nullptr));
    hold(fontMap, static_cast<GFxFontMap*>(nullptr));
    hold(opener, static_cast<GFxFileOpenerBase*>(nullptr));
}

void GFxLoader::SetFontLib(GFxFontLib* lib)
{
    hold(fontLib, lib);
}

void GFxLoader::SetFontMap(GFxFontMap* map)
{
    hold(fontMap, map);
}

GFxMovieDef* GFxLoader::CreateMovie(const char* path, unsigned, unsigned)
{
    if (!opener || !path)
        return nullptr;
    GFile* file = opener->OpenFile(path, GFxFileOpenerBase::Open_Read, 0);
    if (!file)
        return nullptr;
    // The file's whole length, read in chunks; a short file is a failure.
    const int length = file->GetLength();
    HostBytes bytes;
    bool failed = length < 0;
    unsigned char chunk[kReadChunk];
    while (!failed && int(bytes.size()) < length) {
        const int want = length - int(bytes.size()) < kReadChunk ? length - int(bytes.size()) : kReadChunk;
        const int got = file->Read(chunk, want);
        if (got <= 0 || got > want)
            failed = true;
        else
            bytes.insert(bytes.end(), chunk, chunk + got);
    }
    file->Release();
    if (failed)
        return nullptr;
    return new GFxMovieDef(path, static_cast<HostBytes&&>(bytes));
}
