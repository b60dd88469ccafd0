// The bnktool program: banks from text sources as the builder writes them,
// media from WAV files, dumps that give the source back, clear errors.
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/wav_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sstream>

namespace {

// Checks bnktool from the command line: text sources become banks, banks are dumped as text, and
// both are held against the bank builder. The helpers write NAME.txt, build NAME.bnk and return
// its dump or its bytes, and sourceLines() drops the dump's comments so that the rest can equal
// the source. A round trip alone would miss a mistake made the same way in both directions, so the
// item tests also compare bytes with the builder's, either as a whole bank or as one item's body
// found inside it. The last test collects refused sources and damaged banks.
class BankTool : public ToolTest {
protected:
    BankTool() : ToolTest("bnktool") {}
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
    // Builds the source as NAME.bnk and dumps it; the dump's output.
    std::string buildAndDump(const std::string& name, const std::string& source)
    {
        writeSource((name + ".txt").c_str(), source);
        std::string output;
        // EXPECT lets the helper go on to the dump after a failed build, as ASSERT cannot be used
        // in a function that returns a value. A failed build therefore shows up as several
        // failures, of which the first matters.
        EXPECT_EQ(0, run("build " + path((name + ".bnk").c_str()) + " " + path((name + ".txt").c_str()), output))
            << output;
        EXPECT_EQ(0, run("dump " + path((name + ".bnk").c_str()), output)) << output;
        return output;
    }
    // Builds the source as NAME.bnk; the bank's bytes.
    HostBytes buildBytes(const std::string& name, const std::string& source)
    {
        writeSource((name + ".txt").c_str(), source);
        std::string output;
        EXPECT_EQ(0, run("build " + path((name + ".bnk").c_str()) + " " + path((name + ".txt").c_str()), output))
            << output;
        HostBytes bytes;
        EXPECT_TRUE(readHostFile(path((name + ".bnk").c_str()), bytes));
        return bytes;
    }
    // A little-endian 16-bit mono WAV file.
    void writeWav(const char* name, const HostVector<int16_t>& samples, uint32_t rate)
    {
        const HostBytes b = wavFileBytes(samples, rate);
        ::writeHostFile(path(name), b);
    }
};

// The source lines that are not comments.
std::string sourceLines(const std::string& text)
{
    // Empty lines are dropped as well, and each kept line ends in a newline even if the last one
    // had none. A source compared with the result must therefore end in a newline.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            out += line + "\n";
    return out;
}

// Covers a missing command, too few arguments for build and for dump, and a source that does not
// exist. The first three fail on the command line alone, before any file matters.
TEST_F(BankTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: bnktool build OUT.bnk SOURCE.txt"));
    expectOneLineError("", "missing command");
    expectOneLineError("build only-one", "build takes OUT.bnk and SOURCE.txt");
    expectOneLineError("dump", "dump takes one file");
    expectOneLineError("build " + path("o.bnk") + " " + path("missing.txt"), "bnktool: cannot read");
}

// One line or more for each kind of word in a small bank, compared as text. The source is
// therefore in dump's own spelling: hex IDs, fixed word order and defaults left out. A line in
// another spelling could still build the same bank and fail here.
TEST_F(BankTool, DumpEchoesTheSource)
{
    const std::string source =
        "bank 0x1234 feedback\n"
        "bus 0x7001\n"
        "bus 0x7002 parent 0x7001\n"
        "sound 0x5001 0x6001 bus 0x7001\n"
        "node 7 0x5002 bus 0x7002 parent 0x5003\n"
        "state 0x51 -3 0 0.5 0\n"
        "action 0x100 0x4011 0x5001 delay 10 5 15 bank 0x1234\n"
        "action 0x101 0x1010 0x5001 transition 100 0 0 1 except 0x5002,0x5003\n"
        "action 0x102 0x2010 0x5001 flag 1\n"
        "action 0x103 0x3010 0x5001\n"
        "action 0x104 0xA010 0x5001 value 1 -6 0 0\n"
        "action 0x105 0xB0010 0x5001 value 2 0.5 0 0 seek 1 1\n"
        "action 0x106 0x70010 0x5001 bypass 1 3\n"
        "action 0x107 0x12000 0x0 group 0x10 0x11\n"
        "action 0x108 0x60000 0x0 group 0x20 0x22\n"
        "action 0x109 0x90010 0x5001 noparams\n"
        "event 0x200 0x100 0x101\n"
        "item 12 000000090102\n"
        "item 20\n"
        "name 0x99 Song\n"
        "settings -40 32\n"
        "stategroup 0x10 500 0x1 0x2 300\n"
        "switchgroup 0x20 0x21 1 0x22 4\n"
        "gameparam 0x30 1\n"
        "curve 1 1 2 0 1 4 100 0 4\n"
        "chunk ABCD 0102\n";
    const std::string output = buildAndDump("all", source);
    EXPECT_EQ(sourceLines(output), source);
    EXPECT_NE(std::string::npos, output.find("# HIRC at"));
    // Two buses, a sound, a node, a state, ten actions, an event and the two raw items make 18.
    // The lines from 'name' on are no HIRC items and are not counted.
    EXPECT_NE(std::string::npos, output.find("# 18 items"));
}

TEST_F(BankTool, BanksAreWhatTheBuilderWritesWithMediaFromWavFiles)
{
    // Zero, a small value of each sign and both ends of the 16-bit range, so a wrong sign or byte
    // order changes the result.
    HostVector<int16_t> samples = {0, 1000, -1000, 32767, -32768};
    writeWav("tone.wav", samples, 22050);
    // IDs may be given as names. The builder's side below spells some of them in another case,
    // 'play_tone' and 'MASTER_BUS', so the bytes match only if a name's ID does not depend on
    // case.
    writeSource("song.txt",
                "bank Song_Demo\n"
                "media 42 tone.wav\n"
                "bus Master_Bus\n"
                "sound Play_Tone 42 bus Master_Bus\n"
                "action 7 0x4011 Play_Tone\n"
                "event Play_Song 7\n");
    std::string output;
    ASSERT_EQ(0, run("build " + path("song.bnk") + " " + path("song.txt"), output)) << output;
    // The items are the bus, the sound, the action and the event; the media line is counted apart.
    EXPECT_NE(std::string::npos, output.find("1 media, 4 items"));
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("song.bnk"), bytes));
    CHircBuilder items;
    SBankSource source;
    source.sourceID = 42;
    // The type is not set, so the builder's default has to be the 0x4011 of the source's action
    // line.
    SBankAction play;
    play.id = 7;
    play.target = bankNameID("play_tone");
    items.bus(bankNameID("MASTER_BUS")).sound(bankNameID("Play_Tone"), source, bankNameID("Master_Bus")).action(play)
        .event(bankNameID("Play_Song"), {7});
    // The WAV file is little-endian and the bank's media is RIFX, its big-endian form, so the tool
    // has to swap the samples: 1000 is E8 03 in the file and 03 E8 in the bank.
    const HostBytes expected =
        CBankBuilder(bankNameID("song_demo")).media({{42, bankRifxWave(samples, 22050)}}).hirc(items).bytes();
    EXPECT_EQ(bytes, expected);
    // The package chunk's content: the size, then the bank.
    ASSERT_EQ(0, run("build-chunk " + path("song.chunk") + " " + path("song.txt"), output)) << output;
    HostBytes chunk;
    ASSERT_TRUE(readHostFile(path("song.chunk"), chunk));
    EXPECT_EQ(chunk, CBankBuilder::packageContent(expected));
}

