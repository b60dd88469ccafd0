// The loading screen: its movie and its entry in the container's table.
#include "game/ui/screens/loading_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const LoadingScreen::c_szFlashAssetName = "LoadingScreen_Generic.swf";
const char* const LoadingScreen::c_szFlashCharacterImage = "";

LoadingScreen::LoadingScreen()
{
    vSetupScreen(kScreen_Loading, c_szFlashAssetName, c_szFlashCharacterImage);
}

LoadingScreen::~LoadingScreen()
{
    vRelease();
}

void LoadingScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void LoadingScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
