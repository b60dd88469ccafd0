// The results screen: its movie and its entry in the container's table.
#include "game/ui/screens/after_action_review_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"

const char* const AfterActionReviewScreen::c_szFlashAssetName = "AfterActionReviewScreen.swf";
const char* const AfterActionReviewScreen::c_szFlashCharacterImage = "";

AfterActionReviewScreen::AfterActionReviewScreen()
{
    vSetupScreen(kScreen_Results, c_szFlashAssetName, c_szFlashCharacterImage);
}

AfterActionReviewScreen::~AfterActionReviewScreen()
{
    vRelease();
}

void AfterActionReviewScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
}

void AfterActionReviewScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
}
