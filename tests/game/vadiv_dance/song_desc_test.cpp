// The song description and the text builders songtool writes through, each
// checked against text written by hand from the formats' definitions.
#include "tests/game/vadiv_dance/dance_fixture.h"
#include "game/vadiv/vadiv_game.h"
#include "sdk/wpad/control.h"
#include "tests/support/input_move_builder.h"

#include <string>

namespace {

// Turns short song descriptions into music markers, move recordings, chart XML and remote scripts,
// after one check of the recording writer by itself. Some results are compared as text; others go
// back through the chart reader, the recording loader or the remote script loader and are checked
// field by field. Most tests share kTinySong, whose single move sits in record 1, so the same few
// numbers recur. A loaded remote script stays in global state, so a test that loads one unloads it
// again.
std::string str(const HostString& s)
{
    return std::string(s.data(), s.size());
}

// NumberBeats and WiiRecordDataSize are never set here; the builder has to derive both from the
// lengths of beats and frames, one each.
TEST(InputMoveBuilder, WritesTheRecordingLayout)
{
    SInputMoveBuild m;
    m.songDifficulty = 0.5f;
    SInputMoveBeatBuild beat;
    beat.limbScores[1] = 2.5f;
    beat.scoreOnBeat = false;
    m.beats = {beat};
    m.recordBPM = 90.0f;
    m.recordTime = 0.25f;
    m.frames = {{1, 1.0f, -0.5f, 0.0f}};
    EXPECT_EQ(str(buildInputMove(m)),
              "<Root>\n"
              "\t<InputMoveInfo>\n"
              "\t\t<SongDifficulty>0.5</SongDifficulty>\n"
              "\t\t<NumberBeats>1</NumberBeats>\n"
              "\t</InputMoveInfo>\n"
              "\t<BeatInfo>\n"
              "\t\t<Beat>\n"
              "\t\t\t<LimbScore>0 2.5 0 0</LimbScore>\n"
              "\t\t\t<ScoreOnBeat>False</ScoreOnBeat>\n"
              "\t\t</Beat>\n"
              "\t</BeatInfo>\n"
              "\t<WiiAccelData>\n"
              "\t\t<WiiAccelDataHeader>\n"
              "\t\t\t<WiiRecordDataBPM>90</WiiRecordDataBPM>\n"
              "\t\t\t<WiiRecordDataTime>0.25</WiiRecordDataTime>\n"
              "\t\t\t<WiiRecordDataSize>1</WiiRecordDataSize>\n"
              "\t\t</WiiAccelDataHeader>\n"
              "\t\t<WiiAccelDataFrames>\n"
              "\t\t\t<WiiAccelDataFrame>\n"
              "\t\t\t\t<BeatNumber>1</BeatNumber>\n"
              "\t\t\t\t<AccelData>1 -0.5 0</AccelData>\n"
              "\t\t\t</WiiAccelDataFrame>\n"
              "\t\t</WiiAccelDataFrames>\n"
              "\t</WiiAccelData>\n"
              "</Root>\n");
}

// Two measures of two beats at 240 (a beat is 0.25 s): a move of one
// right beat and one still beat in measure 2.
const char* const kTinySong = "SONGDESC 1\n"
                              "name Tiny   # comment\r\n"
                              "tempo 240\n"
                              "measures 2\n"
                              "beats 2\n"
                              "move M m.xml 0.5 R -\n"
                              "measure 2 anim=A move=M lyrics1=la-la\n";

// A beat lasts 60 / 240 = 0.25 s, so two measures of two beats give four markers and the end
// marker lands at 4 * 0.25 = 1 s. The second half checks how a tempo given on one record moves the
// later measure starts.
TEST(SongDescription, MarkersFallOnTheBeatsAndEndWhereTheNextMeasureWouldBegin)
{
    SSongDescription song = danceSong(kTinySong);
    EXPECT_EQ(str(songDescMarkers(song)),
              "00:00:00.000 Measure2/4\n"
              "00:00:00.250 Beat\n"
              "00:00:00.500 Measure2/4\n"
              "00:00:00.750 Beat\n"
              "00:00:01.000 ThisIsTheEnd\n");
    // Record 1 is danced in the music's first measure (the metronome counts
    // the first measure marker as 1), so its tempo holds from the start.
    SSongDescription faster = danceSong("SONGDESC 1\nname F\ntempo 120\nmeasures 3\nmeasure 2 bpm=240\n");
    // Music measure m dances record (m + 1) % 3 here: measure 0 takes record 1, and the last
    // measure wraps round to record 0.
    EXPECT_EQ(songDescRecordOfMusicMeasure(faster, 0), 1);
    EXPECT_EQ(songDescRecordOfMusicMeasure(faster, 2), 0);
    EXPECT_DOUBLE_EQ(songDescMeasureTime(faster, 1), 1.0);
    // A tempo stays in force until another is given. With four beats to a measure each one takes 4
    // * 60 / 240 = 1 s, three in all; falling back to 120 after record 1 would give 1 + 2 + 2 = 5
    // s.
    EXPECT_DOUBLE_EQ(songDescMeasureTime(faster, 3), 3.0);
    SSongDescription later = danceSong("SONGDESC 1\nname F\ntempo 120\nmeasures 3\nmeasure 3 bpm=240\n");
    EXPECT_DOUBLE_EQ(songDescMeasureTime(later, 1), 2.0);
    // Record 2 is danced second, so the first measure still takes 2 s at 120; then 2 + 1 + 1 = 4,
    // because the closing record 0 keeps 240 as well.
    EXPECT_DOUBLE_EQ(songDescMeasureTime(later, 3), 4.0);
}

TEST(SongDescription, TheRecordingLeadsByOneBeatAtSixtySamplesASecond)
{
    SSongDescription song = danceSong(kTinySong);
    SInputMove* move = danceRecording(songDescRecording(song, 0));
    ASSERT_NE(move, nullptr);
    EXPECT_FLOAT_EQ(move->fSongDifficulty, 0.5f);
    EXPECT_FLOAT_EQ(move->fRecordBPM, 240.0f);
    EXPECT_FLOAT_EQ(move->fRecordTime, 0.75f);  // two beats and the lead beat
    ASSERT_EQ(move->nNumberBeats, 2);
    EXPECT_TRUE(move->pabScoreOnBeat[0]);
    EXPECT_FALSE(move->pabScoreOnBeat[1]);
    // The length follows from the time: 0.75 s * 60 = 45 samples. One beat spans 15 of them, so
    // 1.5 beats is 22.5, between samples 22 and 23.
    ASSERT_EQ(move->nNumFrames, 45);
    // Samples 0..22 (up to 1.5 beats) hold beat 0's right, then beat 1's none.
    EXPECT_FLOAT_EQ(move->paFrames[0].x, 1.0f);
    EXPECT_FLOAT_EQ(move->paFrames[22].x, 1.0f);
    EXPECT_FLOAT_EQ(move->paFrames[23].x, 0.0f);
    // nBeat marks the sample where a beat begins, counted from 1: sample 0 carries 1, sample 15
    // carries 2, and sample 16, between beats, carries 0.
    EXPECT_EQ(move->paFrames[0].nBeat, 1);
    EXPECT_EQ(move->paFrames[15].nBeat, 2);
    EXPECT_EQ(move->paFrames[16].nBeat, 0);
    delete move;
    EXPECT_TRUE(songDescRecording(song, 1).empty());
}

// Measures are numbered from 1 in the description and from 0 in the chart, so 'measure 2' turns up
// at measureAt(1), and the unlisted first measure has nInputMove -1.
TEST(SongDescription, TheChartCarriesTheMeasuresMovesAndLyrics)
{
    SSongDescription song = danceSong(kTinySong);
    SReadChart chart(songDescChartXml(song));
    ASSERT_TRUE(chart.ok);
    ASSERT_EQ(chart.actor->m_nNumMeasures, 2);
    EXPECT_EQ(chart.actor->measureAt(0)->nInputMove, -1);
    EXPECT_EQ(chart.actor->measureAt(1)->nInputMove, 0);
    EXPECT_STREQ(chart.actor->measureAt(1)->aszLyrics[0], "la_la");
    EXPECT_STREQ(chart.actor->szGetInputMove(0), "data\\inputmoves\\m.xml");
}

TEST(SongDescription, FacialAssetsReachTheChartWithTheirVariants)
{
    const char text[] = "SONGDESC 1\nname F\ntempo 100\nmeasures 2\nanimspeed 120\nfacial Smile 3\nfacial Wink 1\n"
                        "measure 2 face=Smile\n";
    SSongDescription song;
    HostString error;
    ASSERT_TRUE(parseSongDescription(text, sizeof text - 1, song, error)) << str(error);
    SReadChart chart(songDescChartXml(song));
    ASSERT_TRUE(chart.ok);
    EXPECT_FLOAT_EQ(chart.actor->fGetBaseAnimSpeed(), 120.0f);
    ASSERT_EQ(chart.actor->m_nNumFacialAnimations, 2);
    EXPECT_STREQ(chart.actor->poGetFacialAnimationAssetIndex(0)->szBaseName, "Smile");
    EXPECT_EQ(chart.actor->poGetFacialAnimationAssetIndex(0)->nNumVariants, 3);
    EXPECT_EQ(chart.actor->poGetFacialAnimationAssetIndex(1)->nNumVariants, 1);
    EXPECT_STREQ(chart.actor->measureAt(1)->szFacialAnimation, "Smile");
}

// The arguments after the dance are the number of remotes, the frame at which the song starts and
// the change in acceleration per frame. At 60 frames a second a beat is 15 frames, and half of it
// is 7.5, hence frames 0 to 7.
TEST(SongDescription, RemoteScriptsDanceWellWronglyOrNotAtAll)
{
    SSongDescription song = danceSong(kTinySong);
    // Still: the remote connects and never moves.
    EXPECT_EQ(str(songDescRemoteScript(song, eSongDescDance_Still, 1, 0, 0.5f)), "WPADSCRIPT 1\n0 0 connect core\n");
    // Well: record 1 (the move) is danced in the music's first measure; in
    // its right beat (up to 0.125 s, frames 0..7) each frame's change
    // (previous minus new) is +0.5 on x; wrong: -0.5. Then it keeps still.
    std::string well = str(songDescRemoteScript(song, eSongDescDance_Well, 2, 10, 0.5f));
    // rfind with position 0 can match only at the start, so a result of 0 means the script begins
    // with this text. Starting from rest at 0, a change of +0.5 requires a new value of -0.5.
    EXPECT_EQ(well.rfind("WPADSCRIPT 1\n0 0 connect core\n0 1 connect core\n10 0 sample acc=-0.5000,0.0000,0.0000\n"
                         "10 1 sample acc=-0.5000,0.0000,0.0000\n",
                         0),
              0u);
    // Eight frames of -0.5, 10 to 17, add up to -4; from 18 on the value is held, which makes the
    // change zero.
    EXPECT_NE(well.find("17 1 sample acc=-4.0000,0.0000,0.0000\n"), std::string::npos);
    EXPECT_NE(well.find("18 0 sample acc=-4.0000,0.0000,0.0000\n"), std::string::npos);
    EXPECT_NE(well.find("70 0 sample acc=-4.0000,0.0000,0.0000\n"), std::string::npos);
    std::string wrong = str(songDescRemoteScript(song, eSongDescDance_Wrong, 1, 0, 0.5f));
    // Dancing wrongly flips the sign: the change is 0 - 0.5 = -0.5, against the recorded
    // direction.
    EXPECT_NE(wrong.find("0 0 sample acc=0.5000,0.0000,0.0000\n"), std::string::npos);
    // The script loads into the remote stand-in.
    char error[256] = "";
    EXPECT_TRUE(WPADControlLoadScriptText(well.data(), u32(well.size()), error, sizeof error)) << error;
    WPADControlUnloadScript();
}

// Presses may be listed in any order and may overlap; the script must still give its frames in
// rising order, remote 1 before remote 2 within a frame.
TEST(SongDescription, PressesMergeWithTheDanceInFrameOrder)
{
    SSongDescription song = danceSong(kTinySong);
    HostVector<SSongDescPress> presses;
    presses.push_back(SSongDescPress{200, "B"});  // after the song, listed first
    presses.push_back(SSongDescPress{2, "A"});
    presses.push_back(SSongDescPress{14, "UP"});   // inside the dance
    presses.push_back(SSongDescPress{16, "A+B"});  // overlaps the press before
    // Still: remote 1's presses alone, each held 6 frames and let go; the
    // overlapping press takes over, and its release ends both.
    std::string still = str(songDescRemoteScript(song, eSongDescDance_Still, 2, 10, 0.5f, presses));
    std::string expected = "WPADSCRIPT 1\n0 0 connect core\n0 1 connect core\n";
    // Pressed at 2 and held for 6 frames, A is down on 2 to 7; frame 8 is a sample with no
    // buttons, which lets it go.
    for (int f = 2; f < 8; ++f)
        expected += std::to_string(f) + " 0 sample buttons=A\n";
    expected += "8 0 sample\n";
    // UP alone would last to 19, but A+B takes over at 16 and runs to 21. There is no release line
    // at 20, just the one at 22.
    for (int f = 14; f < 22; ++f)
        expected += std::to_string(f) + " 0 sample buttons=" + (f < 16 ? "UP" : "A+B") + "\n";
    expected += "22 0 sample\n";
    for (int f = 200; f < 206; ++f)
        expected += std::to_string(f) + " 0 sample buttons=B\n";
    expected += "206 0 sample\n";
    EXPECT_EQ(still, expected);

    // Well: the dance's frames carry remote 1's buttons; before it the
    // remote rests at 0, after it keeps its last acceleration.
    std::string well = str(songDescRemoteScript(song, eSongDescDance_Well, 2, 10, 0.5f, presses));
    EXPECT_EQ(well.rfind("WPADSCRIPT 1\n0 0 connect core\n0 1 connect core\n"
                         "2 0 sample buttons=A acc=0.0000,0.0000,0.0000\n",
                         0),
              0u);
    EXPECT_NE(well.find("8 0 sample acc=0.0000,0.0000,0.0000\n10 0 sample acc=-0.5000,0.0000,0.0000\n"
                        "10 1 sample acc=-0.5000,0.0000,0.0000\n"),
              std::string::npos);
    // Frame 14 is the dance's fifth, so x is 5 * -0.5 = -2.5. Remote 2 makes the same movement
    // without the button.
    EXPECT_NE(well.find("14 0 sample buttons=UP acc=-2.5000,0.0000,0.0000\n14 1 sample acc=-2.5000,0.0000,0.0000\n"),
              std::string::npos);
    EXPECT_NE(well.find("22 0 sample acc=-4.0000,0.0000,0.0000\n22 1 sample"), std::string::npos);
    // The dance's last lines are at 70 and the next press follows directly; it repeats -4 because
    // a jump back to 0 would read as a movement.
    EXPECT_NE(well.find("70 1 sample acc=-4.0000,0.0000,0.0000\n200 0 sample buttons=B acc=-4.0000,0.0000,0.0000\n"),
              std::string::npos);
    // Without presses the script is the plain dance.
    EXPECT_EQ(str(songDescRemoteScript(song, eSongDescDance_Well, 2, 10, 0.5f, HostVector<SSongDescPress>())),
              str(songDescRemoteScript(song, eSongDescDance_Well, 2, 10, 0.5f)));
    char error[256] = "";
    EXPECT_TRUE(WPADControlLoadScriptText(well.data(), u32(well.size()), error, sizeof error)) << error;
    WPADControlUnloadScript();
}

TEST(SongDescription, ErrorsNameTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: the description must begin with 'SONGDESC 1'"},
        {"SONGDESC 2\n", "line 1: version '2' is not 1"},
        {"SONGDESC 1\nname A\ntempi 3\n", "line 3: unknown keyword 'tempi'"},
        {"SONGDESC 1\nname A\nname B\n", "line 3: 'name' given twice"},
        {"SONGDESC 1\n\n# c\nname A\ntempo 9\n", "line 5: tempo must be 20 to 400"},
        {"SONGDESC 1\nname A\ntempo 100\n", "line 3: no 'measures'"},
        {"SONGDESC 1\nname A\ntempo 100\nmeasures 0\n", "line 4: measures must be 1 to 2000"},
        {"SONGDESC 1\nname A\ntempo 100\nmeasures 2\nmeasure 3\n", "line 5: measure needs a number from 1 to 2"},
        {"SONGDESC 1\nname A\ntempo 100\nmeasures 2\nmeasure 1 move=X\n", "line 5: unknown move 'X'"},
        {"SONGDESC 1\nname A\ntempo 100\nmeasures 2\nmeasure 1 colour=3\n", "line 5: unknown measure option 'colour'"},
        {"SONGDESC 1\nmove K a.xml 1 R Q\n", "line 2: direction 'Q' is not one of L R U D F B -"},
        {"SONGDESC 1\nmove K ..\\a.xml 1 R\n", "line 2: move asset '..\\a.xml' must be a plain file name"},
        {"SONGDESC 1\nname <b>\n", "line 2: bad name '<b>'"},
        {"SONGDESC 1\nname A\ntempo 100\nmeasures 2\nmeasure 1 anim=\n", "line 5: bad value of anim: ''"},
        {"SONGDESC 1\nmeasure 1\n", "line 2: 'measures' must come before 'measure'"},
        {"SONGDESC 1\nfacial Smile 0\n", "line 2: facial variants must be 1 to 99"},
        {"SONGDESC 1\nfacial Smile 100\n", "line 2: facial variants must be 1 to 99"},
        {"SONGDESC 1\nanimspeed 401\n", "line 2: animspeed must be 0 to 400"},
    };
    for (const auto& c : cases) {
        SSongDescription song;
        HostString error;
        EXPECT_FALSE(parseSongDescription(c.text, std::strlen(c.text), song, error)) << c.text;
        EXPECT_EQ(str(error), c.error) << c.text;
    }
    // A line longer than the limit.
    std::string longLine = "SONGDESC 1\n# " + std::string(1100, 'x') + "\n";
    // The line has 2 + 1100 = 1102 characters. It is a comment, so the limit holds even for text
    // that carries no keyword.
    SSongDescription song;
    HostString error;
    EXPECT_FALSE(parseSongDescription(longLine.data(), longLine.size(), song, error));
    EXPECT_EQ(str(error), "line 2: line longer than 1023 characters");
}

TEST(SongMaxScore, FortyEightMovesInSixtyMeasures)
{
    std::string text = "SONGDESC 1\nname S\ntempo 120\nmeasures 60\nmove M m.xml 1 R R R R\n";
    for (int m = 1; m <= 48; ++m)
        text += "measure " + std::to_string(m) + " anim=A move=M\n";
    SReadChart chart(songDescChartXml(danceSong(text)));
    ASSERT_TRUE(chart.ok);
    const int max = nSongMaxScore(chart.actor->m_paMeasures, chart.actor->m_nNumMeasures);
    // 48 measures with a move at 3 points each make 144; the 12 without one add nothing.
    EXPECT_EQ(max, 144);
    // Gold starts at three quarters: 144 * 3 / 4 = 108.
    EXPECT_EQ(nSongMinGoldScore(max), 108);
}

}  // namespace
