// The smbtool program: models from text match hand-written bytes, read back
// in the engine as written, and bad sources get clear errors.
#include "tests/support/host_file.h"
#include "tests/support/smb_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Binds the tool fixture to smbtool. Sources are written under path(), and the same name can be
// used again because each write replaces the file.
class RigidModelTool : public ToolTest {
protected:
    RigidModelTool() : ToolTest("smbtool") {}
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
};

TEST_F(RigidModelTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: smbtool create OUT.smb SOURCE.txt"));
    // No arguments at all is a failure with exit code 1, while asking for --help succeeds with 0.
    EXPECT_EQ(1, run("", output));
    expectOneLineError("create only-one", "create takes OUT.smb and SOURCE.txt");
    expectOneLineError("dump " + path("missing.smb"), "smbtool: cannot read");
}

TEST_F(RigidModelTool, OneTagModelMatchesHandWrittenBytes)
{
    // The key reads as frame 0, part 0, rotation 1 0 0 0 with w first, then position 0 2 0. The
    // bytes below show the same order.
    writeSource("tag.txt", "tag top\nkey 0 0 1 0 0 0 0 2 0\n");
    std::string output;
    ASSERT_EQ(0, run("create " + path("tag.smb") + " " + path("tag.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("tag.smb"), bytes));
    // The floats 1 and -1 as little-endian bytes: 1.0 is 0x3F800000, so its low zero bytes come
    // first.
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F}, minusOne[4] = {0x00, 0x00, 0x80, 0xBF};
    // Five 32-bit words, 20 bytes. The first is 0x13, or 19, the .SMB version that the last test
    // in this file changes to 18 to get a refusal.
    HostBytes expected = {0x13, 0, 0, 0, 0x1A, 0x00, 0x06, 0x00, 2, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0};
    expected.insert(expected.end(), 20, 0);  // empty dependency list, padded to 40
    // Six words: no mesh part, no collision part, one tag part, no material, one frame, and the
    // rate as a float. 0x41F00000 is 30, used because the source has no frames line.
    const uint8_t counts[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0xF0, 0x41};
    expected.insert(expected.end(), counts, counts + 24);
    // The array initialiser fills the rest of the 48 bytes with zeros. One byte has to stay for
    // the terminator, which is why names end at 47 characters.
    const char name[48] = "top";
    expected.insert(expected.end(), name, name + 48);
    // Six floats, -1 three times and then 1 three times, for a source that gives no box line.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), minusOne, minusOne + 4);
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), one, one + 4);
    // So far the file has 40 + 24 + 48 + 24 bytes, and these two bring it to 138. The key
    // therefore starts at an offset that is not a multiple of four, with no padding before it.
    expected.insert(expected.end(), 2, 0);  // part tree
    expected.insert(expected.end(), one, one + 4);  // w
    expected.insert(expected.end(), 16, 0);  // x, y, z, position x
    const uint8_t two[4] = {0x00, 0x00, 0x00, 0x40};
    expected.insert(expected.end(), two, two + 4);
    expected.insert(expected.end(), 4, 0);  // position z
    // The 28 bytes of the key end at 166, and ten zeros carry the file to 176, a multiple of 16.
    expected.insert(expected.end(), 10, 0);  // padding to 176
    EXPECT_EQ(bytes, expected);
}

