// The main menu: its movie and its entry in the container's table.
#include "game/ui/screens/main_menu_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const MainMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const MainMenuScreen::c_szFlashCharacterImage = "Character_MainMenu.swf";

MainMenuScreen::MainMenuScreen()
{
    vSetupScreen(kScreen_MainMenu, c_szFlashAssetName, c_szFlashCharacterImage);
}

MainMenuScreen::~MainMenuScreen()
{
    vRelease();
}

void MainMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void MainMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
