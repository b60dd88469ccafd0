// The front end as the program brings it up (CGame::init on the demo disc,
// deterministic mode): the legal screen's hold on the fake clock, the logo
// videos by screen shape and TV format, the videos' sound track, the idle
// audio pause, the level passes (a missing level, the same level again),
// and run itself from the legal screen to the menus under a frame limit.
#include "tests/game/demo_startup.h"
#include "tests/engine/game/editor_recorder.h"

#include "engine/core/newmsg.h"
#include "engine/game/controls.h"
#include "engine/game/editortools_render.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/controller.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/run_progress.h"
#include "game/ui/tarn_screen_container.h"
#include "game/vadiv/game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_tables.h"
#include "game/vadiv/startup_thread.h"
#include "game/vadiv/dialog_system.h"
#include "sdk/gx/control.h"
#include "sdk/vi/control.h"
#include "sdk/video/control.h"
#include "sound/sound_engine.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <unistd.h>

#include <string>

namespace {

const double kTimerRate = 1179648.0;
const int kDialogDrawsAtLeast = 1;

class FrontEnd : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("video/xo_logo_wii_wide_pal.bik"); }
    static void TearDownTestSuite() { stopGame(); }
    void TearDown() override
    {
        VIControlSetTvFormat(VI_NTSC);
        setCurrentLanguage(eLanguage_English);
        gGame.setFrameLimit(-1);
        gLevelToLoad[0] = 0;
        // A level pass ends with the sound layer paused (the level loop's
        // end pauses it; the next screen of the menus unpauses it).
        if (gSoundBase)
            gSoundBase->pause(false, true);
    }
    // Every idle timer the front end looks at.
    static void setIdleSeconds(float seconds)
    {
        gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = seconds;
        for (SController& c : gController)
            c.idleTime = seconds;
    }
};

TEST_F(FrontEnd, TheLegalScreenIsHeldFourAndAHalfSecondsOnTheFakeClock)
{
    gGame.DisplayLegalScreen();
    const unsigned shown = gGame.getLegalScreenTime();
    gGame.holdLegalScreen();
    const double held = double(unsigned(getTime() - shown)) / kTimerRate;
    EXPECT_GE(held, 4.5);
    // Ended by the first retrace past the mark.
    EXPECT_LT(held, 4.5 + 1.0 / 60.0 + 1e-3);
    // Past the mark already: no wait at all.
    const unsigned before = getTime();
    gGame.holdLegalScreen();
    EXPECT_EQ(before, getTime());
}

TEST_F(FrontEnd, TheLogoVideosFollowTheScreenShapeAndTheTvFormat)
{
    struct SCase {
        int wide;
        u32 format;
        const char* cut;
    };
    const SCase cases[] = {
        {1, VI_PAL, "_wii_wide_pal"}, {0, VI_PAL, "_wii_full_pal"},   {1, VI_NTSC, "_wii_wide"},
        {0, VI_NTSC, "_wii_full"},    {1, VI_EURGB60, "_wii_wide"}, {0, VI_MPAL, "_wii_full"},
    };
    const char* const logos[3] = {"video\\xo_logo", "video\\Orv_Vadiv_Logo", "video\\Vorn_logo"};
    const int savedWide = CMini3D::wideScreenFlag;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cut);
        CMini3D::wideScreenFlag = c.wide;
        VIControlSetTvFormat(c.format);
        gGame.queueLogoVideos();
        ASSERT_EQ(3, gGame.getQueuedVideoCount());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::string(logos[i]) + c.cut, gGame.getQueuedVideoPath(i));
            EXPECT_EQ(1u, gGame.getQueuedVideoFlags(i));
        }
        // They play from the disc with the sound track of no language.
        setCurrentLanguage(eLanguage_French);
        gGame.setVideoLanguage(false);
        gGame.playQueuedVideos(false, true);
        EXPECT_EQ(0, gGame.getQueuedVideoCount());
        EXPECT_NE(std::string(VideoControlGetLastPath()).find(std::string("Vorn_logo") + c.cut + ".bik"),
                  std::string::npos)
            << VideoControlGetLastPath();
        EXPECT_EQ(1u, VideoControlGetTrackCount());
        EXPECT_EQ(0u, VideoControlGetTrack(0));
    }
    CMini3D::wideScreenFlag = savedWide;
}

