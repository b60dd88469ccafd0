// The dancer base: the next measure's record, the playback speed, the body
// and facial animations and the root mirror.
#include "tests/game/vadiv_dancers/dancer_rig.h"

namespace dancerbasetest {

using namespace dancerrig;

// A figure of the base's behaviour (the base has no create function).
class CPlainDancer : public CDancerBackup {};

// The stage with one plain figure added. A test builds a chart, calls takeChart so the figure
// picks up its records, then moves the metronome with beat or switchTo; the lookups read the
// record after the current measure, so switchTo(0) plays record 1.
class DancerBase : public DancerStage {
protected:
    // The stage comes first because dressing the figure uses its rig; TearDown undoes the steps in
    // reverse.
    void SetUp() override
    {
        DancerStage::SetUp();
        figure = new CPlainDancer;
        dressFigure(*figure, rig);
    }
    void TearDown() override
    {
        undressFigure(*figure);
        delete figure;
        DancerStage::TearDown();
    }
    // The figure takes the chart's records (its first frame).
    void takeChart()
    {
        // Clearing the pointer makes process fetch the records again, which a figure that already
        // took an earlier chart needs; the time step of 0 advances no animation.
        figure->m_poSongBlocks = nullptr;
        figure->process(0.0f);
    }
    // The measure switch of the last beat (the lead's moment) for measure m.
    void switchTo(int m)
    {
        // Beat 3 is the last of four, counted from 0.
        beat(m, 3, 0.0f, true);
        figure->vSetAnimFromSongBlock();
        figure->vSetFacialAnimFromSongBlock();
    }
    CPlainDancer* figure = nullptr;
};

// The speed is tempo / base, where the record's own values win over the song's tempo and the
// chart's base: 90 / 60 = 1.5, 150 / 120 = 1.25, 200 / 100 = 2.
TEST_F(DancerBase, TheSpeedIsTheTempoOverTheBaseTheMeasureOrTheChartGives)
{
    const struct {
        float chartBase, measureBase, measureBPM, songBPM, speed;
    } cases[] = {
        {120.0f, 60.0f, 90.0f, 150.0f, 1.5f},   // the measure's own base and tempo
        {120.0f, -1.0f, 0.0f, 150.0f, 1.25f},   // the chart's base, the song's tempo
        {120.0f, -1.0f, 0.0f, 120.0f, 1.0f},
        {120.0f, 60.0f, 0.0f, 90.0f, 1.5f},     // own base, the song's tempo
        {100.0f, -1.0f, 200.0f, 150.0f, 2.0f},  // the chart's base, own tempo
    };
    for (const auto& c : cases) {
        SSongChartBuild build = rigChart();
        build.baseAnimSpeed = c.chartBase;
        build.measures = {measure("dancer_idle"), measure("dancer_step")};
        // A base of -1 in the table means the record gives none of its own, and so does a tempo of
        // 0; the matching flag then stays off.
        build.measures[1].hasBaseAnimSpeed = c.measureBase > -1.0f;
        build.measures[1].baseAnimSpeed = c.measureBase;
        build.measures[1].hasBPM = c.measureBPM > 0.0f;
        build.measures[1].bpm = c.measureBPM;
        useChart(build);
        takeChart();
        metronome->m_fBPM = c.songBPM;
        beat(0, 3, 0.0f, true);
        // The lookup does more than return the index: it also sets m_fAnimSpeed, so it has to run
        // before the speed is read.
        ASSERT_EQ(figure->nGetAnimFromSongBlock(), rig.animation("dancer_step"));
        EXPECT_FLOAT_EQ(figure->m_fAnimSpeed, c.speed) << c.measureBase << " " << c.measureBPM;
        // The body animation plays once at that speed on channel 0.
        figure->vSetAnimFromSongBlock();
        EXPECT_EQ(playing(*figure, 0), rig.animation("dancer_step"));
        EXPECT_FLOAT_EQ(figure->m_oModelInstance.channels[0].speed, c.speed);
        EXPECT_EQ(figure->m_oModelInstance.channels[0].endAction, kDancerPlayOnce);
    }
}

TEST_F(DancerBase, AnUnloadedChartPlaysAtTheAnimationsOwnSpeed)
{
    SSongChartBuild build = rigChart();
    build.measures = {measure("dancer_idle"), measure("dancer_step")};
    useChart(build);
    takeChart();
    chart->m_bLoaded = false;  // the base speed reads 0 until the chart loads
    beat(0, 3, 0.0f, true);
    ASSERT_GE(figure->nGetAnimFromSongBlock(), 0);
    // A base of 0 cannot be divided by, so the speed falls back to 1.
    EXPECT_FLOAT_EQ(figure->m_fAnimSpeed, 1.0f);
}

TEST_F(DancerBase, TheNextRecordFollowsTheMeasureAndWrapsToRecordZero)
{
    SSongChartBuild build = rigChart();
    build.measures = {measure("dancer_step", "", "VO_A"), measure("dancer_idle", "", "VO_B"),
                      measure("", "", "VO_C")};
    build.measures[2].event = "onLast";
    useChart(build);
    takeChart();
    ASSERT_EQ(figure->m_nNumSongBlocks, 3);
    // The lookup reads record measure + 1, so measure 0 gives record 1. After measure 2 there is
    // no record 3 and it goes back to 0; measure 5, well past the chart, gives 0 too. Record 2
    // names no animation, hence -1.
    const struct {
        int measure;
        const char* vo;
        const char* animation;
    } cases[] = {{0, "VO_B", "dancer_idle"}, {1, "VO_C", nullptr}, {2, "VO_A", "dancer_step"}, {5, "VO_A", "dancer_step"}};
    for (const auto& c : cases) {
        beat(c.measure, 3, 0.0f, true);
        EXPECT_STREQ(figure->szGetVOCallFromSongBlock(), c.vo) << c.measure;
        EXPECT_EQ(figure->nGetAnimFromSongBlock(), c.animation ? rig.animation(c.animation) : -1) << c.measure;
    }
    beat(1, 3, 0.0f, true);
    EXPECT_STREQ(figure->szGetEventCallFromSongBlock(), "onLast");
}

TEST_F(DancerBase, WithoutRecordsEveryLookupIsEmpty)
{
    SSongChartBuild build = rigChart();
    build.hasMeasures = false;
    useChart(build);
    takeChart();
    ASSERT_EQ(figure->m_nNumSongBlocks, 0);
    beat(7, 3, 0.0f, true);
    // Starts as true so the check proves that the lookup clears it even when it finds nothing.
    bool loop = true;
    EXPECT_EQ(figure->nGetAnimFromSongBlock(), -1);
    EXPECT_EQ(figure->nGetFacialAnimFromSongBlock(loop), -1);
    EXPECT_FALSE(loop);
    EXPECT_STREQ(figure->szGetVOCallFromSongBlock(), "");
    EXPECT_STREQ(figure->szGetEventCallFromSongBlock(), "");
    figure->vSetAnimFromSongBlock();
    figure->vSetFacialAnimFromSongBlock();
    EXPECT_EQ(playing(*figure, 0), 0);
}

TEST_F(DancerBase, AThreeVariantFaceLoopsOneOfItsNumberedNames)
{
    SSongChartBuild build = rigChart();
    build.facial = {{"Smile", 3}, {"Wink", 1}};
    // The record writes 'smile' in lower case while the asset is 'Smile': the match ignores case.
    build.measures = {measure("dancer_idle"), measure("dancer_idle", "smile")};
    useChart(build);
    takeChart();
    ASSERT_GE(figure->m_nFaceChannel, 0);
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < 60; ++i) {
        bool loop = false;
        beat(0, 3, 0.0f, true);
        const int index = figure->nGetFacialAnimFromSongBlock(loop);
        EXPECT_TRUE(loop);
        // Stops the test before the subtraction below could index outside seen; the three numbered
        // names have adjacent indexes in the rig.
        ASSERT_GE(index, rig.animation("Smile1"));
        ASSERT_LE(index, rig.animation("Smile3"));
        ++seen[index - rig.animation("Smile1")];
    }
    // If the choice is even, the chance that 60 draws miss a variant is about 3 * (2/3)^60, which
    // is negligible.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    switchTo(0);
    const int face = figure->m_nFaceChannel;
    EXPECT_GE(playing(*figure, face), rig.animation("Smile1"));
    EXPECT_EQ(figure->m_oModelInstance.channels[face].endAction, kDancerLoopForever);
    EXPECT_EQ(figure->m_nFacialAnimLoop, playing(*figure, face));
}

