// Move grading on songtool's recordings: the direction test, the shake
// regrade, the beat grades counted in the progress data, measure grades,
// the two-player hot streak, the scoring ranges from a recording's
// difficulty, the debug overrides and what a recording that cannot be
// played back compares.
#include "tests/game/vadiv_dance/dance_fixture.h"

#include <cstring>
#include <string>

namespace {

// Three measures at 120; measures 2 and 3 (1-based) dance "Right": every
// beat moves right.
const char* const kRightSong =
    "SONGDESC 1\nname Right\ntempo 120\nmeasures 3\n"
    "move Right right.xml 1.0 R R R R\n"
    "measure 2 anim=Step move=Right\nmeasure 3 anim=Step move=Right\n";

// Grades given while the rig runs between two song times, per player.
struct SGradeLog {
    std::vector<int> grades[2];
};

SGradeLog gradesBetween(SDanceRig& rig, float from, float to)
{
    rig.runUntil(from);
    SGradeLog log;
    int counts[2][4];
    auto snapshot = [&](int p, int* out) {
        CPersistData& d = *gPersistentData[p];
        out[0] = d.m_nMissCount;
        out[1] = d.m_nOkayCount;
        out[2] = d.m_nGoodCount;
        out[3] = d.m_nGreatCount;
    };
    for (int p = 0; p < 2; ++p)
        snapshot(p, counts[p]);
    while (rig.time < to - 1e-4f) {
        rig.frame();
        for (int p = 0; p < 2; ++p) {
            int now[4];
            snapshot(p, now);
            for (int g = 0; g < 4; ++g)
                for (int n = counts[p][g]; n < now[g]; ++n)
                    log.grades[p].push_back(g);
            std::memcpy(counts[p], now, sizeof now);
        }
    }
    return log;
}

TEST(DanceGrading, DirectionAndShakeGradeEachBeatOfAMove)
{
    // Unit directions at a mean squared distance of 0.8 and 3.5 from "right".
    const struct {
        const char* name;
        float x, y, shake;
        int grade;
    } cases[] = {
        {"the recorded direction, mean 0.8", 0.6f, 0.8f, 0.0f, eScore_Great},
        {"the opposite, mean 3.5, shake 0.3", -0.75f, 0.661438f, 0.3f, eScore_Good},
        {"the opposite, mean 3.5, shake 0.1", -0.75f, 0.661438f, 0.1f, eScore_OK},
        {"the opposite, mean 3.5, no shake", -0.75f, 0.661438f, 0.0f, eScore_OK},
        {"too small to count, shake 0.3", 0.3f, 0.0f, 0.3f, eScore_Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDanceRig rig(danceSong(kRightSong), 1);
        rig.detection->m_bScoringOn = true;
        rig.onFrame = [&] {
            if (rig.time >= 2.0f - 0.3f)
                rig.move(0, c.x, c.y, 0.0f, c.shake);
        };
        // Measure 2's beats are graded 0.3 s after each, from 2.0 s on.
        SGradeLog log = gradesBetween(rig, 2.0f, 4.0f);
        EXPECT_EQ(log.grades[0], std::vector<int>(4, c.grade));
        EXPECT_FLOAT_EQ(rig.detection->m_fRangeGreat, 5.5f);
    }
}

TEST(DanceGrading, TheMeanOfAWindowIsTheSquaredDistanceBetweenUnitDirections)
{
    SDanceRig rig(danceSong(kRightSong), 1);
    rig.detection->m_bScoringOn = true;
    rig.move(0, 0.0f, 0.0f, 0.0f, 0.0f);
    rig.onFrame = [&] {
        if (rig.time >= 2.0f)
            rig.move(0, -0.75f * 2.0f, 0.661438f * 2.0f, 0.0f, 0.0f);
    };
    // Just before beat 2 of measure 2 is graded: its window has closed.
    rig.runUntil(2.5f + 0.25f);
    ASSERT_GT(rig.detection->m_afComparedFrames[0], 0.0f);
    EXPECT_NEAR(rig.detection->m_afDistanceSum[0] / rig.detection->m_afComparedFrames[0], 3.5f, 1e-3f);
}

TEST(DanceGrading, FourGreatsGradeAMeasureThreeAndTheFirstGradeIsNotShown)
{
    SDanceRig rig(danceSong(kRightSong), 1);
    CDancer dancer;
    wg_poDancer = &dancer;
    // Each graded measure shown launches one star.
    const int& starsLaunched = dancer.m_poScoreVfx->m_nSlot;
    rig.detection->m_bScoringOn = true;
    rig.onFrame = [&] { rig.move(0, rig.time >= 1.7f ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f); };
    // Measure 2 (index 1) begins at 2.0 s: measure 1 had no move, so its
    // points give no grade.
    rig.runUntil(2.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 0);
    // Measure 3 begins at 4.0 s: measure 2's four Greats, 12 points, grade
    // 3, counted but not shown.
    rig.runUntil(3.9f);
    EXPECT_EQ(rig.detection->m_anMeasurePoints[0], 12);
    EXPECT_EQ(dancer.m_nLastBeatScore, 9);  // the beat effect shows at most 9
    rig.runUntil(4.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0], 3);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 1);
    EXPECT_EQ(starsLaunched, 0);
    EXPECT_EQ(rig.detection->m_anMeasurePoints[0], 0);
    // At 6.0 s measure 3's grade is shown.
    rig.runUntil(6.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0], 6);
    EXPECT_EQ(starsLaunched, 1);
    EXPECT_EQ(dancer.m_poScoreVfx->m_anPoints[0], 3);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 2);
}

