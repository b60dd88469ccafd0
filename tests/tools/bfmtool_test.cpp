// The bfmtool program: skinned models from text read back in the engine as
// written; bad sources get clear errors.
#include "engine/anim/deformable_model.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs bfmtool on small text models and checks the result as file bytes, through the engine's own
// loader and as dumped text. kModelSource feeds the round trip; the test of normals and texture
// coordinates has a shorter source of its own. In both, CBfmBuilder is filled by hand with the
// same model and its bytes must equal the tool's, so a change to a source text needs the same
// change in the builder's fields. The other tests take bad command lines, bad sources and a file
// the engine refuses, and look for the message.
const char* kModelSource =
    "# one triangle on the second bone\n"
    "skeleton rig.skb\n"
    "bone 0 0 0 child 1\n"
    "bone 0 1 0 value 4\n"
    "part body 1 -1 -1 -1 1 1 1\n"
    "part hat 0 -2 -2 -2 2 2 2 flags 0\n"
    "tag hand 1\n"
    "tag mark -1\n"
    "material blend 2 diffuse skin\n"
    "palette 0 1\n"
    "morph smile\n"
    "packet 0 0 show body hide hat\n"
    "vertex 0 0 0 1\n"
    "vertex 1 0 0 1\n"
    "vertex 0 1 0 1\n"
    "triangle 0 1 2\n";

class ModelTool : public ToolTest {
protected:
    ModelTool() : ToolTest("bfmtool") {}
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
};

// 'only-one' gives create one argument where it takes two. The last call has both arguments, but
// its source file was not written by this test, so it gets past the argument check and stops at
// reading.
TEST_F(ModelTool, HelpAndUsageErrors) {
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: bfmtool create OUT.bfm SOURCE.txt"));
    expectOneLineError("", "bfmtool:");
    expectOneLineError("create only-one", "create takes OUT.bfm and SOURCE.txt");
    expectOneLineError("create " + path("o.bfm") + " " + path("missing.txt"), "bfmtool: cannot read");
}