// A face with one variant plays once over the loop, while m_nFacialAnimLoop keeps the looping face
// for later. A switch restores the loop only when the one-shot has ended, so the time passed to
// process decides which face is found.
TEST_F(DancerBase, AOneShotFaceGivesWayToTheLoopAtTheFirstSwitchAfterItEnded)
{
    SSongChartBuild build = rigChart();
    build.facial = {{"Smile", 3}, {"Wink", 1}};
    // Record 1 smiles, record 2 winks, records 3 and 0 say nothing.
    build.measures = {measure("dancer_idle"), measure("dancer_idle", "Smile"), measure("dancer_idle", "Wink"),
                      measure("dancer_idle")};
    useChart(build);
    takeChart();
    const int face = figure->m_nFaceChannel;
    switchTo(0);
    // The variant is drawn at random, so its index is kept to check that the very same one
    // returns.
    const int smile = playing(*figure, face);
    ASSERT_EQ(smile, figure->m_nFacialAnimLoop);
    switchTo(1);
    EXPECT_EQ(playing(*figure, face), rig.animation("Wink"));
    EXPECT_EQ(figure->m_oModelInstance.channels[face].endAction, kDancerPlayOnce);
    // Still winking at the next switch: the wink stays.
    figure->process(1.0f / 30.0f);
    switchTo(2);
    EXPECT_EQ(playing(*figure, face), rig.animation("Wink"));
    // Once it has ended, the next switch brings the smile back.
    figure->process(float(kWinkFrames) / 30.0f);
    switchTo(3);
    EXPECT_EQ(playing(*figure, face), smile);
    // -1 means no one-shot is pending.
    EXPECT_EQ(figure->m_nFacialAnimOnce, -1);
}