TEST_F(FrontEnd, TheVideosPlayTheSoundTrackOfTheConsoleLanguage)
{
    struct SCase {
        ELanguage language;
        u32 track;
    };
    const SCase cases[] = {
        {eLanguage_French, 3}, {eLanguage_Spanish, 2}, {eLanguage_Dutch, 4}, {eLanguage_English, 0},
        {eLanguage_German, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.language));
        setCurrentLanguage(c.language);
        gGame.setVideoLanguage(true);
        gGame.queueVideo("video\\Gameplay_Tutorial_wii_wide", 1);
        gGame.playQueuedVideos(false, true);
        EXPECT_NE(std::string(VideoControlGetLastPath()).find("Gameplay_Tutorial_wii_wide"), std::string::npos);
        EXPECT_EQ(1u, VideoControlGetTrackCount());
        EXPECT_EQ(c.track, VideoControlGetTrack(0));
    }
}

TEST_F(FrontEnd, FiveMinutesWithoutInputPauseAllAudioAndInputResumesIt)
{
    ASSERT_FALSE(g_bAudioPaused);
    setIdleSeconds(300.0f);
    gGame.processIdleAudioPause();
    EXPECT_FALSE(g_bAudioPaused);
    setIdleSeconds(300.5f);
    gGame.processIdleAudioPause();
    EXPECT_TRUE(g_bAudioPaused);
    EXPECT_TRUE(isAudioPausedFromTimeOut());
    gGame.processIdleAudioPause();
    EXPECT_TRUE(g_bAudioPaused);
    setIdleSeconds(0.0f);
    gGame.processIdleAudioPause();
    EXPECT_FALSE(g_bAudioPaused);
    EXPECT_FALSE(isAudioPausedFromTimeOut());

    // A pause the sound layer made itself is neither taken over nor undone.
    gSoundBase->pause(true, true);
    setIdleSeconds(400.0f);
    gGame.processIdleAudioPause();
    EXPECT_FALSE(isAudioPausedFromTimeOut());
    setIdleSeconds(0.0f);
    gGame.processIdleAudioPause();
    EXPECT_TRUE(g_bAudioPaused);
    gSoundBase->pause(false, true);
}

TEST_F(FrontEnd, AMissingLevelIsReportedAndTheLevelPassReturns)
{
    CRecordingEditorRenderer recorder;
    IEditorToolsRenderer* saved = gEditorToolsRenderer;
    gEditorToolsRenderer = &recorder;
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "NoSuchSong.lvl");
    const int frames = gGame.getFramesRun();
    gGame.loadStateAndRun();
    gEditorToolsRenderer = saved;
    EXPECT_EQ(0, recorder.wrappedText.rfind("Can't load level NoSuchSong.lvl.\n", 0)) << recorder.wrappedText;
    // Emptied before the load: the same level is not tried again.
    EXPECT_EQ('\0', gLevelToLoad[0]);
    // No loading screen and no frame for it.
    EXPECT_EQ(frames, gGame.getFramesRun());
}