TEST(DanceGrading, EachMeasureWithAMoveIsGradedOnTheDancingInIt)
{
    // Five measures; the 2nd and 4th dance M, whose last beat is not
    // scored on the recording (graded on shaking), as the demo's punch.
    SDanceRig rig(danceSong("SONGDESC 1\nname Alt\ntempo 120\nmeasures 5\nmove M m.xml 1.0 R R R -\n"
                            "measure 2 anim=Step move=M\nmeasure 4 anim=Step move=M\n"),
                  1);
    CDancer dancer;
    wg_poDancer = &dancer;
    rig.detection->m_bScoringOn = true;
    // The player dances the move measures (indices 1 and 3, each from the
    // grading of the last beat before it, 0.3 s after that beat, to the
    // grading of its own last beat) and keeps still in the others, where
    // every beat is graded on shaking: OK.
    rig.onFrame = [&] {
        const bool dancing = (rig.time >= 1.85f && rig.time < 3.9f) || (rig.time >= 5.85f && rig.time < 7.9f);
        rig.move(0, dancing ? 1.0f : 0.0f, 0.0f, 0.0f, dancing ? 0.3f : 0.0f);
    };
    // The grade each measure start gives (-1 none) for the measure that has
    // just ended: three Greats and a Good, 11 points, grade 3, for each
    // danced measure; none for the still ones, which have no move.
    std::vector<int> given;
    for (int start = 1; start <= 5; ++start) {
        rig.runUntil(2.0f * float(start) - 0.05f);
        const int points = rig.detection->m_anMeasurePoints[0];
        const int sum = rig.detection->m_anMeasureGradeSum[0];
        const int scored = rig.detection->m_nMeasuresScored;
        rig.runUntil(2.0f * float(start) + SDanceRig::kFrame);
        const bool graded = rig.detection->m_nMeasuresScored == scored + 1;
        given.push_back(graded ? rig.detection->m_anMeasureGradeSum[0] - sum : -1);
        if (start == 2 || start == 4) {
            EXPECT_EQ(points, 11) << start;
        } else if (start == 3) {
            EXPECT_EQ(points, 4);  // four OKs that give no grade
        }
    }
    EXPECT_EQ(given, (std::vector<int>{-1, 3, -1, 3, -1}));
    // The second graded measure is the first shown: a danced one's 3.
    EXPECT_EQ(dancer.m_poScoreVfx->m_nSlot, 1);
    EXPECT_EQ(dancer.m_poScoreVfx->m_anPoints[0], 3);
    EXPECT_EQ(rig.detection->nGetScoreAverage(0), 3);
}

