// LoadingScreen: the screen the loading thread shows while the front-end
// menus are cached or a song level is prepared (screen id 12). It takes no
// input.
//
// Its movie is chosen when it is constructed: while the front end is being
// entered (the session's first-load flag) the generic movie, otherwise the
// loading movie of the current song's brand (0 and any unknown brand Lupa,
// 1 Rafto, 2 KWF, 3 Temmo). It shows the localised "loading" text and,
// before a song, says one of two loading lines, chosen by one draw of the
// shared random generator (odd: line 2, even: line 3). A loading screen is
// built anew each time the container loads screen 12, so its movie follows
// the session of that moment. Runs on the loading thread under the
// renderer's mutex, or on the main thread.
#pragma once

#include "game/ui/flash_screen_base.h"

class LoadingScreen : public FlashScreenBase {
public:
    static const char* const c_szLoadingScreenFlashAssetName_Generic;  // "LoadingScreen_Generic.swf"
    // The loading movies by brand 0 to 3.
    static const char* const c_aszLoadingScreenFlashAssetNames[4];
    static const char* const c_szLoadingTextKey;  // "Panel_Loading_1"

    LoadingScreen();
    ~LoadingScreen() override;

    void vInitialize() override;
    void vRelease() override;

    // The movie a loading screen built now would play.
    static const char* szChooseFlashAssetName();
};
