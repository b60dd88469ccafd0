// FlashFonts: the fonts the Flash movies use. vLoadFonts reads the font
// movie "flash\fonts_en.swf" (the ".gfx" file) once, offers its fonts to
// the kit's loader through a font library, and maps the movies' font names
// "$GameFont1" to "$GameFont3" onto real fonts through a font map. The one
// object is made on first use and destroyed by the game's font shut-down,
// which releases the movie, the library and the map. Main thread only.
#pragma once

class GFxFontLib;
class GFxFontMap;
class GFxMovieDef;

class FlashFonts {
public:
    static FlashFonts* getInstance();
    // Destroys the object (nothing when there is none).
    static void destroyInstance();
    // Releases the movie, the library and the map before the kit stops
    // (their memory goes with the kit); a later start loads them again.
    // Nothing without an object.
    static void vReleaseKitObjects();
    // Nothing when the font movie is loaded already. A movie that cannot
    // be read leaves the kit without a font library; the names are mapped
    // either way.
    void vLoadFonts();

    GFxMovieDef* getFontMovie() const { return m_poFontMovie; }
    GFxFontLib* getFontLib() const { return m_poFontLib; }
    GFxFontMap* getFontMap() const { return m_poFontMap; }

private:
    FlashFonts() {}
    ~FlashFonts();
    void vReleaseObjects();

    static FlashFonts* m_poInstance;
    GFxMovieDef* m_poFontMovie = nullptr;
    GFxFontLib* m_poFontLib = nullptr;
    GFxFontMap* m_poFontMap = nullptr;
};
