// The player's road from the title to a song, as the program runs it: the
// game started on the demo disc (its own start-up, its own front end and
// menu frames, the demo disc's stand-in movies), driven by nothing but a
// scripted Wii Remote (or two). Title, main menu, difficulty, song select, player
// select: the level name is queued, the countdown runs and the menus hand
// the game menu result 1; on the way, Cancel on the player select returns to
// the song select with one player; a second remote joins and the song
// starts with two players.
#include "tests/game/demo_startup.h"

#include <string>

#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/run_progress.h"
#include "game/ui/screens/main_menu_screen.h"
#include "game/ui/screens/player_select_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/vadiv/game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_tables.h"
#include "game/vadiv/vo_manager.h"
#include "sdk/flash/control.h"
#include "sdk/wpad/control.h"
#include "sound/sound_engine.h"

#include <cstdio>

namespace {

class MenuRoad : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("flash/WiiPlayerSelectScreen.gfx"); }
    static void TearDownTestSuite()
    {
        WPADControlUnloadScript();
        stopGame();
    }

    static FlashScreenBase* top()
    {
        TarnScreenContainer* container = gMenuController->getTarnContainer();
        return container ? container->getTopScreen() : nullptr;
    }
    static bool shows(int screenId)
    {
        FlashScreenBase* screen = top();
        return screen && screen->eGetScreenType() == screenId &&
               screen->getScreenState() == FlashScreenBase::eScreenState_Active;
    }
    // Menu frames of the program until the predicate holds; false when the
    // limit passes first or a menu result ends the front end.
    template <class TPred>
    bool runUntil(TPred pred, int limit = 1200)
    {
        for (int i = 0; i < limit; ++i) {
            if (pred())
                return true;
            result = gGame.processFrontEndFrame();
            if (result)
                return pred();
        }
        return pred();
    }
    // Remote 1 (channel 0, or another) holds the buttons for a few frames
    // and lets go; a sample each frame, as a remote sends them; the frames
    // run until the script has played out.
    bool press(const char* buttons, int channel = 0)
    {
        const std::string chan = " " + std::to_string(channel) + " ";
        std::string script = "WPADSCRIPT 1\n0" + chan + "connect core\n0" + chan + "sample\n";
        for (int frame = 1; frame < 10; ++frame)
            script += std::to_string(frame) + chan + "sample" + (frame < 4 ? std::string(" buttons=") + buttons : "") +
                      "\n";
        char error[256] = {};
        if (!WPADControlLoadScriptText(script.c_str(), unsigned(script.size()), error, sizeof error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return runUntil([] { return WPADControlGetScriptEventsApplied() == WPADControlGetScriptEventCount(); }, 60);
    }
    // A remote comes on at the channel and sends idle samples a while.
    bool connect(int channel)
    {
        const std::string chan = " " + std::to_string(channel) + " ";
        std::string script = "WPADSCRIPT 1\n0" + chan + "connect core\n";
        for (int frame = 0; frame < 10; ++frame)
            script += std::to_string(frame) + chan + "sample\n";
        char error[256] = {};
        if (!WPADControlLoadScriptText(script.c_str(), unsigned(script.size()), error, sizeof error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return runUntil([] { return WPADControlGetScriptEventsApplied() == WPADControlGetScriptEventCount(); }, 60);
    }
    // The program's front end: it caches under the loading screen and
    // shows the title; the frame limit hands control back before its first
    // menu frame, and the test runs the menu frames from there.
    void openFrontEnd()
    {
        gGame.setFrameLimit(gGame.getFramesRun());
        gGame.runFrontEnd();
        gGame.setFrameLimit(-1);
    }
    std::string log() const { return GFlashControlLogText().c_str(); }

    int result = 0;
};

TEST_F(MenuRoad, FromTheTitleToTheSongWithOnePlayer)
{
    openFrontEnd();
    ASSERT_TRUE(gMenuController->isMenuActive());
    gPastStartMenu = false;

    ASSERT_TRUE(runUntil([] { return shows(kScreen_Title); })) << log();
    EXPECT_FALSE(gPastStartMenu);
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_MainMenu); })) << log();
    EXPECT_TRUE(gPastStartMenu);

    // Songs (entry 1), beginner.
    ASSERT_TRUE(press("DOWN"));
    EXPECT_EQ(1, static_cast<MainMenuScreen*>(top())->getList().m_anSelection[CListScreenCore::kRightList]);
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_DifficultySelect); })) << log();
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_SongSelect); })) << log();
    EXPECT_EQ(eGameMode_Songs, gSessionData->eGetGameMode());
    EXPECT_EQ(eDifficulty_Beginner, gSessionData->eGetDifficulty());
    EXPECT_EQ(0, int(gSessionData->eGetCurrentSong()));

    // Song 0: its level is queued with its loading picture, and the player
    // select opens.
    gLevelToLoad[0] = '\0';
    loadScreenFilename = nullptr;
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_PlayerSelect); })) << log();
    // Song 0's level as the song table names it ("DemoSong.lvl" on the demo
    // disc, where "Demo.lvl" would be the engine's demo level).
    static SSongData rows[eSong_Count];
    ASSERT_EQ(int(eSong_Count), nBuildSongList(rows));
    const std::string songLevel = rows[0].m_szLevel;
    EXPECT_EQ("DemoSong.lvl", songLevel);
    EXPECT_EQ(songLevel, gLevelToLoad);
    ASSERT_NE(nullptr, loadScreenFilename);
    EXPECT_STREQ("ui\\splash_KWF_001.tga", loadScreenFilename);  // song 0's brand, 2
    EXPECT_EQ(1, gSessionData->getNumPlayers());

    // Cancel goes back to the song select with one player.
    ASSERT_TRUE(runUntil([] { return static_cast<PlayerSelectScreen*>(top())->getInputDelay() <= 0.0f; }, 60));
    ASSERT_TRUE(press("B"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_SongSelect); })) << log();
    EXPECT_EQ(1, gSessionData->getNumPlayers());
    EXPECT_EQ(nullptr, top()->getChild());

    // Again, and player 1's OK moves the countdown to 8 s at once; its first
    // line follows once player 1's own line has been spoken.
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_PlayerSelect); })) << log();
    PlayerSelectScreen* players = static_cast<PlayerSelectScreen*>(top());
    ASSERT_TRUE(runUntil([&] { return players->getInputDelay() <= 0.0f; }, 60));
    ASSERT_LT(players->getElapsed(), 1.0f);
    ASSERT_TRUE(press("A"));
    EXPECT_GE(players->getElapsed(), PlayerSelectScreen::kCountdownStart);
    EXPECT_LT(players->getElapsed(), PlayerSelectScreen::kCountdownStart + 0.5f);
    ASSERT_TRUE(runUntil([&] { return players->getCountdownStep() >= 1; }, 300)) << log();

    // The countdown runs out; once line 15 has ended the menus hand the
    // game result 1 and close.
    uint32_t closingLine = 0;
    ASSERT_TRUE(runUntil([&] {
        if (result)
            return true;
        if (players->getCountdownStep() == PlayerSelectScreen::kCountdownSteps && !closingLine)
            closingLine = players->getVOHandle();
        return false;
    }, 900)) << log();
    EXPECT_EQ(TarnScreenContainer::eMenuResult_PlayLevel, result);
    // The numbers 3, 2, 1 and the closing key went to the container's
    // countdown clip.
    EXPECT_EQ(3, GFlashControlCount(eFlashLog_Invoke, "_level1000.vShowCountdownNumber")) << log();
    EXPECT_STREQ("\"$Play_Enrollment_Lupa_15\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_level1000.vShowCountdownString"));
    EXPECT_NE(0u, closingLine);
    EXPECT_TRUE(wg_poVadivVOManager->bHasFinishedSaying(closingLine));
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ(1, gSessionData->getNumPlayers());
    EXPECT_EQ(songLevel, gLevelToLoad);
}

