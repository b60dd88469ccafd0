// The dance HUD container: its four controls in order, the intro event on
// the first beat of the intro measure, its tweakables, a movie that comes
// back after a pause, and no HUD in a level without a song.
#include <climits>

#include "engine/core/vartable.h"
#include "tests/game/vadiv_hud/dance_hud_fixture.h"

namespace {

class DanceHudContainer : public DanceHudTest {};

struct SIntroCase {
    const char* zoom;  // the chart's camera measures, 1-based
    int offset;
    int introMeasure;
};

TEST_F(DanceHudContainer, IntroComesOnTheFirstBeatOfTheZoomOutStartPlusTheOffset)
{
    const SIntroCase cases[] = {
        {"5 6 14 15", -2, 2}, {"5 6 14 15", -6, 0}, {"1 2 14 15", 0, 0}, {"5 6 14 15", 3, 7}, {"3 4 5 6", 10, 12},
    };
    start();
    for (const SIntroCase& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + " offset " + std::to_string(c.offset));
        CHudChart chart(64, countingMeasures(16), c.zoom);
        sGVarHudIntroMeasureOffset = c.offset;
        EXPECT_EQ(c.introMeasure, TarnHudContainer::nGetIntroMeasure());
        setBeat(0, 0);
        hud.reset();
        GFlashControlClearLog();
        startHud(false);
        std::vector<std::pair<int, int>> intros;
        for (int m = 0; m < 14; ++m)
            for (int b = 0; b < 4; ++b)
                for (float phase : {0.0f, 0.5f}) {
                    const int before = count(kBeatLevel, "vPlayIntro");
                    setBeat(m, b, phase, phase == 0.0f);
                    hud->vUpdate(1.0f / 60.0f);
                    if (count(kBeatLevel, "vPlayIntro") != before)
                        intros.push_back({m, b});
                }
        EXPECT_EQ((std::vector<std::pair<int, int>>{{c.introMeasure, 0}}), intros);
    }
}

TEST_F(DanceHudContainer, AnOffsetOutsideItsRangeFromTheTweakFileCountsAsTheNearestLimit)
{
    // The tweak file sets the variable without its range.
    const SIntroCase cases[] = {
        {"5 6 14 15", INT_MAX, 14}, {"5 6 14 15", INT_MIN, 0}, {"5 6 14 15", 11, 14}, {"20 21 22 23", -50, 9},
    };
    for (const SIntroCase& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + " offset " + std::to_string(c.offset));
        CHudChart chart(64, countingMeasures(32), c.zoom);
        sGVarHudIntroMeasureOffset = c.offset;
        EXPECT_EQ(c.introMeasure, TarnHudContainer::nGetIntroMeasure());
    }
    sGVarHudIntroMeasureOffset = 0;
}

TEST_F(DanceHudContainer, FourControlsInOrderEachGetEveryEventOnce)
{
    CHudChart chart(16, countingMeasures(4));
    startHud();
    const char* const names[] = {"BeatMarkerControl.swf", "VadivWheelControl.swf", "ScoreMeterControl.swf",
                                 "SongLyricsControl.swf"};
    EXPECT_STREQ("HudContainer.swf", hud->getHudMovieName());
    EXPECT_EQ(4, hud->getControlCount());
    int level = 1;
    for (FlashControlBase* c = hud->getFirstControl(); c; c = c->getNext(), ++level) {
        ASSERT_LE(level, 4);
        EXPECT_STREQ(names[level - 1], c->getControlName());
        EXPECT_STREQ(names[level - 1], c->szGetFlashAssetName());
        EXPECT_EQ(level, c->getLevel());
    }
    GFlashControlClearLog();
    hud->vHandleEvent(FlashEvent(eDanceHudEvent_Intro));
    // The intro reaches the beat marker, the score meter and the lyrics, in
    // list order.
    std::vector<std::string> order;
    for (const SFlashLogEntry& e : GFlashControlGetLog())
        if (e.kind == eFlashLog_Invoke)
            order.push_back(std::string(e.name.c_str()).substr(0, 7) + "(" + e.args.c_str() + ")");
    EXPECT_EQ((std::vector<std::string>{"_level1()", "_level3(-1, false)", "_level4()"}), order);
    for (int l : {kBeatLevel, kMeterLevel, kLyricsLevel})
        EXPECT_TRUE(control<CDanceHudControl>(l).bIntroPlayed()) << l;
    // Events of the base still reach every control: 16 hides each clip.
    hud->vHandleEvent(FlashEvent(eHudEvent_Hide));
    for (FlashControlBase* c = hud->getFirstControl(); c; c = c->getNext()) {
        GFxValue::DisplayInfo info;
        ASSERT_TRUE(c->getClip().GetDisplayInfo(&info)) << c->getControlName();
        EXPECT_FALSE(info.GetVisible()) << c->getControlName();
    }
}

