// bnktool's music segments and tracks: dumps that give the source back,
// the builder's bytes from the tool's words, and bodies that have no
// source form kept as raw items.
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Checks bnktool's words for music segments and tracks in both directions, from text to bank and
// from bank back to text. The helpers work on a bare name: build() writes NAME.txt and makes
// NAME.bnk, and dump() and bytes() read that bank, so build() or a direct write of the .bnk has to
// come first. itemLines() strips a dump to lines that can be compared with a source or built
// again. Expected bytes come from the bank builder, and bad words are checked by their error text.
class MusicBankTool : public ToolTest {
protected:
    MusicBankTool() : ToolTest("bnktool") {}
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
    std::string build(const std::string& name, const std::string& source)
    {
        writeSource((name + ".txt").c_str(), source);
        std::string output;
        EXPECT_EQ(0, run("build " + path((name + ".bnk").c_str()) + " " + path((name + ".txt").c_str()), output))
            << output;
        return output;
    }
    std::string dump(const std::string& name)
    {
        std::string output;
        EXPECT_EQ(0, run("dump " + path((name + ".bnk").c_str()), output)) << output;
        return output;
    }
    HostBytes bytes(const std::string& name)
    {
        HostBytes b;
        EXPECT_TRUE(readHostFile(path((name + ".bnk").c_str()), b));
        return b;
    }
    static std::string itemLines(const std::string& text)
    {
        std::istringstream in(text);
        std::string line, out;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                out += line + "\n";
        return out;
    }
};

// The comparison is on text, so the source has to be spelled as dump prints it: IDs in hex, words
// in dump's order and numbers in their short form, such as 1e-05. Track 0x903 has an ID and
// nothing else, which shows that defaults print no words.
TEST_F(MusicBankTool, SegmentsAndTracksRoundTrip)
{
    const std::string source =
        "bank 0x31\n"
        "bus 0x800\n"
        "track 0x901 media 0x501 source 0x10001 1 0x501 0 0 0 clip 0 0x501 0 0 0 4500 lookahead 125 bus 0x800\n"
        "track 0x902 media 0x502 source 0x10001 1 0x502 0 0 0 media 0x503 source 0x20002 0 0x503 0 0 0 params "
        "01020304 clip 0 0x502 1000 250 -750 4000 clip 1 0x503 0.1 -0.25 0 1234.5678 subtracks 2 loop 0 0 0 "
        "select 2 volume -3 0 0\n"
        "track 0x903\n"
        "segment 0xA01 children 0x901,0x902 meter 2000 0 120 4 4 stinger 0xB1 0xA02 3 500 1 duration 4500 cue 0x0 250 "
        "cue 0x1 2250 cue 0x2 4250 bus 0x800\n"
        "segment 0xA02 meter 1500 -0.01 92.5 6 8 duration 0\n"
        "segment 0xA03 duration 1e-05 cue 0x7 0.1\n";
    build("music", source);
    EXPECT_EQ(itemLines(dump("music")), source);
}

TEST_F(MusicBankTool, ToolWordsMakeTheBuildersBytes)
{
    SBankMusicTrack t;
    t.id = 0x911;
    SBankSource s;
    s.streamType = 1;
    s.sourceID = 0x511;
    s.fileID = 0x511;
    t.sources = {s};
    t.clips = {{0, 0x511, 0.0, 0.0, 0.0, 2000.0}};
    // Matches 'loop 0 0 0'. The count is set because a track line without the loop word means the
    // builder's default instead.
    t.loop.count = 0;
    t.lookAheadMs = 100;
    SBankMusicSegment seg;
    seg.music.id = 0xA11;
    seg.music.children = {0x911};
    seg.music.gridPeriodMs = 2000.0;
    seg.music.tempo = 120.0f;
    seg.music.beatsPerBar = 4;
    seg.music.beatValue = 4;
    // The 'meter' word sets this mark along with the values. The offset, 0 in the source, is left
    // at the builder's default.
    seg.music.ownMeter = 1;
    seg.music.stingers = {{0xB2, 0, 7, -5, 0}};
    seg.durationMs = 2000.0;
    // Two cues may share the ID 0; they differ in their times, 0 and 2000 ms, and stay in the
    // order written.
    seg.cues = {{0, 0.0}, {0, 2000.0}};
    CHircBuilder items;
    // The track is added before the segment because the source lists them so. Item order is part
    // of the bytes compared below.
    items.item(11, bankMusicTrackBody(t)).item(10, bankMusicSegmentBody(seg));
    build("one", "bank 1\n"
                 "track 0x911 media 0x511 source 0x10001 1 0x511 0 0 0 clip 0 0x511 0 0 0 2000 loop 0 0 0 lookahead 100\n"
                 "segment 0xA11 children 0x911 meter 2000 0 120 4 4 stinger 0xB2 0 7 -5 0 duration 2000 cue 0 0 "
                 "cue 0 2000\n");
    EXPECT_EQ(bytes("one"), CBankBuilder(1).hirc(items).bytes());
}

TEST_F(MusicBankTool, BodiesWithoutASourceFormStayRawItems)
{
    // A meter the node does not own but with values, and a track body with
    // a byte too many: both dump as raw items that build back the same.
    SBankMusicSegment seg;
    // The ID is set only so that the item has one of its own; the tempo of 90 together with
    // ownMeter 0 is what no 'meter' word can express.
    seg.music.id = 0xA21;
    seg.music.tempo = 90.0f;
    seg.music.ownMeter = 0;
    HostBytes track = bankMusicTrackBody(SBankMusicTrack());
    track.push_back(0x55);
    CHircBuilder items;
    items.item(10, bankMusicSegmentBody(seg)).item(11, track);
    const HostBytes bank = CBankBuilder(2).hirc(items).bytes();
    ::writeHostFile(path("raw.bnk"), bank);
    const std::string lines = itemLines(dump("raw"));
    // Comment lines are already gone, so this looks only at item lines: neither body may come back
    // under its own word.
    EXPECT_EQ(lines.find("segment"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("track"), std::string::npos) << lines;
    build("raw2", lines);
    // Raw items must lose nothing: the bank built from the dump equals the one written by hand,
    // down to the extra 0x55.
    EXPECT_EQ(bytes("raw2"), bank);
}

TEST_F(MusicBankTool, BadMusicWordsGiveOneLine)
{
    // Most cases put a word where a number belongs. 1e999 is written as a number but is too large
    // for a double, and has to be refused instead of becoming infinity.
    struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"segment 0xA31 meter 2000 0 fast 4 4", "bad value after 'meter'"},
        {"segment 0xA31 duration soon", "bad value after 'duration'"},
        {"segment 0xA31 cue 1 1e999", "bad value after 'cue'"},
        {"segment 0xA31 stinger 1 2 x 0 0", "bad value after 'stinger'"},
        {"track 0x931 source 0x10001 1 1 0 0 0", "'source' before the first media"},
        {"track 0x931 media 1 clip 0 1 0 0 zero 100", "bad value after 'clip'"},
        {"track 0x931 lookahead ahead", "bad value after 'lookahead'"},
        {"segment", "segment needs an ID"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The eight cases get their own files, bad0.txt to bad7.txt. The output name is shared,
        // since no bank is expected from them.
        const std::string name = "bad" + std::to_string(n++) + ".txt";
        writeSource(name.c_str(), std::string("bank 1\n") + c.line + "\n");
        expectOneLineError("build " + path("o.bnk") + " " + path(name.c_str()), c.message);
    }
}

}  // namespace
