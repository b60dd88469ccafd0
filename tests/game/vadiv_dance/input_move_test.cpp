// Move recordings: a recording written by the builder reads back field for
// field; what the reader refuses or fills in; and the manager making each
// measure's recording current a quarter beat into the measure before.
#include "tests/game/vadiv_dance/dance_fixture.h"
#include "tests/support/input_move_builder.h"

namespace {

// The baseline recording for the tests that use the builder. Neighbouring values differ in number
// or sign, so a field read from the wrong place shows up as a mismatch, and one beat scores while
// the other does not. Changing a value here means changing the expectations in both of those
// tests.
SInputMoveBuild twoBeatMove()
{
    SInputMoveBuild m;
    m.songDifficulty = 0.5f;
    SInputMoveBeatBuild a;
    a.limbScores[0] = 1.5f;
    a.limbScores[3] = -2.0f;
    SInputMoveBeatBuild b;
    b.scoreOnBeat = false;
    m.beats = {a, b};
    // At 100 beats a minute a beat lasts 0.6 s, so the 1.2 s below is exactly the length of the
    // two beats.
    m.recordBPM = 100.0f;
    m.recordTime = 1.2f;
    // Each frame is its beat, then x, y and z. The first frame carries beat 1 and the second beat
    // 0, so a reader that numbered frames by position would fail.
    m.frames = {{1, 0.5f, -1.0f, 2.0f}, {0, 3.0f, 4.0f, 5.0f}};
    return m;
}

// Parses in the constructor and keeps everything the reader hands back. The callers pass temporary
// text that is gone by the time they look at the move, so the results have to stand without it.
struct SParsed {
    explicit SParsed(const HostString& text) { ok = bParseInputMove(text.data(), text.size(), "t.xml", move, error, warnings); }
    SInputMove move;
    FastString error;
    CStrList warnings;
    bool ok = false;
};

TEST(InputMoves, ARecordingReadsBackFieldForField)
{
    SParsed r(buildInputMove(twoBeatMove()));
    ASSERT_TRUE(r.ok) << (const char*)r.error;
    EXPECT_EQ(r.warnings.count, 0);
    EXPECT_FLOAT_EQ(r.move.fSongDifficulty, 0.5f);
    // The counts are asserted, not just expected, because the lines after them index arrays of
    // that length.
    ASSERT_EQ(r.move.nNumberBeats, 2);
    EXPECT_EQ(r.move.paLimbScores[0].nBeatIndex, 0);
    EXPECT_FLOAT_EQ(r.move.paLimbScores[0].afScore[0], 1.5f);
    EXPECT_FLOAT_EQ(r.move.paLimbScores[0].afScore[3], -2.0f);
    EXPECT_EQ(r.move.paLimbScores[1].nBeatIndex, 1);
    EXPECT_TRUE(r.move.pabScoreOnBeat[0]);
    EXPECT_FALSE(r.move.pabScoreOnBeat[1]);
    EXPECT_FLOAT_EQ(r.move.fRecordBPM, 100.0f);
    EXPECT_FLOAT_EQ(r.move.fRecordTime, 1.2f);
    ASSERT_EQ(r.move.nNumFrames, 2);
    EXPECT_EQ(r.move.paFrames[0].nBeat, 1);
    EXPECT_FLOAT_EQ(r.move.paFrames[0].x, 0.5f);
    EXPECT_FLOAT_EQ(r.move.paFrames[0].y, -1.0f);
    EXPECT_FLOAT_EQ(r.move.paFrames[1].z, 5.0f);
    EXPECT_TRUE(r.move.bComparable());
}

// Each row makes its change to a fresh baseline and gives the beats, frames and warnings that must
// result. A count that contradicts the file costs a warning, but the parse still succeeds.
TEST(InputMoves, TheReaderKeepsCountsAndFillsWhatTheFileLeavesOut)
{
    const struct {
        const char* name;
        std::function<void(SInputMoveBuild&)> change;
        int beats, frames, warnings;
        bool firstBeatScores;
    } cases[] = {
        {"no header size: no samples", [](SInputMoveBuild& m) { m.hasDataSize = false; }, 2, 0, 1, true},
        {"more frames than the size: ignored", [](SInputMoveBuild& m) { m.dataSize = 1; }, 2, 1, 1, true},
        {"more beats than declared: ignored", [](SInputMoveBuild& m) { m.numberBeats = 1; }, 1, 2, 1, true},
        {"negative beat count: none", [](SInputMoveBuild& m) { m.numberBeats = -3; }, 0, 2, 2, true},
        {"negative sample count: none", [](SInputMoveBuild& m) { m.dataSize = -1; }, 2, 0, 2, true},
        {"fewer beats than declared: the rest compare",
         [](SInputMoveBuild& m) { m.numberBeats = 4; m.beats[0].hasScoreOnBeat = false; }, 4, 2, 0, false},
        {"no beat info: every beat compares", [](SInputMoveBuild& m) { m.hasBeatInfo = false; }, 2, 2, 0, true},
        {"no accel data", [](SInputMoveBuild& m) { m.hasAccelData = false; }, 2, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row so that one row's change cannot leak into the next.
        SInputMoveBuild build = twoBeatMove();
        c.change(build);
        SParsed r(buildInputMove(build));
        ASSERT_TRUE(r.ok) << (const char*)r.error;
        EXPECT_EQ(r.move.nNumberBeats, c.beats);
        EXPECT_EQ(r.move.nNumFrames, c.frames);
        EXPECT_EQ(r.warnings.count, c.warnings);
        // With a count of -3 there are no beats, so there is no entry 0 to read and that row's
        // last column goes unchecked.
        if (c.beats > 0) {
            EXPECT_EQ(r.move.pabScoreOnBeat[0], c.firstBeatScores);
        }
        // Beats past the Beat elements compare and keep default limb scores.
        for (int k = int(build.beats.size()); k < c.beats; ++k) {
            // Only the row declaring 4 beats gets here, for beats 2 and 3. A beat with no element
            // compares, whereas beat 0 of that row has an element without the flag and reads as
            // not scoring.
            EXPECT_TRUE(r.move.pabScoreOnBeat[k]);
            EXPECT_EQ(r.move.paLimbScores[k].nBeatIndex, -1);
        }
    }
}

TEST(InputMoves, BadTextIsRefusedAndOddFieldsReadAsZero)
{
    for (const char* text : {"", "not xml", "<Other/>", "<Root><InputMoveInfo>"}) {
        // The braces matter: with parentheses this line would declare a function taking a
        // parameter named text.
        SParsed r{HostString(text)};
        EXPECT_FALSE(r.ok) << text;
        EXPECT_STREQ((const char*)r.error, "CInputMoveManager::ReadXMLData(t.xml): unable to open");
        EXPECT_EQ(r.move.paFrames, nullptr);
    }
    // Non-numbers and infinities read as 0; a frame without its fields is 0.
    SParsed r(HostString("<Root><InputMoveInfo><SongDifficulty>inf</SongDifficulty><NumberBeats>x</NumberBeats>"
                         "</InputMoveInfo><WiiAccelData><WiiAccelDataHeader><WiiRecordDataBPM>nan</WiiRecordDataBPM>"
                         "<WiiRecordDataTime>2</WiiRecordDataTime><WiiRecordDataSize>2</WiiRecordDataSize>"
                         "</WiiAccelDataHeader><WiiAccelDataFrames><WiiAccelDataFrame/><WiiAccelDataFrame>"
                         "<AccelData>1 nan</AccelData></WiiAccelDataFrame></WiiAccelDataFrames></WiiAccelData></Root>"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.move.fSongDifficulty, 0.0f);
    // A count that is present but unreadable gives 0, not the default of 4 that a file without the
    // whole block gets below.
    EXPECT_EQ(r.move.nNumberBeats, 0);
    EXPECT_EQ(r.move.fRecordBPM, 0.0f);
    // The length of 2 and the two frames are there, so the tempo of 0 alone is enough to rule out
    // comparing.
    EXPECT_FALSE(r.move.bComparable());
    ASSERT_EQ(r.move.nNumFrames, 2);
    EXPECT_EQ(r.move.paFrames[0].x, 0.0f);
    // Fields are judged one by one: in "1 nan" the 1 is kept and only y falls back to 0.
    EXPECT_EQ(r.move.paFrames[1].x, 1.0f);
    EXPECT_EQ(r.move.paFrames[1].y, 0.0f);
    // A file without InputMoveInfo keeps the defaults, with warnings.
    SParsed bare(HostString("<Root/>"));
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.move.nNumberBeats, 4);
    EXPECT_FLOAT_EQ(bare.move.fSongDifficulty, 1.0f);
    EXPECT_EQ(bare.warnings.count, 2);
}

TEST(InputMoves, AMissingFileWarnsAndLeavesTheSlotEmpty)
{
    CWarningCatcher warnings;
    CInputMoveManager manager;
    manager.vReadXMLData("data\\inputmoves\\NoSuchMove.xml", 3);
    EXPECT_EQ(manager.m_apoMoves[3], nullptr);
    EXPECT_EQ(warnings.count("CInputMoveManager::ReadXMLData(data\\inputmoves\\NoSuchMove.xml) - CInStreamFile: "
                             "unable to open"),
              1)
        << warnings.all();
    // Slots outside the 64 are ignored.
    manager.vReadXMLData("x.xml", 64);
    // Valid slots run from 0 to 63, so 64 and -1 are the nearest misses on either side.
    manager.vReadXMLData("x.xml", -1);
}

// A beat lasts 0.5 s and a measure 2 s, so the switches fall at 1.625, 3.625, 5.625 and 7.625 s.
// The first is checked on both sides, at 1.6 and 1.65 s, and the others just after.
TEST(InputMoves, TheNextMeasuresRecordingTurnsCurrentAQuarterIntoTheLastBeat)
{
    // Measure 2 (index 1) dances A, measure 3 none, measure 4 B.
    SDanceRig rig(danceSong("SONGDESC 1\nname T\ntempo 120\nmeasures 4\nmove A a.xml 0.0 R R R R\n"
                            "move B b.xml 1.0 L L L L\nmeasure 2 anim=S move=A\nmeasure 4 anim=S move=B\n"),
                  1);
    CInputMoveManager& manager = rig.detection->m_oMoveManager;
    // Beat 3 of measure 1 falls at 1.5 s; a quarter beat is 0.125 s.
    rig.runUntil(1.6f);
    // The index already names the coming measure's move while the current pointer is still null:
    // the lookup happens before the switch.
    EXPECT_EQ(manager.m_nMoveIndex, 0);
    EXPECT_EQ(manager.m_poCurrentMove, nullptr);
    rig.runUntil(1.65f);
    EXPECT_EQ(manager.m_poCurrentMove, manager.m_apoMoves[0]);
    // Difficulty 0: the easiest ranges.
    EXPECT_FLOAT_EQ(rig.detection->m_fRangeGreat, 5.5f);
    // Measure 3 has no move: A stays current through it.
    rig.runUntil(3.7f);
    // An index of -1 says the coming measure has no move. It does not clear the current recording,
    // so the two must not be assumed to agree.
    EXPECT_EQ(manager.m_nMoveIndex, -1);
    EXPECT_EQ(manager.m_poCurrentMove, manager.m_apoMoves[0]);
    rig.runUntil(5.7f);
    EXPECT_EQ(manager.m_poCurrentMove, manager.m_apoMoves[1]);
    // In the chart's last measure the next one looked up is measure 1 again.
    rig.runUntil(7.7f);
    EXPECT_EQ(manager.m_nMoveIndex, -1);
}

}  // namespace
