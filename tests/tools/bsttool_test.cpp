// The bsttool program: a source becomes a set file that the engine's loader
// reads back (the dump shows it), the demo disc's set holds its two rooms
// and doorway, and bad sources and files get one-line errors.
#include "tests/support/bst_writer.h"
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// Runs the bsttool program on small set sources and binary files and checks its exit status and
// printed text. Most tests follow one path: create() writes a source to disk and has the tool
// build sets/out.bst from it, then a dump of that file is searched for expected lines. Where a
// test needs a file the tool would not write itself, it puts the bytes on disk directly and only
// dumps them. The fixed names set.txt and sets/out.bst are reused, so a dump has to run before the
// next create() in the same test.
class BstTool : public ToolTest {
protected:
    BstTool() : ToolTest("bsttool") {}

    void SetUp() override
    {
        // The base SetUp has to come first. A skip raised in it only returns from that function,
        // so IsSkipped() is checked here to keep the rest of this setup from running for a skipped
        // test.
        ToolTest::SetUp();
        if (IsSkipped())
            return;
        // The dump finds the materials a set names on the disc above "sets".
        ::mkdir(path("sets").c_str(), 0755);
        HostString error;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to a dump
        // without its material files.
        ASSERT_TRUE(writeStockMaterialFiles(outer.c_str(), error)) << error.c_str();
    }
    // Returns the tool's exit status, 0 for success, and leaves what it printed in output. Callers
    // assert on the status before they dump, so a failed create shows its own message instead of a
    // confusing dump error.
    int create(const std::string& source, std::string& output)
    {
        ::writeHostFile(path("set.txt"), source);
        return run("create " + path("sets/out.bst") + " " + path("set.txt"), output);
    }
};

// References are zero-based positions in order of declaration, and may point forward: the hall's
// "light 0", "probe 0" and "pvs-doorway 0" name items declared further down. Inside a room those
// words take an index; with a name or position= they declare the item itself. The doorway joins
// rooms 0 and 1, and its four points lie on x=10, the plane where hall ends and yard begins.
const char* const kTwoRoomSource =
    "fog on 10 20 30 5 500 0.5\n"
    "volumetric-fog on 300 12 40 0.5,0,-1\n"
    "material stock\\white_diffuse\n"
    "room hall bounds=0,0,0,10,10,10\n"
    "  render-part floor material=0 bounds=0,0,0,10,0,10\n"
    "  collision-part floor bounds=0,0,0,10,0,10 ground=4\n"
    "  triangle 0,0,0 0,0,10 10,0,0 part=0\n"
    "  light 0\n"
    "  probe 0\n"
    "  pvs-doorway 0\n"
    "room yard bounds=10,0,0,30,10,10 outdoor sky-index=2\n"
    "light lamp position=5,8,5\n"
    "probe position=5,1,5 ambient=a.tga second=b.tga\n"
    "doorway 0 1 10,0,4 10,0,6 10,6,6 10,6,4\n";

