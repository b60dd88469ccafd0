// The main menu as the program brings it up: the game's own start-up on the
// demo disc installs the menus' services and controls, the facade shows the
// title and the main menu from the disc's list movie, and the main menu's
// choices reach the game's session through those services. Its options
// entry opens the options menu (which toggles player one's coaching flag)
// and its badges entry the gallery (player one's earned badges, the disc's
// "AI_" icons, cached without every other movie).
#include "tests/game/demo_startup.h"

#include "engine/math/random.h"
#include "engine/platform/controller.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/scaleform.h"
#include "game/ui/screens/badge_menu_screen.h"
#include "game/ui/screens/options_menu_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_controls.h"
#include "game/ui/ui_game_services.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "sdk/flash/control.h"

namespace {

// The suite shares one start-up, so session and saved data carry over from test to test: a test
// sets the values it depends on first, and one that alters player one's saved data puts it back
// before its last checks.
class DemoMainMenu : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("flash/Character_MainMenu.gfx"); }
    static void TearDownTestSuite() { stopGame(); }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        // A skip raised in the base set-up only returns from that function, so it has to be asked
        // for here before the game's objects are touched.
        if (IsSkipped())
            return;
        // Player one's remote is on slot 0 (the poll is not run here).
        gGame.setPlayerPhysicalControllerPort(0, 0);
        gController[0].type = kControllerType_Remote;
    }
    void TearDown() override
    {
        // Tear-down also runs after a failed ASSERT, so a test that stops half way still hands the
        // next one closed menus and released buttons.
        gMenuController->exitMenuSystem();
        gController[0].resetState();
        gController[0].type = kControllerType_None;
        // The flash log counts every test's invokes: each test reads only
        // its own.
        GFlashControlClearLog();
    }
    FlashScreenBase* top() const { return gMenuController->getTarnContainer()->getTopScreen(); }
    // Frames until a screen of the id is active on top (at most 60).
    bool stepUntil(int screenId)
    {
        // The check comes before the step, so a screen that is already active costs no frame.
        // Sixty steps of 1/60 s give a transition one second of menu time.
        for (int i = 0; i < 60; ++i) {
            FlashScreenBase* screen = top();
            if (screen && screen->eGetScreenType() == screenId &&
                screen->getScreenState() == FlashScreenBase::eScreenState_Active)
                return true;
            // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile
            // in a function returning bool.
            EXPECT_EQ(0, gMenuController->processInput(1.0f / 60.0f));
        }
        return false;
    }
    // Presses whatever button player one's mapping gives the control, so the tests hold under
    // other mappings. One press is two menu frames, down and then up, or about 0.033 s of menu
    // time. The previous state is cleared by hand to make the first frame a fresh press.
    void press(int control)
    {
        const int button = gGame.getControlInstance(0)->mappings[control].index;
        gController[0].buttons.previous[button] = 0;
        gController[0].buttons.current[button] = 1;
        gMenuController->processInput(1.0f / 60.0f);
        gController[0].buttons.current[button] = 0;
        gMenuController->processInput(1.0f / 60.0f);
    }
    // The main menu's entry chosen; true when the screen is up.
    bool openFromMainMenu(int entry, int screenId)
    {
        // The menu has to be prepared before it is activated, and the presses wait until the main
        // menu is the active top screen.
        if (!gMenuController->prepMainMenu())
            return false;
        gMenuController->activateMenuSystem();
        if (!stepUntil(kScreen_MainMenu))
            return false;
        // The entry is the number of steps down from the one selected when the menu opens: 0 is
        // the random song, 1 the songs, 3 the badges and 4 the options.
        for (int i = 0; i < entry; ++i)
            press(eMenuControl_ActionDown);
        press(eMenuControl_Ok);
        return stepUntil(screenId);
    }
};

