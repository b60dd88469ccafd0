// Songs played the way the levels play them: one song to its results, its
// actors destroyed with the level and the next song started from scratch;
// a restarted level that reads its chart once and its marker file each
// time; a level's chart destroyed after the next level's exists; and a
// song left through the pause menu before its end marker arrives.
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/vadiv_game.h"
#include "tests/game/vadiv_song/song_fixture.h"

#include <cstring>

namespace {

// The three song actors of one level, destroyed with it.
struct SSongLevel {
    explicit SSongLevel(const SSongChartBuild& build) : chart(buildSongChart(build))
    {
        metronome->setMusicTrack("Play_NoSuchSong");
    }
    ~SSongLevel()
    {
        delete session;
        delete metronome;
    }
    // Frames until the session is dancing: the music starts, then the
    // first measure marker arrives.
    void startDancing()
    {
        session->process(0.02f);
        metronome->soundMarkerCallback("Measure");
        metronome->process(0.02f);
        session->process(0.02f);
    }
    SReadChart chart;
    CVadivGame* session = new CVadivGame;
    CMetronome* metronome = new CMetronome;
};

class SongSessionFlow : public testing::Test {
protected:
    void SetUp() override
    {
        gMenuController->exitMenuSystem();
        gGame.resetScreenFade();
        sGVarVadivGameTriggerEndGame = false;
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        gGame.resetScreenFade();
        sGVar_nSongMaxScore = sGVar_nSongMinGoldScore = 0;
    }
};

TEST_F(SongSessionFlow, TheNextSongStartsFromScratchAfterTheFirstReachedItsResults)
{
    {
        SSongLevel first(songChartOf(6, {0, 1, 2, 3}));
        first.startDancing();
        ASSERT_EQ(first.session->m_eState, eVadivGameState_Dancing);
        EXPECT_EQ(sGVar_nSongMaxScore, 12);
        EXPECT_EQ(sGVar_nSongMinGoldScore, 9);
        for (int i = 0; i < 1000; ++i)  // 20 s: the first cheer came
            first.session->process(0.02f);
        EXPECT_EQ(first.session->m_nCheers, 1);
        first.metronome->soundMarkerCallback("ThisIsTheEnd");
        first.metronome->process(0.02f);
        first.session->process(0.02f);
        first.session->process(0.02f);
        EXPECT_EQ(first.session->m_eState, eVadivGameState_Results);
        EXPECT_TRUE(gMenuController->isMenuActive());
    }
    // The level is gone: nothing points at its actors.
    EXPECT_EQ(wg_poVadivGame, nullptr);
    EXPECT_EQ(wg_poMetronome, nullptr);
    EXPECT_EQ(wg_poSongMoveBlock, nullptr);
    gMenuController->exitMenuSystem();
    gGame.resetScreenFade();

    SSongLevel second(songChartOf(3));
    EXPECT_EQ(wg_poVadivGame, second.session);
    EXPECT_EQ(wg_poSongMoveBlock, second.chart.actor);
    second.session->process(0.02f);
    // Its own scores, not the last song's, and the picture black again.
    EXPECT_EQ(sGVar_nSongMaxScore, 0);
    EXPECT_EQ(sGVar_nSongMinGoldScore, 0);
    EXPECT_EQ(gGame.screenFade.target[3], 255);
    EXPECT_TRUE(second.metronome->m_bRunning);
    EXPECT_EQ(second.metronome->m_nMeasure, 0);
    second.metronome->soundMarkerCallback("Measure");
    second.metronome->process(0.02f);
    second.session->process(0.02f);
    ASSERT_EQ(second.session->m_eState, eVadivGameState_Dancing);
    EXPECT_EQ(second.metronome->m_nMeasure, 1);
    // The first cheer again comes 15 s into the dance.
    for (int i = 0; i < 740; ++i)
        second.session->process(0.02f);
    EXPECT_EQ(second.session->m_nCheers, 0);
    for (int i = 0; i < 20; ++i)
        second.session->process(0.02f);
    EXPECT_EQ(second.session->m_nCheers, 1);
}

// A restart loads the same level again: the chart stays as read (an
// unreadable one is not retried), while the marker file is read each time.
TEST_F(SongSessionFlow, ARestartedLevelReadsItsChartOnceAndItsMarkersEachTime)
{
    CWarningCatcher warnings;
    CMetronome metronome;
    CSongMoveBlockActor chart;
    std::strcpy(chart.szXMLSongFile, "NoChart.xml");
    std::strcpy(chart.szSongMarkerFile, "NoMarkers.txt");
    for (int load = 1; load <= 3; ++load) {
        chart.vLoad();
        EXPECT_TRUE(chart.m_bLoaded);
        EXPECT_EQ(warnings.count("ReadXMLData(data\\songs\\NoChart.xml): unable to open"), 1) << load;
        EXPECT_EQ(warnings.count("vLoadBeats(data\\songs\\NoMarkers.txt): unable to open"), load) << load;
    }
    // Each restart's session starts the song without measures and scores 0.
    CVadivGame session;
    sGVar_nSongMaxScore = 99;
    metronome.setMusicTrack("Play_NoSuchSong");
    session.process(0.02f);
    EXPECT_EQ(session.m_eState, eVadivGameState_WaitForFirstMeasure);
    EXPECT_EQ(sGVar_nSongMaxScore, 0);
}

// Level actors are not destroyed in any fixed order against the next
// level's: the older chart going away leaves the newer one in place.
TEST_F(SongSessionFlow, AnOlderChartDestroyedLateLeavesTheNewerChartInPlace)
{
    SReadChart* older = new SReadChart(buildSongChart(songChartOf(4, {0, 1, 2, 3})));
    SSongLevel level(songChartOf(5, {4}));
    delete older;
    EXPECT_EQ(wg_poSongMoveBlock, level.chart.actor);
    level.startDancing();
    EXPECT_EQ(level.session->m_eState, eVadivGameState_Dancing);
    EXPECT_EQ(sGVar_nSongMaxScore, 3);
    EXPECT_EQ(sGVar_nSongMinGoldScore, 2);
    EXPECT_EQ(level.metronome->m_nNumMeasures, 5);
}

// The player leaves a song through the pause menu: the session is
// destroyed with the level while the metronome may still take the end
// marker; nothing is ended twice and no results show.
TEST_F(SongSessionFlow, AnEndMarkerAfterTheSessionIsGoneShowsNoResults)
{
    SSongLevel level(songChartOf(4, {1}));
    level.startDancing();
    ASSERT_EQ(level.session->m_eState, eVadivGameState_Dancing);
    delete level.session;
    level.session = nullptr;
    EXPECT_EQ(wg_poVadivGame, nullptr);
    level.metronome->soundMarkerCallback("ThisIsTheEnd");
    level.metronome->process(0.02f);
    EXPECT_FALSE(level.metronome->m_bRunning);
    EXPECT_FALSE(gMenuController->isMenuActive());
}

}  // namespace