TEST_F(BstTool, ASourceBecomesASetThatTheEnginesLoaderReadsBack)
{
    std::string output;
    ASSERT_EQ(0, create(kTwoRoomSource, output)) << output;
    EXPECT_NE(std::string::npos, output.find("2 rooms, 1 doorway")) << output;
    ASSERT_EQ(0, run("dump " + path("sets/out.bst"), output)) << output;
    // Each string is looked for anywhere in the dump, so their order is not checked. The hall's
    // sky-index=0 is not in the source; it is the value a room gets when none is given. A "\n" at
    // the end of a string also pins that nothing follows on that line.
    for (const char* line : {"# 2 rooms, 1 doorway, 1 light, 1 probe, 1 material\n", "fog on 10 20 30 5 500 0.5\n",
                             "volumetric-fog on 300 12 40 0.5,0,-1\n", "room hall bounds=0,0,0,10,10,10 sky-index=0\n",
                             "# 1 render parts, 1 collision parts, tree loaded, 1 lights, 1 probes, 1 pvs, 0 adjacent",
                             "ground=4\n", "room yard bounds=10,0,0,30,10,10 outdoor sky-index=2\n",
                             "light lamp position=5,8,5\n", "probe position=5,1,5\n", "doorway 0 1 (4 points)\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
}

// Both rooms name probe 0, so the probe's two textures are counted in each room's block. The sizes
// worked out in the test below depend on these formats and on the number of packets; a change here
// means working them out again.
const char* const kStreamedSource =
    "material stock\\white_diffuse\n"
    "room hall bounds=0,0,0,10,10,10 streamed\n"
    "  render-part floor material=0 bounds=0,0,0,10,0,10 packet\n"
    "  render-part glass material=0 bounds=0,0,5,10,10,5 packet sort=1,0\n"
    "  lightmap hall_lm.tga format=17,16,16\n"
    "  streaming-texture hall_detail.tga format=11,8,8,1\n"
    "  probe 0\n"
    "room yard bounds=10,0,0,30,10,10 streamed\n"
    "  render-part ground material=0 bounds=10,0,0,30,0,10 packet\n"
    "  lightmap yard_lm.tga format=17,8,8\n"
    "  probe 0\n"
    "probe position=5,1,5 ambient=cube.tga ambient-format=53,4,4 second=env.tga second-format=17,4,4\n";

TEST_F(BstTool, StreamedBlocksWalkToExactlyTheirStreamSize)
{
    std::string output;
    ASSERT_EQ(0, create(kStreamedSource, output)) << output;
    ASSERT_EQ(0, run("dump " + path("sets/out.bst"), output)) << output;
    // Hall: two flat box packets of 312 bytes; on 640 the 16 x 16 32-bit
    // lightmap (1024); on 1664 the 4-bit texture of two levels (40); on 1728
    // the probe's cube (6 faces of 4 x 4 32-bit texels, 384) and on 2112 its
    // 4 x 4 32-bit second texture (64): 2176. Yard: one packet, the lightmap
    // on 320 (256), the probe's textures on 576 and 960: 1024.
    EXPECT_NE(std::string::npos, output.find(" size=2176\n")) << output;
    // The steps come from rounding each start up to 32 bytes: 2 x 312 = 624 becomes 640, and 1664
    // + 40 = 1704 becomes 1728. In the yard 312 becomes 320, then 320 + 256 = 576, 576 + 384 = 960
    // and 960 + 64 = 1024.
    EXPECT_NE(std::string::npos, output.find(" size=1024\n")) << output;
    HostBytes file;
    HostString error;
    ASSERT_TRUE(readHostFile(path("sets/out.bst").c_str(), file, error));
    for (const char* room : {"hall", "yard"}) {
        const size_t at = output.find(std::string("stream ") + room + " offset=");
        // Must stop the test on failure, as the position is added to the text pointer just below
        // and npos would point outside the string.
        ASSERT_NE(std::string::npos, at);
        int offset = 0, size = 0;
        // The room name is matched by %*s, which stores nothing and is not counted, so two
        // conversions is the full result.
        ASSERT_EQ(2, std::sscanf(output.c_str() + at, "stream %*s offset=%d size=%d", &offset, &size));
        EXPECT_EQ(0, offset % 32) << room;
        EXPECT_EQ(0, size % 32) << room;
        // The block must end within the file: offset plus size may equal the file's length but not
        // pass it.
        EXPECT_LE(size_t(offset + size), file.size()) << room;
    }
}

TEST_F(BstTool, LightMappedPartsOfARoomWithALightMapCarryItsCoordinates)
{
    // A room's stream size with its floor of the given render type.
    auto streamSize = [&](const char* room, int floorType, bool lightMap) {
        const std::string source = std::string("material stock\\white_diffuse\n") + "room " + room +
                                   " bounds=0,0,0,10,10,10 streamed\n"
                                   "  render-part floor material=0 bounds=0,0,0,10,0,10 render-type=" +
                                   std::to_string(floorType) + " packet\n" +
                                   (lightMap ? "  lightmap lm.tga format=17,16,16\n" : "");
        std::string output;
        EXPECT_EQ(0, create(source, output)) << output;
        EXPECT_EQ(0, run("dump " + path("sets/out.bst"), output)) << output;
        int offset = 0, size = -1;
        const size_t at = output.find("stream ");
        if (at != std::string::npos)
            std::sscanf(output.c_str() + at, "stream %*s offset=%d size=%d", &offset, &size);
        return size;
    };
    // The light-mapped floor (types 1 and 6) of a room with a light map
    // gains the light map's coordinates: 8 more bytes a vertex and a
    // fourth index a corner; a vertex-lit floor does not, nor does a
    // light-mapped one where there is no light map.
    const int vertexLit = streamSize("hall", 2, true);
    EXPECT_GT(streamSize("hall", 1, true), vertexLit);
    EXPECT_EQ(streamSize("hall", 1, true), streamSize("hall", 6, true));
    EXPECT_EQ(streamSize("yard", 1, false), streamSize("yard", 2, false));
    // Same floor type on both sides, so the growth here is the light map's own texture data rather
    // than coordinates.
    EXPECT_GT(vertexLit, streamSize("yard", 2, false));
}

// The file is put together with the test's own writer because the stored stream size has to
// disagree with the contents. The room holds nothing but an 8 x 8 light map of 4 bytes a texel, so
// its walk covers 256 bytes.
TEST_F(BstTool, ABlock32BytesLongerThanItsWalkStops)
{
    bst_write::SSet set;
    set.materials.push_back(bst_write::materialNameRecord("stock\\white_diffuse"));
    bst_write::SRoom room;
    room.name = "hall";
    room.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10));
    room.lightmap.name = "lm.tga";
    room.lightmap.format[0] = 17;
    room.lightmap.format[1] = room.lightmap.format[2] = 8;
    room.lightmap.data = HostBytes(256, 0x80);
    room.writeStream = true;
    // Added to the stored size while the data stays as it is: 256 + 32 = 288 expected against 256
    // read. Using 32 keeps the size a multiple of the block alignment, so the mismatch is what
    // gets reported.
    room.streamSizeAdjust = 32;
    set.rooms.push_back(room);
    ::writeHostFile(path("sets/long.bst"), bst_write::writeSet(set));
    expectOneLineError("dump " + path("sets/long.bst"),
                       "room hall: Room stream data size mismatch! (expected 288, but read 256)");
    // The set holds its own copy of the room, so the adjustment is cleared there and not on the
    // local variable. The same content with a true size must load, which shows that the 32 bytes
    // alone caused the error.
    set.rooms[0].streamSizeAdjust = 0;
    ::writeHostFile(path("sets/exact.bst"), bst_write::writeSet(set));
    std::string output;
    ASSERT_EQ(0, run("dump " + path("sets/exact.bst"), output)) << output;
    EXPECT_NE(std::string::npos, output.find(" size=256\n")) << output;
}

