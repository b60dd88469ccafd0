// The wheel's searches through the chart's beat slots: next beat at or
// after a slot, previous icon before it, always inside the chart and inside
// each measure's slot count.
#include "game/vadiv/hud_chart.h"
#include "tests/game/vadiv_hud/dance_hud_fixture.h"

namespace {

// Measure 0: four beats, a half-beat icon at slot 7. Measure 1: two beats
// (4 slots) whose slots 4-7 still hold icons the search must not see.
// Measure 2: four beats, one icon at slot 6.
std::vector<SHudMeasure> searchMeasures()
{
    std::vector<SHudMeasure> m(3);
    m[0].slots = {0, -1, 1, -1, -1, -1, 2, 3};
    m[1].slots = {4, -1, -1, 5, 6, 6, 6, 6};
    m[1].beats = 2;
    m[2].slots = {-1, -1, -1, -1, -1, -1, 7, -1};
    return m;
}

struct SSearchCase {
    int measure, slot;
    int icon, outMeasure, outSlot;
};

TEST(HudSearch, NextFindsTheFirstBeatSlotAtOrAfterTheSlot)
{
    CHudChart chart(8, searchMeasures());
    ASSERT_TRUE(chart.ok);
    const SSearchCase cases[] = {
        {0, 0, 0, 0, 0},    {0, 1, 0, 0, 0},    {0, 2, 1, 0, 2},   {0, 3, 1, 0, 2},
        {0, 4, -1, 0, 4},   {0, 7, 2, 0, 6},    {0, 8, 4, 1, 0},    // past the measure: the next one's slot 0
        {1, 2, -1, 1, 2},   {1, 3, -1, 1, 2},
        {1, 4, -1, 2, 0},   // measure 1 has 4 slots: slots 4-7 are never read
        {1, 6, -1, 2, 0},   {2, 6, 7, 2, 6},
        {2, 8, -2, -1, -1}, {3, 0, -2, -1, -1}, {500, 2, -2, -1, -1},  // past the chart
        {-1, 5, 0, 0, 0},   {-7, 0, 0, 0, 0},   {0, -3, 0, 0, 0},       // before the chart: its first slot
    };
    for (const SSearchCase& c : cases) {
        int m = 99, s = 99;
        EXPECT_EQ(c.icon, nGetNextAssetIndex(c.measure, c.slot, m, s)) << c.measure << "," << c.slot;
        EXPECT_EQ(c.outMeasure, m) << c.measure << "," << c.slot;
        EXPECT_EQ(c.outSlot, s) << c.measure << "," << c.slot;
    }
}

TEST(HudSearch, PreviousFindsTheNearestIconBeforeTheSlot)
{
    CHudChart chart(8, searchMeasures());
    ASSERT_TRUE(chart.ok);
    const SSearchCase cases[] = {
        {0, 1, 0, 0, 0},   {0, 7, 2, 0, 6},   {0, 8, 3, 0, 7},   {0, 3, 1, 0, 2},
        {1, 0, 3, 0, 7},   // one before slot 0: the previous measure's last half beat
        {1, 7, 5, 1, 3},   // measure 1 has 4 slots: its slots 4-7 are never read
        {2, 5, 5, 1, 3},   {2, 7, 7, 2, 6},
        {9, 0, 7, 2, 6},   // past the chart: from its last slot
        {0, 0, -2, -1, -1}, {-1, 3, -2, -1, -1},  // nothing before measure 0
    };
    for (const SSearchCase& c : cases) {
        int m = 99, s = 99;
        EXPECT_EQ(c.icon, nGetPreviousAssetIndex(c.measure, c.slot, m, s)) << c.measure << "," << c.slot;
        EXPECT_EQ(c.outMeasure, m) << c.measure << "," << c.slot;
        EXPECT_EQ(c.outSlot, s) << c.measure << "," << c.slot;
    }
}

TEST(HudSearch, BeatCountsOutsideOneToFourGiveAtMostEightSlots)
{
    std::vector<SHudMeasure> m(4);
    m[0].beats = 0;   // no marker file: no slots
    m[0].slots = {1, 1, 1, 1, 1, 1, 1, 1};
    m[1].beats = 9;   // a corrupt count: 8 slots, not 18
    m[1].slots = {-1, -1, -1, -1, -1, -1, 2, -1};
    m[2].beats = -3;
    m[2].slots = {3};
    m[3].slots = {4};
    CHudChart chart(8, m);
    ASSERT_TRUE(chart.ok);
    EXPECT_EQ(0, nGetMeasureIconSlots(0));
    EXPECT_EQ(8, nGetMeasureIconSlots(1));
    EXPECT_EQ(0, nGetMeasureIconSlots(2));
    EXPECT_EQ(0, nGetMeasureIconSlots(4));
    int ms = 0, s = 0;
    EXPECT_EQ(-1, nGetNextAssetIndex(0, 0, ms, s)) << "skips the slotless measure";
    EXPECT_EQ(1, ms);
    EXPECT_EQ(0, s);
    EXPECT_EQ(2, nGetNextAssetIndex(1, 6, ms, s));
    EXPECT_EQ(4, nGetNextAssetIndex(1, 8, ms, s));
    EXPECT_EQ(3, ms);
    EXPECT_EQ(2, nGetPreviousAssetIndex(3, 0, ms, s));
    EXPECT_EQ(1, ms);
    EXPECT_EQ(6, s);
    EXPECT_EQ(-2, nGetPreviousAssetIndex(1, 6, ms, s)) << "measure 0 has no slots to read";
}

TEST(HudSearch, WithoutAChartBothAnswerMinusOneAndLeaveTheOutputs)
{
    ASSERT_EQ(nullptr, wg_poSongMoveBlock);
    int m = 5, s = 6;
    EXPECT_EQ(-1, nGetNextAssetIndex(0, 0, m, s));
    EXPECT_EQ(-1, nGetPreviousAssetIndex(3, 3, m, s));
    EXPECT_EQ(5, m);
    EXPECT_EQ(6, s);
    // An unreadable chart has no measures: every search runs off it.
    CHudChart empty(0, {});
    EXPECT_EQ(-2, nGetNextAssetIndex(0, 0, m, s));
    EXPECT_EQ(-2, nGetPreviousAssetIndex(0, 4, m, s));
}

}  // namespace
