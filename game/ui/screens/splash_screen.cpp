// The title screen: its movie and its entry in the container's table.
#include "game/ui/screens/splash_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const SplashScreen::c_szFlashAssetName = "SplashScreen.swf";
const char* const SplashScreen::c_szFlashCharacterImage = "";

SplashScreen::SplashScreen()
{
    vSetupScreen(kScreen_Title, c_szFlashAssetName, c_szFlashCharacterImage);
}

SplashScreen::~SplashScreen()
{
    vRelease();
}

void SplashScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void SplashScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
