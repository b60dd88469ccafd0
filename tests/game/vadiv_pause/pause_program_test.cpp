// Pausing a song as the program does it: the game brought up on the demo
// disc, a song level's loop running, player 1's remote pressed through the
// remote stand-in. Plus pauses and opens the pause menu through the menu
// facade; the menus answer from the demo disc's movies; the game acts on
// their results. Nothing is installed by the test.
#include "tests/game/demo_startup.h"

#include <vector>

#include "engine/platform/controller.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/scaleform.h"
#include "game/ui/screens/pause_menu_screen.h"
#include "game/ui/screens/quit_confirmation_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "sdk/flash/control.h"
#include "sdk/wpad/control.h"
#include "sdk/wpad/wpad.h"

namespace {

// The song's hero, played by player 1.
class CPausingHero : public CActor {
public:
    int getLocalPlayerIndex() const override { return 0; }
};

class PauseProgram : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        startGame("flash/ScrollingListScreen.gfx");
        if (started)
            loadAndPrepareDemoLevel();
    }
    static void TearDownTestSuite()
    {
        if (started)
            gGame.unloadLevel();
        stopGame();
    }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        if (!WPADControlIsConnected(0))
            WPADControlConnect(0, WPAD_DEV_CORE);
        gHeroList[0] = &hero;
        gHeroCount = 1;
        gGame.setFrameLimit(-1);
        gGame.gameLoopBegin();
        // As the song clock leaves them after its first 2 s.
        gGame.setKeysEnabled(true);
        container = gMenuController->getTarnContainer();
        ASSERT_NE(nullptr, container);
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        if (running)
            gGame.gameLoopEnd();
        running = false;
        // A remembered return screen would replace the next test's pause menu.
        if (container && container->getReturnScreen() != FlashScreenContainerBase::kNoScreen)
            menusComeBack();
        gMenuController->exitMenuSystem();
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        WPADControlDisconnect(0);
        gLevelToLoad[0] = '\0';
    }

    // One frame of the level loop with the remote holding these buttons;
    // false when the loop ends (the result in `result`).
    bool frame(u32 hold = 0)
    {
        KPADStatus sample = {};
        sample.hold = hold;
        sample.acc.y = -1.0f;
        WPADControlQueueSample(0, &sample);
        result = CGameBase::eGameLoopContinue;
        running = gGame.gameLoopProcess(&result);
        return running;
    }
    // A press: one frame held, one frame released.
    bool press(u32 button) { return frame(button) && frame(); }
    // Frames until the menus' top screen is the id and active (at most 60).
    FlashScreenBase* waitForScreen(int screenId)
    {
        for (int i = 0; i < 60 && running; ++i) {
            FlashScreenBase* top = container->getTopScreen();
            if (top && top->eGetScreenType() == screenId &&
                top->getScreenState() == FlashScreenBase::eScreenState_Active)
                return top;
            frame();
        }
        ADD_FAILURE() << "screen " << screenId << " did not come up\n" << GFlashControlLogText().c_str();
        return nullptr;
    }
    // The menus come up again as they do when the loop starts after a level
    // (the main menu asked for); the top screen once it is there.
    FlashScreenBase* menusComeBack()
    {
        gMenuController->exitMenuSystem();
        gMenuController->prepMainMenu();
        gMenuController->activateMenuSystem();
        for (int i = 0; i < 60 && !container->getTopScreen(); ++i)
            gMenuController->processInput(1.0f / 60.0f);
        return container->getTopScreen();
    }
    FlashScreenBase* pause()
    {
        press(WPAD_BUTTON_PLUS);
        EXPECT_TRUE(gGame.isLoopPaused());
        EXPECT_TRUE(gMenuController->isMenuActive());
        return waitForScreen(kScreen_Pause);
    }

    CPausingHero hero;
    TarnScreenContainer* container = nullptr;
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    bool running = true;
};

// Pause, the quit entry, then "leave": the loop ends as a quit of the level,
// with nothing queued and the song select remembered as the menus' next
// screen.
TEST_F(PauseProgram, PauseThenQuitLeavesTheSongForTheSongSelect)
{
    std::snprintf(gLevelToLoad, kLevelToLoadLength, "%s", "demo.lvl");
    ASSERT_NE(nullptr, pause());
    press(WPAD_BUTTON_DOWN);
    press(WPAD_BUTTON_DOWN);
    press(WPAD_BUTTON_A);
    FlashScreenBase* quit = waitForScreen(kScreen_QuitConfirmation);
    ASSERT_NE(nullptr, quit);
    EXPECT_EQ(kScreen_Pause, quit->getParent()->eGetScreenType());
    // Cancel first: back to the pause menu, on its quit entry.
    press(WPAD_BUTTON_B);
    FlashScreenBase* back = waitForScreen(kScreen_Pause);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(PauseMenuScreen::eEntry_Quit, static_cast<PauseMenuScreen*>(back)->getSelection());
    EXPECT_TRUE(gGame.isLoopPaused());
    press(WPAD_BUTTON_A);
    ASSERT_NE(nullptr, waitForScreen(kScreen_QuitConfirmation));
    press(WPAD_BUTTON_DOWN);
    press(WPAD_BUTTON_A);
    for (int i = 0; i < 60 && running; ++i)
        frame();
    EXPECT_FALSE(running);
    EXPECT_EQ(CGameBase::eGameLoopQuitLevel, result);
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    EXPECT_EQ(kScreen_SongSelect, container->getReturnScreen());

    // The next time the menus come up they show the song select, under the
    // chain that leads to it.
    gGame.gameLoopEnd();
    running = false;
    FlashScreenBase* top = menusComeBack();
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(kScreen_SongSelect, top->eGetScreenType());
    ASSERT_NE(nullptr, top->getParent());
    EXPECT_EQ(FlashScreenContainerBase::kNoScreen, container->getReturnScreen());
}

// Plus again on the idle pause menu resumes the song like Cancel; the
// press does not pause it again.
TEST_F(PauseProgram, StartOnThePauseMenuResumesTheSong)
{
    for (u32 button : {u32(WPAD_BUTTON_PLUS), u32(WPAD_BUTTON_B)}) {
        SCOPED_TRACE(button);
        ASSERT_NE(nullptr, pause());
        for (int i = 0; i < 10 && running && gMenuController->isMenuActive(); ++i)
            frame(i == 0 ? button : 0);
        EXPECT_TRUE(running);
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_FALSE(gGame.isLoopPaused());
        EXPECT_EQ(CGameBase::eGameLoopContinue, result);
        for (int i = 0; i < 5; ++i)
            frame();
        EXPECT_FALSE(gGame.isLoopPaused());
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_EQ(FlashScreenContainerBase::kNoScreen, container->getReturnScreen());
    }
}

// A level caches the pause menu's and the quit confirmation's movie files
// with the other in-game menus, and releases them with them.
TEST_F(PauseProgram, TheInGameMenusCacheThePauseAndQuitMovies)
{
    const char* const files[] = {"flash\\ScrollingListScreen.gfx", "flash\\Character_Pause.gfx",
                                 "flash\\Character_Quit.gfx"};
    void* data = nullptr;
    unsigned size = 0;
    gMenuController->CacheInGameMenus();
    for (const char* file : files) {
        EXPECT_TRUE(CScaleformGFx::getAssetCache(file, &data, &size)) << file;
        EXPECT_NE(0u, size) << file;
    }
    gMenuController->ReleaseInGame();
    for (const char* file : files)
        EXPECT_FALSE(CScaleformGFx::getAssetCache(file, &data, &size)) << file;
}

}  // namespace
