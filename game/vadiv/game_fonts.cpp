// The game shell's bitmap fonts: loaded once at start-up, cached and scaled
// to the screen at every level preparation, released at shut-down. The
// renderer reaches the title font through the hook installGameFontHooks
// fills. The menus' text database answers the game's UI text look-ups.
#include "game/vadiv/game.h"

#include "engine/core/strlist.h"
#include "engine/game/editortools.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "game/ui/flash_fonts.h"
#include "game/ui/ui_localization.h"

#include <cstdio>
#include <initializer_list>

CBitFont* gVagRound_16 = nullptr;
CBitFont* gTitleFont = nullptr;
CBitFont* gHudFont = nullptr;
CBitFont* gMediumFont = nullptr;
CBitFont* gSmallFont = nullptr;
CBitFont* gDebugFont = nullptr;
CBitFont* gMatrixFont = nullptr;
float gFontScale = 1.0f;

namespace {

const int kMaxFontFileName = 256;
// Each font's space is this many pixels wide.
const int kFontSpaceWidth = 10;
// The layout fonts are drawn for: 640 x 360 pixels.
const float kFontLayoutWidth = 640.0f;
const float kFontLayoutHeight = 360.0f;

}  // namespace

void installGameFontHooks()
{
    gFontGameHooks.titleFont = [] { return gTitleFont; };
    gFontGameHooks.hudFont = [] { return gHudFont; };
    gFontGameHooks.debugFont = [] { return gDebugFont; };
}

void uninstallGameFontHooks()
{
    gFontGameHooks.debugFont = nullptr;
    gFontGameHooks.hudFont = nullptr;
    gFontGameHooks.titleFont = nullptr;
}

CBitFont* CGame::loadFont(const char* name)
{
    char fileName[kMaxFontFileName];
    std::snprintf(fileName, sizeof fileName, "%s.fnt", name);
    FastString error;
    CStrList warnings;
    CBitFont* font = CFontCache::load(fileName, error, warnings);
    if (!font)
        GTFO("Could not load font %s.", fileName);
    font->setSpaceWidth(kFontSpaceWidth);
    return font;
}

void CGame::initFonts()
{
    gVagRound_16 = loadFont(kFontVagRound);
    gTitleFont = gHudFont = gMediumFont = gVagRound_16;
    gSmallFont = loadFont(kFontSmall);
    gDebugFont = loadFont(kFontDebug);
    gEdFont = gDebugFont;
    gMatrixFont = loadFont(kFontDotMatrix);
    FlashFonts::getInstance()->vLoadFonts();
}

void CGame::killFonts()
{
    for (CBitFont** font : {&gVagRound_16, &gSmallFont, &gDebugFont, &gMatrixFont}) {
        CFontCache::removeReference(*font);
        *font = nullptr;
    }
    gTitleFont = gHudFont = gMediumFont = nullptr;
    gEdFont = nullptr;
    FlashFonts::destroyInstance();
}

void CGame::cacheFonts()
{
    for (CBitFont* font : {gVagRound_16, gTitleFont, gHudFont, gMediumFont, gSmallFont, gMatrixFont, gDebugFont})
        if (font)
            font->cacheUngracefully();
    scaleFontsToScreenResolution();
}

void CGame::scaleFontsToScreenResolution()
{
    const float byHeight = float(PIXY) / kFontLayoutHeight;
    const float byWidth = float(PIXX) / kFontLayoutWidth;
    gFontScale = byHeight < byWidth ? byHeight : byWidth;
    for (CBitFont* font : {gVagRound_16, gSmallFont, gDebugFont, gMatrixFont})
        if (font)
            font->setScale(gFontScale);
}

const CDialogDatabaseEntry* CGame::poFindUIDatabaseEntry(const char* tag)
{
    return ::poFindUIDatabaseEntry(tag);
}
