// The songtool program: a description becomes a chart, a marker file and
// recordings that the game's readers take from the disc, and remote scripts
// the remote stand-in loads; bad command lines and descriptions get
// one-line errors naming the line.
#include "engine/core/strlist.h"
#include "game/vadiv/input_move.h"
#include "game/vadiv/song_move_block.h"
#include "sdk/wpad/control.h"
#include "tests/support/host_file.h"
#include "tests/support/song_description.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Measures are counted from 1 in the text and from 0 in the loaded chart. Moves are numbered in
// the order they are declared, Wave 0 and Punch 1. The dash in Punch is a beat without a score.
const char* const kSongtoolDesc = "SONGDESC 1\n"
                                  "name Demo\n"
                                  "tempo 120\n"
                                  "measures 4\n"
                                  "movie movies\\Demo.bik\n"
                                  "camera 2 3 3 4\n"
                                  "animation Step\n"
                                  "icon Clap ui\\hud\\Clap.fla\n"
                                  "move Wave wave.xml 0.5 R L R L\n"
                                  "move Punch punch.xml 1.0 F F - F\n"
                                  "measure 2 anim=Step move=Wave icon1=Clap lyrics1=hands-up\n"
                                  "measure 3 anim=Step move=Punch\n";

// Binds the tool fixture to songtool and adds helpers for the description going in and the text
// coming out.
class SongToolTest : public ToolTest {
protected:
    SongToolTest() : ToolTest("songtool") {}
    // There is one song.desc per test, so a second call replaces the first text while the returned
    // path stays the same.
    std::string describe(const char* text)
    {
        const std::string file = path("song.desc");
        writeHostFile(file, text);
        return file;
    }
    std::string readText(const std::string& file)
    {
        std::string text;
        // An ASSERT cannot be used in a function that returns a value. A missing file is recorded
        // as a failure and the test goes on with whatever text there is.
        EXPECT_TRUE(::readHostFile(file, text)) << file;
        return text;
    }
};

TEST_F(SongToolTest, BuildWritesWhatTheGameReadsFromTheDisc)
{
    std::string output;
    ASSERT_EQ(0, run("build " + describe(kSongtoolDesc) + " " + root + "/data", output)) << output;
    // The files are the builders' text.
    SSongDescription song;
    HostString error;
    // The test parses the same text itself and calls the builders directly, which gives the
    // expected files without going through the program.
    ASSERT_TRUE(parseSongDescription(kSongtoolDesc, std::strlen(kSongtoolDesc), song, error)) << error;
    const HostString chartText = songDescChartXml(song);
    // The output names come from the description's name line: Demo gives songs/Demo.xml and
    // songs/Demo.txt.
    EXPECT_EQ(readText(root + "/data/songs/Demo.xml"), std::string(chartText.data(), chartText.size()));
    const HostString markers = songDescMarkers(song);
    EXPECT_EQ(readText(root + "/data/songs/Demo.txt"), std::string(markers.data(), markers.size()));

    mountDisc();
    CSongMoveBlockActor chart;
    // Only the bare file name is set, without the songs folder it was written to.
    std::strcpy(chart.szXMLSongFile, "Demo.xml");
    chart.vLoad();
    ASSERT_TRUE(chart.m_bLoaded);
    EXPECT_EQ(chart.m_nErrorFlags, 0u);
    ASSERT_EQ(chart.m_nNumMeasures, 4);
    // The description's measure 2 is entry 1 here and has Wave, move 0. Measure 3 is entry 2 and
    // has Punch, move 1.
    EXPECT_EQ(chart.measureAt(1)->nInputMove, 0);
    EXPECT_EQ(chart.measureAt(2)->nInputMove, 1);
    CInputMoveManager manager;
    // The chart's index is handed on as the manager's slot, so an nInputMove from a measure also
    // finds its move in m_apoMoves.
    for (int i = 0; i < chart.m_nNumInputMoves; ++i)
        manager.vReadXMLData(chart.szGetInputMove(i), i);
    // The checks below go through these pointers, so a move that failed to load has to stop the
    // test first.
    ASSERT_NE(manager.m_apoMoves[0], nullptr);
    ASSERT_NE(manager.m_apoMoves[1], nullptr);
    EXPECT_FLOAT_EQ(manager.m_apoMoves[0]->fSongDifficulty, 0.5f);
    EXPECT_EQ(manager.m_apoMoves[1]->nNumberBeats, 4);
    // Beats are counted from 0, which makes index 2 the dash in "F F - F". It still counts towards
    // the four beats above.
    EXPECT_FALSE(manager.m_apoMoves[1]->pabScoreOnBeat[2]);
    // A beat at tempo 120 lasts half a second, so five beats are 2.5 seconds, or 150 frames. The
    // recording is one beat longer than the move's four.
    EXPECT_EQ(manager.m_apoMoves[0]->nNumFrames, 150);  // five beats at 120, 60 a second
}

TEST_F(SongToolTest, SingleCommandsWriteTheSameText)
{
    const std::string desc = describe(kSongtoolDesc);
    SSongDescription song;
    HostString error;
    ASSERT_TRUE(parseSongDescription(kSongtoolDesc, std::strlen(kSongtoolDesc), song, error));
    std::string output;
    ASSERT_EQ(0, run("chart " + desc + " " + path("c.xml"), output)) << output;
    EXPECT_EQ(readText(path("c.xml")), std::string(songDescChartXml(song).c_str()));
    ASSERT_EQ(0, run("markers " + desc + " " + path("m.txt"), output)) << output;
    EXPECT_EQ(readText(path("m.txt")), std::string(songDescMarkers(song).c_str()));
    ASSERT_EQ(0, run("recordings " + desc + " " + path("moves"), output)) << output;
    // Index 1 is Punch, whose line names punch.xml. The test never creates the moves folder, so
    // the command has to.
    EXPECT_EQ(readText(path("moves/punch.xml")), std::string(songDescRecording(song, 1).c_str()));
}

