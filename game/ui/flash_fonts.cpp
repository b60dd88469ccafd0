// FlashFonts (see flash_fonts.h).
#include "game/ui/flash_fonts.h"

#include <new>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/platform/gtfo.h"
#include "game/ui/flash_draw.h"
#include "game/ui/scaleform.h"
#include "sdk/flash/gfx_loader.h"

// Keeps one object that holds the font movie, the font library and the font map, and hands the
// last two to the kit's loader. vLoadFonts does nothing until that loader exists and nothing more
// once the font movie is held. Both ways of letting go, vReleaseKitObjects and the destructor, end
// in vReleaseObjects. The draw sink's fonts have to be released before the object is destroyed.
FlashFonts* FlashFonts::m_poInstance = nullptr;

namespace {

const char* const kFontMovie = "flash\\fonts_en.swf";
const unsigned kFontMovieLoadFlags = 0;
// The kit's map flags: 2 normal, 0x10 bold.
const unsigned kMapNormal = 2;
const unsigned kMapBold = 0x10;

const struct {
    const char* movieFont;
    const char* font;
    unsigned flags;
} kFontMappings[] = {
    {"$GameFont1", "Arial", kMapNormal},
    {"$GameFont2", "VAG Round", kMapBold},
    {"$GameFont3", "Comic Sans MS", kMapNormal},
};

}  // namespace

FlashFonts* FlashFonts::getInstance()
{
    if (!m_poInstance) {
        m_poInstance = new (std::nothrow) FlashFonts;
        if (!m_poInstance)
            GTFO("Out of memory to create FlashFonts");
    }
    return m_poInstance;
}

void FlashFonts::destroyInstance()
{
    // The movies' text holds fonts of the cache, which goes with the game's fonts.
    if (CFlashDrawSink* sink = CScaleformGFx::getDrawSink())
        sink->releaseFonts();
    delete m_poInstance;
    m_poInstance = nullptr;
}

FlashFonts::~FlashFonts()
{
    vReleaseObjects();
}

void FlashFonts::vReleaseKitObjects()
{
    if (m_poInstance)
        m_poInstance->vReleaseObjects();
}

// Clears each pointer after its release, so the destructor can run after vReleaseKitObjects
// without a second Release, and the null font movie lets vLoadFonts load again.
void FlashFonts::vReleaseObjects()
{
    if (m_poFontMovie)
        m_poFontMovie->Release();
    if (m_poFontLib)
        m_poFontLib->Release();
    if (m_poFontMap)
        m_poFontMap->Release();
    m_poFontMovie = nullptr;
    m_poFontLib = nullptr;
    m_poFontMap = nullptr;
}

void FlashFonts::vLoadFonts()
{
    GFxLoader* loader = CScaleformGFx::getLoader();
    // Only the font movie marks the work as done: after a failed load the next call tries again
    // and replaces the font map made by this one.
    if (m_poFontMovie || !loader)
        return;
    FastString error;  // the messages are dropped
    CStrList warnings;
    m_poFontMovie = CScaleformGFx::load(kFontMovie, kFontMovieLoadFlags, error, warnings);
    if (m_poFontMovie) {
        if (m_poFontLib)
            m_poFontLib->Release();
        m_poFontLib = new GFxFontLib;
        loader->SetFontLib(m_poFontLib);
        m_poFontLib->AddFontsFrom(m_poFontMovie, true);
    }
    if (m_poFontMap)
        m_poFontMap->Release();
    m_poFontMap = new GFxFontMap;
    loader->SetFontMap(m_poFontMap);
    for (const auto& mapping : kFontMappings)
        m_poFontMap->MapFont(mapping.movieFont, mapping.font, mapping.flags, 1.0f);
}