// An empty face text changes nothing, while NONE turns the running loop into a play-once, so the
// smile finishes instead of being cut off.
TEST_F(DancerBase, NoneEndsTheLoopAtItsEndAndAnEmptyFaceLeavesIt)
{
    SSongChartBuild build = rigChart();
    build.facial = {{"Smile", 3}};
    build.measures = {measure("dancer_idle"), measure("dancer_idle", "Smile"), measure("dancer_idle"),
                      measure("dancer_idle", "NONE")};
    useChart(build);
    takeChart();
    const int face = figure->m_nFaceChannel;
    switchTo(0);
    const int smile = playing(*figure, face);
    switchTo(1);  // record 2: no face text
    EXPECT_EQ(playing(*figure, face), smile);
    EXPECT_EQ(figure->m_oModelInstance.channels[face].endAction, kDancerLoopForever);
    switchTo(2);  // record 3: "NONE"
    EXPECT_EQ(playing(*figure, face), smile);
    EXPECT_EQ(figure->m_oModelInstance.channels[face].endAction, kDancerPlayOnce);
    EXPECT_EQ(figure->m_nFacialAnimLoop, -1);
}

// The body animation is missing from the rig and 'Frown' from the chart's facial list, so both
// lookups give -1 and both channels stay at 0.
TEST_F(DancerBase, UnknownAnimationsPlayNothing)
{
    SSongChartBuild build = rigChart();
    build.facial = {{"Smile", 3}};
    build.measures = {measure("dancer_idle"), measure("no_such_move", "Frown")};
    useChart(build);
    takeChart();
    beat(0, 3, 0.0f, true);
    bool loop = true;
    EXPECT_EQ(figure->nGetAnimFromSongBlock(), -1);
    EXPECT_EQ(figure->nGetFacialAnimFromSongBlock(loop), -1);
    figure->vSetAnimFromSongBlock();
    figure->vSetFacialAnimFromSongBlock();
    EXPECT_EQ(playing(*figure, 0), 0);
    EXPECT_EQ(playing(*figure, figure->m_nFaceChannel), 0);
}

TEST_F(DancerBase, AFigureWithoutAFaceChannelLeavesItsFaceAlone)
{
    SSongChartBuild build = rigChart();
    build.facial = {{"Smile", 3}};
    build.measures = {measure("dancer_idle"), measure("dancer_idle", "Smile")};
    useChart(build);
    takeChart();
    figure->m_nFaceChannel = -1;
    switchTo(0);
    // Starts at 1 because channel 0 carries the body animation, which does play.
    for (int c = 1; c < figure->m_oModelInstance.getChannelCount(); ++c)
        EXPECT_EQ(playing(*figure, c), 0);
}

TEST_F(DancerBase, TheRootBoneIsMirroredAfterPosingAndTheCentreFollowsTheBones)
{
    SSongChartBuild build = rigChart();
    build.measures = {measure("dancer_idle")};
    useChart(build);
    figure->pos = CVector(0.0f, 0.0f, 0.0f);
    takeChart();
    // A missing bone would give an index below 0, which the assert catches before it is used on
    // the pose array.
    const int root = figure->m_oModelInstance.nBone_GetIndex(kDancerRootBone);
    ASSERT_GE(root, 0);
    figure->processPresentationPostPose(0.0f);
    const SPoseBone& pose = figure->m_oModelInstance.getPosePtr()[root];
    EXPECT_FLOAT_EQ(pose.scale.x, 1.0f);
    // Only y changes sign, which is the mirroring of the root.
    EXPECT_FLOAT_EQ(pose.scale.y, -1.0f);
    EXPECT_FLOAT_EQ(pose.scale.z, 1.0f);
    // The shadow stands under the centre, at the figure's own height.
    EXPECT_FLOAT_EQ(figure->m_oCircleShadow.m_vecPos.y, figure->pos.y);
    EXPECT_FLOAT_EQ(figure->m_oCircleShadow.m_fOpacity, 1.0f);
}

// Reads static registry entries, so it needs no figure or stage.
TEST(DancerBaseClasses, TheFiguresRegisterUnderTheirNamesAndOnlyTheBaseCannotBeCreated)
{
    EXPECT_TRUE(CDancerBase::registryEntry.isAbstract());
    EXPECT_EQ(CDancerBase::registryEntry.parent, &CCharacterBase::registryEntry);
    const CEntityClassType* figures[] = {&CDancer::registryEntry, &CDancerBackup::registryEntry,
                                         &CDancerLeadingTrail::registryEntry, &CDancerBloom::registryEntry,
                                         &CDancerCrowd::registryEntry};
    for (const CEntityClassType* type : figures) {
        EXPECT_FALSE(type->isAbstract()) << type->name;
        // The parent is CDancerBase itself for each figure, so none of them is registered beneath
        // another figure.
        EXPECT_EQ(type->parent, &CDancerBase::registryEntry) << type->name;
    }
}

}  // namespace dancerbasetest
