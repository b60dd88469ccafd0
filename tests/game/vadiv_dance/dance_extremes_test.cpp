// Grading under the values a running song meets now and then: remote
// samples that are NaN, infinite or huge, a remote that drops out for many
// frames in the middle of a move, moves whose recordings never loaded, a
// long song danced perfectly, and results with nothing graded.
#include "game/vadiv/vadiv_game.h"
#include "tests/game/vadiv_dance/dance_fixture.h"

#include <climits>
#include <limits>
#include <string>

namespace dance_extremes_test {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three measures at 120; measures 2 and 3 (1-based) dance "Right".
const char* const kRight =
    "SONGDESC 1\nname Right\ntempo 120\nmeasures 3\n"
    "move Right right.xml 1.0 R R R R\n"
    "measure 2 anim=Step move=Right\nmeasure 3 anim=Step move=Right\n";

int gradesGiven(int player)
{
    const CPersistData& d = *gPersistentData[player];
    return d.m_nMissCount + d.m_nOkayCount + d.m_nGoodCount + d.m_nGreatCount;
}

// Nothing the grading keeps per player turns NaN (a huge motion against no
// reference may sum to infinity: it is that far from it).
void expectFiniteState(const CInputDetection& detection, int frame)
{
    for (int p = 0; p < 2; ++p) {
        EXPECT_FALSE(std::isnan(detection.m_afDistanceSum[p])) << "player " << p << " frame " << frame;
        EXPECT_TRUE(std::isfinite(detection.m_afBeatValue[p])) << "player " << p << " frame " << frame;
    }
}

// The remote moves the recorded way (right) all through measure 2, except in
// one frame of every beat's window where it reports the odd sample: the
// window's other frames still grade the beat Great, and the odd value reaches
// no sum.
TEST(DanceExtremes, AnOddSampleInAWindowDoesNotSpoilTheBeat)
{
    const struct {
        const char* name;
        float x, y, z;
    } cases[] = {
        {"NaN", kNaN, 0.0f, 0.0f},
        {"infinite", kInf, 0.0f, 0.0f},
        {"infinite opposite", -kInf, kInf, 0.0f},
        {"huge finite", 3e38f, 0.0f, 0.0f},
        {"huge finite, every axis", 1e30f, -1e30f, 1e30f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDanceRig rig(danceSong(kRight), 1);
        rig.detection->m_bScoringOn = true;
        int frame = 0;
        rig.onFrame = [&] {
            // The frame just after each beat lies inside its window.
            const bool odd = rig.metronome->m_bOnBeat;
            if (odd)
                rig.move(0, c.x, c.y, c.z, 0.0f);
            else
                rig.move(0, rig.time >= 1.7f ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
            ++frame;
        };
        rig.runUntil(2.0f);
        const int before = gPersistentData[0]->m_nGreatCount;
        while (rig.time < 4.0f - 1e-4f) {
            rig.frame();
            expectFiniteState(*rig.detection, frame);
        }
        EXPECT_EQ(gPersistentData[0]->m_nGreatCount - before, 4);
    }
}

// A sample far beyond what a remote reports still has a direction: moving
// hugely the recorded way is Great, hugely the other way is not.
TEST(DanceExtremes, AHugeMotionIsGradedOnItsDirection)
{
    const struct {
        const char* name;
        float x, y;
        int grade;
    } cases[] = {
        {"huge, the recorded way", 1e30f, 0.0f, eScore_Great},
        {"largest float, the recorded way", 3.4e38f, 1e38f, eScore_Great},
        {"huge, the other way", -1e30f, 0.0f, eScore_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDanceRig rig(danceSong(kRight), 1);
        rig.detection->m_bScoringOn = true;
        rig.onFrame = [&] {
            if (rig.time >= 1.7f)
                rig.move(0, c.x, c.y, 0.0f, 0.0f);
        };
        rig.runUntil(2.0f);
        CPersistData& d = *gPersistentData[0];
        const int counts[4] = {d.m_nMissCount, d.m_nOkayCount, d.m_nGoodCount, d.m_nGreatCount};
        rig.runUntil(4.0f);
        const int after[4] = {d.m_nMissCount, d.m_nOkayCount, d.m_nGoodCount, d.m_nGreatCount};
        EXPECT_EQ(after[c.grade] - counts[c.grade], 4);
        expectFiniteState(*rig.detection, 0);
    }
}

// A recording whose samples are no numbers (a file reading "nan" or
// "inf") compares as no reference: the beats are still graded and no sum
// turns NaN.
TEST(DanceExtremes, ARecordingOfOddSamplesComparesAsNoReference)
{
    for (float odd : {kNaN, kInf}) {
        SCOPED_TRACE(odd);
        SDanceRig rig(danceSong(kRight), 1);
        SInputMove* move = rig.detection->m_oMoveManager.m_apoMoves[0];
        ASSERT_TRUE(move && move->nNumFrames > 0);
        for (int i = 0; i < move->nNumFrames; ++i)
            move->paFrames[i].x = i % 2 ? odd : -odd;
        rig.detection->m_bScoringOn = true;
        rig.move(0, 1.0f, 0.0f, 0.0f, 0.0f);
        int frame = 0;
        while (rig.time < 6.0f) {
            rig.frame();
            expectFiniteState(*rig.detection, ++frame);
        }
        EXPECT_GE(gradesGiven(0), 8);
    }
}

// A frame whose time is not a time (NaN, infinite, negative) while a beat
// waits for its grade: the beat is graded all the same, once.
TEST(DanceExtremes, AFrameTimeThatIsNotATimeLosesNoBeat)
{
    for (float dt : {kNaN, kInf, -kInf, -1.0f}) {
        SCOPED_TRACE(dt);
        SDanceRig rig(danceSong(kRight), 1);
        rig.detection->m_bScoringOn = true;
        rig.move(0, 1.0f, 0.0f, 0.0f, 0.0f);
        bool odd = false;
        rig.onFrame = [&] {
            // 0.1 s after the beat at 2.0 s, its grade still to come.
            if (!odd && rig.time >= 2.1f) {
                odd = true;
                rig.detection->process(dt);
            }
        };
        rig.runUntil(2.0f);
        const int before = gradesGiven(0);
        rig.runUntil(4.0f);
        EXPECT_EQ(gradesGiven(0) - before, 4);
        EXPECT_TRUE(std::isfinite(rig.detection->m_fCompareTimer));
        EXPECT_TRUE(std::isfinite(rig.detection->m_fMoveTime));
    }
}

// A shake strength that is NaN is no shake; an infinite one is a shake.
TEST(DanceExtremes, OddShakeStrengthsGradeAsNoShakeOrAShake)
{
    const struct {
        float shake;
        int grade;
    } cases[] = {{kNaN, eScore_OK}, {kInf, eScore_Good}, {-kInf, eScore_OK}, {3e38f, eScore_Good}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shake);
        SDanceRig rig(danceSong(kRight), 1);
        rig.detection->m_bScoringOn = true;
        // The remote moves the wrong way: the shake decides.
        rig.move(0, -1.0f, 0.0f, 0.0f, c.shake);
        rig.runUntil(2.0f);
        CPersistData& d = *gPersistentData[0];
        const int before[4] = {d.m_nMissCount, d.m_nOkayCount, d.m_nGoodCount, d.m_nGreatCount};
        rig.runUntil(4.0f);
        const int after[4] = {d.m_nMissCount, d.m_nOkayCount, d.m_nGoodCount, d.m_nGreatCount};
        EXPECT_EQ(after[c.grade] - before[c.grade], 4);
    }
}

// A remote that drops out in the middle of a move for thousands of frames
// (the sample history wraps many times) keeps its last sample, every beat
// is still graded once, and a sample comes in again once it is back.
TEST(DanceExtremes, ARemoteGoneForManyFramesStillHasEveryBeatGraded)
{
    std::string text = "SONGDESC 1\nname Long\ntempo 120\nmeasures 40\nmove Right right.xml 1.0 R R R R\n";
    for (int m = 2; m <= 40; ++m)
        text += "measure " + std::to_string(m) + " anim=Step move=Right\n";
    SDanceRig rig(danceSong(text), 2);
    rig.detection->m_bScoringOn = true;
    rig.move(0, 1.0f, 0.0f, 0.0f, 0.0f);
    rig.move(1, 1.0f, 0.0f, 0.0f, 0.0f);
    rig.runUntil(2.5f);
    gController[1].type = kControllerType_None;
    rig.move(1, kNaN, kNaN, kNaN, kNaN);
    rig.runUntil(70.0f);  // 4,000 frames
    const int beats = gradesGiven(0);
    EXPECT_EQ(gradesGiven(1), beats);
    EXPECT_GE(beats, 130);
    EXPECT_GE(rig.detection->m_nHistoryIndex, 0);
    EXPECT_LT(rig.detection->m_nHistoryIndex, int(CInputDetection::kHistoryLength));
    const InputData& kept = rig.detection->m_aaHistory[1][rig.detection->m_nHistoryIndex];
    EXPECT_FLOAT_EQ(kept.x, 1.0f);
    expectFiniteState(*rig.detection, 0);
    gController[1].type = kControllerType_Remote;
    rig.move(1, 0.0f, 2.0f, 0.0f, 0.0f);
    rig.frame();
    EXPECT_FLOAT_EQ(rig.detection->m_aaHistory[1][rig.detection->m_nHistoryIndex].y, 2.0f);
}

// Every beat Great through a long song: every measure with a move gives 3,
// the average the script reads stays 3 and nothing counts past its beats.
TEST(DanceExtremes, ALongSongDancedPerfectlyAveragesThree)
{
    const int kMeasures = 300;
    std::string text = "SONGDESC 1\nname Long\ntempo 240\nmeasures " + std::to_string(kMeasures) +
                       "\nmove Right right.xml 1.0 R R R R\n";
    for (int m = 1; m <= kMeasures; ++m)
        text += "measure " + std::to_string(m) + " anim=Step move=Right\n";
    SDanceRig rig(danceSong(text), 1);
    rig.detection->m_bScoringOn = true;
    rig.move(0, 1.0f, 0.0f, 0.0f, 0.0f);
    // 299 measures end by the start of the 300th.
    rig.runUntil(299.0f + SDanceRig::kFrame);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 299);
    EXPECT_EQ(rig.detection->m_anMeasureGradeSum[0], 3 * 299);
    EXPECT_EQ(rig.detection->nGetScoreAverage(0), 3);
    EXPECT_EQ(gPersistentData[0]->m_nGreatCount, 4 * 299);
    EXPECT_EQ(gradesGiven(0), 4 * 299);
}

// Moves whose recordings never loaded (the chart names files that are not
// there): nothing is compared and no recording sets the ranges, so every
// beat is graded with the ranges all 0, a Great; the measures with a move
// are still graded once each.
TEST(DanceExtremes, MovesWithoutRecordingsCompareNothing)
{
    SDanceRig rig(danceSong(kRight), 1);
    CInputMoveManager& manager = rig.detection->m_oMoveManager;
    delete manager.m_apoMoves[0];
    manager.m_apoMoves[0] = nullptr;
    rig.detection->m_bScoringOn = true;
    rig.move(0, 1.0f, 0.0f, 0.0f, 0.3f);
    rig.runUntil(6.0f + SDanceRig::kFrame);
    EXPECT_EQ(gradesGiven(0), 12);
    EXPECT_EQ(gPersistentData[0]->m_nGreatCount, 12);
    EXPECT_FALSE(rig.detection->m_bMoveActive);
    EXPECT_EQ(rig.detection->m_afComparedFrames[0], 0.0f);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 2);
}

// Results of a song in which nothing was graded: the average the script
// reads is the lowest grade, and a song without moves (gold score 0) gives
// no stars and an empty meter whatever the score says.
TEST(DanceExtremes, ResultsWithNothingGraded)
{
    SDanceRig rig(danceSong(kRight), 2);
    EXPECT_EQ(rig.detection->m_nMeasuresScored, 0);
    EXPECT_EQ(rig.detection->nGetScoreAverage(0), 1);
    EXPECT_EQ(rig.detection->nGetScoreAverage(1), 1);
    EXPECT_EQ(rig.detection->nGetScoreAverage(-1), 1);
    EXPECT_EQ(rig.detection->nGetScoreAverage(INT_MAX), 1);

    const int32_t savedGold = sGVar_nSongMinGoldScore;
    CPersistData& d = *gPersistentData[0];
    const struct {
        int32_t gold;
        int32_t score;
        float fill;
        int stars;
    } cases[] = {
        {0, 0, 0.0f, 0},       {0, 500, 0.0f, 0},      {0, INT_MAX, 0.0f, 0}, {1, INT_MAX, 1.0f, 3},
        {1, INT_MIN, 0.0f, 0}, {INT_MAX, INT_MAX, 1.0f, 3}, {108, 72, 2.0f / 3.0f, 2},
    };
    for (const auto& c : cases) {
        sGVar_nSongMinGoldScore = c.gold;
        d.m_nScore = c.score;
        EXPECT_FLOAT_EQ(d.fGetPlayerScoreMeterFill(), c.fill) << c.gold << " " << c.score;
        EXPECT_EQ(d.nGetPlayerScoreStars(), c.stars) << c.gold << " " << c.score;
    }
    sGVar_nSongMinGoldScore = savedGold;
    d.vResetScores();
}


// The hot streak at the ends of its setting: with 1 the first Great measure
// starts it, with 255 (the most the setting takes) the 255th does; a run of
// thousands of Great measures keeps it on and the score history's average
// stays within the grades.
TEST(DanceExtremes, HotStreaksAtTheEndsOfTheirSetting)
{
    const int32_t savedGreats = sGVar_nNumberOfGreatsForHotStreak;
    gSessionData->setNumPlayers(1);
    gController[0].axes[eAxis_AccSpeed] = 1.0f;
    for (int needed : {1, 255}) {
        SCOPED_TRACE(needed);
        sGVar_nNumberOfGreatsForHotStreak = needed;
        CDancer dancer;
        for (int i = 1; i < needed; ++i) {
            dancer.vBeatScoreEffect(9, 0);
            dancer.vMeasureScoreEffect(eScore_Great, 0);
        }
        EXPECT_FALSE(dancer.bHotStreakOn(0));
        for (int i = 0; i < 5000; ++i) {
            dancer.vBeatScoreEffect(9, 0);
            dancer.vMeasureScoreEffect(eScore_Great, 0);
            ASSERT_TRUE(dancer.bHotStreakOn(0)) << i;
        }
        EXPECT_EQ(dancer.nGetScoreAve(), 9);
        dancer.vMeasureScoreEffect(eScore_OK, 0);
        EXPECT_FALSE(dancer.bHotStreakOn(0));
    }
    sGVar_nNumberOfGreatsForHotStreak = savedGreats;
    gController[0].clear();
}

}  // namespace dance_extremes_test
