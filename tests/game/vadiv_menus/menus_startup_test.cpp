// The menus as the program brings them up: the game's start-up installs
// the menus' services, and the front-end container movie of the demo disc
// shows the title screen through the facade, draws it, and hands a menu
// result back to the game.
#include "tests/game/demo_startup.h"

#include "engine/game/gamebase.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/scaleform.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_game_services.h"
#include "game/vadiv/session_data.h"
#include "sdk/flash/control.h"

namespace {

// The suite starts the game once on the demo disc and its tests share it, so menu state left by
// one test is there for the next. They check that the installed services answer from the session
// data, step the container movie frame by frame to the title and out again through a menu result,
// and fill and empty the asset cache.
class DemoMenus : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("flash/FrontEndContainer.gfx"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoMenus, TheGameInstallsTheMenusServices)
{
    EXPECT_TRUE(areUIGameServicesInstalled());
    // Two modes are set in turn, so a service that answered with one fixed value would fail.
    for (EGameMode mode : {eGameMode_Exercise, eGameMode_Songs}) {
        gSessionData->vSetGameMode(mode);
        EXPECT_EQ(int(mode), gUIGameServices->getGameMode());
    }
    EXPECT_FALSE(gUIGameServices->isSystemDialogActive());
    EXPECT_TRUE(gUIGameServices->hasFinishedSayingVO(0));
}

TEST_F(DemoMenus, TheTitleScreenComesUpFromTheDemoDisc)
{
    TarnScreenContainer* container = gMenuController->getTarnContainer();
    ASSERT_NE(nullptr, container);
    ASSERT_TRUE(gMenuController->prepTitleMenu());
    gMenuController->activateMenuSystem();
    ASSERT_TRUE(gMenuController->isMenuActive());
    ASSERT_NE(nullptr, container->getContainerView());
    // Twelve frames of 1/60 s give the title 0.2 s of menu time to become active; 0 from
    // processInput means no menu result yet.
    for (int frame = 0; frame < 12; ++frame) {
        EXPECT_EQ(0, gMenuController->processInput(1.0f / 60.0f));
        gMenuController->renderScreen();
    }
    EXPECT_EQ(3, container->getDependenciesLoaded());
    FlashScreenBase* top = container->getTopScreen();
    ASSERT_NE(nullptr, top) << GFlashControlLogText().c_str();
    EXPECT_EQ(kScreen_Title, top->eGetScreenType());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, top->getScreenState());

    // A name is queued first, so the empty check below shows that leaving the level cleared it.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "demo.lvl");
    gMenuController->setMenuResult(TarnScreenContainer::eMenuResult_LeaveLevel);
    // The next processInput both returns the result and closes the menus, so the checks after it
    // need no further frame.
    EXPECT_EQ(TarnScreenContainer::eMenuResult_LeaveLevel, gMenuController->processInput(1.0f / 60.0f));
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    EXPECT_EQ(nullptr, container->getContainerView());
}

TEST_F(DemoMenus, CachingAndReleasingTheMenusLeavesTheAssetCacheEmpty)
{
    void* data = nullptr;
    unsigned size = 0;
    gMenuController->CacheFrontEndMenus();
    EXPECT_TRUE(CScaleformGFx::getAssetCache("flash\\Countdown.gfx", &data, &size));
    EXPECT_NE(nullptr, data);
    gMenuController->ReleaseFrontEnd();
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Countdown.gfx", &data, &size));
    gMenuController->CacheInGameMenus();
    gMenuController->ReleaseInGame();
    // Walks the whole table after both sets are released, so a leftover entry from either is
    // reported by its path.
    for (const SScaleformAssetCache& entry : gasAssetCache)
        EXPECT_EQ(nullptr, entry.data) << entry.path;
}

}  // namespace
