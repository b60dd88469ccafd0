// CFlashDrawSink: how the menus' and HUD's movies reach the screen. The
// Flash kit stand-in hands each displayed clip to this sink, which draws
// rectangles and disc textures as screen quads (CHUDPoly) and text with the
// game's bitmap fonts: a movie's font name goes through the font map
// ("$GameFont2" is "VAG Round") and the font movie's font list to a bitmap
// font on the disc; an unknown name draws with the HUD font. Button tags in
// a text ("<WII_A>") draw as the buttons' icons (button_glyphs.h). Textures and
// fonts are loaded on first use and released by kill (the fonts also
// by the game's font shut-down, FlashFonts::destroyInstance). CScaleformGFx::init
// installs the one sink on the kit's renderer and kill removes it. Main
// thread only.
#pragma once

#include "sdk/flash/gfx_renderer.h"

struct textureStruct;
class CBitFont;

class CFlashDrawSink : public GFxDrawSink {
public:
    ~CFlashDrawSink() override;
    void FillRect(float x, float y, float w, float h, unsigned colour) override;
    bool DrawImage(const char* image, float x, float y, float w, float h, unsigned tint) override;
    void DrawText(const Text& text) override;
    // Releases the textures and fonts loaded so far.
    void kill();
    // Releases the fonts only (the game's fonts go before the kit does);
    // they load again when next drawn.
    void releaseFonts();

private:
    struct SImage {
        HostString name;
        textureStruct* texture;  // null: the image could not be loaded
    };
    struct SFont {
        HostString name;
        CBitFont* font;  // from the font cache; null: the HUD font
    };
    textureStruct* findImage(const char* name);
    // Loads a texture dropped from the cache (by a level change) again.
    static bool recache(textureStruct* texture);
    // A text without button tags goes through the font's own line fitting;
    // one with tags is cut into words and icons (button_glyphs.h).
    void drawPlainText(CBitFont* font, const Text& text);
    void drawTextWithGlyphs(CBitFont* font, const Text& text);
    CBitFont* findFont(const char* name);

    HostVector<SImage> images;
    HostVector<SFont> fonts;
};
