// The demo run inside the test program: the game started on the demo disc
// as the program starts it, its own run loop (legal screen, logos, front
// end, the song level, the results and back), driven by nothing but the
// demo run's remote script, loaded before start-up as `vadiv --remotes`
// loads it. The Flash kit's record of the movies it put in play shows the
// screens in the order the player meets them.
#include "tests/game/demo_startup.h"

#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/vadiv/game.h"
#include "game/vadiv/persist_data.h"
#include "sdk/flash/control.h"
#include "sdk/nand/control.h"
#include "sdk/wpad/control.h"
#include "tests/support/scratch_folder.h"

#include <string>
#include <vector>

namespace {

// Frames of the whole run: start-up, menus, the 32 s song, the results and
// the way back to the song select.
const int kDemoRunFrames = 2200;

class DemoRun : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        const std::string vadiv = toolPath("vadiv");
        const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
        const std::string script = bin.substr(0, bin.rfind('/')) + "/data/remotes/Demo_run_well.txt";
        if (!flash.init("demo_run_flash") || !NANDControlSetRoot(flash.path()))
            return;
        char error[256] = {};
        if (!WPADControlLoadScript(script.c_str(), error, sizeof error))
            return;
        startGame("data/songs/Demo.xml");
    }
    static void TearDownTestSuite()
    {
        WPADControlUnloadScript();
        stopGame();
        flash.kill();
    }

    static inline ScratchFolder flash;
};

// The movie's name without its folder and extension ("flash\\Hud.gfx" ->
// "Hud").
std::string movieName(const HostString& path)
{
    std::string name = path.c_str();
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

TEST_F(DemoRun, TheMoviesRunFromTheTitleThroughTheSongToTheResultsAndBack)
{
    GFlashControlClearLog();
    gGame.setFrameLimit(kDemoRunFrames);
    gGame.run();

    std::vector<std::string> movies;
    std::string all;
    for (const HostString& path : GFlashControlGetMovieLog()) {
        movies.push_back(movieName(path));
        all += movies.back() + " ";
    }
    // The player's road, in order; other movies (the container, the main
    // menu's and the difficulty's list screens) come between.
    const char* const road[] = {
        "SplashScreen",           // the title
        "SongSelectScreen",       // song 0
        "WiiPlayerSelectScreen",  // player 1's OK and the countdown
        "LoadingScreen_KWF",      // the song's brand's loading screen
        "HudContainer",           // the dance HUD over the song
        "AfterActionReviewScreen",
        "SongSelectScreen",  // the results' OK: back at the song select
    };
    size_t at = 0;
    for (const char* movie : road) {
        while (at < movies.size() && movies[at] != movie)
            ++at;
        ASSERT_LT(at, movies.size()) << movie << " missing or out of order in: " << all;
        ++at;
    }
    // The frame limit found the front end at the song select, the song
    // level gone and the song booked for player 1.
    TarnScreenContainer* container = gMenuController->getTarnContainer();
    ASSERT_NE(nullptr, container);
    ASSERT_NE(nullptr, container->getTopScreen());
    EXPECT_EQ(kScreen_SongSelect, container->getTopScreen()->eGetScreenType());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    // Danced well: the six move measures grade 3 each, the five shown score
    // 15, three stars, and the score is the song's high score.
    EXPECT_EQ(1, gPersistentData[0]->m_anTimesCompleted[0]);
    EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[0]);
    EXPECT_EQ(15, gPersistentData[0]->nGetScore());
    EXPECT_EQ(15, gPersistentData[0]->m_anHighScore[0]);
}

}  // namespace
