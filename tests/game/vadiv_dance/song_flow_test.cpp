// Whole songs through the real clock: the music's markers drive the
// metronome (queued, taken at its next process), the metronome drives the
// recordings manager and the grading, frame by frame in the game's order
// (metronome, then grading). Measures of 4, 3 and 2 beats, tempo changes,
// two players, a pause, a rewound bar and a second song in one process.
#include "tests/game/vadiv_dance/dance_fixture.h"
#include "tests/support/input_move_builder.h"

#include <string>
#include <utility>

namespace {

// A chart of records with the animation "Step"; the listed records dance
// "Move"; a record's tempo when given (0: none).
HostString flowChart(int records, std::vector<int> withMove, std::vector<std::pair<int, float>> tempos = {})
{
    SSongChartBuild chart = songChartOf(records, withMove);
    for (const auto& t : tempos) {
        chart.measures[size_t(t.first)].hasBPM = true;
        chart.measures[size_t(t.first)].bpm = t.second;
    }
    return buildSongChart(chart);
}

// A recording of `beats` beats at `bpm` whose every sample points right,
// long enough for its beats and a lead beat.
SInputMove* flowRightRecording(int beats, float bpm)
{
    SInputMoveBuild build;
    build.recordBPM = bpm;
    build.recordTime = float(beats + 1) * 60.0f / bpm;
    for (int k = 0; k < beats; ++k)
        build.beats.push_back(SInputMoveBeatBuild());
    const int frames = int(build.recordTime * 60.0f + 0.5f);
    for (int f = 0; f < frames; ++f) {
        SInputMoveFrameBuild frame;
        frame.x = 1.0f;
        build.frames.push_back(frame);
    }
    return danceRecording(buildInputMove(build));
}

// One measure of the music: its beats and tempo.
struct SFlowMeasure {
    int beats;
    float bpm;
};

struct SFlowRig {
    static constexpr float kFrame = 1.0f / 60.0f;

    SFlowRig(const HostString& chartText, int players, float baseBPM) : chart(chartText)
    {
        gSessionData->setNumPlayers(players);
        gSessionData->m_bScriptedEnd = false;
        for (int p = 0; p < 4; ++p) {
            gController[p].clear();
            gController[p].type = p < players ? kControllerType_Remote : kControllerType_None;
        }
        FastString error;
        CStrList warnings;
        detection->setup(error, warnings);
        metronome->setup(error, warnings);
        metronome->setBaseBPM(baseBPM);
        metronome->setMusicTrack("Play_NoSuchSong");
        metronome->vInitialize();
        metronome->vActivate();
        CInputMoveManager& manager = detection->m_oMoveManager;
        manager.m_bChartTaken = true;
        manager.m_nNumMeasures = chart.actor->m_nNumMeasures;
        manager.m_paMeasures = chart.actor->m_paMeasures;
        manager.m_nNumMoves = 1;
        manager.m_apoMoves[0] = flowRightRecording(4, 120.0f);
        // The ranges of a normal recording from the first beat on.
        detection->vSetScoringRangeOnDifficulty(1.0f);
    }
    ~SFlowRig()
    {
        delete detection;
        delete metronome;
        for (int p = 0; p < 4; ++p)
            gController[p].clear();
    }

    // The music: four lead-in beats from `lead` seconds on (measure 0, in
    // which the first measure's recording is taken), then the measures,
    // each opened by its measure marker and counted on by beat markers.
    void music(float lead, const std::vector<SFlowMeasure>& measures)
    {
        float t = lead;
        for (int b = 0; b < 4; ++b) {
            markers.push_back({t, "B"});
            t += 60.0f / measures.front().bpm;
        }
        for (const SFlowMeasure& m : measures) {
            const char* label = m.beats == 4 ? "Measure" : (m.beats == 3 ? "Measure3/4" : "Measure2/4");
            for (int b = 0; b < m.beats; ++b) {
                markers.push_back({t, b == 0 ? label : "B"});
                t += 60.0f / m.bpm;
            }
        }
        markers.push_back({t, "Measure"});
        end = t;
    }