TEST_F(MenuRoad, ASecondRemoteJoinsAndTheSongStartsWithTwoPlayers)
{
    openFrontEnd();
    ASSERT_TRUE(runUntil([] { return shows(kScreen_Title); })) << log();
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_MainMenu); })) << log();
    ASSERT_TRUE(press("DOWN"));
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_DifficultySelect); })) << log();
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_SongSelect); })) << log();
    ASSERT_TRUE(press("A"));
    ASSERT_TRUE(runUntil([] { return shows(kScreen_PlayerSelect); })) << log();
    PlayerSelectScreen* players = static_cast<PlayerSelectScreen*>(top());
    ASSERT_TRUE(connect(1));
    ASSERT_TRUE(runUntil([&] { return players->getInputDelay() <= 0.0f; }, 60));

    // Remote 2's OK enrols player 2: its remote rumbles through the
    // engine's force feedback.
    const unsigned rumbles = WPADControlGetMotorCommandCount(1);
    ASSERT_TRUE(press("A", 1));
    EXPECT_TRUE(players->isPlayerActive(1));
    EXPECT_GT(WPADControlGetMotorCommandCount(1), rumbles);
    EXPECT_EQ(0, players->getCountdownStep());
    ASSERT_TRUE(runUntil([&] { return result != 0; }, 300)) << log();
    EXPECT_EQ(TarnScreenContainer::eMenuResult_PlayLevel, result);
    EXPECT_EQ(2, gSessionData->getNumPlayers());
    gSessionData->setNumPlayers(1);
}

}  // namespace

namespace menu_road_loading_voice {

// The front end hands over the song as the program does (the front end's
// menus released, everything unloaded, the level pass): the song's loading
// screen posts its voice line as the loading thread first runs it, which in
// real time comes while getReady is still caching the in-game menus, so the
// menus' voice bank that holds the line is loaded before the screen comes up.
TEST_F(MenuRoad, TheSongsLoadingScreenComesUpWithItsVoiceBankLoaded)
{
    static int loadingScreens, withBank;
    loadingScreens = withBank = 0;
    SSongData rows[eSong_Count];
    ASSERT_EQ(int(eSong_Count), nBuildSongList(rows));
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", rows[0].m_szLevel);
    gMenuController->ReleaseFrontEnd();
    gGame.unloadEverything();
    ASSERT_LT(gSound->findBank(TarnScreenContainer::c_szVOBank), 0);
    setRunProgressHook([](const char* line) {
        if (std::string(line) != "screen loading")
            return;
        ++loadingScreens;
        if (gSound->findBank(TarnScreenContainer::c_szVOBank) >= 0)
            ++withBank;
    });
    gGame.setFrameLimit(gGame.getFramesRun() + 5);
    gGame.loadStateAndRun();
    setRunProgressHook(nullptr);
    EXPECT_EQ(1, loadingScreens);
    EXPECT_EQ(1, withBank);
    gGame.unloadEverything();
}

}  // namespace menu_road_loading_voice