TEST_F(DemoMainMenu, TheSongsEntryPutsTheGamesSessionAtBeginnerAndOpensTheDifficultySelect)
{
    ASSERT_TRUE(areUIGameServicesInstalled());
    // Mode and difficulty start at values other than the expected Songs and Beginner, so the
    // checks at the end can pass only if the menu changed them.
    gSessionData->vSetGameMode(eGameMode_Exercise);
    gSessionData->vSetDifficulty(eDifficulty_Expert);
    gPastStartMenu = false;
    ASSERT_TRUE(gMenuController->prepMainMenu());
    gMenuController->activateMenuSystem();
    ASSERT_TRUE(stepUntil(kScreen_MainMenu)) << GFlashControlLogText().c_str();
    EXPECT_TRUE(gPastStartMenu);
    // An exact count, which holds because the log was emptied after the previous test.
    EXPECT_EQ(6, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.r_list.vAdd"));
    // The log keeps a string argument with its quotes. The movie is asked for by its .swf name,
    // although the disc and the cache know it as .gfx.
    EXPECT_STREQ("\"Character_MainMenu.swf\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.character.contents.loadMovie"));

    press(eMenuControl_ActionDown);
    press(eMenuControl_Ok);
    ASSERT_TRUE(stepUntil(kScreen_DifficultySelect)) << GFlashControlLogText().c_str();
    EXPECT_EQ(eGameMode_Songs, gSessionData->eGetGameMode());
    EXPECT_EQ(eDifficulty_Beginner, gSessionData->eGetDifficulty());
    EXPECT_EQ(kScreen_MainMenu, top()->getParent()->eGetScreenType());
}

TEST_F(DemoMainMenu, TheRandomSongIsOneThatPlayerOneHasUnlocked)
{
    ASSERT_NE(nullptr, gPersistentData[0]);
    ASSERT_TRUE(gMenuController->prepMainMenu());
    gMenuController->activateMenuSystem();
    ASSERT_TRUE(stepUntil(kScreen_MainMenu)) << GFlashControlLogText().c_str();
    // A fixed seed makes the draw repeatable; the check below still accepts any unlocked song, not
    // one particular number.
    gRandomNumber = 4242;
    press(eMenuControl_Ok);
    ASSERT_TRUE(stepUntil(kScreen_SongSelect)) << GFlashControlLogText().c_str();
    const int song = gSessionData->eGetCurrentSong();
    EXPECT_TRUE(gPersistentData[0]->bIsSongUnLocked(song)) << song;
}

TEST_F(DemoMainMenu, ARandomExerciseSongSwitchesToExerciseAndKeepsTheDifficulty)
{
    ASSERT_NE(nullptr, gPersistentData[0]);
    uint8_t saved[eSong_Count];
    // The whole unlock table is saved, then cleared but for song 26, which leaves the random
    // choice a single candidate.
    std::memcpy(saved, gPersistentData[0]->m_abSongUnlocked, sizeof saved);
    std::memset(gPersistentData[0]->m_abSongUnlocked, 0, sizeof saved);
    gPersistentData[0]->m_abSongUnlocked[26] = 1;  // an exercise song
    gSessionData->vSetGameMode(eGameMode_Songs);
    // Intermediate is neither the Beginner that the songs entry sets nor the Expert another test
    // leaves, so finding it again shows that it was kept.
    gSessionData->vSetDifficulty(eDifficulty_Intermediate);
    ASSERT_TRUE(gMenuController->prepMainMenu());
    gMenuController->activateMenuSystem();
    // The result is kept rather than asserted: a fatal failure here would return before the unlock
    // table is restored and spoil the later tests.
    const bool up = stepUntil(kScreen_MainMenu);
    if (up) {
        press(eMenuControl_Ok);
        EXPECT_TRUE(stepUntil(kScreen_SongSelect)) << GFlashControlLogText().c_str();
    }
    std::memcpy(gPersistentData[0]->m_abSongUnlocked, saved, sizeof saved);
    ASSERT_TRUE(up) << GFlashControlLogText().c_str();
    EXPECT_EQ(26, gSessionData->eGetCurrentSong());
    EXPECT_EQ(eGameMode_Exercise, gSessionData->eGetGameMode());
    EXPECT_EQ(eDifficulty_Intermediate, gSessionData->eGetDifficulty());
}

TEST_F(DemoMainMenu, TheFrontEndCachesTheListMovieAndItsCharacterImages)
{
    void* data = nullptr;
    unsigned size = 0;
    gMenuController->CacheFrontEndMenus();
    for (const char* path : {"flash\\ScrollingListScreen.gfx", "flash\\Character_MainMenu.gfx",
                             "flash\\Character_DifficultySelect.gfx"})
        EXPECT_TRUE(CScaleformGFx::getAssetCache(path, &data, &size)) << path;
    gMenuController->ReleaseFrontEnd();
    // The same lookup succeeded before the release, so its failure now shows that the movie left
    // the cache and that asking does not load it again.
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Character_MainMenu.gfx", &data, &size));
}

