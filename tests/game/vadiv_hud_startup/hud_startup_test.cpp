// The dance HUD as the program runs it: the game's start-up installs its
// services, the overlay makes the HUD container from them, and the demo
// song shows it: the controls load into the HUD movie, the intro comes,
// the wheel switches scoring on and the end event hides every control.
#include <string>
#include <vector>

#include "engine/entity/entity_registry.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/overlay.h"
#include "game/vadiv/debug_lyrics_display.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/hud_container.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "sdk/flash/control.h"
#include "sdk/wpad/control.h"
#include "tests/game/demo_startup.h"

namespace {

class HudStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("flash/HudContainer.gfx"); }
    static void TearDownTestSuite() { stopGame(); }
};

// Index in the log of the first invoke whose name ends with the method and
// begins with the prefix (and whose args match when given), or -1.
int firstInvoke(const char* prefix, const char* method, const char* args = nullptr, int from = 0)
{
    const HostVector<SFlashLogEntry>& log = GFlashControlGetLog();
    const std::string suffix = std::string(".") + method;
    for (int i = from; i < int(log.size()); ++i) {
        const std::string name = log[size_t(i)].name.c_str();
        if (log[size_t(i)].kind == eFlashLog_Invoke && name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            (!args || args == std::string(log[size_t(i)].args.c_str())))
            return i;
    }
    return -1;
}

TEST_F(HudStartup, TheDebugLyricPrinterIsASongActorClass)
{
    ASSERT_NE(nullptr, gActorClassRegistry);
    EXPECT_EQ(&CDebugLyricsDisplay::registryEntry, gActorClassRegistry->findByClassName("CDebugLyricsDisplay"));
    CEntity* made = CDebugLyricsDisplay::registryEntry.createObject();
    ASSERT_NE(nullptr, made);
    CDebugLyricsDisplay* display = dynamic_cast<CDebugLyricsDisplay*>(made);
    ASSERT_NE(nullptr, display);
    deleteActor(display);
}

int invokeCount(const char* prefix, const char* method)
{
    int n = 0;
    for (int i = firstInvoke(prefix, method); i >= 0; i = firstInvoke(prefix, method, nullptr, i + 1))
        ++n;
    return n;
}

TEST_F(HudStartup, TheDemoSongShowsTheHudFromIntroToEndAndTheWheelSwitchesScoringOn)
{
    // The overlay runs the game's own HUD container.
    ASSERT_NE(nullptr, gOverlay);
    FlashHudContainerBase* hud = gOverlay->getHudContainer();
    ASSERT_NE(nullptr, dynamic_cast<TarnHudContainer*>(hud));
    EXPECT_STREQ("HudContainer.swf", hud->getHudMovieName());

    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    ASSERT_NE(nullptr, wg_poInputDetection);
    EXPECT_FALSE(wg_poInputDetection->m_bScoringOn);
    gSessionData->setNumPlayers(1);
    const std::string remote = disc + "/../remotes/Demo_well.txt";
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScript(remote.c_str(), scriptError, sizeof scriptError)) << scriptError;

    GFlashControlClearLog();
    gGame.setFrameLimit(2400);
    gGame.restartFrameCount();
    gGame.playLoop();
    WPADControlUnloadScript();

    // The HUD movie loaded the four controls, one level each.
    const char* const controls[] = {"\"BeatMarkerControl.swf\", 1", "\"VadivWheelControl.swf\", 2",
                                    "\"ScoreMeterControl.swf\", 3", "\"SongLyricsControl.swf\", 4"};
    for (const char* args : controls)
        EXPECT_GE(firstInvoke("_root", "vLoadHudControlIntoLevel", args), 0) << args << "\n"
                                                                               << GFlashControlLogText().c_str();
    // The wheel was shown with the chart's icon movies.
    EXPECT_EQ(10, invokeCount("_level2", "vAddIconAsset"));
    EXPECT_EQ(6, invokeCount("_level2", "vSetVadivIconAssetIndex"));
    // The overlay steps the HUD from the game view's display-list step.
    EXPECT_GT(gGameViewCount, 0);
    // The intro reached the beat marker, the score meter and the lyrics.
    const int intro = firstInvoke("_level1", "vPlayIntro", "");
    ASSERT_GE(intro, 0);
    EXPECT_GE(firstInvoke("_level3", "vPlayIntro", "-1, false"), intro);
    EXPECT_GE(firstInvoke("_level4", "vPlayIntro", ""), intro);
    EXPECT_GT(invokeCount("_level1", "vPlayPulse"), 50);
    EXPECT_GE(firstInvoke("_level4", "vSetText", "\"$hands_up\""), intro);
    // The wheel turned with the music and at the chart's end every control
    // got the end event once.
    EXPECT_GT(invokeCount("_level2", "vPlayNext"), 50);
    const int end = firstInvoke("_level2", "vPlayOutro", "");
    ASSERT_GT(end, intro);
    EXPECT_EQ(1, invokeCount("_level2", "vPlayOutro"));
    EXPECT_EQ(1, invokeCount("_level1", "vPlayOutro"));
    EXPECT_EQ(1, invokeCount("_level3", "vPlayOutro"));
    EXPECT_EQ(1, invokeCount("_level4", "vPlayOutro"));
    // The wheel's "Go" icon switched scoring on (nothing else does in this
    // level), so the dancing was graded; the chart's last icon sits on the
    // last beat, so it stayed on.
    EXPECT_TRUE(wg_poInputDetection->m_bScoringOn);
    const CPersistData& player = *gPersistentData[0];
    EXPECT_GT(player.nGetGreatCount() + player.nGetGoodCount() + player.nGetOkayCount(), 40);
    EXPECT_GT(player.nGetScore(), 0);
    EXPECT_TRUE(gMenuController->isMenuActive());
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
}

}  // namespace