// One file is read three ways: compared with the builder's bytes, loaded by the engine and dumped
// as text. The ASSERT forms end the test at once, because the later steps need the file that
// create leaves behind.
TEST_F(ModelTool, RoundTripThroughTheEngine) {
    writeSource("m.txt", kModelSource);
    std::string output;
    ASSERT_EQ(0, run("create " + path("m.bfm") + " " + path("m.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("m.bfm"), bytes));

    // The same model through the builder gives the same bytes.
    CBfmBuilder b;
    b.skeleton = "rig.skb";
    b.bones.resize(2);
    // Stands for 'child 1' on the first bone line. What the source leaves out, such as the value
    // of bone 0, stays as resize() made it, so the tool's defaults have to agree with the
    // builder's.
    b.bones[0].orientingChild = 1;
    b.bones[1].origin[1] = 1;
    b.bones[1].value = 4;
    b.parts.push_back({"body", 1, {-1, -1, -1, 1, 1, 1}});
    b.parts.push_back({"hat", 0, {-2, -2, -2, 2, 2, 2}});
    // Index 1 is hat, whose line ends in 'flags 0'. The body line has no flags word, so no entry
    // is set for index 0.
    b.partFlags[1] = 0;
    SBfmBuildTag tag;
    tag.name = "hand";
    tag.bone = 1;
    b.tags.push_back(tag);
    tag.name = "mark";
    // The source writes an unbound tag as bone -1. Other negative numbers are errors, as the 'tag
    // t -2' case below shows.
    tag.bone = kUnboundTagBone;
    b.tags.push_back(tag);
    SMaterialBuild material;
    material.blendMode = 2;
    material.textures[eMatTex_Diffuse1] = "skin";
    b.materials.push_back(material);
    b.palettes.push_back({0, 1});
    b.morphNames.push_back("smile");
    SBfmBuildLevel level;
    // The 1 is the last number of the vertex lines. It is a position in the packet's palette, not
    // a bone number; here palette {0, 1} happens to give bone 1 for position 1.
    SBfmBuildPacket packet = triangleBonePacket(1, 8);
    // The source names parts, the file holds their indexes: body was defined first and is 0, hat
    // is 1.
    packet.showParts = {0};
    packet.hideParts = {1};
    level.packets.push_back(packet);
    b.levels.push_back(level);
    EXPECT_EQ(bytes, b.build());

    CDeformableModel m;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    m.loadHeader(stream, "m.bfm");
    m.loadData(stream);
    // The loader must end exactly at the last byte; a smaller position would mean that the tool
    // wrote data the engine does not read.
    EXPECT_EQ(int(bytes.size()), stream.tell());
    EXPECT_EQ(2, m.getPartCount());
    EXPECT_EQ(1, m.getLevel().packets[0].hideParts[0]);
    EXPECT_TRUE(m.getLevel().packets[0].isDrawable());
    m.freeMemory();

    ASSERT_EQ(0, run("dump " + path("m.bfm"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("model: skeleton rig.skb, 2 bones, 2 parts, 2 tags, 1 materials"))
        << output;
    EXPECT_NE(std::string::npos, output.find("part hat bone 0 box -2 -2 -2 2 2 2 flags 0")) << output;
    EXPECT_NE(std::string::npos, output.find("material 0 blend 2 diffuse 'skin'")) << output;
    // The numbers after show and hide are counts, not part indexes: the one shown part is index 0,
    // yet the line says 'show 1'.
    EXPECT_NE(std::string::npos, output.find("packet 0 material 0 palette 0 show 1 hide 1 vertices 3 faces 1"))
        << output;
}

// Normals and texture coordinates reach the packet as given, in either
// order; a vertex without them keeps the builder's defaults.
TEST_F(ModelTool, VertexNormalsAndTextureCoordinates) {
    writeSource("m.txt",
                "skeleton rig.skb\nbone 0 0 0\nmaterial diffuse skin\npalette 0\npacket 0 0\n"
                "vertex 0 0 0 0 normal 0 0 -1 uv 0.25 0.75\n"
                "vertex 1 0 0 0 uv 0.5 0.5 normal 1 0 0\n"
                "vertex 0 1 0 0\n"
                "triangle 0 1 2\n");
    std::string output;
    ASSERT_EQ(0, run("create " + path("m.bfm") + " " + path("m.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("m.bfm"), bytes));

    CBfmBuilder b;
    b.skeleton = "rig.skb";
    b.bones.resize(1);
    SMaterialBuild material;
    material.textures[eMatTex_Diffuse1] = "skin";
    b.materials.push_back(material);
    b.palettes.push_back({0});
    SBfmBuildLevel level;
    SBfmBuildPacket packet = triangleBonePacket(0, 8);
    // Only components that differ from the builder's triangle are set. For 'normal 0 0 -1' nrm[0]
    // is left alone, so its default has to be 0 for the bytes to match; the same goes for nrm[2]
    // of the next vertex.
    packet.packet.vertices[0].nrm[1] = 0;
    packet.packet.vertices[0].nrm[2] = -1;
    packet.packet.vertices[0].uv[0] = 0.25f;
    packet.packet.vertices[0].uv[1] = 0.75f;
    packet.packet.vertices[1].nrm[0] = 1;
    packet.packet.vertices[1].nrm[1] = 0;
    packet.packet.vertices[1].uv[0] = 0.5f;
    packet.packet.vertices[1].uv[1] = 0.5f;
    level.packets.push_back(packet);
    b.levels.push_back(level);
    EXPECT_EQ(bytes, b.build());
}

// Mistakes visible on one line are expected with 'm.txt:N'. Those that depend on the whole model,
// such as a part on bone 3 of 1, a missing material or a packet without triangles, are expected by
// their text alone.
TEST_F(ModelTool, BadSourcesNameTheLine) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"bone 0 0\n", "m.txt:1: bone needs X Y Z"},
        {"spin 3\n", "m.txt:1: unknown item 'spin'"},
        {"bone 0 0 0\npart a 3 0 0 0 1 1 1\nmaterial\n", "part 'a' uses bone 3 of 1"},
        {"bone 0 0 0\nmaterial\npalette 0\npacket 0 0 show nose\n", "m.txt:4: 'nose' is not a part defined before"},
        {"bone 0 0 0\ntag t -2\nmaterial\n", "tag 't' uses bone -2 of 1"},
        {"bone 0 0 0\nmaterial\npacket 0 0\n", "m.txt:3: packet palette 0 is not a palette defined before"},
        {"vertex 0 0 0 0\n", "m.txt:1: vertex before the first packet"},
        {"bone 0 0 0\nmaterial\npalette 0\npacket 0 0\nvertex 0 0 0 0 normal 0 1\n",
         "m.txt:5: vertex needs X Y Z BONE [normal NX NY NZ] [uv U V]"},
        {"bone 0 0 0\nmaterial\npalette 0\npacket 0 0\nvertex 0 0 0 0 uv 0 0 uv 1 1\n",
         "m.txt:5: vertex needs X Y Z BONE [normal NX NY NZ] [uv U V]"},
        {"bone 0 0 0\nmaterial\npalette 0\npacket 0 0\nvertex 0 0 0 1\n",
         "m.txt:5: vertex bone 1 is not a position of the packet's palette"},
        {"bone 0 0 0\n", "a model needs a material"},
        {"bone 0 0 0\nmaterial\npalette 0\npacket 0 0\n", "every packet needs a triangle"},
    };
    for (const auto& c : cases) {
        // The cases share one file name and one check, so the trace is what tells which source
        // failed.
        SCOPED_TRACE(c.source);
        writeSource("m.txt", c.source);
        expectOneLineError("create " + path("o.bfm") + " " + path("m.txt"), c.message);
    }
    // 129 entries are one over the limit of 128. They all name bone 0, which exists, so the count
    // is the only thing wrong, and repeated bones count too.
    std::string big = "bone 0 0 0\nmaterial\npalette";
    for (int i = 0; i < 129; ++i)
        big += " 0";
    writeSource("m.txt", big + "\n");
    expectOneLineError("create " + path("o.bfm") + " " + path("m.txt"), "m.txt:3: palette of more than 128 bones");
}

TEST_F(ModelTool, DumpOfABadFileStopsWithTheEnginesReport) {
    // The builder writes this file, so dump is tested without create. Copying the first level
    // makes two, one more than the engine accepts.
    CBfmBuilder b = smallBfm();
    b.levels.push_back(b.levels[0]);
    ASSERT_TRUE(::writeHostFile(path("two.bfm"), b.build()));
    std::string output;
    EXPECT_NE(0, run("dump " + path("two.bfm"), output));
    EXPECT_NE(std::string::npos, output.find("Too many LODs in CDeformableModel::allocMemory.  Max is 1, requested 2."))
        << output;
}

}  // namespace