TEST_F(RigidModelTool, ANamedMaterialIsWrittenAsItsNamePaddedToFourBytes)
{
    writeSource("named.txt", "material ab\ntag top\n");
    std::string output;
    ASSERT_EQ(0, run("create " + path("named.smb") + " " + path("named.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("named.smb"), bytes));
    // Versions, the empty dependency list, then the counts: no mesh or
    // collision part, one tag part, one material, one frame at 30.
    const size_t counts = 40;
    // The iterators below reach 68 bytes into the file, so a shorter one must end the test here.
    ASSERT_GT(bytes.size(), counts + 28);
    // The six count words are followed directly by the name: two letters and two zeros. The fourth
    // word is 1 here, where the model without a material has 0.
    const uint8_t expected[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                  1, 0, 0, 0, 0x00, 0x00, 0xF0, 0x41, 'a', 'b', 0, 0};
    EXPECT_EQ(HostBytes(bytes.begin() + counts, bytes.begin() + counts + 28), HostBytes(expected, expected + 28));
    // The tag's name follows at once.
    EXPECT_EQ(0, std::memcmp(bytes.data() + counts + 28, "top", 4));
}

TEST_F(RigidModelTool, MappedTrianglesAndNamedMaterialsReadBackFromTheirDisc)
{
    // The model lies in the disc's "models" folder; the material it names
    // in the disc's "materials" folder.
    const std::string disc = path("disc");
    // Neither folder exists yet, and the writes that follow need both.
    ASSERT_EQ(0, system(("mkdir -p " + disc + "/models " + disc + "/materials").c_str()));
    // A default material is enough. Its blend 0 shows up in the dump's line for screen_glow,
    // although the model's source names no blend for it.
    const HostBytes material = buildMaterial(SMaterialBuild());
    HostString writeError;
    ASSERT_TRUE(::writeHostFile((disc + "/materials/screen_glow.mtb").c_str(), material.data(), material.size(),
                              writeError));
    // The first mesh gives nine numbers for a triangle, three positions. The second gives fifteen:
    // every corner has a position and then two mapping coordinates. The numbers after the mesh
    // names pick materials by their order in the source, from 0.
    writeSource("screen.txt",
                "material 0\n"
                "material screen_glow\n"
                "mesh frame 0\n"
                "tri 0 0 0 1 0 0 0 1 0\n"
                "mesh surface 1\n"
                "tri -1 0 0 0 1  1 0 0 1 1  1 1 0 1 0\n"
                "tri -1 0 0 0 1  1 1 0 1 0  -1 1 0 0 0\n");
    std::string output;
    ASSERT_EQ(0, run("create " + disc + "/models/screen.smb " + path("screen.txt"), output)) << output;
    ASSERT_EQ(0, run("dump " + disc + "/models/screen.smb", output)) << output;
    // The surface's two triangles share corners, yet six vertices are expected: corners are not
    // merged, so each triangle brings three of its own.
    for (const char* line : {"material 0 blend 0\n", "material 1 screen_glow blend 0\n",
                             "mesh 1 surface material 1 vertices 6 faces 2\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
}

TEST_F(RigidModelTool, RoundTripThroughTheEngine)
{
    // Parts are numbered through all kinds: meshes 0 and 1, collision 2, tag 3. The key for frame
    // 1, part 3 thus moves the socket. Frame 0 gets no key and must come back as the identity
    // rotation at the origin.
    writeSource("lamp.txt",
                "# a bulb on a post\n"
                "material 0\n"
                "material 8\n"
                "frames 2 15\n"
                "box 0 0 0 1 2 1\n"
                "mesh post 0\n"
                "tri 0 0 0 1 0 0 0 2 0\n"
                "mesh light_on 1\n"
                "tri 0 2 0 1 2 0 0 2 1\n"
                "tri 0 2 0 1 2 1 0 2 1\n"
                "collision base 4\n"
                "tri 0 0 0 1 0 0 0 0 1\n"
                "tag socket\n"
                "key 1 3 1 0 0 0 0 2 0\n");
    std::string output;
    ASSERT_EQ(0, run("create " + path("lamp.smb") + " " + path("lamp.txt"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("2 mesh parts, 1 collision parts, 1 tag parts, 2 frames")) << output;
    ASSERT_EQ(0, run("dump " + path("lamp.smb"), output)) << output;
    const char* lines[] = {
        "model: 2 mesh parts, 1 collision parts, 1 tag parts, 2 materials, 2 frames at 15\n",
        "box 0 0 0 1 2 1\n",
        "material 1 blend 8\n",
        "mesh 0 post material 0 vertices 3 faces 1\n",
        "mesh 1 light_on material 1 vertices 6 faces 2\n",
        "collision 2 base ground 4 vertices 3 triangles 1\n",
        "tag 3 socket\n",
        "key 1 3 1 0 0 0 0 2 0\n",
        "key 0 3 1 0 0 0 0 0 0\n",
    };
    // Every line is searched for separately, so the order of the array says nothing about the
    // order of the dump.
    for (const char* line : lines)
        EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
}

TEST_F(RigidModelTool, BadSourcesAndFilesAreRefusedInOneLine)
{
    // Most messages begin with the source line at fault, but the mesh without triangles is
    // reported by name. Frame 2 is just outside a model of two frames, 0 and 1. Fifteen numbers
    // suit a mesh but are refused in a collision part, and fourteen are refused even in a mesh.
    struct SCase {
        const char* source;
        const char* message;
    } cases[] = {
        {"mesh body 0\ntri 0 0 0 1 0 0 0 1 0\n", "1: material 0 is not defined before"},
        {"tri 0 0 0 1 0 0 0 1 0\n", "1: tri outside a mesh or collision part"},
        {"tag aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", "is longer than 47 characters"},
        {"material 0\nmesh body 0\n", "mesh part 'body' has no triangles"},
        {"frames 2\nkey 2 0 1 0 0 0 0 0 0\n", "key of frame 2 part 0 is outside the model"},
        {"spin 3\n", "1: unknown item 'spin'"},
        {"collision floor 1\ntri 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0\n", "2: tri takes nine numbers"},
        {"material 0\nmesh m 0\ntri 0 0 0 0 0 1 0 0 1 0 0 1 0 0\n", "3: tri takes nine numbers"},
    };
    for (const SCase& c : cases) {
        writeSource("bad.txt", c.source);
        expectOneLineError("create " + path("bad.smb") + " " + path("bad.txt"), c.message);
    }
    // The text format offers no way to set a version, so the outdated model comes from the
    // builder. The expected message is the engine's own complaint about the file.
    SSmbBuild old;
    old.tagParts.push_back("top");
    old.versions[0] = 18;
    // Pointer and size are both passed because the model is full of zero bytes, and a plain C
    // string would stop at the first. Both temporaries live until the whole statement ends, so the
    // pointer stays valid during the copy.
    writeHostFile(path("old.smb"), std::string((const char*)buildSmb(old).data(), buildSmb(old).size()));
    expectOneLineError("dump " + path("old.smb"), "CModel - Incorrect .SMB file version 18 - current version is 19");
}

}  // namespace
