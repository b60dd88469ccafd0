// A song danced on the rig's stage frame by frame: the metronome's beats
// drive the lead and a backup dancer through the chart's moves, the grading
// reports each beat and measure to the lead, the crowd reacts to the lead's
// average as it rises and falls, the hot streak comes and goes, and a
// backup dancer leaving mid-song leaves the stars and the lead unharmed.
#include "tests/game/vadiv_dancers/dancer_rig.h"

#include <vector>

#include "engine/platform/controller.h"

namespace dancersongscenariotest {

using namespace dancerrig;

const float kFrame = 1.0f / 30.0f;
// 120 beats a minute: fifteen frames a beat.
const int kFramesPerBeat = 15;

class DancerSong : public DancerStage {
protected:
    void SetUp() override
    {
        DancerStage::SetUp();
        savedHistory = sGVar_nScoreMeasuresToRecord;
        savedGreats = sGVar_nNumberOfGreatsForHotStreak;
        savedDelay = sGVar_fBackgroundDelayAmount;
        savedSpeed = gController[0].axes[eAxis_AccSpeed];
        sGVar_nScoreMeasuresToRecord = 4;
        sGVar_nNumberOfGreatsForHotStreak = 3;
        sGVar_fBackgroundDelayAmount = 0.5f;
        gController[0].axes[eAxis_AccSpeed] = 1.0f;
        session.setNumPlayers(1);
        SSongChartBuild build = rigChart();
        build.measures = {measure("dancer_idle"), measure("dancer_step")};
        useChart(build);
        metronome->m_fBPM = 120.0f;
        gCrowdManager->vReset();
        gCrowdManager->vAddCrowdAnimJeer(eJeerAnim_A1);
        gCrowdManager->vAddCrowdAnimIndif(eIndifAnim_B1);
        gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_C1);

        lead = place<CDancer>();
        lead->onEnabled(true);
        lead->vResetScoreHistory();
        backup = place<CDancerBackup>();
        backup->pos = CVector(-2.0f, 0.0f, -1.0f);
        backup->vTakeSideSlot(lead);
        backup->m_fSwitchDelay = sGVar_fBackgroundDelayAmount;
        fan = place<CDancerCrowd>();
    }
    void TearDown() override
    {
        for (CDancerBase* f : {static_cast<CDancerBase*>(fan), static_cast<CDancerBase*>(backup),
                               static_cast<CDancerBase*>(lead)})
            if (f) {
                undressFigure(*f);
                delete f;
            }
        gCrowdManager->vReset();
        sGVar_nScoreMeasuresToRecord = savedHistory;
        sGVar_nNumberOfGreatsForHotStreak = savedGreats;
        sGVar_fBackgroundDelayAmount = savedDelay;
        gController[0].axes[eAxis_AccSpeed] = savedSpeed;
        DancerStage::TearDown();
    }
    template <class T>
    T* place()
    {
        T* f = new T;
        dressFigure(*f, rig);
        f->process(0.0f);
        return f;
    }
    // One measure of the song at the metronome's pace; the grading reports
    // the beat score on each beat but the first and the measure's grade on
    // the first beat of the next measure (reported here at its start).
    void danceMeasure(int beatScore, int grade)
    {
        for (int b = 0; b < 4; ++b) {
            for (int f = 0; f < kFramesPerBeat; ++f) {
                beat(measureIndex, b, float(f) / float(kFramesPerBeat), f == 0);
                if (f == 0 && b == 0 && measureIndex > 0)
                    lead->vMeasureScoreEffect(grade, 0);
                if (f == 0 && b > 0)
                    lead->vBeatScoreEffect(beatScore, 0);
                for (CDancerBase* figure : figures())
                    if (figure)
                        figure->process(kFrame);
                if (b == 3 && f == 0)
                    leadSwitchedTo = playing(*lead, 0);
                if (b == 3 && f == kFramesPerBeat / 2 + 1 && backup)
                    backupSwitchedTo = playing(*backup, 0);
            }
        }
        ++measureIndex;
    }
    std::vector<CDancerBase*> figures() { return {lead, backup, fan}; }