// The text comparison covers all seven sounds. One streamed sound is then checked as bytes,
// because text alone cannot show which fields its record leaves out.
TEST_F(BankTool, SoundItemsRoundTripWithEverySourceKindAndTheirLoop)
{
    // In memory (the default and with a file and flags), streamed, streamed
    // with a prefetched head, source plug-ins with and without parameters,
    // a motion plug-in; loops once, forever and with a modifier.
    const std::string source =
        "bank 0x1234\n"
        "bus 0x7001\n"
        "sound 0x5001 0x6001 bus 0x7001\n"
        "sound 0x5002 0x6002 source 0x10001 0 0x77 64 2048 3 loop 3 -1 2 bus 0x7001\n"
        "sound 0x5003 0x6003 source 0x10001 1 0x78 0 0 2 loop 0 0 0 bus 0x7001\n"
        "sound 0x5004 0x6004 source 0x50001 2 0x79 16 1024 0 bus 0x7001 volume -3 0 0\n"
        "sound 0x5005 0x6005 source 0x20002 0 0xFFFFFFFF 0 0 0 params 0a0b0c bus 0x7001\n"
        "sound 0x5006 0x6006 source 0x20002 1 0x0 0 0 0 bus 0x7001\n"
        "sound 0x5007 0x6007 source 0x10005 0 0x0 0 0 0 params ff bus 0x7001\n";
    const std::string output = buildAndDump("sounds", source);
    EXPECT_EQ(sourceLines(output), source);
    // The streamed record has no offset and size: what the builder writes.
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("sounds.bnk"), bytes));
    SBankSource streamed;
    // These fields follow 'source 0x10001 1 0x78 0 0 2' of sound 0x5003: plug-in, stream type,
    // file ID, then offset and size, which are not set here, and the flags. The source ID is the
    // media number on the sound line.
    streamed.pluginID = 0x10001;
    streamed.streamType = 1;
    streamed.sourceID = 0x6003;
    streamed.fileID = 0x78;
    streamed.flags = 2;
    SBankNode node;
    node.bus = 0x7001;
    SBankLoop forever;
    forever.count = 0;
    CHircBuilder one;
    one.sound(0x5003, streamed, node, forever);
    // body() is the content for one item only. Its first four bytes are the item count, which is 1
    // here but 8 in the tool's bank, so they must go before the search.
    const HostBytes item = one.body();
    const HostBytes wanted(item.begin() + 4, item.end());  // without the count
    // The item sits among others in the bank, so its bytes are looked for as one unbroken run
    // instead of at a fixed offset.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()), bytes.end());
}

