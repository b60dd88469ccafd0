// The companions: side slots and switching of the backup dancers, the
// trail's lead and its model, the bloom copy, the crowd's reactions, and
// the session's side pointers when a backup dancer goes.
#include "tests/game/vadiv_dancers/dancer_rig.h"

namespace dancercompanionstest {

using namespace dancerrig;

// Steps the companion figures by hand on the stage and reads back what they did. A test makes a
// figure, sets the metronome's fields with beat(), calls process() and looks at the animation on
// channel 0 or at the session's side pointers. The two-measure chart puts dancer_idle in measure 0
// and dancer_step in measure 1, so a switch during measure 0 shows as channel 0 leaving animation
// 0. Figures share the rig's model, so each is detached from it before it is deleted.
class Companions : public DancerStage {
protected:
    void SetUp() override
    {
        DancerStage::SetUp();
        // The delay is a global tweak that the switching test overwrites; it is saved here so that
        // TearDown can put it back for later tests.
        savedDelay = sGVar_fBackgroundDelayAmount;
        SSongChartBuild build = rigChart();
        build.measures = {measure("dancer_idle"), measure("dancer_step")};
        useChart(build);
    }
    void TearDown() override
    {
        sGVar_fBackgroundDelayAmount = savedDelay;
        DancerStage::TearDown();
    }
    // A figure of the rig, taken through its first frame.
    template <class T>
    T* figure()
    {
        // The first frame runs with no time passing. The trail and bloom tests build their figures
        // by hand instead, because their dancer handle or lead amount has to be set before that
        // frame.
        T* f = new T;
        dressFigure(*f, rig);
        f->process(0.0f);
        return f;
    }
    template <class T>
    void drop(T* f)
    {
        // Detaches the rig's shared model first, so the figure no longer refers to it while it is
        // being destroyed.
        undressFigure(*f);
        delete f;
    }
    float savedDelay = 0.0f;
};

TEST_F(Companions, BackupsOnBothSidesOfTheLeadFillBothSideSlots)
{
    CDancer* lead = figure<CDancer>();
    CDancerBackup* left = figure<CDancerBackup>();
    CDancerBackup* right = figure<CDancerBackup>();
    CDancerBackup* alsoRight = figure<CDancerBackup>();
    left->pos = CVector(-2.0f, 0.0f, -1.0f);
    right->pos = CVector(2.0f, 0.0f, -1.0f);
    alsoRight->pos = CVector(3.0f, 0.0f, 1.0f);
    // The lead faces the camera (its x axis is the world's).
    EXPECT_EQ(left->vTakeSideSlot(lead), 1);
    // Slot 0 takes the dancer at the lead's positive x, slot 1 the one at negative x; depth does
    // not matter, as alsoRight at z = 1 shows below.
    EXPECT_EQ(right->vTakeSideSlot(lead), 0);
    EXPECT_EQ(session.m_apoSideDancer[1], left);
    EXPECT_EQ(session.m_apoSideDancer[0], right);
    // Two on one side: the later one keeps the slot.
    EXPECT_EQ(alsoRight->vTakeSideSlot(lead), 0);
    EXPECT_EQ(session.m_apoSideDancer[0], alsoRight);
    // A lead turned half round sees its sides the other way.
    const CEulerAngles turned(0.0f, 3.14159265f, 0.0f);
    lead->setPosEulerAngles(&lead->pos, &turned);
    // The left dancer now overwrites alsoRight in slot 0. It entered slot 1 before the turn, so
    // its removal has to leave both slots null.
    EXPECT_EQ(left->vTakeSideSlot(lead), 0);
    EXPECT_EQ(left->vTakeSideSlot(nullptr), -1);
    // A backup dancer that goes leaves no side pointer behind.
    drop(alsoRight);
    // The slot was taken over before alsoRight went, so its removal must not clear a pointer that
    // now belongs to another dancer.
    EXPECT_EQ(session.m_apoSideDancer[0], left);
    drop(left);
    EXPECT_EQ(session.m_apoSideDancer[0], nullptr);
    EXPECT_EQ(session.m_apoSideDancer[1], nullptr);
    drop(right);
    drop(lead);
}

TEST_F(Companions, BackupsSwitchOnceOnTheLastBeatAfterTheDelay)
{
    const struct {
        float delay;
        float phases[3];   // frames of the last beat
        int switchedAt;    // frame of the switch, -1 for none
    } cases[] = {
        {0.0f, {0.0f, 0.3f, 0.6f}, 0},
        {0.5f, {0.0f, 0.4f, 0.6f}, 2},
        {0.9f, {0.0f, 0.5f, 0.85f}, -1},  // the beat ended before the delay
    };
    for (const auto& c : cases) {
        sGVar_fBackgroundDelayAmount = c.delay;
        CDancerBackup* backup = figure<CDancerBackup>();
        // The global tweak and the figure's own delay get the same value, so the case holds
        // whichever of them process() reads.
        backup->m_fSwitchDelay = c.delay;
        // Beat 2 is not the last beat of the measure, so the figure must still play animation 0
        // after this frame.
        beat(0, 2, 0.5f, false);
        backup->process(0.0f);
        EXPECT_EQ(playing(*backup, 0), 0);
        int switchedAt = -1;
        for (int frame = 0; frame < 3; ++frame) {
            beat(0, 3, c.phases[frame], frame == 0);
            backup->process(0.0f);
            // Keeps the first frame that shows a new animation. With delay 0.5 the phases 0.0 and
            // 0.4 are too early and 0.6 switches, giving frame 2.
            if (switchedAt < 0 && playing(*backup, 0) != 0)
                switchedAt = frame;
        }
        EXPECT_EQ(switchedAt, c.switchedAt) << c.delay;
        // Restarted from frame 0 once only: later frames of the beat leave it.
        if (switchedAt >= 0) {
            // Moves the animation away from its start, so a second restart at phase 0.95 would
            // show as a changed frame; the check itself passes no time.
            backup->process(5.0f / 30.0f);
            const float frame = backup->m_oModelInstance.channels[0].frame;
            beat(0, 3, 0.95f, false);
            backup->process(0.0f);
            EXPECT_FLOAT_EQ(backup->m_oModelInstance.channels[0].frame, frame) << c.delay;
        }
        drop(backup);
    }
}

TEST_F(Companions, TheTrailSwitchesAheadOfItsDancerByItsLeadAmount)
{
    const struct {
        float lead;
        int beatIndex;
        float phase;
        bool switched;
    } cases[] = {
        {0.5f, 2, 0.4f, false}, {0.5f, 2, 0.5f, true}, {0.075f, 2, 0.9f, false}, {0.075f, 2, 0.93f, true},
        {0.0f, 2, 0.99f, false}, {0.0f, 3, 0.0f, true},  // no lead: the start of the last beat
        {0.5f, 1, 0.9f, false},
    };
    for (const auto& c : cases) {
        CDancerLeadingTrail* trail = new CDancerLeadingTrail;
        dressFigure(*trail, rig);
        trail->fLeadAmountTime = c.lead;
        // The switch phase is one minus the lead amount, on the beat before the last: a lead of
        // 0.075 gives 0.925, so phase 0.9 waits and 0.93 switches. A lead of 0 gives 1.0, which no
        // phase of beat 2 reaches, so the switch falls on beat 3.
        trail->m_fSwitchPhase = 1.0f - c.lead;
        trail->process(0.0f);
        beat(0, c.beatIndex, c.phase, false);
        trail->process(0.0f);
        // A new trail for each case keeps an earlier switch from counting here. The last case is
        // past its phase of 0.5 but on beat 1, so it must not switch.
        EXPECT_EQ(playing(*trail, 0) != 0, c.switched) << c.lead << " beat " << c.beatIndex << " " << c.phase;
        drop(trail);
    }
}

TEST_F(Companions, ATrailWithoutAChartModelKeepsItsOwnAndFollowsItsDancer)
{
    CDancer* lead = figure<CDancer>();
    const CVector at(4.0f, 0.0f, -2.0f);
    const CEulerAngles facing(0.0f, 0.5f, 0.0f);
    lead->setPosEulerAngles(&at, &facing);
    CDancerLeadingTrail* trail = new CDancerLeadingTrail;
    dressFigure(*trail, rig);
    trail->hDancerBase = CEntityHandle<CActor>(static_cast<CActor*>(lead));
    // The test depends on the chart naming no model for this index; otherwise the check that the
    // rig's model stays in place would mean nothing.
    ASSERT_EQ(chart->szGetDFMfilename(1), nullptr);
    trail->process(0.0f);
    EXPECT_TRUE(trail->m_bInitialised);
    EXPECT_EQ(trail->m_oModelInstance.getModelPtr(), &rig.model);
    EXPECT_GE(trail->m_nFaceChannel, 0);
    EXPECT_FLOAT_EQ(trail->pos.x, 4.0f);
    EXPECT_FLOAT_EQ(trail->pos.z, -2.0f);
    EXPECT_FLOAT_EQ(trail->orient.heading, 0.5f);
    EXPECT_FLOAT_EQ(trail->m_fOpacity, 0.3f);
    EXPECT_FLOAT_EQ(trail->m_fDepthBias, 0.001f);
    drop(trail);
    drop(lead);
}

TEST_F(Companions, TheBloomCopyFollowsItsDancerAndSwitchesOnTheLastBeatsFrame)
{
    CDancer* lead = figure<CDancer>();
    const CVector at(1.0f, 2.0f, 3.0f);
    lead->setPosEulerAngles(&at, &lead->orient);
    CDancerBloom* bloom = new CDancerBloom;
    dressFigure(*bloom, rig);
    bloom->hDancerBase = CEntityHandle<CActor>(static_cast<CActor*>(lead));
    bloom->process(0.0f);
    EXPECT_FLOAT_EQ(bloom->pos.y, 2.0f);
    EXPECT_FLOAT_EQ(bloom->m_fDepthBias, 0.0005f);
    // The last beat alone is not enough: without the on-beat flag the bloom copy keeps its
    // animation, even at phase 0.2.
    beat(0, 3, 0.2f, false);
    bloom->process(0.0f);
    EXPECT_EQ(playing(*bloom, 0), 0);
    beat(0, 3, 0.0f, true);
    bloom->process(0.0f);
    EXPECT_EQ(playing(*bloom, 0), rig.animation("dancer_step"));
    drop(bloom);
    drop(lead);
}

TEST_F(Companions, ACrowdFigureReactsOnlyAfterItIsToldToCheer)
{
    gCrowdManager->vReset();
    // With a single indifferent animation registered, the crowd's pick is certain and can be
    // checked by name.
    gCrowdManager->vAddCrowdAnimIndif(eIndifAnim_B1);
    CDancer* lead = figure<CDancer>();
    lead->onEnabled(true);
    CDancerCrowd* fan = figure<CDancerCrowd>();
    EXPECT_EQ(playing(*fan, 0), rig.animation("FE_90bpm_Idle_A1"));
    // Ten seconds of frames, well past the longest wait for a reaction, show that time alone does
    // not start one.
    for (int i = 0; i < 300; ++i)
        fan->process(1.0f / 30.0f);
    EXPECT_EQ(playing(*fan, 0), rig.animation("FE_90bpm_Idle_A1"));
    fan->vStartCheering();
    EXPECT_GE(fan->m_fCheerDelay, 0.1f);
    EXPECT_LT(fan->m_fCheerDelay, 0.8f);
    // Within 0.8 + 3 s it reacts to the lead's average 5: indifferent.
    for (int i = 0; i < 120; ++i)
        fan->process(1.0f / 30.0f);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Crwd_Idle_B1"));
    // And it keeps reacting: a great average brings a cheer.
    gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_E1);
    // The ring and its sum are changed together because the average is taken from the sum: nines
    // throughout give 9 * size / size = 9.
    for (int i = 0; i < lead->m_nScoreHistorySize; ++i)
        lead->m_anScoreHistory[i] = 9;
    lead->m_nScoreHistorySum = 9 * lead->m_nScoreHistorySize;
    // 100 frames are about 3.3 seconds, enough for the next reaction to come round.
    for (int i = 0; i < 100; ++i)
        fan->process(1.0f / 30.0f);
    EXPECT_EQ(playing(*fan, 0), rig.animation("Cheer_E1"));
    EXPECT_GT(fan->m_fReactionTime, 0.0f);
    drop(fan);
    drop(lead);
    gCrowdManager->vReset();
}

TEST_F(Companions, TheReactionFollowsTheScoreAverage)
{
    gCrowdManager->vReset();
    gCrowdManager->vAddCrowdAnimJeer(eJeerAnim_A1);
    gCrowdManager->vAddCrowdAnimIndif(eIndifAnim_A1);
    gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_C1);
    // The figure needs no model here, since the choice of name depends on the average and on the
    // animations registered above.
    CDancerCrowd fan;
    const struct {
        int average;
        const char* name;
    } cases[] = {{0, "Jeer_A1"}, {2, "Jeer_A1"}, {3, "Crwd_Idle_A1"}, {6, "Crwd_Idle_A1"},
                 {7, "Cheer_C1"}, {9, "Cheer_C1"}, {-1, nullptr}, {10, nullptr}};
    for (const auto& c : cases) {
        CWarningCapture warnings;
        const char* name = fan.szReactionForScore(c.average);
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.average;
        } else {
            EXPECT_EQ(name, nullptr) << c.average;
            EXPECT_NE(CWarningCapture::text().find("CDancerCrowd::process(): score out of range"), HostString::npos);
        }
    }
    gCrowdManager->vReset();
}

}  // namespace dancercompanionstest