TEST_F(SongToolTest, RemoteScriptsLoadIntoTheRemoteStandIn)
{
    const std::string desc = describe(kSongtoolDesc);
    // Every dance writes over the same r.txt, and each script is unloaded before the next one is
    // made.
    for (const char* dance : {"well", "wrong", "still"}) {
        std::string output;
        const std::string out = path("r.txt");
        ASSERT_EQ(0, run(std::string("remote ") + desc + " " + dance + " " + out + " --players 2 --start 30 --step 0.25",
                         output))
            << output;
        char message[256] = "";
        EXPECT_TRUE(WPADControlLoadScript(out.c_str(), message, sizeof message)) << dance << ": " << message;
        EXPECT_GE(WPADControlGetScriptEventCount(), 2u);
        WPADControlUnloadScript();
    }
}

// The demo run's scripts: the menu presses before the dance, the results'
// OK --leave seconds after the song's end (4 measures at 120: 8 s).
TEST_F(SongToolTest, RemoteScriptsPressTheMenusAndLeaveTheResults)
{
    const std::string desc = describe(kSongtoolDesc);
    for (const char* dance : {"well", "still"}) {
        std::string output;
        const std::string out = path("run.txt");
        // The numbers after --press and --start are frames, while --leave is in seconds. Options
        // may be repeated, as the two presses show.
        ASSERT_EQ(0, run(std::string("remote ") + desc + " " + dance + " " + out +
                             " --press 5 A --press 20 DOWN+B --start 100 --leave 2.5",
                         output))
            << output;
        const std::string text = readText(out);
        // A still dance writes samples without acceleration, whereas the other one gives a zero
        // reading even on the menu presses. The searches below need the exact ending of each line.
        const std::string acc = std::string(dance) == "still" ? "" : " acc=0.0000,0.0000,0.0000";
        EXPECT_NE(text.find("5 0 sample buttons=A" + acc + "\n"), std::string::npos) << dance;
        // A press lasts six frames: pressed at 5, still down at 10, released by the sample at 11
        // that has no buttons.
        EXPECT_NE(text.find("10 0 sample buttons=A" + acc + "\n11 0 sample" + acc + "\n"), std::string::npos)
            << dance;
        EXPECT_NE(text.find("20 0 sample buttons=DOWN+B"), std::string::npos) << dance;
        // 100 + (8 + 2.5) * 60
        EXPECT_NE(text.find("730 0 sample buttons=A"), std::string::npos) << dance;
        // The closing press also takes six frames, 730 to 735. Its release at 736 ends the script,
        // so nothing may follow at 737.
        EXPECT_NE(text.find("736 0 sample"), std::string::npos) << dance;
        EXPECT_EQ(text.find("737 0"), std::string::npos) << dance;
        char message[256] = "";
        EXPECT_TRUE(WPADControlLoadScript(out.c_str(), message, sizeof message)) << dance << ": " << message;
        WPADControlUnloadScript();
    }
}

TEST_F(SongToolTest, BadCommandLinesAndDescriptionsGetOneLineErrors)
{
    const std::string desc = describe(kSongtoolDesc);
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(output.find("usage: songtool build DESC DATADIR"), std::string::npos);
    expectOneLineError("", "missing command");
    expectOneLineError("dance " + desc, "unknown command dance");
    expectOneLineError("chart " + desc, "chart takes DESC OUT.xml");
    expectOneLineError("remote " + desc + " badly " + path("r.txt"), "unknown dance 'badly'");
    expectOneLineError("remote " + desc + " well " + path("r.txt") + " --players 9", "bad value of --players: '9'");
    expectOneLineError("remote " + desc + " well " + path("r.txt") + " --speed 1", "unknown option --speed");
    // In turn: an unknown button, a known one joined to an unknown one, two names with a space
    // between, a negative frame and a fractional frame. The quotes keep "A B" together as one
    // argument.
    for (const char* press : {" --press 10 X", " --press 10 A+Q", " --press 10 \"A B\"", " --press -1 A",
                              " --press 1.5 A"})
        expectOneLineError("remote " + desc + " well " + path("r.txt") + press, "of --press");
    // With nothing left on the command line after the frame, the complaint is about the missing
    // argument and not about a bad value.
    expectOneLineError("remote " + desc + " well " + path("r.txt") + " --press 10", "--press needs a frame and buttons");
    expectOneLineError("remote " + desc + " still " + path("r.txt") + " --leave -2", "bad value of --leave: '-2'");
    expectOneLineError("chart " + path("missing.desc") + " " + path("c.xml"), "cannot read");
    // This writes over song.desc, so desc now leads to the broken text as well. Checks that need
    // the good description have to come before it.
    const std::string bad = describe("SONGDESC 1\nname A\ntempo 100\nmeasures 2\nmeasure 2 move=Nope\n");
    expectOneLineError("chart " + bad + " " + path("c.xml"), "song.desc: line 5: unknown move 'Nope'");
}

}  // namespace
