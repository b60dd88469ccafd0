// The beat marker, score meter and lyrics controls, and the debug lyric
// printer.
#include <cmath>

#include "engine/core/textdb.h"
#include "engine/game/editortools.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/debug_lyrics_display.h"
#include "tests/game/vadiv_hud/dance_hud_fixture.h"

namespace {

// Drives the meter, lyrics and beat marker through the HUD container: a test sets the metronome or
// a player's score, runs container updates, then reads the calls logged for the control's movie
// level.
class DanceHudControls : public DanceHudTest {
protected:
    // Runs container updates without touching the metronome, so the last setBeat stays in force on
    // each frame. Call startHud first; before it there is no container to update.
    void stepFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
            hud->vUpdate(1.0f / 60.0f);
    }
    ScoreMeterControl& meter() { return control<ScoreMeterControl>(kMeterLevel); }
};

TEST_F(DanceHudControls, BeatMarkerPulsesOnlyOnFramesWithABeat)
{
    CHudChart chart(16, countingMeasures(4));
    startHud();
    // Three of the six frames are struck, two of them in a row. Each struck frame counts for
    // itself, so the neighbours give two pulses and the total is 3.
    for (bool struck : {true, false, false, true, true, false}) {
        setBeat(0, 0, 0.1f, struck);
        hud->vUpdate(1.0f / 60.0f);
    }
    EXPECT_EQ(3, count(kBeatLevel, "vPlayPulse"));
}

TEST_F(DanceHudControls, AFillFromTwoTenthsToEightTenthsEasesAThirdOfTheWayPerFrame)
{
    CHudChart chart(16, countingMeasures(4));
    // The fill target is score over gold score, so with 10 a score of 2 means 0.2 and a score of 8
    // means 0.8.
    sGVar_nSongMinGoldScore = 10;
    startHud();
    // The first frame takes the meter from nothing (-1) towards 0.
    gPersistentData[0]->m_nScore = 2;
    // Enough frames for the easing to end in its snap, so the fill rests exactly on 0.2 before the
    // measured run begins.
    stepFrames(40);
    ASSERT_FLOAT_EQ(0.2f, meter().getFillShown(0));
    EXPECT_EQ(0, meter().getStarsShown(0));
    GFlashControlClearLog();

    gPersistentData[0]->m_nScore = 8;
    std::vector<float> shown;
    // Keeps only changed values, so frames after the snap add nothing. The gap to 0.8 starts at
    // 0.6 and shrinks to 0.7 of itself per frame: ten frames bring it to about 0.017, and the next
    // one snaps. Twenty frames therefore cover the whole run.
    for (int i = 0; i < 20; ++i) {
        stepFrames(1);
        if (shown.empty() || shown.back() != meter().getFillShown(0))
            shown.push_back(meter().getFillShown(0));
    }
    ASSERT_GE(shown.size(), 4u);
    // Each step covers 0.3 of the remaining gap: 0.2 + 0.3 * 0.6 = 0.38, then 0.38 + 0.3 * 0.42 =
    // 0.506, then 0.506 + 0.3 * 0.294 = 0.5942.
    EXPECT_NEAR(0.38f, shown[0], 1e-5f);
    EXPECT_NEAR(0.506f, shown[1], 1e-5f);
    EXPECT_NEAR(0.5942f, shown[2], 1e-5f);
    // It snaps to the target from the first value within 0.02, and each
    // shown value went to the movie once.
    EXPECT_FLOAT_EQ(0.8f, shown.back());
    EXPECT_LT(0.8f - shown[shown.size() - 2], 0.02f);
    EXPECT_GE(0.8f - shown[shown.size() - 3], 0.02f);
    EXPECT_EQ(shown.size(), size_t(count(kMeterLevel, "vSetFill")));
    const std::string firstFill = calls(kMeterLevel, "vSetFill")[0];
    EXPECT_EQ("0, ", firstFill.substr(0, 3));
    // The logged arguments are the player index, then the fill; skipping the three characters "0,
    // " leaves the number for atof.
    EXPECT_NEAR(0.38, std::atof(firstFill.c_str() + 3), 1e-6);
    // The new score pulsed a star once and showed two stars.
    EXPECT_EQ((std::vector<std::string>{"0, -1"}), calls(kMeterLevel, "vPulseStar"));
    EXPECT_EQ((std::vector<std::string>{"0, 2, false"}), calls(kMeterLevel, "vSetStarsEnabled"));
    EXPECT_EQ(8, meter().getScoreSeen(0));
}