    CDancer* lead = nullptr;
    CDancerBackup* backup = nullptr;
    CDancerCrowd* fan = nullptr;
    int measureIndex = 0;
    int leadSwitchedTo = -1;
    int backupSwitchedTo = -1;
    int savedHistory = 0, savedGreats = 0;
    float savedDelay = 0.0f, savedSpeed = 0.0f;
};

TEST_F(DancerSong, TheCrowdFollowsTheDancingAndTheStreakComesAndGoes)
{
    fan->vStartCheering();
    // Each measure the lead takes the next measure's move on the last
    // beat, the backup half a beat later.
    danceMeasure(9, 3);
    EXPECT_EQ(leadSwitchedTo, rig.animation("dancer_step"));
    EXPECT_EQ(backupSwitchedTo, rig.animation("dancer_step"));
    danceMeasure(9, 3);
    EXPECT_EQ(leadSwitchedTo, rig.animation("dancer_idle"));
    EXPECT_EQ(backupSwitchedTo, rig.animation("dancer_idle"));
    EXPECT_FALSE(lead->bHotStreakOn(0));
    danceMeasure(9, 3);
    danceMeasure(9, 3);  // the third Great measure is reported here
    EXPECT_TRUE(lead->bHotStreakOn(0));

    // A dancing player: the average reaches 9 and the crowd cheers.
    for (int i = 0; i < 4; ++i)
        danceMeasure(9, 3);
    EXPECT_EQ(lead->nGetScoreAve(), 9);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Cheer_C1"));
    EXPECT_TRUE(lead->bHotStreakOn(0));

    // The player slows down: a Good measure ends the streak; the crowd
    // turns indifferent, then jeers once the player stops.
    danceMeasure(5, 3);
    danceMeasure(5, 2);
    EXPECT_FALSE(lead->bHotStreakOn(0));
    for (int i = 0; i < 4; ++i)
        danceMeasure(5, 2);
    EXPECT_EQ(lead->nGetScoreAve(), 5);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Crwd_Idle_B1"));
    for (int i = 0; i < 6; ++i)
        danceMeasure(0, 1);
    EXPECT_EQ(lead->nGetScoreAve(), 0);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Jeer_A1"));
    EXPECT_FALSE(lead->bHotStreakOn(0));
    // The lead danced every measure's move to the end.
    EXPECT_EQ(leadSwitchedTo, rig.animation(measureIndex % 2 ? "dancer_step" : "dancer_idle"));
}

TEST_F(DancerSong, ABackupDancerLeavingMidSongLeavesTheOthersDancing)
{
    fan->vStartCheering();
    danceMeasure(9, 3);
    danceMeasure(9, 3);
    // Left of the lead: player 1's stars pass over its head.
    ASSERT_EQ(session.m_apoSideDancer[1], backup);
    EXPECT_TRUE(lead->m_poScoreVfx->m_abViaCompanion[0]);
    // The backup goes between two measures; the stars of the next measures
    // no longer look for its head and the lead and the crowd dance on.
    undressFigure(*backup);
    delete backup;
    backup = nullptr;
    EXPECT_EQ(session.m_apoSideDancer[0], nullptr);
    EXPECT_EQ(session.m_apoSideDancer[1], nullptr);
    for (int i = 0; i < 6; ++i)
        danceMeasure(9, 3);
    EXPECT_FALSE(lead->m_poScoreVfx->m_abViaCompanion[0]);
    EXPECT_EQ(lead->nGetScoreAve(), 9);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Cheer_C1"));
    EXPECT_EQ(leadSwitchedTo, rig.animation(measureIndex % 2 ? "dancer_step" : "dancer_idle"));

    // The lead goes too (the level unloads): the crowd's next reaction
    // finds no lead and keeps its current animation.
    undressFigure(*lead);
    delete lead;
    lead = nullptr;
    EXPECT_EQ(wg_poDancer, nullptr);
    for (int i = 0; i < 4 * kFramesPerBeat * 2; ++i)
        fan->process(kFrame);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Cheer_C1"));
}

}  // namespace dancersongscenariotest
