// AfterActionReviewScreen: the results screen (screen id 15), as least as the game's screen
// factory needs it: it shows its movie "AfterActionReviewScreen.swf"
// and behaves as the screen base does; its own list, texts and answers come
// later. vCacheAssets / vReleaseAssets put its movie files into the Flash
// asset cache and take them out. Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"

class AfterActionReviewScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;  // "" when none

    AfterActionReviewScreen();
    ~AfterActionReviewScreen() override;

    static void vCacheAssets();
    static void vReleaseAssets();
};