TEST(DanceGrading, MeasureGradesDivideByTheBeatsLessOneAndStayWithinOneToThree)
{
    // Points of a 4-beat measure -> grade (divisor 3).
    const struct {
        int points, grade;
    } cases[] = {{12, 3}, {10, 3}, {8, 2}, {4, 1}, {0, 1}, {2, 1}};
    for (const auto& c : cases) {
        SDanceRig rig(danceSong(kRightSong), 1);
        rig.detection->m_bScoringOn = true;
        // Measure 2 (index 1, with a move) ends at 4.0 s.
        rig.runUntil(3.9f);
        rig.detection->m_anMeasurePoints[0] = c.points;
        rig.detection->m_fCompareTimer = 0.0f;  // no beat graded in between
        const int before = rig.detection->m_anMeasureGradeSum[0];
        rig.runUntil(4.0f + SDanceRig::kFrame);
        EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0] - before, c.grade) << c.points;
    }
}

TEST(DanceGrading, TwoPlayersAveragingGreatBothStartAHotStreak)
{
    for (int players : {1, 2}) {
        SDanceRig rig(danceSong(kRightSong), players);
        CDancer dancer;
        wg_poDancer = &dancer;
        rig.detection->m_bScoringOn = true;
        // The remotes move (a still remote's star ends its player's streak).
        rig.onFrame = [&] {
            for (int p = 0; p < players; ++p)
                rig.move(p, rig.time >= 1.7f ? 1.0f : 0.0f, 0.0f, 0.0f, 0.05f);
        };
        rig.runUntil(4.0f + SDanceRig::kFrame);
        EXPECT_EQ(dancer.m_abHotStreak[0], players == 2) << players;
        EXPECT_EQ(dancer.m_abHotStreak[1], players == 2) << players;
        EXPECT_EQ(rig.detection->nGetScoreAverage(players - 1), 3);
    }
}

TEST(DanceGrading, ABeatNotScoredOnTheRecordingIsGradedOnShaking)
{
    // Beat 2 of the move is "-": its window compares nothing.
    SDanceRig rig(danceSong("SONGDESC 1\nname S\ntempo 120\nmeasures 3\nmove M m.xml 1.0 R - R R\n"
                            "measure 2 anim=A move=M\n"),
                  1);
    rig.detection->m_bScoringOn = true;
    rig.onFrame = [&] { rig.move(0, rig.time >= 1.7f ? 1.0f : 0.0f, 0.0f, 0.0f, 0.1f); };
    SGradeLog log = gradesBetween(rig, 2.0f, 4.0f);
    EXPECT_EQ(log.grades[0], (std::vector<int>{eScore_Great, eScore_OK, eScore_Great, eScore_Great}));
}

TEST(DanceGrading, DifficultyBlendsTheRangesBetweenTheEasiestAndTheTweakables)
{
    const float saved = sGVar_fScoreRangeGreat;
    sGVar_fScoreRangeGreat = 7.5f;
    CInputDetection detection;
    const struct {
        float difficulty, great;
    } cases[] = {{0.5f, 6.5f}, {0.0f, 5.5f}, {1.0f, 7.5f}, {-3.0f, 5.5f}, {9.0f, 7.5f}};
    for (const auto& c : cases) {
        detection.vSetScoringRangeOnDifficulty(c.difficulty);
        EXPECT_FLOAT_EQ(detection.m_fRangeGreat, c.great) << c.difficulty;
        EXPECT_FLOAT_EQ(detection.m_fRangeGood, 3.0f);
        EXPECT_FLOAT_EQ(detection.m_fRangeOK, 0.0f);
    }
    sGVar_fScoreRangeGreat = saved;
}