TEST_F(BstTool, TheDemoDiscsSetHoldsTwoRoomsAndOneDoorway)
{
    const std::string bin = tool.substr(0, tool.rfind('/'));
    // Two path parts are cut from the tool's path: build/bin/bsttool gives build/bin, then build,
    // and the demo set is looked for in build/data/demo_disc/sets.
    const std::string demo = bin.substr(0, bin.rfind('/')) + "/data/demo_disc/sets/demo.bst";
    struct stat st;
    if (stat(demo.c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    std::string output;
    ASSERT_EQ(0, run("dump " + demo, output)) << output;
    // Position 0, not merely found: the summary has to be the first thing the dump prints.
    EXPECT_EQ(0u, output.find("# 2 rooms, 1 doorway,")) << output;
    EXPECT_NE(std::string::npos, output.find("room yard ")) << output;
    EXPECT_NE(std::string::npos, output.find(" outdoor sees-sky")) << output;
    // Both rooms stream, and their blocks walk to their sizes.
    EXPECT_NE(std::string::npos, output.find("stream hall offset=")) << output;
    EXPECT_NE(std::string::npos, output.find("stream yard offset=")) << output;
    // The hall's crate: whole, two damage stages and three pieces.
    EXPECT_NE(std::string::npos, output.find("breaker crate bounds=0.5,0,0.5,2.5,2,2.5 hit-points=100")) << output;
    size_t pieces = 0;
    // Each search starts one character past the last hit, so the same line is not counted twice.
    // The text "breaker-part loose-piece" does not match.
    for (size_t at = output.find("breaker-part piece"); at != std::string::npos;
         at = output.find("breaker-part piece", at + 1))
        ++pieces;
    EXPECT_EQ(3u, pieces) << output;
    EXPECT_NE(std::string::npos, output.find("breaker-part stage level=2")) << output;
}

// The first two polygons share the corners 10,0,0 and 10,0,10; the island starts at x=25, five
// units past the second one's end, and touches neither.
TEST_F(BstTool, NavigationPolygonsSharingCornersAreJoined)
{
    std::string output;
    ASSERT_EQ(0, create("room a bounds=0,0,0,30,10,10\n"
                        "nav-part floor\n"
                        "nav-poly 0,0,0 0,0,10 10,0,10 10,0,0\n"
                        "nav-poly 10,0,0 10,0,10 20,0,10 20,0,0\n"
                        "nav-part island terrain=4\n"
                        "nav-poly 25,0,0 25,0,10 30,0,10 30,0,0\n",
                        output))
        << output;
    EXPECT_NE(std::string::npos, output.find("3 navigation polygons")) << output;
    ASSERT_EQ(0, run("dump " + path("sets/out.bst"), output)) << output;
    // Shared corners are stored once: 4 + 2 + 4 = 10 vertices. Neighbour slot i belongs to the
    // edge from corner i to the next, and -1 means none. Polygon 0 meets polygon 1 on its edge
    // from 10,0,10 to 10,0,0, slot 2; polygon 1 runs the same edge the other way as its first,
    // slot 0. That one joined edge leaves two components, the floor and the island.
    for (const char* line : {"navigation 3 polygons, 10 vertices, 2 parts, 2 components, 1 edges\n",
                             "  nav-poly 0 part=0 component=0 corners=4 neighbours -1 -1 1 -1\n",
                             "  nav-poly 1 part=0 component=0 corners=4 neighbours 0 -1 -1 -1\n",
                             "  nav-poly 2 part=1 component=1 corners=4 neighbours -1 -1 -1 -1\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << line << output;
}

TEST_F(BstTool, ABreakerWithItsPartsReadsBack)
{
    std::string output;
    // References read ROOM:PART, both from zero, and render and collision parts are counted
    // separately: render=0:1 is the hall's "dented" part, while collision=0:0 is its "crate".
    ASSERT_EQ(0, create("material stock\\white_diffuse\n"
                        "room hall bounds=0,0,0,10,10,10\n"
                        "  render-part whole material=0 bounds=1,0,1,3,2,3\n"
                        "  render-part dented material=0 bounds=1,0,1,3,2,3\n"
                        "  render-part piece material=0 bounds=1,0,1,2,1,2\n"
                        "  collision-part crate bounds=1,0,1,3,2,3\n"
                        "breaker crate bounds=1,0,1,3,2,3 hit-points=80 threshold=5 break-sound=Crash\n"
                        "  breaker-part intact centre=2,1,2 size=2,2,2 render=0:0 collision=0:0\n"
                        "  breaker-part stage level=1 centre=2,1,2 size=2,2,2 render=0:1\n"
                        "  breaker-part piece centre=1.5,0.5,1.5 size=1,1,1 render=0:2\n",
                        output))
        << output;
    EXPECT_NE(std::string::npos, output.find("1 breaker,")) << output;
    ASSERT_EQ(0, run("dump " + path("sets/out.bst"), output)) << output;
    // Some values are filled in by the tool: weight=50 and level=0 are not in the source, and
    // max-level comes back as 2 with a single stage of level 1.
    for (const char* line : {"breaker crate bounds=1,0,1,3,2,3 hit-points=80 threshold=5 weight=50 max-level=2\n",
                             "  breaker-part intact level=0 centre=2,1,2 size=2,2,2 render=0:0 collision=0:0\n",
                             "  breaker-part stage level=1 centre=2,1,2 size=2,2,2 render=0:1\n",
                             "  breaker-part piece level=0 centre=1.5,0.5,1.5 size=1,1,1 render=0:2\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << line << output;
}

TEST_F(BstTool, BadSourcesAndFilesGetOneLineErrors)
{
    struct SCase {
        const char* source;
        // Starts at the colon before the line number, so the source file's name is left out of the
        // expected text.
        const char* message;
    };
    // The number in a message is the source line at fault, such as 6 for the sixth room when five
    // are allowed. Index errors come from what the source leaves out: material=0 fails as no
    // material is declared, 0:0 as room 0 has no parts, and 1:0 as there is no room 1.
    const SCase cases[] = {
        {"roof 1\n", ":1: unknown item 'roof'"},
        {"room hall\n", ":1: room hall needs bounds="},
        {"volumetric-fog on 300 12 40\n", ":1: volumetric-fog takes on|off COUNT SIZE ALPHA DRIFT"},
        {"volumetric-fog on many 12 40 0,0,0\n", ":1: bad volumetric-fog value"},
        {"triangle 0,0,0 1,0,0 0,0,1\n", ":1: triangle comes before any room"},
        {"room a bounds=0,0,0,1,1,1\nrender-part p material=0 bounds=0,0,0,1,1,1\n",
         ":2: bad render-part value 'material=0'"},
        {"doorway 0 1 0,0,0 1,1,1\n", ":1: doorway takes two rooms and at least three points"},
        {"room a bounds=0,0,0,1,1,1\nlightmap lm.tga format=17,0,8\n", ":2: format '17,0,8' gives no texture data"},
        {"room a bounds=0,0,0,1,1,1\nstreaming-texture t.tga\n", ":2: streaming-texture takes NAME format=..."},
        {"room a bounds=0,0,0,1,1,1\nroom b bounds=0,0,0,1,1,1\nroom c bounds=0,0,0,1,1,1\n"
         "room d bounds=0,0,0,1,1,1\nroom e bounds=0,0,0,1,1,1\nroom f bounds=0,0,0,1,1,1\n",
         ":6: more than 5 rooms"},
        {"nav-poly 0,0,0 0,0,1 1,0,0\n", ":1: nav-poly comes before any nav-part"},
        {"nav-part a\nnav-poly 0,0,0 0,0,1\n", ":2: nav-poly takes 3 to 12 corners"},
        {"nav-part a terrain=land\n", ":1: bad nav-part value 'terrain=land'"},
        {"breaker b\n", ":1: breaker needs bounds=MIN,MAX"},
        {"breaker b bounds=0,0,0,1,1,1 hit-points=lots\n", ":1: bad breaker value 'hit-points=lots'"},
        {"breaker-part intact centre=0,0,0 size=1,1,1\n", ":1: breaker-part comes before any breaker"},
        {"breaker b bounds=0,0,0,1,1,1\nbreaker-part shard centre=0,0,0 size=1,1,1\n",
         ":2: breaker-part takes a kind: intact, stage, wreck, piece, loose-piece or fixed"},
        {"breaker b bounds=0,0,0,1,1,1\nbreaker-part piece size=1,1,1\n", ":2: breaker-part needs centre= and size="},
        {"room a bounds=0,0,0,1,1,1\nbreaker b bounds=0,0,0,1,1,1\n"
         "breaker-part piece centre=0,0,0 size=1,1,1 render=0:0\n",
         ":3: part reference '0:0' names no part of its room"},
        {"breaker b bounds=0,0,0,1,1,1\nbreaker-part piece centre=0,0,0 size=1,1,1 render=1:0\n",
         ":2: part reference '1:0' names no room"},
        {"breaker b bounds=0,0,0,1,1,1\nbreaker-part piece centre=0,0,0 size=1,1,1 render=0\n",
         ":2: bad part reference '0' (ROOM:PART)"},
    };
    for (const SCase& c : cases) {
        ::writeHostFile(path("bad.txt"), std::string(c.source));
        expectOneLineError("create " + path("sets/bad.bst") + " " + path("bad.txt"), c.message);
    }

    HostBytes wrong(40, 0);
    // The low byte of a little-endian version number with zeros after it, so it reads as 132, one
    // below the version the loader accepts.
    wrong[0] = 132;
    ::writeHostFile(path("sets/wrong.bst"), wrong);
    expectOneLineError("dump " + path("sets/wrong.bst"), "Wrong .BST version 132, current version is 133.");
    // A dump with no file named must fail too, with a line that mentions the command.
    expectOneLineError("dump", "dump");

    std::string output;
    // Asking for help counts as success, so the status is 0, unlike the errors above.
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: bsttool create")) << output;
}

}  // namespace