TEST_F(DanceHudControls, EachPlayersMeterFollowsThatPlayersScore)
{
    CHudChart chart(16, countingMeasures(4));
    sGVar_nSongMinGoldScore = 4;
    // Set before the HUD starts, because the meter tells its movie the player count during the
    // start.
    gSessionData->setNumPlayers(2);
    startHud();
    EXPECT_EQ((std::vector<std::string>{"2"}), calls(kMeterLevel, "vSetNumPlayers"));
    // Lets the meter take the starting scores first, so that the log cleared next holds only what
    // player 2's change causes.
    stepFrames(1);
    GFlashControlClearLog();
    gPersistentData[1]->m_nScore = 4;  // player 2 full: three stars
    stepFrames(1);
    EXPECT_EQ((std::vector<std::string>{"1, -1"}), calls(kMeterLevel, "vPulseStar"));
    EXPECT_EQ((std::vector<std::string>{"1, 3, false"}), calls(kMeterLevel, "vSetStarsEnabled"));
    EXPECT_EQ(3, meter().getStarsShown(1));
    // -1 means no star count has been shown yet, which differs from the 0 stars a low but changed
    // score gives.
    EXPECT_EQ(-1, meter().getStarsShown(0)) << "player 1's score never changed";
    // Falling stars update the meter too.
    gPersistentData[1]->m_nScore = 2;
    stepFrames(1);
    // A score of 2 out of 4 is half full, which is worth one star.
    EXPECT_EQ(1, meter().getStarsShown(1));
    EXPECT_EQ("1, 1, false", calls(kMeterLevel, "vSetStarsEnabled").back());
}

TEST_F(DanceHudControls, LyricsSendEachBeatsTextKeyOnceAndNothingWhenTurnedOff)
{
    // Two measures; the chart stores "-" as "_".
    std::vector<SHudMeasure> m(2);
    m[0].lyric[0] = "hands-up";
    m[0].lyric[2] = "hands-up";  // the same words in another beat
    m[1].lyric[1] = "feel-it";
    CHudChart chart(4, m);
    ASSERT_TRUE(chart.ok);
    gPersistentData[0]->vSetLyricsDisplayEnabled(true);
    startHud();
    EXPECT_EQ((std::vector<std::string>{"\"\""}), calls(kLyricsLevel, "vSetText"));
    GFlashControlClearLog();
    // The first update only takes the chart.
    setBeat(0, 0, 0.0f, true);
    hud->vUpdate(1.0f / 60.0f);
    EXPECT_EQ(0, count(kLyricsLevel, "vSetText"));
    // Measures 0 to 3 wrap onto the chart's two measures.
    for (int measure = 0; measure < 4; ++measure)
        for (int beat = 0; beat < 4; ++beat) {
            setBeat(measure, beat, 0.0f, true);
            hud->vUpdate(1.0f / 60.0f);
            setBeat(measure, beat, 0.5f, false);
            hud->vUpdate(1.0f / 60.0f);
        }
    // Measures 2 and 3 wrap to 0 and 1, so the three lyric slots each go out twice. Repeats are
    // judged by slot and not by text: "hands_up" in beat 2 is sent although beat 0 had the same
    // words. Beats without a lyric and the half-beat updates send nothing.
    EXPECT_EQ((std::vector<std::string>{"\"$hands_up\"", "\"$hands_up\"", "\"$feel_it\"", "\"$hands_up\"",
                                        "\"$hands_up\"", "\"$feel_it\""}),
              calls(kLyricsLevel, "vSetText"));

    GFlashControlClearLog();
    gPersistentData[0]->vSetLyricsDisplayEnabled(false);
    setBeat(4, 0, 0.0f, true);
    hud->vUpdate(1.0f / 60.0f);
    setBeat(4, 2, 0.0f, true);
    hud->vUpdate(1.0f / 60.0f);
    // Measure 4 wraps to measure 0, whose beats 0 and 2 carry lyrics. With lyrics off each slot
    // still makes its call, but with an empty text.
    EXPECT_EQ((std::vector<std::string>{"\"\"", "\"\""}), calls(kLyricsLevel, "vSetText"));
    gPersistentData[0]->vSetLyricsDisplayEnabled(true);
}