TEST(DanceGrading, ARaisedGoodThresholdLetsTheRegradeMakeGreat)
{
    const float saved = sGVar_fWiiMovementGood;
    sGVar_fWiiMovementGood = 2.0f;
    // A mean of 1.5 (cos 0.25) misses the Great test, passes Good, and the
    // regrade turns Good into Great.
    SDanceRig rig(danceSong(kRightSong), 1);
    rig.detection->m_bScoringOn = true;
    rig.onFrame = [&] {
        if (rig.time >= 1.7f)
            rig.move(0, 0.25f, 0.968246f, 0.0f, 0.0f);
    };
    SGradeLog log = gradesBetween(rig, 2.0f, 4.0f);
    EXPECT_EQ(log.grades[0], std::vector<int>(4, eScore_Great));
    sGVar_fWiiMovementGood = saved;
}

TEST(DanceGrading, DebugOverrideZeroGradesEveryBeatOK)
{
    const int saved = sGVar_nDebugScoreOverideP1;
    sGVar_nDebugScoreOverideP1 = 0;
    SDanceRig rig(danceSong(kRightSong), 1);
    rig.detection->m_bScoringOn = true;
    rig.move(0, 1.0f, 0.0f, 0.0f, 1.0f);
    SGradeLog log = gradesBetween(rig, 2.0f, 4.0f);
    EXPECT_EQ(log.grades[0], std::vector<int>(4, eScore_OK));
    sGVar_nDebugScoreOverideP1 = saved;
}

TEST(DanceGrading, BeforeAnyRecordingTheRangesAreZeroAndEveryBeatIsGreat)
{
    SDanceRig rig(danceSong("SONGDESC 1\nname N\ntempo 120\nmeasures 2\n"), 1);
    rig.detection->m_bScoringOn = true;
    // Eight beats, each graded 0.3 s after it.
    SGradeLog log = gradesBetween(rig, 0.0f, 4.0f);
    EXPECT_EQ(log.grades[0].size(), 8u);
    for (int g : log.grades[0])
        EXPECT_EQ(g, eScore_Great);
    // Without scoring nothing is graded.
    SDanceRig off(danceSong("SONGDESC 1\nname N\ntempo 120\nmeasures 2\n"), 1);
    EXPECT_TRUE(gradesBetween(off, 0.0f, 4.0f).grades[0].empty());
}

TEST(DanceGrading, ARecordingWithoutTempoOrLengthComparesNothing)
{
    for (const char* broken : {"tempo", "length"}) {
        SCOPED_TRACE(broken);
        SDanceRig rig(danceSong(kRightSong), 1);
        SInputMove* move = rig.detection->m_oMoveManager.m_apoMoves[0];
        ASSERT_NE(move, nullptr);
        if (std::strcmp(broken, "tempo") == 0)
            move->fRecordBPM = 0.0f;
        else
            move->fRecordTime = 0.0f;
        rig.detection->m_bScoringOn = true;
        rig.move(0, 1.0f, 0.0f, 0.0f, 0.1f);
        SGradeLog log = gradesBetween(rig, 2.0f, 4.0f);
        EXPECT_EQ(rig.detection->m_afComparedFrames[0], 0.0f);
        // Graded on shaking alone.
        EXPECT_EQ(log.grades[0], std::vector<int>(4, eScore_OK));
    }
}

TEST(DanceGrading, MeasuresPastTheChartHaveNoMoveAndGiveNoMeasureGrade)
{
    SDanceRig rig(danceSong(kRightSong), 1);
    rig.detection->m_bScoringOn = true;
    rig.move(0, 1.0f, 0.0f, 0.0f, 0.0f);
    rig.runUntil(6.0f + SDanceRig::kFrame);
    const int scored = rig.detection->m_nMeasuresScored;
    // Measures 4 and 5 lie past the three-measure chart.
    rig.runUntil(10.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, scored);
}

