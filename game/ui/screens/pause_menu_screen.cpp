// The pause menu: its movie and its entry in the container's table.
#include "game/ui/screens/pause_menu_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const PauseMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const PauseMenuScreen::c_szFlashCharacterImage = "Character_Pause.swf";

PauseMenuScreen::PauseMenuScreen()
{
    vSetupScreen(kScreen_Pause, c_szFlashAssetName, c_szFlashCharacterImage);
}

PauseMenuScreen::~PauseMenuScreen()
{
    vRelease();
}

void PauseMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void PauseMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