TEST_F(BankTool, BusesRoundTripWithDuckListsEffectsAndTheMotionLink)
{
    // Every bus field in its source form; the motion link only in a bank
    // with the feedback flag.
    const std::string plain =
        "bank 0x10\n"
        "bus 0x7001 compressor\n"
        "bus 0x7002 parent 0x7001 volume -3.04999995 lfe 3.04999995 pitch -120 lpf 20 limit 4 killnewest usevirtual "
        "override channels 3 environmental recovery 250 maxduck -12 duck 0x7003 -6 100 200 1 "
        "duck 0x7004 -10 0 0 4 effect 0 0x9001 1 bypass 17 rtpc 0x30 0 0x31 2 0:-6:4,100:0:9 "
        "states 0x40 3 0x41:0x51,0x42:0x52 states 0x43 0 0x44:0x53\n"
        "bus 0x7003 parent 0x7001 environmental\n";
    // Kept apart from the plain bank because the bank's feedback flag decides whether a bus has a
    // motion link at all. Bus 0x7002 shows that the link may still be left out.
    const std::string motion =
        "bank 0x11 feedback\n"
        "bus 0x7001 motion 0x8001 -1 -2 0 50 0 10\n"
        "bus 0x7002\n";
    // Both banks go through the same file names, one after the other. The volume is written as
    // -3.04999995 because the float nearest to -3.05 is about that, and dump prints a bus volume
    // with enough digits to restore it.
    for (const std::string& source : {plain, motion}) {
        writeSource("buses.txt", source);
        std::string output;
        ASSERT_EQ(0, run("build " + path("buses.bnk") + " " + path("buses.txt"), output)) << output;
        ASSERT_EQ(0, run("dump " + path("buses.bnk"), output)) << output;
        EXPECT_EQ(sourceLines(output), source);
    }
    // A motion link in a bank without the flag is refused.
    writeSource("bad.txt", "bank 1\nbus 2 motion 3 0 0 0 0 0 0\n");
    expectOneLineError("build " + path("bad.bnk") + " " + path("bad.txt"),
                       "bad.txt:2: unexpected 'motion' in a bus (the bank has no feedback flag)");
    // A body the builder would not write from a line comes back raw.
    SBankBus odd;
    odd.id = 5;
    // A bus line has no word for this field. Printed as a 'bus' line the 1 would be lost, so dump
    // has to fall back to the raw form.
    odd.unused = 1;
    ::writeHostFile(path("odd.bnk"), CBankBuilder(1).hirc(CHircBuilder().bus(odd)).bytes());
    std::string output;
    ASSERT_EQ(0, run("dump " + path("odd.bnk"), output)) << output;
    // 8 is the item type, and the body starts with the ID as four big-endian bytes, so bus 5
    // begins with 00000005.
    EXPECT_NE(std::string::npos, output.find("item 8 00000005")) << output;
}