TEST_F(FrontEnd, LevelNamesMatchIgnoringCaseAndExtension)
{
    struct SCase {
        const char* a;
        const char* b;
        bool same;
    };
    const SCase cases[] = {
        {"DemoSong.lvl", "demosong", true},   {"DemoSong.lvl", "DEMOSONG.LVL", true},
        {"DemoSong", "DemoSong.txt", true},   {"DemoSong.lvl", "Demo.lvl", false},
        {"", "", true},                       {"", "DemoSong.lvl", false},
        {"world\\a.b\\Song", "world\\A.B\\song.lvl", true}, {"Song.lvl", "Song.lvl.bak", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.same, sameLevelName(c.a, c.b)) << c.a << " / " << c.b;
}

TEST_F(FrontEnd, OnlyPlayerOnesPendingPressesEndAVideo)
{
    for (SController& c : gController)
        std::fill(std::begin(c.pressed), std::end(c.pressed), 0);
    gController[1].pressed[eButton_Plus] = 1;
    EXPECT_FALSE(gGame.checkForExitVideo());
    gController[0].pressed[eButton_A2] = 1;
    gController[0].pressed[eButton_Plus] = 1;
    // Plus is looked at first and consumed; A waits for the next test.
    EXPECT_TRUE(gGame.checkForExitVideo());
    EXPECT_EQ(0, gController[0].pressed[eButton_Plus]);
    EXPECT_EQ(1, gController[0].pressed[eButton_A2]);
    EXPECT_TRUE(gGame.checkForExitVideo());
    EXPECT_FALSE(gGame.checkForExitVideo());
    gController[1].pressed[eButton_Plus] = 0;
}

TEST_F(FrontEnd, VideoFilesAreFilteredByPlatform)
{
    EXPECT_TRUE(gGame.copyVideoCheck("video\\Logo_WII_wide.bik", ePlatform_Wii));
    EXPECT_FALSE(gGame.copyVideoCheck("video\\Logo_360.bik", ePlatform_Wii));
    EXPECT_TRUE(gGame.copyVideoCheck("video\\Logo_360.bik", ePlatform_Xbox360));
    EXPECT_FALSE(gGame.copyVideoCheck("video\\Logo_wii.bik", ePlatform_Xbox360));
    EXPECT_TRUE(gGame.copyVideoCheck("video\\Logo.bik", ePlatform_PS3));
    EXPECT_FALSE(gGame.copyVideoCheck(nullptr, ePlatform_PS3));
}

TEST_F(FrontEnd, TheLoadingPictureFollowsTheSongsBrand)
{
    const char* const expected[] = {"ui\\splash_lupa_001.tga", "ui\\splash_rafto_001.tga", "ui\\splash_KWF_001.tga",
                                    "ui\\splash_QZ_001.tga", "ui\\splash_lupa_001.tga", "ui\\splash_lupa_001.tga"};
    const int brands[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) {
        gGame.setLoadingScreen(brands[i]);
        EXPECT_STREQ(expected[i], loadScreenFilename) << brands[i];
    }
}

// With the demo disc's panel textures cached a shown box draws its panel,
// frames and texts; without the textures it draws nothing.
TEST_F(FrontEnd, AShownDialogBoxDrawsItsPanelFromTheDiscsTextures)
{
    int draws = 0;
    auto countDraws = [](const GXStreamRecord* record, void* count) {
        if (record->kind == GX_RECORD_CALL && std::string(record->call->name) == "GXBegin")
            ++*static_cast<int*>(count);
    };
    CGameDialogBox* box = gpDialogSystem->pCreateDialogBox("Memory", "The memory is full. Continue?", 1, nullptr, -1);
    ASSERT_NE(nullptr, box);
    box->addDialogOption("Continue", nullptr, 2);
    box->addDialogOption("Return", nullptr, 1);
    gpDialogSystem->process(0.0f);
    gpDialogSystem->process(0.3f);
    ASSERT_EQ(CGameDialogBox::eState_Open, box->getState());
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "not cached");
        if (cached) {
            // As the front end and the level preparation do: the fonts and
            // the panel.
            gGame.cacheFonts();
            gpDialogSystem->cacheDialogSystem();
        } else {
            CMini3D::resetTextureCache();
        }
        EXPECT_EQ(cached, gpDialogSystem->arePanelTexturesCached());
        draws = 0;
        ASSERT_TRUE(GXControlSubscribe(countDraws, &draws));
        CMini3D::beginScene();
        gpDialogSystem->render();
        CMini3D::endScene();
        GXControlUnsubscribe(countDraws, &draws);
        if (cached)
            // The background, the main frame's nine pieces and two option
            // frames (the selected one with its glow), and the texts.
            EXPECT_GE(draws, kDialogDrawsAtLeast) << draws;
        else
            EXPECT_EQ(0, draws);
    }
    box->close();
    gpDialogSystem->process(0.3f);
    EXPECT_FALSE(gpDialogSystem->bIsActive());
}

// Counts the cache resets of a level pass, passing each on.
void (*sResetFxEffectCache)() = nullptr;
int sCacheResets = 0;
void countCacheReset()
{
    ++sCacheResets;
    if (sResetFxEffectCache)
        sResetFxEffectCache();
}

