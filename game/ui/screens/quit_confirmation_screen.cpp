// The quit confirmation: its movie and its entry in the container's table.
#include "game/ui/screens/quit_confirmation_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const QuitConfirmationScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const QuitConfirmationScreen::c_szFlashCharacterImage = "Character_Quit.swf";

QuitConfirmationScreen::QuitConfirmationScreen()
{
    vSetupScreen(kScreen_QuitConfirmation, c_szFlashAssetName, c_szFlashCharacterImage);
}

QuitConfirmationScreen::~QuitConfirmationScreen()
{
    vRelease();
}

void QuitConfirmationScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void QuitConfirmationScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