TEST_F(DanceHudControls, ABeatOutsideTheMeasureShowsNoLyricAndARepeatedSlotGoesOnce)
{
    std::vector<SHudMeasure> m(1);
    m[0].lyric[3] = "la-la";
    CHudChart chart(4, m);
    startHud();
    // Spends the update that only takes the chart, so the updates below really look up lyrics.
    hud->vUpdate(1.0f / 60.0f);
    GFlashControlClearLog();
    // Valid beats are 0 to 3; these lie just below, just above and well past that range.
    for (int beat : {-1, 4, 7}) {
        setBeat(0, beat, 0.0f, true);
        hud->vUpdate(1.0f / 60.0f);
    }
    setBeat(-3, 0, 0.0f, true);
    hud->vUpdate(1.0f / 60.0f);
    EXPECT_EQ(0, count(kLyricsLevel, "vSetText"));
    // Measures 1 to 3 wrap onto the one measure: its lyric slot goes once.
    for (int measure = 1; measure < 4; ++measure) {
        setBeat(measure, 3, 0.0f, true);
        hud->vUpdate(1.0f / 60.0f);
    }
    // No other lyric slot comes between these updates, so the slot stays the last one sent and is
    // not repeated. In the test above another lyric lay between the repeats.
    EXPECT_EQ((std::vector<std::string>{"\"$la_la\""}), calls(kLyricsLevel, "vSetText"));
}

// The debug lyric printer reads dialog entries by tag.
CDialogDatabaseEntry sDebugLyricEntry;
// Stands in for the dialog lookup. It compares with the underscore form because the chart has
// already turned "move-on" into "move_on"; other tags get null, the case of a lyric without an
// entry.
const CDialogDatabaseEntry* findDebugLyric(const char* tag)
{
    return std::string(tag) == "move_on" ? &sDebugLyricEntry : nullptr;
}

TEST_F(DanceHudControls, DebugLyricsPrintTheDialogTextOfEachBeatsLyric)
{
    std::vector<SHudMeasure> m(2);
    m[1].lyric[2] = "move-on";
    m[1].lyric[3] = "unknown";
    CHudChart chart(4, m);
    sDebugLyricEntry.tag = "move_on";
    sDebugLyricEntry.text = "Move on!";
    // The hooks and the print switch are globals, so both are saved here and put back at the end.
    const SVeskoGameHooks savedHooks = gVeskoGameHooks;
    gVeskoGameHooks.findUIDatabaseEntry = findDebugLyric;
    const bool savedPrints = sGVarVadivGameDebugScreenPrints;
    // The render queue is shared, and the counts below assume it starts empty.
    gEd->clearQueuedRenderCalls();

    CDebugLyricsDisplay display;
    EXPECT_STREQ("CDebugLyricsDisplay", display.getClassType()->name);
    setBeat(1, 2, 0.0f, true);
    display.process(0.016f);  // takes the chart only
    EXPECT_STREQ("", display.getLyricText());
    display.process(0.016f);
    EXPECT_STREQ("Move on!", display.getLyricText());
    // A lyric with no dialog entry keeps the last text.
    setBeat(1, 3, 0.0f, true);
    display.process(0.016f);
    EXPECT_STREQ("Move on!", display.getLyricText());
    // Looking up the text does not depend on the print switch; only the queued line does.
    EXPECT_EQ(0, gEd->getQueuedRenderCallCount());

    // A printer placed in a level without a chart still prints (nothing).
    sGVarVadivGameDebugScreenPrints = true;
    {
        CSongMoveBlockActor* saved = wg_poSongMoveBlock;
        // Hides the live chart from the new printer only. The pointer is put back before the first
        // printer runs again.
        wg_poSongMoveBlock = nullptr;
        CDebugLyricsDisplay lost;
        lost.process(0.016f);
        lost.process(0.016f);
        wg_poSongMoveBlock = saved;
        // One line a call, the first call's too.
        ASSERT_EQ(2, gEd->getQueuedRenderCallCount());
        // The text is set between "[ " and " ]", so an empty lyric leaves two spaces.
        EXPECT_STREQ("[  ]", gEd->getQueuedRenderCall(0).prim.text2D.text);
        EXPECT_STREQ("", lost.getLyricText());
        gEd->clearQueuedRenderCalls();
    }

    // An unstruck update within the same beat still queues a line, with the text kept from
    // "move_on".
    setBeat(1, 3, 0.3f, false);
    display.process(0.016f);
    ASSERT_EQ(1, gEd->getQueuedRenderCallCount());
    const CDisplayListPrim_Text2D& text = gEd->getQueuedRenderCall(0).prim.text2D;
    EXPECT_STREQ("[ Move on! ]", text.text);
    EXPECT_EQ(50, text.x);
    EXPECT_EQ(300, text.y);
    EXPECT_EQ(0xFFFFFFFFu, text.colour);
    EXPECT_FLOAT_EQ(2.0f, text.scale);
    // The line lasts a single frame, so the printer has to queue it again on every call to keep it
    // on screen.
    EXPECT_EQ(1, gEd->getQueuedRenderCall(0).frames);

    gEd->clearQueuedRenderCalls();
    sGVarVadivGameDebugScreenPrints = savedPrints;
    gVeskoGameHooks = savedHooks;
}

}  // namespace
