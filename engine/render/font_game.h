// What the renderer's text needs of the game shell: its title font (the
// default font of tagged text), its HUD font (the HUD's text) and its
// debug font (debug listings). Filled by the game's start-up
// (installGameFontHooks, game/vadiv); null, or a null result, means the
// game has not loaded its fonts.
#pragma once

class CBitFont;

struct SFontGameHooks {
    CBitFont* (*titleFont)();
    CBitFont* (*hudFont)();
    CBitFont* (*debugFont)();
};
extern SFontGameHooks gFontGameHooks;

// The title font through the hook; null without one.
CBitFont* getTitleFont();
CBitFont* getHudFont();
CBitFont* getDebugFont();
