// The loading screen (see loading_screen.h).
#include "game/ui/screens/loading_screen.h"

#include "engine/math/random.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_game_services.h"
#include "game/ui/ui_localization.h"
#include "sound/hsound.h"

// Chooses a loading movie at construction, then at initialisation says one of two lines and hands
// the movie its localised text. The first load uses the generic movie and skips the line.
const char* const LoadingScreen::c_szLoadingScreenFlashAssetName_Generic = "LoadingScreen_Generic.swf";
const char* const LoadingScreen::c_aszLoadingScreenFlashAssetNames[4] = {
    "LoadingScreen_Lupa.swf",
    "LoadingScreen_Rafto.swf",
    "LoadingScreen_KWF.swf",
    "LoadingScreen_Temmo.swf",
};
const char* const LoadingScreen::c_szLoadingTextKey = "Panel_Loading_1";

namespace {
const char* const kLoadingLineOdd = "Play_LoadingScreen_Lupa_2";
const char* const kLoadingLineEven = "Play_LoadingScreen_Lupa_3";
}  // namespace

const char* LoadingScreen::szChooseFlashAssetName()
{
    if (gUIGameServices->isFirstLoad())
        return c_szLoadingScreenFlashAssetName_Generic;
    const int brand = gUIGameServices->getCurrentSongBrand();
    // Brands 1 to 3 index the table directly; any other value, such as 0, 4 or -1, uses entry 0.
    return c_aszLoadingScreenFlashAssetNames[brand >= 1 && brand <= 3 ? brand : 0];
}

LoadingScreen::LoadingScreen()
{
    vResetValues();
    // The movie is fixed here, so the current song must be set before construction.
    vSetupScreen(kScreen_Loading, szChooseFlashAssetName(), "");
}

LoadingScreen::~LoadingScreen()
{
    vRelease();
}

void LoadingScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void LoadingScreen::vInitialize()
{
    if (!gUIGameServices->isFirstLoad())
        soundEventGlobal((randomStep() & 1u) ? kLoadingLineOdd : kLoadingLineEven);
    if (!m_oRoot.IsUndefined()) {
        // A missing translation becomes an empty string, so no null pointer reaches GFxValue.
        const char* text = getLocalizedString(c_szLoadingTextKey);
        m_oRoot.Invoke("vSetText", nullptr, GFxValue(text ? text : ""));
    }
    FlashScreenBase::vInitialize();
}