// The automation file queues a second level while the first plays: the
// same level again (ignoring case and extension) keeps the level set and
// the caches, another level does not.
TEST_F(FrontEnd, TheSameLevelAgainKeepsTheLevelSetAndTheCaches)
{
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("samelevel"));
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    sResetFxEffectCache = gLevelPrepSystems.resetFxEffectCache;
    gLevelPrepSystems.resetFxEffectCache = countCacheReset;
    struct SCase {
        const char* second;
        int resets;
    };
    // One reset for the first level, one after the automation's level,
    // and one more for a level of another name.
    const SCase cases[] = {{"DEMOSONG.lvl", 2}, {"demosong.LVL", 2}, {"physics.lvl", 3}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.second);
        ASSERT_EQ(0, chdir(scratch.path()));
        ::unlink("autorun.log");
        ASSERT_TRUE(writeHostFile(std::string(scratch.path()) + "/autorun.txt",
                                  std::string("loadLevel(levelname=DemoSong.lvl)\nloadLevel(levelname=") + c.second +
                                      ")\nwait(time=0.1)\nexitGame()\n"));
        sCacheResets = 0;
        gGame.setFrameLimit(200);
        gGame.run();
        ASSERT_EQ(0, chdir(here));
        std::string log;
        ASSERT_TRUE(readHostFile(std::string(scratch.path()) + "/autorun.log", log));
        // The song level prepares and plays; its second pass starts from
        // its frames.
        EXPECT_EQ(std::string::npos, log.find("**ERROR** Failed to prepare level DemoSong.lvl")) << log;
        EXPECT_NE(std::string::npos, log.find(std::string("Loading level->") + c.second)) << log;
        EXPECT_EQ(c.resets, sCacheResets);
        EXPECT_LT(gGame.getFramesRun(), 200);
    }
    gLevelPrepSystems.resetFxEffectCache = sResetFxEffectCache;
    ::unlink((std::string(scratch.path()) + "/autorun.txt").c_str());
    scratch.kill();
}

// run from the legal screen through the logos into the menus: the frame
// limit ends it in the menus, the loading screen's frames counted.
TEST_F(FrontEnd, RunReachesTheMenusAndTheFrameLimitEndsIt)
{
    gGame.setFrameLimit(40);
    gGame.run();
    EXPECT_EQ(40, gGame.getFramesRun());
    EXPECT_GT(getLoadingFramesDrawn(), 0);
    EXPECT_FALSE(loadThreadActive);
    EXPECT_EQ(0, inTheGame);
    EXPECT_TRUE(gSessionData->m_bFirstLoad);
    // The logos were played with no language and the menus came up.
    EXPECT_NE(std::string(VideoControlGetLastPath()).find("Vorn_logo"), std::string::npos);
    EXPECT_TRUE(gMenuController->isMenuActive());
}

// The demo song's row of the song table names the demo disc's song level:
// queued as the song select queues it, it loads, plays under the frame
// limit and hands back to the caller (the front end).
TEST_F(FrontEnd, TheDemoSongsRowLoadsItsLevelAndPlays)
{
    SSongData rows[eSong_Count];
    nBuildSongList(rows);
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", rows[0].m_szLevel);
    CRecordingEditorRenderer recorder;
    IEditorToolsRenderer* saved = gEditorToolsRenderer;
    gEditorToolsRenderer = &recorder;
    const int before = gGame.getFramesRun();
    gGame.setFrameLimit(before + 30);
    gGame.loadStateAndRun();
    gEditorToolsRenderer = saved;
    EXPECT_EQ(std::string::npos, recorder.wrappedText.find("Can't load level")) << recorder.wrappedText;
    EXPECT_EQ(before + 30, gGame.getFramesRun());
    EXPECT_FALSE(loadThreadActive);
    EXPECT_FALSE(gSessionData->m_bFirstLoad);
    EXPECT_TRUE(gSessionData->bVadivTutorialCompleted());
}

// A level that chains to the next from its script: the next level's load
// takes the keys away again, though the first song had handed them over.
// The chain is asked for as the demo song starts playing, with the keys
// given back as the song clock gives them after 2 s; the chained level is
// not on the disc, so the pass ends at its load.
TEST_F(FrontEnd, AChainedLevelLoadTakesTheKeysAwayAgain)
{
    static bool chained;
    chained = false;
    setRunProgressHook([](const char* line) {
        if (std::string(line).rfind("level ", 0) != 0 || chained)
            return;
        chained = true;
        gGame.setKeysEnabled(true);
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "NoSuchSong.lvl");
        gGame.requestQuitLevel();
    });
    SSongData rows[eSong_Count];
    nBuildSongList(rows);
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", rows[0].m_szLevel);
    CRecordingEditorRenderer recorder;
    IEditorToolsRenderer* saved = gEditorToolsRenderer;
    gEditorToolsRenderer = &recorder;
    gGame.setFrameLimit(gGame.getFramesRun() + 30);
    gGame.loadStateAndRun();
    gEditorToolsRenderer = saved;
    setRunProgressHook(nullptr);
    ASSERT_TRUE(chained);
    EXPECT_NE(std::string::npos, recorder.wrappedText.find("Can't load level NoSuchSong.lvl")) << recorder.wrappedText;
    EXPECT_FALSE(gGame.getKeysEnabled());
    gGame.setKeysEnabled(true);
}

}  // namespace