TEST_F(DemoMainMenu, TheOptionsTogglePlayerOnesCoachingAndCancelLeavesAfterTheDelay)
{
    ASSERT_TRUE(areUIGameServicesInstalled());
    ASSERT_NE(nullptr, gPersistentData[0]);
    // The flag's starting value is read, not assumed; the checks compare against it and its
    // opposite.
    const bool coaching = gPersistentData[0]->bGetTutorialEnabled();
    ASSERT_TRUE(openFromMainMenu(4, kScreen_Options)) << GFlashControlLogText().c_str();
    // The cast relies on the wait above, which succeeds only when the top screen's type is the
    // options menu.
    auto* options = static_cast<OptionsMenuScreen*>(top());
    EXPECT_EQ(6, options->getList().getItemCount());  // the front end: credits listed
    EXPECT_EQ(coaching, options->getOption(0).m_bOptionValue);
    // Makes the call the list movie would make. It names no entry, and nothing has moved the
    // selection since the screen opened, so option 0, the coaching flag, is toggled.
    GFlashControlCallGame(gMenuController->getTarnContainer()->getContainerView(), "list_option_item_toggled");
    EXPECT_EQ(!coaching, gPersistentData[0]->bGetTutorialEnabled());
    GFlashControlClearLog();
    // Cancel within the toggle's 0.1 s is ignored; after it, it leaves.
    press(eMenuControl_Cancel);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, options->getScreenState());
    // The ignored press took 2 frames and these add 8: 10/60 s, about 0.17 s, is past the 0.1 s
    // delay when Cancel is pressed again.
    for (int i = 0; i < 8; ++i)
        gMenuController->processInput(1.0f / 60.0f);
    press(eMenuControl_Cancel);
    // Held in a variable so that the coaching flag is restored before the outcome is checked.
    const bool back = stepUntil(kScreen_MainMenu);
    gPersistentData[0]->vSetTutorialEnabled(coaching);
    EXPECT_TRUE(back) << GFlashControlLogText().c_str();
}

TEST_F(DemoMainMenu, TheGalleryListsPlayerOnesBadgesWithTheDiscsIcons)
{
    ASSERT_NE(nullptr, gPersistentData[0]);
    ASSERT_TRUE(openFromMainMenu(3, kScreen_Badges)) << GFlashControlLogText().c_str();
    auto* gallery = static_cast<BadgeMenuScreen*>(top());
    // Sixteen badges and the back entry, which comes last at index 16.
    EXPECT_EQ(17, gallery->getItemCount());
    EXPECT_EQ(16, gallery->getBackIndex());
    for (int i = 0; i < 16; ++i) {
        // Achievements are numbered from 1 and list places from 0: place 0 holds achievement 1,
        // place 15 achievement 16.
        EXPECT_EQ(i + 1, gallery->getBadge(i).m_nAchievement);
        // Only the prefix is compared, which the locked icon and a badge's own icon share, so the
        // check holds whether or not the badge is earned.
        EXPECT_EQ(0, std::strncmp(gallery->getBadge(i).m_szIcon, "AI_", 3)) << i;
        EXPECT_EQ(gPersistentData[0]->bGetAchievementAwarded(EAchievements(i + 1)), gallery->getBadge(i).m_bAwarded);
    }
}

TEST_F(DemoMainMenu, TheGalleryCachesItsMovieAndTheIconsOnly)
{
    void* data = nullptr;
    unsigned size = 0;
    // Caching and releasing are static, so no gallery screen has to be open.
    BadgeMenuScreen::vCacheAssets();
    for (const char* path : {"flash\\BadgeMenuScreen.gfx", "flash\\AI_locked.gfx", "flash\\AI_dancetastic.gfx"})
        EXPECT_TRUE(CScaleformGFx::getAssetCache(path, &data, &size)) << path;
    // A movie of another menu serves as the counter-example: it would be found if the whole flash
    // folder had been cached.
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Character_Options.gfx", &data, &size));
    BadgeMenuScreen::vReleaseAssets();
    // The release has to drop both kinds of asset, the icons and the gallery's own movie.
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\AI_locked.gfx", &data, &size));
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\BadgeMenuScreen.gfx", &data, &size));
}

}  // namespace