// The first mixer uses nearly the whole node block in one line, so a field read at the wrong place
// shifts the ones after it and shows up in the text. The other two cover 2D positioning and a 3D
// form without a path.
TEST_F(BankTool, ActorMixersCarryTheWholeNodeBlockBothWays)
{
    const std::string source =
        "bank 0x20 feedback\n"
        "bus 0x800\n"
        "ranseq 0x501 bus 0x800\n"
        "node 7 0x700 bus 0x800 parent 0x710 fx 1 17 effect 0 0x55 1 0 priority 80 1 1 -20 volume -3.05 -1 1 "
        "lfe 3.05 0 0 pitch -120 0 0 lpf 40 0 5 position3d 40 -25 10 2 0xA7 1 0 path 1 1 250 0 vertex 1 2 3 100 "
        "vertex 4 5 6 0 pathitem 0 2 1.5 2.5 advanced 2 1 0 7 0 2 0 1 states 0x90 3 0x91:0x100,0x92:0x101 "
        "rtpc 0x33 0 1 2 0:0:4,1:-6:4 motion 0x1600 -6 0 0 30 0 0 children 0x501,0x502\n"
        "node 7 0x710 position2d 40 -25 10 1\n"
        "node 7 0x720 position3d 0 0 0 3 0xA8 0 1\n"
        "sound 0x5001 0x6001 parent 0x720 volume -6 0 0\n";
    EXPECT_EQ(sourceLines(buildAndDump("mixers", source)), source);

    // The tool's words make what the builder makes of the same fields.
    SBankNode n;
    n.parent = 0x710;
    // The word position2d sets this and is3D together; its numbers 40 -25 10 1 are the centre,
    // left-right, front-rear and panner fields below.
    n.positioning.overrideParent = 1;
    n.positioning.is3D = 0;
    n.positioning.centerPct = 40;
    n.positioning.panLR = -25;
    n.positioning.panFR = 10;
    n.positioning.panner = 1;
    // Written as a float so that it rounds as the tool's value must: -3.05 in the source has to
    // give these same four bytes.
    n.volume = {-3.05f, -1, 1};
    n.motionBus = 0x1600;
    CHircBuilder items;
    // Goes with the word 'feedback' on the bank line and is set before the mixer is added. Without
    // it the builder would be describing a node for a bank that has no motion fields.
    items.motion = true;
    items.actorMixer(0x730, n, {0x501});
    writeSource("one.txt", "bank 1 feedback\nnode 7 0x730 parent 0x710 volume -3.05 -1 1 "
                           "position2d 40 -25 10 1 motion 0x1600 0 0 0 0 0 0 children 0x501\n");
    std::string output;
    ASSERT_EQ(0, run("build " + path("one.bnk") + " " + path("one.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("one.bnk"), bytes));
    // The last argument is the header's counterpart of 'feedback'. The banks without that word are
    // built with CBankBuilder(1) alone.
    EXPECT_EQ(bytes, CBankBuilder(1, 56, 1).hirc(items).bytes());
}

TEST_F(BankTool, RandomSequenceContainersRoundTripWithTheirPlaylists)
{
    // In a playlist an entry without ':N' has the default weight, so only 0x5002 shows its 150.
    // The second container lists 0x5001 twice, and both entries have to survive. The third has an
    // ID alone and tests the defaults.
    const std::string source =
        "bank 0x21\n"
        "bus 0x800\n"
        "sound 0x5001 0x6001 bus 0x800\n"
        "sound 0x5002 0x6002 bus 0x800\n"
        "ranseq 0x510 random loop 0 transition 3 1000 -200 200 avoid 2 shuffle continuous perobject "
        "children 0x5001,0x5002 playlist 0x5001,0x5002:150 bus 0x800 volume -3 0 0\n"
        "ranseq 0x511 pingpong noreset playlist 0x5001,0x5001 parent 0x510\n"
        "ranseq 0x512\n";
    EXPECT_EQ(sourceLines(buildAndDump("ranseq", source)), source);
    // The tool's words make what the builder makes of the same fields.
    SBankRanSeq c;
    c.id = 0x513;
    // Mode 0 is the word 'random'. Below, 'transition 1 500 0 0' gives the mode and the time; its
    // last two numbers are 0 and stay at the builder's defaults.
    c.mode = 0;
    c.loopCount = 3;
    c.transitionMode = 1;
    c.transitionMs = 500;
    c.children = {0x5001};
    c.playlist = {{0x5001, 7}};
    c.node.bus = 0x800;
    CHircBuilder items;
    items.ranSeq(c);
    EXPECT_EQ(buildBytes("one5", "bank 1\nranseq 0x513 random loop 3 transition 1 500 0 0 children 0x5001 "
                                 "playlist 0x5001:7 bus 0x800\n"),
              CBankBuilder(1).hirc(items).bytes());
    // 70000 is over 65535, the most that 16 bits hold. It has to be an error, since cutting it to
    // 16 bits would quietly give a loop count of 4464.
    writeSource("bad5.txt", "bank 1\nranseq 0x514 loop 70000\n");
    expectOneLineError("build " + path("o.bnk") + " " + path("bad5.txt"), "bad value after 'loop'");
}

// Three container kinds share a test: each has a full line and one with little more than an ID,
// then a small example compared with the builder. In the source 'list' and 'layer' may repeat, and
// the 'assoc' entries belong to the layer named before them.
TEST_F(BankTool, SwitchLayerAndDialogueItemsRoundTripAndAreTheBuildersBytes)
{
    const std::string source =
        "bank 0x22\n"
        "bus 0x800\n"
        "sound 0x5001 0x6001 bus 0x800\n"
        "sound 0x5002 0x6002 bus 0x800\n"
        "switch 0x610 group 0x90 default 0x21 validation children 0x5001,0x5002 list 0x21 0x5001 "
        "list 0x22 0x5001,0x5002 nodeparams 0x5002 1 1 1 300 200 bus 0x800\n"
        "switch 0x611 state group 0x91\n"
        "layers 0x620 children 0x5001,0x5002 layer 0x630 curve 0x33 0 1 2 0:0:4,10:-5:4 crossfade 0x34 50 "
        "assoc 0x5001 0:0:4,100:-90:4 assoc 0x5002 layer 0x631 bus 0x800 volume -3 0 0\n"
        "layers 0x621\n"
        "dialogue 0x640 ids 0x1,0x2,0x3 settings 4 5 tree 0a0b0c\n"
        "dialogue 0x641\n";
    EXPECT_EQ(sourceLines(buildAndDump("containers", source)), source);
    // The tool's words make what the builder makes of the same fields.
    SBankSwitchCntr sw;
    sw.id = 0x612;
    // 1 is the word 'state'. The line for 0x610 has no such word and means a switch group.
    sw.groupType = 1;
    sw.group = 0x91;
    sw.switches = {{0x21, {0x5001}}};
    // The values stand in the order of the words after 'nodeparams': node 0x5001, then 0 1 0 100
    // 0.
    sw.nodeParams = {{0x5001, 0, 1, 0, 100, 0}};
    SBankLayer layer;
    layer.id = 0x632;
    layer.crossfadeRTPC = 0x34;
    // A point 0:0:4 becomes {0, 0, 4}. The layer has one associated child, 0x5001, with a curve of
    // that single point.
    layer.children = {{0x5001, {{0, 0, 4}}}};
    SBankLayerCntr layers;
    layers.id = 0x622;
    layers.layers = {layer};
    SBankDialogueEvent dialogue;
    dialogue.id = 0x642;
    dialogue.ids = {7};
    CHircBuilder items;
    // The calls follow the order of the source lines, because the whole bank is compared and not
    // just the three bodies.
    items.switchCntr(sw).layerCntr(layers).dialogueEvent(dialogue);
    EXPECT_EQ(buildBytes("one6", "bank 1\nswitch 0x612 state group 0x91 list 0x21 0x5001 nodeparams 0x5001 0 1 0 100 0\n"
                                 "layers 0x622 layer 0x632 crossfade 0x34 0 assoc 0x5001 0:0:4\n"
                                 "dialogue 0x642 ids 7\n"),
              CBankBuilder(1).hirc(items).bytes());
    writeSource("bad6.txt", "bank 1\nlayers 0x623 layer 1 crossfade 0x34 loud\n");
    expectOneLineError("build " + path("o.bnk") + " " + path("bad6.txt"), "bad value after 'crossfade'");
    // '0a0' has only hex digits but an odd number of them, so the last byte is half given and the
    // tree is refused.
    writeSource("bad15.txt", "bank 1\ndialogue 0x643 tree 0a0\n");
    expectOneLineError("build " + path("o.bnk") + " " + path("bad15.txt"), "bad value after 'tree'");
}

// The first set has a cone, curves and an rtpc. The second has no curve and lives by its rtpc
// alone, which is allowed; a set with neither is refused in the table of bad sources below.
TEST_F(BankTool, AttenuationItemsRoundTripAndAreTheBuildersBytes)
{
    const std::string source =
        "bank 0x12\n"
        "attenuation 0xA7 cone 90 180 -12 40 slots 0 0 255 1 255 curve 0 0:0:4,100:-20:4 curve 2 0:0:9 "
        "rtpc 0x30 13 0x31 0 0:-6:4,1:0:4\n"
        "attenuation 0xA8 slots 255 255 255 255 255 rtpc 0x30 14 0x32 3 0:1:4\n";
    writeSource("att.txt", source);
    std::string output;
    ASSERT_EQ(0, run("build " + path("att.bnk") + " " + path("att.txt"), output)) << output;
    ASSERT_EQ(0, run("dump " + path("att.bnk"), output)) << output;
    EXPECT_EQ(sourceLines(output), source);
    // The item's body is what the builder writes for the same set.
    SBankAttenuation a;
    a.id = 0xa7;
    // The source has no word for this by itself: 'cone' with its four numbers turns it on.
    a.coneEnabled = 1;
    a.coneInside = 90;
    a.coneOutside = 180;
    a.coneVolume = -12;
    a.coneLPF = 40;
    // A slot picks a curve by its position in the set's list. There are two curves here, so the
    // slots hold 0 or 1, and 255 where there is none; set 0xA8, without curves, has 255 in all
    // five.
    const uint8_t slots[5] = {0, 0, 255, 1, 255};
    memcpy(a.slots, slots, 5);
    // 'curve 2 0:0:9' becomes {2, {{0, 0, 9}}}: the number after the word belongs to the curve
    // itself, and the points follow.
    a.curves = {{0, {{0, 0, 4}, {100, -20, 4}}}, {2, {{0, 0, 9}}}};
    a.rtpcs = {{0x30, 13, 0x31, {0, {{0, -6, 4}, {1, 0, 4}}}}};
    const HostBytes wanted = CHircBuilder::attenuationBody(a);
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("att.bnk"), bytes));
    // The wanted body begins with the ID 0xA7, so the match cannot come from the other set in the
    // bank.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()), bytes.end());
}

// Share sets and custom sets take the same words. Besides a full set, the source has one with only
// a curve, one with only an ID and a raw item that must stay raw.
TEST_F(BankTool, EffectSetItemsRoundTripAndAreTheBuildersBytes)
{
    const std::string source =
        "bank 0x13\n"
        "fxshareset 0x4B1 plugin 0x6A10403 params 3f00000000000014 media 0:0x8E00,3:0x8E01 "
        "rtpc 0xE10 0 0x1 0 0:0:4,1:1:4\n"
        "fxcustom 0x4B2 rtpc 0xE10 2 0x2 2 0:-6:9\n"
        "fxshareset 0x4B3\n"
        // A body the builder would not write (a byte after the curves) stays raw.
        "item 18 000004b4ffffffff00000000000000ff\n";
    EXPECT_EQ(sourceLines(buildAndDump("fx", source)), source);
    // The share set's body is what the builder writes for the same set.
    SBankFx fx;
    fx.id = 0x4b1;
    fx.pluginID = 0x6a10403;
    // The hex string of the params word, two digits to a byte: 3f00000000000014 is these eight
    // bytes.
    fx.params = {0x3f, 0, 0, 0, 0, 0, 0, 0x14};
    fx.media = {{0, 0x8e00}, {3, 0x8e01}};
    fx.curves = {{0xe10, 0, 1, {0, {{0, 0, 4}, {1, 1, 4}}}}};
    // The body carries no item type, so this compares the fields only. That a share set and a
    // custom set keep their own types is shown by the text comparison above.
    const HostBytes wanted = bankFxBody(fx);
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("fx.bnk"), bytes));
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()), bytes.end());
    // Lines the tool refuses.
    const std::pair<const char*, const char*> bad[] = {
        {"bank 1\nfxshareset\n", "bad.txt:2: fxshareset needs an ID"},
        {"bank 1\nfxcustom 2 media 300:1\n", "bad.txt:2: bad value after 'media'"},
        {"bank 1\nfxcustom 2 params 0g\n", "bad.txt:2: bad value after 'params'"},
        {"bank 1\nfxshareset 2 rtpc 1 0 0 0\n", "bad.txt:2: unexpected 'rtpc' in an effect set"},
        {"bank 1\nfxshareset 2 gain 1\n", "bad.txt:2: unexpected 'gain' in an effect set"},
    };
    // The expected texts include 'bad.txt:2:', so each failing word has to stand on the second
    // line, below the bank line.
    for (const auto& c : bad) {
        writeSource("bad.txt", c.first);
        expectOneLineError("build " + path("bad.bnk") + " " + path("bad.txt"), c.second);
    }
}

