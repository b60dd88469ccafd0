// The difficulty select screen: its movie and its entry in the container's table.
#include "game/ui/screens/difficulty_select_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const DifficultySelectScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const DifficultySelectScreen::c_szFlashCharacterImage = "Character_DifficultySelect.swf";

DifficultySelectScreen::DifficultySelectScreen()
{
    vSetupScreen(kScreen_DifficultySelect, c_szFlashAssetName, c_szFlashCharacterImage);
}

DifficultySelectScreen::~DifficultySelectScreen()
{
    vRelease();
}

void DifficultySelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void DifficultySelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