    void move(int player, float x, float shake)
    {
        gController[player].axes[eAxis_AccChangeX] = x;
        gController[player].axes[eAxis_AccSpeed] = shake;
    }

    // One frame: the markers the music passed reach the callback, then the
    // actors run in priority order.
    void frame()
    {
        // Scoring comes on after the first frame, as the dance wheel turns
        // it on once the song runs.
        if (musicTime > 0.0f)
            detection->m_bScoringOn = true;
        if (!paused) {
            while (next < markers.size() && markers[next].first <= musicTime + 1e-4f)
                metronome->soundMarkerCallback(markers[next++].second);
            musicTime += kFrame;
            metronome->process(kFrame);
            detection->process(kFrame);
            if (metronome->m_bOnBeat && metronome->m_nBeat == 0) {
                measureStarts.push_back({metronome->m_nMeasure, detection->m_anMeasureGradeSum[0]});
                secondSums.push_back(detection->m_anMeasureGradeSum[1]);
                beatLengths.push_back(metronome->m_fBeatLength);
            }
        }
    }
    void runUntil(float seconds)
    {
        while (musicTime < seconds - 1e-4f)
            frame();
    }

    SReadChart chart;
    CMetronome* metronome = new CMetronome;
    CInputDetection* detection = new CInputDetection;
    std::vector<std::pair<float, const char*>> markers;
    size_t next = 0;
    float musicTime = 0.0f;
    float end = 0.0f;
    bool paused = false;
    // Per measure start: the measure begun and player 1's grade sum then.
    std::vector<std::pair<int, int>> measureStarts;
    // Per measure start: player 2's grade sum and the beat length then.
    std::vector<int> secondSums;
    std::vector<float> beatLengths;
};

// Player 1's measure grade given at the start of each measure from `first`
// on (the change of the grade sum there).
std::vector<int> flowMeasureGrades(const SFlowRig& rig, int first, int player = 0)
{
    std::vector<int> grades;
    int sum = 0;
    for (size_t i = 0; i < rig.measureStarts.size(); ++i) {
        const int now = player == 0 ? rig.measureStarts[i].second : rig.secondSums[i];
        if (rig.measureStarts[i].first >= first)
            grades.push_back(now - sum);
        sum = now;
    }
    return grades;
}

TEST(SongFlow, EachMeasureIsGradedOnItsOwnBeatsWhateverItsLengthAndTheNextOnes)
{
    // Four-beat, two-beat, three-beat and four-beat measures, every record
    // with a move; the player's every beat is an OK (against the
    // recording, a light shake).
    SFlowRig rig(flowChart(6, {0, 1, 2, 3, 4, 5}), 1, 120.0f);
    rig.music(0.1f, {{4, 120.0f}, {2, 120.0f}, {3, 120.0f}, {4, 120.0f}, {4, 120.0f}});
    rig.move(0, -1.0f, 0.1f);
    rig.runUntil(rig.end + 0.2f);
    // Measures 1 to 5 begin, then 6; each closes the one before it.
    ASSERT_EQ(rig.measureStarts.size(), 7u);  // the first lead-in beat is beat 0 of measure 0
    // Four OKs: 4 / 3 -> 1; two OKs: 2 / 1 -> 2; three OKs: 3 / 2 -> 1.
    EXPECT_EQ(flowMeasureGrades(rig, 2), (std::vector<int>{1, 2, 1, 1, 1}));
    EXPECT_EQ(gPersistentData[0]->m_nOkayCount, 4 + 4 + 2 + 3 + 4 + 4);
    EXPECT_EQ(gPersistentData[0]->m_nGreatCount, 0);
}

TEST(SongFlow, TwoPlayersThroughATempoChangeAreGradedApartAndStreakTogether)
{
    // Records 3 and 4 (music measures 3 and 4) speed up to 150 and 180 a
    // minute; player 1 dances every beat in the recorded direction, player
    // 2 too until music measure 3 (6.5 s; its first window opens at 6.4 s),
    // then against it with a hard shake (Good).
    SFlowRig rig(flowChart(6, {0, 1, 2, 3, 4, 5}, {{3, 150.0f}, {4, 180.0f}}), 2, 120.0f);
    CDancer dancer;
    wg_poDancer = &dancer;
    rig.music(0.5f, {{4, 120.0f}, {4, 120.0f}, {4, 150.0f}, {4, 180.0f}, {4, 180.0f}});
    // A light shake: a remote that reads still ends its player's streak.
    rig.move(0, 1.0f, 0.05f);
    rig.move(1, 1.0f, 0.05f);
    bool bothStreakingAfterTwo = false;
    while (rig.musicTime < rig.end + 0.6f) {
        if (rig.musicTime >= 6.35f)
            rig.move(1, -1.0f, 0.5f);
        rig.frame();
        if (rig.measureStarts.size() == 3 && rig.metronome->m_bOnBeat)
            bothStreakingAfterTwo = dancer.m_abHotStreak[0] && dancer.m_abHotStreak[1];
    }
    wg_poDancer = nullptr;
    ASSERT_EQ(rig.measureStarts.size(), 7u);
    // Each measure's tempo takes effect as it begins: 0.5, 0.5, 0.4, 1/3 s.
    const float lengths[] = {0.5f, 0.5f, 0.5f, 0.4f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(rig.beatLengths[i], lengths[i], 1e-5f) << i;
    // Measures 1 to 5: player 1 all Greats (12 / 3); player 2 Greats, then
    // four Goods (8 / 3 -> 2) from measure 3 on.
    EXPECT_EQ(flowMeasureGrades(rig, 2, 0), (std::vector<int>{3, 3, 3, 3, 3}));
    EXPECT_EQ(flowMeasureGrades(rig, 2, 1), (std::vector<int>{3, 3, 2, 2, 2}));
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 7 - 1);
    EXPECT_TRUE(bothStreakingAfterTwo);
    // 20 beats and the final measure's first, each graded once; the four
    // lead-in beats have no recording and the light shake makes them OK.
    EXPECT_EQ(gPersistentData[0]->m_nGreatCount, 21);
    EXPECT_EQ(gPersistentData[0]->m_nOkayCount, 4);
    EXPECT_EQ(gPersistentData[1]->m_nGreatCount, 8);
    EXPECT_EQ(gPersistentData[1]->m_nGoodCount, 13);
}

TEST(SongFlow, ASecondSongInOneProcessGradesAsTheFirst)
{
    // The same song twice, each with its own actors (a restarted level):
    // the second gives the same grades, counts and measure starts.
    struct SResult {
        std::vector<std::pair<int, int>> starts;
        int okay, good, great;
    };
    auto dance = [] {
        SFlowRig rig(flowChart(4, {1, 2, 3}, {{2, 100.0f}}), 1, 120.0f);
        rig.music(0.25f, {{3, 120.0f}, {4, 100.0f}, {2, 100.0f}});
        int frames = 0;
        while (rig.musicTime < rig.end + 0.5f) {
            // Well, then badly, then still with a light shake.
            const float t = rig.musicTime;
            rig.move(0, t < 4.0f ? 1.0f : -1.0f, t < 6.0f ? 0.6f : 0.01f);
            rig.frame();
            ++frames;
        }
        const CPersistData& d = *gPersistentData[0];
        return SResult{rig.measureStarts, d.m_nOkayCount, d.m_nGoodCount, d.m_nGreatCount};
    };
    const SResult first = dance();
    const SResult second = dance();
    EXPECT_EQ(second.starts, first.starts);
    EXPECT_EQ(second.okay, first.okay);
    EXPECT_EQ(second.good, first.good);
    EXPECT_EQ(second.great, first.great);
    EXPECT_EQ(first.okay + first.good + first.great, 4 + 3 + 4 + 2 + 1);
    EXPECT_GT(first.great, 0);
    EXPECT_GT(first.good, 0);
    EXPECT_GT(first.okay, 0);
    EXPECT_EQ(wg_poMetronome, nullptr);
    EXPECT_EQ(wg_poInputDetection, nullptr);
}

}  // namespace
