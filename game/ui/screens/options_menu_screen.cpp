// The options menu: its movie and its entry in the container's table.
#include "game/ui/screens/options_menu_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const OptionsMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const OptionsMenuScreen::c_szFlashCharacterImage = "Character_Options.swf";

OptionsMenuScreen::OptionsMenuScreen()
{
    vSetupScreen(kScreen_Options, c_szFlashAssetName, c_szFlashCharacterImage);
}

OptionsMenuScreen::~OptionsMenuScreen()
{
    vRelease();
}

void OptionsMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void OptionsMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
