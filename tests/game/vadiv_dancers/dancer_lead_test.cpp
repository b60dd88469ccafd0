// The lead dancer: the measure switch, the score history, hot streaks, the
// stars it launches, its voice-over choice and its global pointer.
#include "tests/game/vadiv_dancers/dancer_rig.h"

#include "engine/platform/controller.h"
#include "game/vadiv/persist_data.h"

namespace dancerleadtest {

using namespace dancerrig;

// Drives one enabled lead dancer through the calls that grading makes and checks the state they
// leave behind. A beat score is held until the measure's grade arrives; the grade then moves it
// into a ring of recent scores, launches a star and updates the player's hot streak. Other tests
// step process() on a chart, choose a voice-over database, or reach the same score effects through
// the script exports. The lead is made after the stage is set up and deleted before it is torn
// down.
class LeadDancer : public DancerStage {
protected:
    void SetUp() override
    {
        DancerStage::SetUp();
        savedHistory = sGVar_nScoreMeasuresToRecord;
        savedGreats = sGVar_nNumberOfGreatsForHotStreak;
        lead = new CDancer;
        dressFigure(*lead, rig);
        // Enabling the lead makes it the global wg_poDancer, which the pointer test relies on from
        // its first line.
        lead->onEnabled(true);
    }
    void TearDown() override
    {
        undressFigure(*lead);
        delete lead;
        sGVar_nScoreMeasuresToRecord = savedHistory;
        sGVar_nNumberOfGreatsForHotStreak = savedGreats;
        DancerStage::TearDown();
    }
    // A measure's beat score, then its grade.
    void measureScored(int beatScore, int grade, int player = 0)
    {
        lead->vBeatScoreEffect(beatScore, player);
        lead->vMeasureScoreEffect(grade, player);
    }
    CDancer* lead = nullptr;
    int savedHistory = 0;
    int savedGreats = 0;
};

TEST_F(LeadDancer, TheHistoryHoldsAtMostTwentyMeasuresWhateverTheTweak)
{
    // The tweak is clamped to between 2 and 20 entries: 25 becomes 20, while 1 and -4 become 2.
    const struct {
        int tweak, size;
    } cases[] = {{25, 20}, {20, 20}, {10, 10}, {2, 2}, {1, 2}, {-4, 2}};
    for (const auto& c : cases) {
        sGVar_nScoreMeasuresToRecord = c.tweak;
        lead->vResetScoreHistory();
        EXPECT_EQ(lead->m_nScoreHistorySize, c.size) << c.tweak;
        // A reset fills the ring with fives, so the crowd starts from a middling average; a size
        // of 10 gives a sum of 50.
        EXPECT_EQ(lead->m_nScoreHistorySum, 5 * c.size) << c.tweak;
        EXPECT_EQ(lead->nGetScoreAve(), 5) << c.tweak;
        // A full turn of the ring replaces every entry.
        for (int i = 0; i < c.size; ++i)
            measureScored(9, 3);
        EXPECT_EQ(lead->nGetScoreAve(), 9) << c.tweak;
        // After exactly as many measures as there are entries, the write index has wrapped round
        // to the start.
        EXPECT_EQ(lead->m_nScoreHistoryIndex, 0) << c.tweak;
    }
}

TEST_F(LeadDancer, TheAverageDividesTheRingsSumAndMissingBeatsCountMinusOne)
{
    sGVar_nScoreMeasuresToRecord = 4;
    lead->vResetScoreHistory();
    measureScored(6, 2);  // 6, 5, 5, 5: 21 / 4
    // The division drops the remainder, so 21 / 4 gives 5.
    EXPECT_EQ(lead->nGetScoreAve(), 5);
    EXPECT_EQ(lead->m_nLastBeatScore, -1);
    // A measure without beat scores records -1.
    lead->vMeasureScoreEffect(1, 0);
    EXPECT_EQ(lead->m_anScoreHistory[1], -1);
    // The missing beat lowers the sum rather than being left out: 15 / 4 gives 3.
    EXPECT_EQ(lead->nGetScoreAve(), (6 - 1 + 5 + 5) / 4);
    // The second player's call of the same measure records -1 too.
    lead->vBeatScoreEffect(9, 1);
    lead->vMeasureScoreEffect(3, 0);
    lead->vMeasureScoreEffect(3, 1);
    EXPECT_EQ(lead->m_anScoreHistory[2], 9);
    EXPECT_EQ(lead->m_anScoreHistory[3], -1);
}

TEST_F(LeadDancer, EachGradedMeasureLaunchesOneStarForItsPlayer)
{
    lead->pos = CVector(1.0f, 0.0f, 2.0f);
    measureScored(7, 2, 0);
    CVadivScoreVfx& stars = *lead->m_poScoreVfx;
    // One launch has moved the slot counter on from 0 to 1; the star's points are the measure's
    // grade, not its beat score of 7.
    EXPECT_EQ(stars.m_nSlot, 1);
    EXPECT_TRUE(stars.m_abStartPending[0][0]);
    EXPECT_EQ(stars.m_anPoints[0], 2);
    // The star aims at the dancer's point p + R p (identity R: 2 p) plus
    // the player's screen offset.
    EXPECT_FLOAT_EQ(stars.m_avecTarget[0].x, 2.0f + stars.m_avecScreenOffset[0].x);
    EXPECT_FLOAT_EQ(stars.m_avecTarget[0].z, 4.0f + stars.m_avecScreenOffset[0].z);
}

TEST_F(LeadDancer, HotStreakFlagsBelongToTheirPlayersAndStartOnlyOnce)
{
    lead->setHotStreak(1, true);
    EXPECT_FALSE(lead->bHotStreakOn(0));
    EXPECT_TRUE(lead->bHotStreakOn(1));
    // The getter and the setter treat a bad player number differently: the getter falls back to
    // the second flag, while the setter ignores the call.
    EXPECT_TRUE(lead->bHotStreakOn(5));  // any other value asks player 2
    lead->setHotStreak(2, false);        // not a player: nothing
    lead->setHotStreak(-1, true);
    EXPECT_FALSE(lead->bHotStreakOn(0));
    // Read from the array itself: setting player 2 to false must not have cleared this flag
    // through the getter's kind of fallback.
    EXPECT_TRUE(lead->m_abHotStreak[1]);
    lead->setHotStreak(1, false);
    EXPECT_FALSE(lead->bHotStreakOn(1));
}

TEST_F(LeadDancer, TheThirdGreatMeasureStartsTheHotStreak)
{
    session.setNumPlayers(1);
    // The player's remote moves (a still remote ends a streak).
    const float savedSpeed = gController[0].axes[eAxis_AccSpeed];
    gController[0].axes[eAxis_AccSpeed] = 1.0f;
    // The number of Great measures needed comes from sGVar_nNumberOfGreatsForHotStreak, which this
    // test leaves at its current value; the counts here hold while that value is three.
    for (int i = 0; i < 2; ++i) {
        measureScored(9, 3);
        EXPECT_FALSE(lead->bHotStreakOn(0)) << i;
    }
    measureScored(9, 3);
    EXPECT_TRUE(lead->bHotStreakOn(0));
    measureScored(9, 3);
    EXPECT_TRUE(lead->bHotStreakOn(0));
    // A grade of 2 is enough to end the streak at once, however many Great measures came before
    // it.
    measureScored(5, 2);
    EXPECT_FALSE(lead->bHotStreakOn(0));
    // The controller's axes are global and the fixture does not restore them, so the test puts the
    // speed back itself.
    gController[0].axes[eAxis_AccSpeed] = savedSpeed;
}

TEST_F(LeadDancer, ACoachingKeyWithTheTutorialOffComesFromTheEncouragementLines)
{
    CPersistData* player = gPersistentData[0];
    ASSERT_NE(player, nullptr);
    const bool savedTutorial = player->bGetTutorialEnabled();
    // The flags are set by hand, so no database has to be loaded: the choice looks at them and
    // returns the address of a member.
    lead->m_bEncourageDBLoaded = lead->m_bCoachingDBLoaded = true;
    const struct {
        const char* key;
        bool tutorial;
        bool coaching;
    } cases[] = {
        {"VO_CoachArms", false, false}, {"VO_CoachArms", true, true}, {"vo_COACH", true, true},
        {"VO_GreatMoves", true, false}, {"VO_GreatMoves", false, false},
    };
    for (const auto& c : cases) {
        player->vSetTutorialEnabled(c.tutorial);
        EXPECT_EQ(lead->poChooseVODatabase(c.key), c.coaching ? &lead->m_oCoachingDB : &lead->m_oEncourageDB)
            << c.key << " " << c.tutorial;
    }
    // A coaching database that did not load leaves the encouragement lines;
    // without them nothing is said.
    player->vSetTutorialEnabled(true);
    lead->m_bCoachingDBLoaded = false;
    EXPECT_EQ(lead->poChooseVODatabase("VO_CoachArms"), &lead->m_oEncourageDB);
    lead->m_bEncourageDBLoaded = false;
    EXPECT_EQ(lead->poChooseVODatabase("VO_CoachArms"), nullptr);
    EXPECT_EQ(lead->poChooseVODatabase(""), nullptr);
    player->vSetTutorialEnabled(savedTutorial);
}

TEST_F(LeadDancer, TheLeadSwitchesToTheNextMeasureOnTheLastBeatOnly)
{
    // The fixture makes no chart, so this test supplies one before the lead's first process()
    // call, which does its set-up.
    SSongChartBuild build = rigChart();
    build.measures = {measure("dancer_idle"), measure("dancer_step")};
    useChart(build);
    lead->process(0.0f);
    EXPECT_TRUE(lead->m_bInitialised);
    // Beat 2 is given with its on-beat flag set, so it is the beat number that holds the switch
    // back here.
    beat(0, 2, 0.0f, true);
    lead->process(0.0f);
    EXPECT_EQ(playing(*lead, 0), 0);
    beat(0, 3, 0.0f, true);
    lead->process(0.0f);
    EXPECT_EQ(playing(*lead, 0), rig.animation("dancer_step"));
}

TEST_F(LeadDancer, TheGlobalPointerFollowsTheEnabledLeadAndIsClearedWhenItGoes)
{
    EXPECT_EQ(wg_poDancer, lead);
    CDancer* other = new CDancer;
    EXPECT_EQ(wg_poDancer, lead);  // constructing changes nothing
    other->onEnabled(true);
    EXPECT_EQ(wg_poDancer, other);
    // Deleting the current holder leaves null rather than returning to the earlier lead, which has
    // to be enabled again to take the pointer back.
    delete other;
    EXPECT_EQ(wg_poDancer, nullptr);
    lead->onEnabled(true);
    EXPECT_EQ(wg_poDancer, lead);
}

}  // namespace dancerleadtest

