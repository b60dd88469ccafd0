// The song select screen: its movie and its entry in the container's table.
#include "game/ui/screens/song_select_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const SongSelectScreen::c_szFlashAssetName = "SongSelectScreen.swf";
const char* const SongSelectScreen::c_szFlashCharacterImage = "";

SongSelectScreen::SongSelectScreen()
{
    vSetupScreen(kScreen_SongSelect, c_szFlashAssetName, c_szFlashCharacterImage);
}

SongSelectScreen::~SongSelectScreen()
{
    vRelease();
}

void SongSelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void SongSelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
