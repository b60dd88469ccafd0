// The dance HUD over whole songs: a chart with a three-beat measure played
// beat by beat with a pause in the middle, to its end, and then a second
// song on the same HUD container, as the overlay keeps it between levels.
#include "tests/game/vadiv_hud/dance_hud_fixture.h"

namespace {

// Ten icons; icon 9, the chart's last, on the last danced beat; a measure of
// three beats; a closing measure without icons.
std::vector<SHudMeasure> flowMeasures()
{
    std::vector<SHudMeasure> m(5);
    m[0].slots = {0, -1, 1, -1, 2, -1, 3, -1};
    m[1].slots = {4, -1, 5, -1, 6, -1};
    m[1].beats = 3;
    m[2].slots = {7, -1, 8, -1, 7, -1, 8, -1};
    m[3].slots = {7, -1, 8, -1, 8, -1, 9, -1};
    m[0].lyric[0] = "one";
    m[1].lyric[2] = "two";
    m[3].lyric[1] = "three";
    return m;
}

class DanceHudSongFlow : public DanceHudTest {
protected:
    struct SSong {
        std::vector<std::pair<int, int>> intros;    // (measure, beat) of each intro
        std::vector<std::pair<int, int>> ends;      // and of each end of the wheel
        std::vector<bool> scoring;                  // each change of the scoring flag
        std::vector<std::pair<int, int>> entries5;  // position 5 after each turn
        std::vector<int> turnsAtResume;             // turns counted when the HUD came back
    };

    // Plays the chart's beats (each at phase 0, struck, and 0.5), the HUD
    // stepped once at each; after (pauseMeasure, pauseBeat) the game pauses
    // and resumes.
    SSong play(const std::vector<SHudMeasure>& measures, int pauseMeasure = -1, int pauseBeat = -1)
    {
        SSong song;
        bool scoring = detection.m_bScoringOn;
        size_t turns = 0;
        for (int m = 0; m < int(measures.size()); ++m)
            for (int b = 0; b < measures[size_t(m)].beats; ++b)
                for (float phase : {0.0f, 0.5f}) {
                    const int intros = count(kBeatLevel, "vPlayIntro");
                    const bool running = wheel().isRunning();
                    setBeat(m, b, phase, phase == 0.0f);
                    hud->vUpdate(1.0f / 60.0f);
                    if (count(kBeatLevel, "vPlayIntro") != intros)
                        song.intros.push_back({m, b});
                    if (running && !wheel().isRunning())
                        song.ends.push_back({m, b});
                    if (detection.m_bScoringOn != scoring)
                        song.scoring.push_back(scoring = detection.m_bScoringOn);
                    const size_t now = calls(kWheelLevel, "vPlayNext").size();
                    if (now != turns) {
                        turns = now;
                        song.entries5.push_back({wheel().getEntry(5).nMeasure, wheel().getEntry(5).nSlot});
                    }
                    if (m == pauseMeasure && b == pauseBeat && phase == 0.0f) {
                        hud->vOnGameLoopPause();
                        hud->vOnGameLoopStart();
                        EXPECT_TRUE(hud->isStarted());
                        song.turnsAtResume.push_back(int(turns));
                        // The refilled wheel counts as the latest turn.
                        song.entries5.push_back({wheel().getEntry(5).nMeasure, wheel().getEntry(5).nSlot});
                    }
                }
        return song;
    }

