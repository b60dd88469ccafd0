// The jukebox over a song: a streak interrupted by the other player's while
// it starts, the dancing stopping while it starts (the notes fade, then the
// outro, then the disarm), and its tempo following the chart measure by
// measure; a second jukebox of the next level starts like the first.
#include "tests/game/vadiv_props/prop_rig.h"

namespace jukeboxsongscenariotest {

using namespace proprig;

class JukeBoxSong : public PropStage {
protected:
    CJukeBox* dancingBox()
    {
        CJukeBox* j = make<CJukeBox>();
        j->modelFileName = "";
        j->m_szNoteModelName = "notes";
        EXPECT_TRUE(setUp(j)) << lastError;
        dancing(true);
        between();
        j->process(1.0f / 30);
        j->process(1.0f / 30);
        EXPECT_EQ(j->m_eState, eHotStreakState_Dancing);
        return j;
    }
};

TEST_F(JukeBoxSong, TheOtherPlayersStreakMidStartThenTheSongStopsFadesOutlinesAndDisarms)
{
    CJukeBox* j = dancingBox();
    j->vHotStreak(eHotStreakType_OnlyP1);
    for (int i = 0; i < 6; ++i)
        j->process(1.0f / 30);
    ASSERT_EQ(j->m_eState, eHotStreakState_Starting);
    EXPECT_NEAR(j->m_fNoteTimer, 0.2f, 1e-5f);
    EXPECT_EQ(look(j), 1);

    // Player 2 takes over while the start still plays: the start again,
    // with player 2's look and notes; the notes' timer runs on.
    j->vHotStreak(eHotStreakType_OnlyP2);
    ASSERT_EQ(j->m_eState, eHotStreakState_Begin);
    j->process(1.0f / 30);
    EXPECT_EQ(j->m_eState, eHotStreakState_Starting);
    EXPECT_EQ(j->m_eShownType, eHotStreakType_OnlyP2);
    EXPECT_EQ(look(j), 2);
    EXPECT_EQ(playing(j), anim(j, "hs_start_120bpm_a1"));
    EXPECT_NEAR(j->m_fNoteTimer, 7.0f / 30, 1e-5f);

    // The grading stops: the streak ends in the same frame and the notes
    // start fading from where they were.
    dancing(false);
    j->process(0.1f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Passing);
    EXPECT_EQ(look(j), 0);
    EXPECT_EQ(j->m_eShownType, eHotStreakType_None);
    EXPECT_EQ(j->m_eCurrentAnim, eHotStreakAnim_Idle);
    EXPECT_NEAR(j->m_fNoteTimer, 7.0f / 30 - 0.1f, 1e-5f);
    j->process(0.1f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Passing);
    j->process(0.1f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Dancing);
    EXPECT_EQ(j->m_fNoteTimer, 0.0f);
    EXPECT_TRUE(j->m_bArmed);
    j->process(0.1f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Outro);
    EXPECT_EQ(j->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
    EXPECT_EQ(playing(j), anim(j, "outro_idle_120bpm_a1"));
    EXPECT_TRUE(j->m_bArmed);
    j->process(0.1f);
    EXPECT_FALSE(j->m_bArmed);
    j->process(0.1f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Outro);
}

TEST_F(JukeBoxSong, TheLoopFollowsTheNextMeasuresTempoAndTheNextLevelsBoxStartsAfresh)
{
    useChart({100.0f, 150.0f, 0.0f});
    metronome->m_fBPM = 90.0f;
    CJukeBox* j = dancingBox();
    j->vHotStreak(eHotStreakType_Both);
    for (int i = 0; i < 40 && j->m_eState != eHotStreakState_HotStreak; ++i)
        j->process(1.0f / 30);
    ASSERT_EQ(j->m_eState, eHotStreakState_HotStreak);
    // The records wrap at the chart's count; past the three built ones the
    // chart's records carry no tempo of their own.
    const int count = chart->m_nNumMeasures;
    ASSERT_GE(count, 3);
    const float tempos[] = {100.0f, 150.0f, 90.0f};
    auto speedAt = [&](int measure) {
        const int next = (measure + 1) % count;
        return (next < 3 ? tempos[next] : 90.0f) / 120.0f;
    };
    const struct {
        int measure;
        float speed;
    } measures[] = {{0, 1.25f}, {1, 0.75f}, {count - 1, 100.0f / 120}, {count, 1.25f}, {2 * count + 1, 0.75f}};
    for (const auto& m : measures) {
        EXPECT_NEAR(speedAt(m.measure), m.speed, 1e-5f);
        beat(m.measure, 0, true);
        j->process(1.0f / 30);
        EXPECT_NEAR(j->m_fAnimSpeed, m.speed, 1e-5f) << m.measure;
        EXPECT_EQ(playing(j), anim(j, "hs_idle_120bpm_a1")) << m.measure;
        EXPECT_EQ(j->m_eState, eHotStreakState_HotStreak);
        between();
        j->process(1.0f / 30);
    }
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 1.0f);

    // The level unloads mid-streak; the next level's jukebox starts at the
    // beginning and reads that level's chart.
    made.erase(std::find(made.begin(), made.end(), j));
    delete j;
    useChart({0.0f, 60.0f});
    dancing(false);
    CJukeBox* next = make<CJukeBox>();
    next->modelFileName = "";
    next->m_szNoteModelName = "notes";
    ASSERT_TRUE(setUp(next)) << lastError;
    EXPECT_EQ(next->m_eState, eHotStreakState_BeforeDancing);
    EXPECT_EQ(next->m_fNoteTimer, 0.0f);
    beat(0, 0, true);
    next->process(1.0f / 30);
    EXPECT_NEAR(next->m_fAnimSpeed, 0.5f, 1e-5f);
    EXPECT_EQ(playing(next), anim(next, "intro_idle_120bpm_a1"));
    EXPECT_EQ(next->m_eState, eHotStreakState_BeforeDancing);
}

}  // namespace jukeboxsongscenariotest