TEST_F(BankTool, MotionBusesAndMotionSourcesRoundTripAndAreTheBuildersBytes)
{
    // A motion bus takes a bus's words; a motion source its devices, each
    // with its source, then the loop and the node parameters.
    const std::string source =
        "bank 0x13 feedback\n"
        "motionbus 0x1600 volume -3 states 0x5 0 0x1:0x2\n"
        "motionbus 0x1601 parent 0x1600\n"
        "motionsource 0x1700 device 1 2 -1.5 0x99 source 0x30005 0 0x0 0 0 0 params 0102 "
        "device 3 4 0.25 0x98 loop 0 0 0 volume -2 0 0 motion 0x1601 -6 0 2 10 0 0\n"
        "motionsource 0x1701\n";
    writeSource("motion.txt", source);
    std::string output;
    ASSERT_EQ(0, run("build " + path("motion.bnk") + " " + path("motion.txt"), output)) << output;
    ASSERT_EQ(0, run("dump " + path("motion.bnk"), output)) << output;
    EXPECT_EQ(sourceLines(output), source);
    // The motion source's body is what the builder writes for the same node.
    SBankMotionNode m;
    m.id = 0x1700;
    // The first device on the line has all its words: company 1, device 2, volume offset -1.5 and
    // source ID 0x99, then a 'source' with parameters that apply to this device only.
    SBankMotionSource first;
    first.company = 1;
    first.device = 2;
    first.volumeOffset = -1.5f;
    first.source.pluginID = 0x30005;
    first.source.sourceID = 0x99;
    first.source.params = {1, 2};
    // 'device 3 4 0.25 0x98' has no 'source' word after it, so its plug-in, stream type and
    // parameters are the builder's defaults and take nothing over from the first device.
    SBankMotionSource second;
    second.company = 3;
    second.device = 4;
    second.volumeOffset = 0.25f;
    second.source.sourceID = 0x98;
    m.sources = {first, second};
    m.loop.count = 0;
    m.node.volume = {-2.0f, 0, 0};
    m.node.motionBus = 0x1601;
    // 'motion 0x1601 -6 0 2 10 0 0' is the bus, three numbers for the volume and three for the
    // low-pass filter.
    m.node.motionVolume = {-6.0f, 0, 2.0f};
    m.node.motionLPF = {10.0f, 0, 0};
    // The true goes with the 'feedback' bank: the node's motion fields are part of the body only
    // in such a bank, and the search below needs them.
    const HostBytes wanted = bankMotionNodeBody(m, true);
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("motion.bnk"), bytes));
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()), bytes.end());
    // Words of a source before any device are refused; a cut body comes
    // back raw.
    writeSource("bad.txt", "bank 1\nmotionsource 2 params 01\n");
    expectOneLineError("build " + path("bad.bnk") + " " + path("bad.txt"),
                       "bad.txt:2: motionsource needs ID [device ...]... [loop ...] [node parameters]: "
                       "'params' before the first device");
    // One byte less leaves the last field incomplete. The ID in front is still whole, so the raw
    // line below can be recognised by its first bytes, 00001700.
    const HostBytes cut(wanted.begin(), wanted.end() - 1);
    ::writeHostFile(path("cut.bnk"), CBankBuilder(1, 56, 1).hirc(CHircBuilder().item(17, cut)).bytes());
    ASSERT_EQ(0, run("dump " + path("cut.bnk"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("item 17 00001700")) << output;
}

TEST_F(BankTool, BadSourcesAndBanksGiveOneLine)
{
    struct SCase {
        const char* source;
        const char* message;
    };
    // Several values are a little too big for their field: 256 for the source flags and 300 for an
    // effect slot do not fit a byte, and 40000 does not fit a signed 16-bit loop modifier. The
    // line number in a message is that of the bad line, so the double event use is reported at the
    // second use. A source that names no bank has no line to blame, and its message gives the file
    // alone.
    const SCase cases[] = {
        {"state 1 0 0 0 0\n", "bad.txt:1: the source must start with 'bank ID'"},
        {"bank 1\nbank 2\n", "bad.txt:2: one 'bank ID' line comes first"},
        {"bank 1\nmedia 5 nothing.wav\n", "bad.txt:2: cannot read"},
        {"bank 1\nstate 1 0 x 0 0\n", "bad.txt:2: state value 'x' is not a number"},
        {"bank 1\nnode 8 1\n", "bad.txt:2: node needs TYPE (5, 6, 7 or 9) and ID"},
        {"bank 1\nnode 7 1 volume x 0 0\n", "bad.txt:2: bad value after 'volume'"},
        {"bank 1\nnode 7 1 priority 200 0 0 0\n", "bad.txt:2: bad value after 'priority'"},
        {"bank 1\nnode 5 1 children 2\n", "bad.txt:2: unexpected 'children' in a node's parameters"},
        {"bank 1\nnode 7 1 rtpc 1 0 0 0 1:2\n", "bad.txt:2: bad value after 'rtpc'"},
        {"bank 1\naction 1 play 2\n", "bad.txt:2: action needs ID TYPE TARGET"},
        {"bank 1\naction 1 0x4011 2 delay 1 2\n", "bad.txt:2: unexpected 'delay' in an action"},
        {"bank 1\nitem 2 0g\n", "bad.txt:2: item needs TYPE (0-255) and the body as hex bytes"},
        {"bank 1\ncurve 4 1 0\n", "bad.txt:2: curve needs INDEX (0-3)"},
        {"bank 1\nfrobnicate\n", "bad.txt:2: unknown item 'frobnicate'"},
        {"bank 1\nbus 2 duck 3 -6 100\n", "bad.txt:2: unexpected 'duck' in a bus"},
        {"bank 1\nbus 2 effect 300 4 0\n", "bad.txt:2: bad value after 'effect'"},
        {"bank 1\nbus\n", "bad.txt:2: bus needs an ID"},
        {"bank 1\nbus 2 states 3 0 4:5:6\n", "bad.txt:2: bad value after 'states'"},
        {"bank 1\nbus 2 rtpc 3 0 1 0 0:1\n", "bad.txt:2: bad value after 'rtpc'"},
        {"bank 1\nsound 1 2 source 1 0 0 0 0 256\n", "bad.txt:2: sound needs ID MEDIA"},
        {"bank 1\nsound 1 2 loop 1 0 40000\n", "bad.txt:2: sound needs ID MEDIA"},
        {"bank 1\nsound 1 2 params 0G\n", "bad.txt:2: sound needs ID MEDIA"},
        {"bank 1\nattenuation 2\n", "bad.txt:2: an attenuation needs a curve or an rtpc"},
        {"bank 1\nattenuation 2 curve 0 0:0:4 curve 0 0:0:4 curve 0 0:0:4 curve 0 0:0:4 curve 0 0:0:4 curve 0 0:0:4\n",
         "bad.txt:2: more than 5 curves or 65535 rtpcs in an attenuation"},
        {"bank 1\nattenuation 2 slots 0 0 0 0\n", "bad.txt:2: unexpected 'slots' in an attenuation"},
        {"bank 1\nattenuation 2 curve 0 x\n", "bad.txt:2: bad value after 'curve'"},
        // The engine refuses a bank whose action two events list, or one
        // event twice: every sound of the bank would be lost.
        {"bank 1\naction 5 0x4011 2\nevent 7 5\nevent 8 5\n",
         "bad.txt:4: action '5' is listed by an event already (an action belongs to one event)"},
        {"bank 1\naction 5 0x4011 2\nevent 7 5 5\n",
         "bad.txt:3: action '5' is listed by an event already (an action belongs to one event)"},
        {"# nothing\n", "bad.txt: the source names no bank"},
    };
    for (const SCase& c : cases) {
        // One file name serves all cases, each overwriting the last, so the expected texts can all
        // say bad.txt.
        writeSource("bad.txt", c.source);
        expectOneLineError("build " + path("bad.bnk") + " " + path("bad.txt"), c.message);
    }
    // A header chunk and a HIRC chunk that counts no items, which is a complete bank. Cutting two
    // bytes leaves the HIRC header readable but its four-byte content short, and the report names
    // offset 24, where that chunk starts.
    const HostBytes good = CBankBuilder(1).chunk("HIRC", HostBytes{0, 0, 0, 0}).bytes();
    ::writeHostFile(path("cut.bnk"), CBankBuilder::cut(good, 2));
    expectOneLineError("dump " + path("cut.bnk"), "chunk HIRC at offset 24 runs past the end");
    ::writeHostFile(path("headless.bnk"), CBankBuilder(1).chunk("HIRC", HostBytes{}).swap(0, 1).bytes());
    // Both chunks are present here, but swapped, so HIRC comes first; it is the order that is
    // refused.
    expectOneLineError("dump " + path("headless.bnk"), "does not start with a BKHD chunk");
}

}  // namespace
