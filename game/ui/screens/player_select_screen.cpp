// The player select screen: its movie and its entry in the container's table.
#include "game/ui/screens/player_select_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const PlayerSelectScreen::c_szFlashAssetName = "WiiPlayerSelectScreen.swf";
const char* const PlayerSelectScreen::c_szFlashCharacterImage = "";

PlayerSelectScreen::PlayerSelectScreen()
{
    vSetupScreen(kScreen_PlayerSelect, c_szFlashAssetName, c_szFlashCharacterImage);
}

PlayerSelectScreen::~PlayerSelectScreen()
{
    vRelease();
}

void PlayerSelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void PlayerSelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