// A level that plays no song (no chart) loads no HUD movie and shows
// nothing; a chart in the level brings the HUD up at the next start.
TEST_F(DanceHudContainer, WithoutAChartTheHudStaysDownAndNothingBreaks)
{
    setBeat(0, 0);
    start();
    hud.reset(new TarnHudContainer);
    hud->vInitialize();
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(hud->cache(error, warnings));
    EXPECT_EQ(nullptr, hud->getMovieDef());
    hud->vOnGameLoopStart();
    EXPECT_FALSE(hud->isStarted());
    EXPECT_EQ(nullptr, hud->getView());
    EXPECT_EQ(-1, TarnHudContainer::nGetIntroMeasure());
    for (int m = 0; m < 3; ++m) {
        setBeat(m, 0, 0.0f, true);
        hud->vUpdate(0.5f);
        hud->vDraw();
    }
    EXPECT_EQ(0, count(kBeatLevel, "vPlayIntro"));
    EXPECT_EQ(0, count(kWheelLevel, "vSetVadivIconAssetIndex"));
    EXPECT_FALSE(detection.m_bScoringOn);
    {
        CHudChart chart(16, countingMeasures(4));
        hud->vOnGameLoopStart();
        EXPECT_TRUE(hud->isStarted());
        EXPECT_NE(nullptr, hud->getView());
        hud->vOnGameLoopStop();
    }
    EXPECT_FALSE(hud->isStarted());
}

TEST_F(DanceHudContainer, CachingRegistersTheTweakablesOfTheGroupUI)
{
    CHudChart chart(16, countingMeasures(4));
    startHud();
    ASSERT_NE(nullptr, gGVars);
    EXPECT_NE(nullptr, gGVars->findMember("UI", "Show Hud"));
    EXPECT_NE(nullptr, gGVars->findMember("UI", "Show Safe Zone"));
    EXPECT_NE(nullptr, gGVars->findMember("UI", "Hud Intro Measure Offset"));
    EXPECT_TRUE(sGVarShowHud);
    EXPECT_FALSE(sGVarShowSafeZone);
}

TEST_F(DanceHudContainer, AfterAPauseTheControlsReinitialiseAndKeepTheirIntro)
{
    CHudChart chart(16, countingMeasures(4));
    setBeat(0, 0);
    startHud();
    hud->vHandleEvent(FlashEvent(eDanceHudEvent_Intro));
    hud->vOnGameLoopPause();
    GFlashControlClearLog();
    hud->vOnGameLoopStart();
    ASSERT_TRUE(hud->isStarted());
    for (int level = kBeatLevel; level <= kLyricsLevel; ++level)
        EXPECT_EQ((std::vector<std::string>{"true"}), calls(level, "vReInitControl")) << level;
    // Shown again, each restores its intro without animation.
    EXPECT_EQ((std::vector<std::string>{"true"}), calls(kBeatLevel, "vPlayIntro"));
    EXPECT_EQ((std::vector<std::string>{"-1, true"}), calls(kMeterLevel, "vPlayIntro"));
    EXPECT_EQ((std::vector<std::string>{"true"}), calls(kLyricsLevel, "vPlayIntro"));
    // The beat marker's clip starts hidden.
    GFxValue visible;
    ASSERT_TRUE(control<BeatMarkerControl>(kBeatLevel).getClip().GetMember("_visible", &visible));
    EXPECT_TRUE(visible.IsBool() && !visible.GetBool());
    // A stop deletes the controls; the next start makes four new ones.
    hud->vOnGameLoopStop();
    EXPECT_EQ(nullptr, hud->getFirstControl());
    hud->vOnGameLoopStart();
    EXPECT_EQ(4, hud->getControlCount());
    EXPECT_FALSE(control<BeatMarkerControl>(kBeatLevel).bIntroPlayed());
}

}  // namespace
