/*
 * Flushes the listed bitmap fonts in list order, and fetches the game's title, HUD and debug fonts
 * through hooks, giving null while a hook is unset.
 */
#include "engine/render/font.h"

#include "engine/render/bitfont.h"

void flushAllFonts()
{
    for (int i = 0; i < gFontCount; ++i)
        gFontList[i]->flush();
}

#include "engine/render/font_game.h"

SFontGameHooks gFontGameHooks;

CBitFont* getTitleFont()
{
    return gFontGameHooks.titleFont ? gFontGameHooks.titleFont() : nullptr;
}

CBitFont* getHudFont()
{
    return gFontGameHooks.hudFont ? gFontGameHooks.hudFont() : nullptr;
}

CBitFont* getDebugFont()
{
    return gFontGameHooks.debugFont ? gFontGameHooks.debugFont() : nullptr;
}
