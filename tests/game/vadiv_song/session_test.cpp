// The song session: from the loaded chart to the results, the song's
// maximum and gold scores, the picture's fades, crowd cheers and the end
// cheat; and the background video's file name.
#include "engine/math/random.h"
#include "engine/render/mini3d.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/vadiv_video_gizmo.h"
#include "tests/game/vadiv_song/song_fixture.h"

namespace {

// Fixture for the session tests. A test gets a fresh session and metronome, built before SetUp
// runs, but the menu, the screen fade, the end trigger and the two scores are globals that outlive
// a test, so they are reset around it.
class SongSession : public testing::Test {
protected:
    void SetUp() override
    {
        gMenuController->exitMenuSystem();
        gGame.resetScreenFade();
        sGVarVadivGameTriggerEndGame = false;
    }
    void TearDown() override
    {
        // A chart declared in a test body is already destroyed here, so both objects are deleted
        // without one.
        delete session;
        delete metronome;
        gMenuController->exitMenuSystem();
        gGame.resetScreenFade();
        sGVar_nSongMaxScore = sGVar_nSongMinGoldScore = 0;
    }
    CVadivGame* session = new CVadivGame;
    CMetronome* metronome = new CMetronome;
};

TEST_F(SongSession, MaximumAndGoldScoresCountTheMeasuresWithAMove)
{
    const struct {
        int measures;
        int moves;
        int max;
        int gold;
    } cases[] = {{60, 48, 144, 108}, {60, 1, 3, 2}, {10, 0, 0, 0}, {0, 0, 0, 0}};
    // A measure with a move is worth 3 points and gold is three quarters of the maximum with the
    // fraction dropped: 48 moves give 144 and 108, one move gives 3 and 2 (from 2.25).
    for (const auto& c : cases) {
        std::vector<int> withMove;
        for (int i = 0; i < c.moves; ++i)
            withMove.push_back(i);
        SReadChart chart(buildSongChart(songChartOf(c.measures, withMove)));
        // The one session serves all cases; putting it back to waiting makes the next frame take
        // its scores from the new chart.
        session->m_eState = eVadivGameState_WaitForChart;
        session->process(0.02f);
        EXPECT_EQ(sGVar_nSongMaxScore, c.max) << c.moves;
        EXPECT_EQ(sGVar_nSongMinGoldScore, c.gold) << c.moves;
    }
}

TEST_F(SongSession, RunsFromTheChartThroughTheFirstMeasureToTheResults)
{
    {
        // Nothing happens until a chart is loaded.
        session->process(0.02f);
        EXPECT_EQ(session->m_eState, eVadivGameState_WaitForChart);
    }
    SReadChart chart(buildSongChart(songChartOf(4, {1, 2})));
    metronome->setMusicTrack("Play_NoSuchSong");
    sGVarVadivGameTriggerEndGame = true;  // waits until dancing
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_WaitForFirstMeasure);
    EXPECT_TRUE(metronome->m_bRunning);
    EXPECT_EQ(metronome->m_nBeat, -1);
    EXPECT_EQ(gGame.screenFade.target[3], 255);  // black
    EXPECT_FLOAT_EQ(gGame.screenFade.remaining, 0.01f);
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_WaitForFirstMeasure);
    // Handled directly, not queued, so the session sees the measure without a metronome frame in
    // between.
    metronome->vHandleMarker("Measure");
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_Dancing);
    EXPECT_EQ(gGame.screenFade.target[3], 0);
    EXPECT_FLOAT_EQ(gGame.screenFade.remaining, 0.5f);
    // The end trigger set before the song started is taken only now, in the first frame that
    // begins in the dancing state, and is cleared as it is used.
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_SongOver);
    EXPECT_FALSE(sGVarVadivGameTriggerEndGame);
    EXPECT_FALSE(gMenuController->isMenuActive());
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_Results);
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(gMenuController->getNextScreen(), MenuWrapper::kScreenResults);
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_Results);
}