    // Each turn brings in the beat after the one before it: the next beat
    // slot of the same measure, or slot 0 of the next one.
    static void expectBeatAfterBeat(const std::vector<SHudMeasure>& measures,
                                    const std::vector<std::pair<int, int>>& entries)
    {
        for (size_t i = 1; i < entries.size(); ++i) {
            std::pair<int, int> next = {entries[i - 1].first, entries[i - 1].second + 2};
            if (next.second >= 2 * measures[size_t(next.first)].beats)
                next = {next.first + 1, 0};
            EXPECT_EQ(next, entries[i]) << "turn " << i;
        }
    }
};

TEST_F(DanceHudSongFlow, APauseMidSongLeavesOneIntroOneEndAndTheScoringSwitchedOnceEachWay)
{
    const std::vector<SHudMeasure> measures = flowMeasures();
    CHudChart chart(10, measures, "3 4 5 6");  // zoom out at measure 2
    ASSERT_TRUE(chart.ok);
    ASSERT_EQ(3, chart.chart->m_paMeasures[1].nBeatsInMeasure);
    setBeat(0, 0);
    startHud();
    const SSong song = play(measures, 2, 1);

    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 0}}), song.intros);
    // The resumed HUD restored the intro without animation.
    EXPECT_EQ((std::vector<std::string>{"", "true"}), calls(kBeatLevel, "vPlayIntro"));
    EXPECT_EQ((std::vector<std::string>{"-1, false", "-1, true"}), calls(kMeterLevel, "vPlayIntro"));
    for (int level = kBeatLevel; level <= kLyricsLevel; ++level)
        EXPECT_EQ(1, count(level, "vReInitControl")) << level;

    // Position 5 moved one beat a turn, across the three-beat measure, from
    // the start to the pause and again from the refill to the end.
    ASSERT_EQ(1u, song.turnsAtResume.size());
    const size_t resume = size_t(song.turnsAtResume[0]);
    ASSERT_LT(resume, song.entries5.size());
    const std::vector<std::pair<int, int>> before(song.entries5.begin(), song.entries5.begin() + long(resume));
    const std::vector<std::pair<int, int>> after(song.entries5.begin() + long(resume), song.entries5.end());
    expectBeatAfterBeat(measures, before);
    expectBeatAfterBeat(measures, after);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(std::make_pair(4, 6), after.back()) << "the wheel brings in every beat up to the chart's last";

    // One end, four beats before the last: the firework and every
    // control's outro once.
    ASSERT_EQ(1u, song.ends.size());
    EXPECT_STREQ(VadivWheelControl::c_aszFinalBlock[0], wheel().getFirework().getEffectName());
    EXPECT_EQ((std::vector<std::string>{""}), calls(kBeatLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{""}), calls(kWheelLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{"-1, false"}), calls(kMeterLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{""}), calls(kLyricsLevel, "vPlayOutro"));
    // Icon 7 switched scoring on; the last icon switched it off for good.
    EXPECT_EQ((std::vector<bool>{true, false}), song.scoring);
}

TEST_F(DanceHudSongFlow, ASecondSongOnTheSameHudRunsLikeTheFirst)
{
    start();
    hud.reset(new TarnHudContainer);
    hud->vInitialize();
    std::vector<SSong> songs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second song: other icons and an intro one measure later.
        std::vector<SHudMeasure> measures = flowMeasures();
        if (round == 1)
            measures.insert(measures.begin(), SHudMeasure{{0, -1, 0, -1, 0, -1, 0, -1}});
        CHudChart chart(round == 0 ? 10 : 12, measures, round == 0 ? "3 4 5 6" : "4 5 6 7");
        ASSERT_TRUE(chart.ok);
        if (round == 1)
            for (int m = 0; m < chart.chart->m_nNumMeasures; ++m)
                for (int& icon : chart.chart->m_paMeasures[m].anBeatIcon)
                    if (icon == 9)
                        icon = 11;  // the last icon of twelve
        GFlashControlClearLog();
        detection.m_bScoringOn = false;
        gPersistentData[0]->vResetScores();
        setBeat(0, 0);
        // As at a level's start: cached with the level, started with its loop.
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(hud->cache(error, warnings));
        hud->vOnGameLoopStart();
        ASSERT_TRUE(hud->isStarted());
        ASSERT_EQ(4, hud->getControlCount());
        EXPECT_EQ(chart.chart->m_nNumIcons, count(kWheelLevel, "vAddIconAsset"));
        songs.push_back(play(measures));
        // The song is over: the results screen takes the HUD down.
        hud->vOnGameLoopStop();
        EXPECT_EQ(nullptr, hud->getFirstControl());
        EXPECT_FALSE(hud->isStarted());
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 0}}), songs[0].intros);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}}), songs[1].intros);
    for (const SSong& song : songs) {
        EXPECT_EQ(1u, song.ends.size());
        EXPECT_EQ((std::vector<bool>{true, false}), song.scoring);
    }
    // The second song ends one measure later, as its chart does.
    ASSERT_EQ(1u, songs[0].ends.size());
    ASSERT_EQ(1u, songs[1].ends.size());
    EXPECT_EQ(songs[0].ends[0].first + 1, songs[1].ends[0].first);
}

}  // namespace
