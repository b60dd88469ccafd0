// The dance wheel: six positions filled from the chart when shown, one turn
// a beat half a beat before position 1's beat, the scoring switch, and at
// the chart's end the firework and the end event to every control.
#include "tests/game/vadiv_hud/dance_hud_fixture.h"

namespace {

// Plays beats from (measure 0, beat 0) to the end of measure `measures`-1,
// each beat at phase 0 (struck) and 0.5, stepping the HUD once at each.
// fn(measure, beat, phase) runs after each step.
template <class TFn>
void playBeats(DanceHudTest* test, TarnHudContainer& hud, CMetronome& metronome, int measures, TFn fn)
{
    for (int m = 0; m < measures; ++m)
        for (int b = 0; b < 4; ++b)
            for (float phase : {0.0f, 0.5f}) {
                metronome.m_nMeasure = m;
                metronome.m_nBeat = b;
                metronome.m_fBeatPhase = phase;
                metronome.m_bOnBeat = phase == 0.0f;
                hud.vUpdate(1.0f / 60.0f);
                fn(m, b, phase);
            }
}

std::vector<int> playedIcons()
{
    std::vector<int> icons;
    for (const std::string& args : DanceHudTest::calls(kWheelLevel, "vPlayNext"))
        icons.push_back(std::atoi(args.c_str()));
    return icons;
}

class DanceWheel : public DanceHudTest {};

TEST_F(DanceWheel, ShowFillsTheSixPositionsFromTheMetronomesBeat)
{
    CHudChart chart(16, countingMeasures(4));
    ASSERT_TRUE(chart.ok);
    setBeat(1, 2);
    startHud();
    // Now: the icon before slot 5 of measure 1 (beat 2's, icon 6).
    // (The search ahead starts from the beat index taken as a slot: beat 1's
    // slot; the wheel catches up in its first updates.)
    EXPECT_EQ((std::vector<std::string>{"0, 6, false, true", "1, 5, false, true", "2, 6, false, true",
                                        "3, 7, false, true", "4, 8, false, true", "5, 9, false, true"}),
              calls(kWheelLevel, "vSetVadivIconAssetIndex"));
    EXPECT_EQ((std::vector<std::string>{"1"}), calls(kWheelLevel, "vSetNumPlayers"));
    EXPECT_EQ((std::vector<std::string>{"true"}), calls(kWheelLevel, "vPlayIntro"));
    EXPECT_EQ(0, count(kWheelLevel, "vReInitControl"));
    // The chart's sixteen icon movies were added in order.
    const std::vector<std::string> added = calls(kWheelLevel, "vAddIconAsset");
    ASSERT_EQ(16u, added.size());
    EXPECT_EQ("\"Icon_I0.swf\"", added[0]);
    EXPECT_EQ("\"Icon_I15.swf\"", added[15]);
    EXPECT_EQ(2, wheel().getEntry(5).nMeasure);
    EXPECT_EQ(2, wheel().getEntry(5).nSlot);
    // Catching up: two turns at once, then it waits for beat 3's half beat.
    hud->vUpdate(1.0f / 60.0f);
    hud->vUpdate(1.0f / 60.0f);
    hud->vUpdate(1.0f / 60.0f);
    EXPECT_EQ((std::vector<std::string>{"10, false, true", "11, false, true"}), calls(kWheelLevel, "vPlayNext"));
}

TEST_F(DanceWheel, TurnsOnceABeatAndEndsWithTheFireworkAndOneEndEvent)
{
    CHudChart chart(16, countingMeasures(4));
    ASSERT_TRUE(chart.ok);
    setBeat(0, 0);
    startHud();
    int endedAtMeasure = -1, endedAtBeat = -1;
    playBeats(this, *hud, metronome, 4, [&](int m, int b, float) {
        if (endedAtMeasure < 0 && !wheel().isRunning()) {
            endedAtMeasure = m;
            endedAtBeat = b;
        }
    });
    // Icons 5..15 come in one a beat; the search past the last beat ends
    // the wheel half a beat before measure 2's beat 3.
    std::vector<int> expected;
    for (int i = 5; i <= 15; ++i)
        expected.push_back(i);
    EXPECT_EQ(expected, playedIcons());
    EXPECT_EQ(2, endedAtMeasure);
    EXPECT_EQ(2, endedAtBeat);
    EXPECT_STREQ(VadivWheelControl::c_aszFinalBlock[0], wheel().getFirework().getEffectName());
    // Every control got the end event once: each played its outro once.
    EXPECT_EQ((std::vector<std::string>{""}), calls(kBeatLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{""}), calls(kWheelLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{"-1, false"}), calls(kMeterLevel, "vPlayOutro"));
    EXPECT_EQ((std::vector<std::string>{""}), calls(kLyricsLevel, "vPlayOutro"));
    for (int level : {kBeatLevel, kMeterLevel, kLyricsLevel})
        EXPECT_TRUE(control<CDanceHudControl>(level).bOutroPlayed()) << level;
    // A stopped wheel neither turns nor ends again.
    setBeat(3, 3, 0.9f, true);
    hud->vUpdate(0.1f);
    EXPECT_EQ(11u, playedIcons().size());
    EXPECT_EQ(1, count(kWheelLevel, "vPlayOutro"));
}

TEST_F(DanceWheel, BeatsWithoutIconsStillTurnTheWheelAsNoNewMove)
{
    // Icon 2 on measure 1's first beat and again four beats later, when the
    // first is at position 1; icon 3 after it.
    std::vector<SHudMeasure> blank(3);
    blank[1].slots = {2};
    blank[2].slots = {2, -1, 3};
    CHudChart chart(4, blank);
    setBeat(0, 0);
    startHud();
    playBeats(this, *hud, metronome, 1, [](int, int, float) {});
    EXPECT_EQ((std::vector<std::string>{"-1, false, false", "-1, false, false", "-1, false, false",
                                        "2, false, false", "3, false, true"}),
              calls(kWheelLevel, "vPlayNext"));
    EXPECT_EQ(2, wheel().getReferenceIcon());
}

struct SScoringCase {
    const char* name;
    int icons;
    std::vector<int> beats;  // icon per beat, 4 a measure
    int onAtAdvance;         // the vPlayNext call after which scoring is on (-1 never)
    int offAtAdvance;        // and off again (-1 never)
};

TEST_F(DanceWheel, ScoringTurnsOnAtIconSevenAndOffAtTheLastIcon)
{
    const SScoringCase cases[] = {
        // Icon 7 reaches position 0 with the 8th turn; the last icon (8)
        // reaches position 1 with the 10th.
        {"on and off", 9, {0, 1, 2, 3, 4, 5, 6, 7, 3, 3, 8, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 7, 9},
        {"icons 0-6 only", 7, {0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}, -1, -1},
        // The last icon at position 1 while scoring is off does nothing; at
        // position 0 it is an icon of 7 or more.
        {"a late icon 9", 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, -1},
        // Switched off by the last icon, scoring stays off when that icon
        // reaches position 0 a turn later, and at its next showing.
        {"off for good", 8, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 7, 0, 0, 7, 0, 0, 0, 0, 0, 0}, 7, 9},
    };
    start();
    for (const SScoringCase& c : cases) {
        SCOPED_TRACE(c.name);
        GFlashControlClearLog();
        std::vector<SHudMeasure> measures(c.beats.size() / 4);
        for (size_t i = 0; i < c.beats.size(); ++i)
            measures[i / 4].slots.resize(8, -1), measures[i / 4].slots[2 * (i % 4)] = c.beats[i];
        CHudChart chart(c.icons, measures);
        detection.m_bScoringOn = false;
        setBeat(0, 0);
        hud.reset();
        startHud(false);
        std::vector<bool> scoring;  // after each turn
        size_t turns = 0;
        playBeats(this, *hud, metronome, int(measures.size()), [&](int, int, float) {
            const size_t now = calls(kWheelLevel, "vPlayNext").size();
            if (now != turns) {
                turns = now;
                scoring.push_back(detection.m_bScoringOn);
            }
        });
        ASSERT_GT(scoring.size(), 10u);
        for (size_t k = 0; k < scoring.size(); ++k) {
            const bool on = c.onAtAdvance >= 0 && int(k) >= c.onAtAdvance && (c.offAtAdvance < 0 || int(k) < c.offAtAdvance);
            EXPECT_EQ(on, scoring[k]) << "turn " << k;
        }
    }
}

TEST_F(DanceWheel, ShowAgainReinitialisesAndAStoppedWheelOnlyPlaysItsOutro)
{
    CHudChart chart(16, countingMeasures(4));
    setBeat(0, 0);
    startHud();
    hud->vHandleEvent(FlashEvent(eDanceHudEvent_ShowAgain));
    EXPECT_EQ((std::vector<std::string>{"true"}), calls(kWheelLevel, "vReInitControl"));
    EXPECT_EQ(2, count(kWheelLevel, "vPlayIntro"));
    hud->vHandleEvent(FlashEvent(eDanceHudEvent_End));
    EXPECT_FALSE(wheel().isRunning());
    GFlashControlClearLog();
    hud->vHandleEvent(FlashEvent(eDanceHudEvent_ShowAgain));
    EXPECT_EQ((std::vector<std::string>{"true"}), calls(kWheelLevel, "vPlayOutro"));
    EXPECT_EQ(0, count(kWheelLevel, "vSetVadivIconAssetIndex"));
    EXPECT_EQ(0, count(kWheelLevel, "vPlayIntro"));
}

TEST_F(DanceWheel, AChartThatEndsWhileShowingStopsTheWheel)
{
    CHudChart chart(4, countingMeasures(1));  // four beats: position 5 finds nothing
    setBeat(0, 0);
    startHud();
    EXPECT_FALSE(wheel().isRunning());
    EXPECT_EQ(5, count(kWheelLevel, "vSetVadivIconAssetIndex"));
    // Stopped, it never turns nor ends the HUD.
    playBeats(this, *hud, metronome, 1, [](int, int, float) {});
    EXPECT_EQ(0, count(kWheelLevel, "vPlayNext"));
    EXPECT_EQ(0, count(kBeatLevel, "vPlayOutro"));
}

}  // namespace
