// The results of the demo song as the program brings them up (CGame::init on
// the demo disc in deterministic mode, the game's own services, save manager
// and voice-over bank, nothing installed by the test): one player dances the
// song well, its end opens the results screen, which books the song and its
// stars into player 1's progress and comments on them; OK on the remote
// leaves the song level, the save is written to the console's memory with
// the booked stars, and the menus come back at the song select.
#include "engine/platform/savefile.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/after_action_review_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_flow.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/vo_manager.h"
#include "sdk/flash/control.h"
#include "sdk/nand/control.h"
#include "sdk/wpad/control.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frame of the remote script at which A is pressed on the results.
const int kResultsOkFrame = 3400;

class DemoSongResults : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!flash.init("results_startup_flash"))
            return;
        startGame("data/songs/Demo.xml");
        if (started && !NANDControlSetRoot(flash.path()))
            stopGame();
    }
    static void TearDownTestSuite()
    {
        WPADControlUnloadScript();
        stopGame();
        flash.kill();
    }
    // The top screen of the menus, or null.
    static FlashScreenBase* top()
    {
        TarnScreenContainer* container = gMenuController->getTarnContainer();
        return container ? container->getTopScreen() : nullptr;
    }

    static inline ScratchFolder flash;
};

TEST_F(DemoSongResults, TheSongsEndBooksTheStarsSavesThemAndReturnsToTheSongSelect)
{
    gSessionData->resetData();
    gPersistentData[0]->resetData();
    gPastStartMenu = true;
    // The menus' tutorial has played before any song (it stops the music
    // when it comes).
    gSessionData->setMenuTutorial(true);
    gLevelToLoad[0] = '\0';

    // The remote dances the song well (songtool's script), then presses A
    // once the results have had their say.
    std::string remote;
    ASSERT_TRUE(readHostFile(disc + "/../remotes/Demo_well.txt", remote));
    for (int frame = kResultsOkFrame; frame < kResultsOkFrame + 12; ++frame)
        remote += std::to_string(frame) + " 0 sample" + (frame < kResultsOkFrame + 4 ? " buttons=A" : "") + "\n";
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScriptText(remote.c_str(), unsigned(remote.size()), scriptError, sizeof scriptError))
        << scriptError;
    // The results come up at the song's end; the level loop runs on under
    // them until they are left.
    gGame.setFrameLimit(kResultsOkFrame + 600);
    gGame.restartFrameCount();
    gGame.playLoop();
    const int framesRun = gGame.getFramesRun();
    ASSERT_LT(framesRun, kResultsOkFrame + 600) << "the results were not left";
    ASSERT_NE(wg_poVadivGame, nullptr);
    EXPECT_EQ(eVadivGameState_Results, wg_poVadivGame->m_eState);

    // Left with menu result 17, which ends the level: no level queued, the
    // menus down.
    EXPECT_EQ(CGameBase::eGameLoopQuitLevel, gGame.getLastLoopResult());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    EXPECT_FALSE(gMenuController->isMenuActive());

    // Booked once: the song finished, its stars as the best with player 1's
    // score, the stars added to the beginner total. Danced well, each of the
    // six move measures grades 3, and the five shown after the first fly
    // their 3 points to the meter: 15 of the gold 13 (three quarters of six
    // moves' 18), a full meter, three stars.
    const CPersistData& progress = *gPersistentData[0];
    const int stars = progress.nGetPlayerScoreStars();
    EXPECT_EQ(15, progress.nGetScore()) << "greats " << progress.nGetGreatCount() << " goods "
                                        << progress.nGetGoodCount() << " oks " << progress.nGetOkayCount()
                                        << " misses " << progress.nGetMissCount();
    EXPECT_EQ(3, stars);
    EXPECT_EQ(1, progress.m_anTimesCompleted[0]);
    EXPECT_EQ(stars, progress.m_anBestStars[0]);
    EXPECT_EQ(progress.nGetScore(), progress.m_anHighScore[0]);
    EXPECT_EQ(stars, progress.m_anStarTotal[0]);
    EXPECT_TRUE(gSessionData->m_bSongCompleted);
    // The opening line and the comments were said from the voice bank.
    EXPECT_GE(wg_poVadivVOManager->m_nLinesStarted, 4);
    // The sequence came to its end before A: the song's preview was the
    // music, and its bank went as the screen left.
    EXPECT_STREQ("Play_DemoSongSelect", gSound->getMusicName());
    EXPECT_LT(gSound->findBank("DemoSongSelect.bnk"), 0);

    gGame.unloadLevel();
    WPADControlUnloadScript();

    // The front end comes back at the song select, which lists song 0 with
    // its best stars and high score, and the save manager writes what the
    // results asked for.
    GFlashControlClearLog();
    gGame.setFrameLimit(framesRun + 240);
    gGame.runFrontEnd();
    FlashScreenBase* screen = top();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(kScreen_SongSelect, screen->eGetScreenType());
    EXPECT_FALSE(saveGameManager.isSaveInProgress());
    std::string songZero;
    for (const SFlashLogEntry& e : GFlashControlGetLog())
        if (e.kind == eFlashLog_Invoke && std::string(e.name.c_str()).find("vAddSong") != std::string::npos &&
            std::string(e.args.c_str()).rfind("0, ", 0) == 0)
            songZero = e.args.c_str();
    const std::string shown = ", " + std::to_string(stars) + ", " + std::to_string(progress.nGetScore());
    ASSERT_GE(songZero.size(), shown.size()) << GFlashControlLogText().c_str();
    EXPECT_EQ(shown, songZero.substr(songZero.size() - shown.size())) << songZero;

    std::string file;
    ASSERT_TRUE(readHostFile(std::string(flash.path()) + NAND_CONTROL_HOME_DIR + "/GAME9.SAV", file));
    ASSERT_GE(file.size(), size_t(kFileHeaderSize + kSaveImageBytes));
    const uint8_t* image = reinterpret_cast<const uint8_t*>(file.data()) + kFileHeaderSize;
    ASSERT_EQ(eSaveImage_Ok, checkSaveImage(image, kSaveImageBytes));
    std::unique_ptr<SSlot> saved(new SSlot);
    decodeSlot(image, *saved);
    CPersistData::resetPointers();
    EXPECT_EQ(1, saved->m_oPersistData.m_anTimesCompleted[0]);
    EXPECT_EQ(stars, saved->m_oPersistData.m_anBestStars[0]);
    EXPECT_EQ(15, saved->m_oPersistData.m_anHighScore[0]);
    EXPECT_EQ(stars, saved->m_oPersistData.m_anStarTotal[0]);
    gMenuController->exitMenuSystem();
    gPastStartMenu = false;
}

}  // namespace