namespace dancerleadtest {

TEST_F(LeadDancer, ScriptsReachTheScoreEffectsAndANullDancerIsReported)
{
    CDancerBase::initClass(nullptr);
    CDancer::initClass(nullptr);
    // The frame holds the object's word first and then the arguments in declaration order: grade 2
    // for player 0.
    uint32_t frame[3] = {ptrToWord(lead), 2, 0};
    callNativeExport("CDancer", "void vMeasureScoreEffect(int eMeasureScore, int nPlayer)", frame);
    EXPECT_EQ(lead->m_poScoreVfx->m_nSlot, 1);
    EXPECT_EQ(lead->m_poScoreVfx->m_anPoints[0], 2);
    uint32_t beat[3] = {ptrToWord(lead), 7, 1};
    callNativeExport("CDancer", "void vBeatScoreEffect(int eMeasureScore, int nPlayer)", beat);
    EXPECT_EQ(lead->m_nLastBeatScore, 7);
    for (const char* method : {"vBeatScoreEffect", "vMeasureScoreEffect"}) {
        const std::string declaration = std::string("void ") + method + "(int eMeasureScore, int nPlayer)";
        // A zero first word stands for a null object; the export must report it by message instead
        // of calling the method.
        uint32_t empty[3] = {};
        // Emptied before each call so that a message left from an earlier one cannot satisfy the
        // check.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callNativeExport("CDancer", declaration.c_str(), empty);
        EXPECT_EQ(std::string("CDancer::") + method + " - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
}

}  // namespace dancerleadtest