TEST(DanceGrading, ABarDancedAgainAfterARewindIsNotGradedTwice)
{
    // Measures 2 to 4 (indices 1 to 3) dance "Right".
    SDanceRig rig(danceSong("SONGDESC 1\nname Right\ntempo 120\nmeasures 4\nmove Right right.xml 1.0 R R R R\n"
                            "measure 2 anim=Step move=Right\nmeasure 3 anim=Step move=Right\n"
                            "measure 4 anim=Step move=Right\n"),
                  1);
    CDancer dancer;
    wg_poDancer = &dancer;
    rig.detection->m_bScoringOn = true;
    rig.onFrame = [&] { rig.move(0, rig.time >= 1.7f ? 1.0f : 0.0f, 0.0f, 0.0f, 0.5f); };
    // Two beats into measure index 2 (which began at 4.0 s by grading
    // index 1) the HOME menu closes and the song goes back to the last
    // beat of index 1, as the metronome's rewind leaves it.
    rig.runUntil(5.1f);
    ASSERT_EQ(rig.detection->m_nMeasuresScored, 1);
    ASSERT_EQ(rig.detection->m_anMeasurePoints[0], 6);
    rig.time = rig.beatTime = 3.5f;
    rig.lastBeat = 6;  // the rewind reports the last beat again
    rig.metronome->m_nMeasure = 1;
    rig.metronome->m_nBeat = 3;
    rig.metronome->m_bBarReset = true;
    rig.runUntil(3.6f);
    EXPECT_FALSE(rig.metronome->m_bBarReset);
    // Index 2 begins again: index 1 keeps its one grade and no star.
    rig.runUntil(4.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 1);
    EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0], 3);
    EXPECT_EQ(dancer.m_poScoreVfx->m_nSlot, 0);
    EXPECT_EQ(rig.detection->m_anMeasurePoints[0], 0);
    // Index 2 danced whole again, then index 3: one grade and one star each.
    rig.runUntil(8.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 3);
    EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0], 9);
    EXPECT_EQ(dancer.m_poScoreVfx->m_nSlot, 2);
    wg_poDancer = nullptr;
}

TEST(DanceGrading, EveryBeatIsGradedWhenBeatsAreShorterThanTheCompareDelay)
{
    // Beat lengths of 0.3 s and less (200 beats a minute and faster) at the
    // default 0.3 s delay: a beat still waiting for its grade when the next
    // one comes is graded then.
    for (int tempo : {120, 199, 200, 240, 300}) {
        SCOPED_TRACE(tempo);
        const std::string text = "SONGDESC 1\nname F\ntempo " + std::to_string(tempo) +
                                 "\nmeasures 3\nmove R r.xml 1.0 R R R R\nmeasure 2 anim=S move=R\n";
        SDanceRig rig(danceSong(text), 1);
        rig.detection->m_bScoringOn = true;
        rig.move(0, 1.0f, 0.0f, 0.0f, 0.5f);
        // Up to just after the first beat of a fourth measure: its twelve
        // beats before it are graded, and index 1 has a measure grade.
        rig.runUntil(12.0f * 60.0f / float(tempo) + SDanceRig::kFrame);
        const CPersistData& d = *gPersistentData[0];
        EXPECT_EQ(d.m_nGreatCount + d.m_nGoodCount + d.m_nOkayCount + d.m_nMissCount, 12);
        EXPECT_EQ(rig.detection->m_nMeasuresScored, 1);
    }
}

TEST(DanceGrading, ADisconnectedRemoteKeepsItsLastSample)
{
    SDanceRig rig(danceSong(kRightSong), 1);
    rig.move(0, 0.5f, 0.25f, 0.0f, 0.0f);
    rig.frame();
    gController[0].type = kControllerType_None;
    rig.move(0, 9.0f, 9.0f, 9.0f, 0.0f);
    rig.frame();
    rig.frame();
    const InputData& newest = rig.detection->m_aaHistory[0][rig.detection->m_nHistoryIndex];
    EXPECT_FLOAT_EQ(newest.x, 0.5f);
    EXPECT_FLOAT_EQ(newest.y, 0.25f);
}

}  // namespace