TEST_F(SongSession, TheCrowdCheersFifteenSecondsInThenEveryEightToFifteen)
{
    session->m_eState = eVadivGameState_Dancing;
    gRandomNumber = 12345;
    // 749 frames of 0.02 s make 14.98 s, one frame short of the first cheer at 15 s.
    for (int i = 0; i < 749; ++i)
        session->process(0.02f);
    EXPECT_EQ(session->m_nCheers, 0);
    // A frame longer than the time left still cheers once.
    session->process(1.0f);
    EXPECT_EQ(session->m_nCheers, 1);
    // One step of the generator from the seed above, kept to 31 bits and divided by 2^31, gives a
    // fraction below 1, here about 0.655, so the next wait is about 12.59 s. The 0.98 s by which
    // the long frame overshot is not taken off it.
    const float expected = 8.0f + 7.0f * float((12345u * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0f;
    EXPECT_FLOAT_EQ(session->m_fCheerTimer, expected);
    EXPECT_GE(session->m_fCheerTimer, 8.0f);
    EXPECT_LT(session->m_fCheerTimer, 15.0f);
    EXPECT_NEAR(session->m_fStateTime, 749 * 0.02f + 1.0f, 1e-3f);
}

TEST(SongBackgroundVideo, TheChartsMovieNamesTheWideOrFullCut)
{
    // The name is what follows the last slash or backslash, less its last extension. A dot in a
    // directory does not count, and "Neon.v2.bik" keeps its inner dot.
    const struct {
        const char* movie;
        bool wide;
        const char* file;  // "": no name
    } cases[] = {
        {"movies\\Jungle.bik", true, "video\\Jungle_wii_wide.bik"},
        {"movies\\Jungle.bik", false, "video\\Jungle_wii_full.bik"},
        {"Disco", false, "video\\Disco_wii_full.bik"},
        {"a/b.c\\Neon.v2.bik", true, "video\\Neon.v2_wii_wide.bik"},
        {"", true, ""},
        {nullptr, true, ""},
        {"movies\\", true, ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that the cases without a name show that the buffer is emptied.
        char out[128] = "junk";
        EXPECT_EQ(backgroundVideoFileName(c.movie, c.wide, out, sizeof out), c.file[0] != 0);
        EXPECT_STREQ(out, c.file) << (c.movie ? c.movie : "(null)");
    }
    // "video\Jungle_wii_wide.bik" needs 26 bytes with its terminator; a buffer too small yields an
    // empty string, not a cut name.
    char tiny[8];
    EXPECT_FALSE(backgroundVideoFileName("Jungle", true, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

TEST(SongBackgroundVideo, SetupTakesTheLoadedChartsVideoElseThePlaceholder)
{
    const int savedWide = CMini3D::wideScreenFlag;
    CMini3D::wideScreenFlag = 0;
    {
        // The gizmo registers itself in the global pointer when built and clears it when
        // destroyed, hence the inner scope.
        CVadivVideoToTextureGizmo gizmo;
        EXPECT_EQ(wg_poVadivVideo, &gizmo);
        EXPECT_STREQ(static_cast<const char*>(gizmo.videoName), "video\\placeholder.bik");
    }
    EXPECT_EQ(wg_poVadivVideo, nullptr);
    SReadChart chart(buildSongChart(songChartOf(1)));
    CVadivVideoToTextureGizmo* gizmo = new CVadivVideoToTextureGizmo;
    FastString error;
    CStrList warnings;
    gizmo->setup(error, warnings);
    EXPECT_STREQ(static_cast<const char*>(gizmo->videoName), "video\\Demo_wii_full.bik");
    // The video is not on this disc: activation leaves no player.
    gizmo->vActivate();
    EXPECT_EQ(gizmo->getPlayer(), nullptr);
    delete gizmo;
    CMini3D::wideScreenFlag = savedWide;
}

}  // namespace

namespace {

// A song whose chart could not be read still plays from start to results.
TEST_F(SongSession, ASongWithAnUnreadableChartRunsWithoutMeasuresToTheResults)
{
    // Must exist before the chart, whose constructor already reads the text and warns.
    CWarningCatcher warnings;
    SReadChart chart("<Root><SongInfo>");
    EXPECT_EQ(warnings.count("unable to open"), 1);
    metronome->setMusicTrack("Play_NoSuchSong");
    session->process(0.02f);
    EXPECT_EQ(sGVar_nSongMaxScore, 0);
    metronome->soundMarkerCallback("Measure");
    // "Measure" opens measure 1 at beat 0, three beats reach beat 3, the fourth opens measure 2
    // and the last three stay within it.
    for (int i = 0; i < 7; ++i)
        metronome->soundMarkerCallback("B");
    metronome->process(0.02f);
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_Dancing);
    EXPECT_EQ(metronome->m_nMeasure, 2);
    EXPECT_FALSE(metronome->m_bMeasureHasMove);
    metronome->soundMarkerCallback("ThisIsTheEnd");
    metronome->process(0.02f);
    // The end marker has already moved the session to SongOver, so this frame reaches the results
    // and the next one stays there.
    session->process(0.02f);
    session->process(0.02f);
    EXPECT_EQ(session->m_eState, eVadivGameState_Results);
    EXPECT_FALSE(metronome->m_bRunning);
}

}  // namespace
