// The badge gallery: its movie and its entry in the container's table.
#include "game/ui/screens/badge_menu_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const BadgeMenuScreen::c_szFlashAssetName = "BadgeMenuScreen.swf";
const char* const BadgeMenuScreen::c_szFlashCharacterImage = "";

BadgeMenuScreen::BadgeMenuScreen()
{
    vSetupScreen(kScreen_Badges, c_szFlashAssetName, c_szFlashCharacterImage);
}

BadgeMenuScreen::~BadgeMenuScreen()
{
    vRelease();
}

void BadgeMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void BadgeMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
