// The bsttool program: a source becomes a set file that the engine's loader
// reads back (the dump shows it), the demo disc's set holds its two rooms
// and doorway, and bad sources and files get one-line errors.
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

class BstTool : public ToolTest {
protected:
    BstTool() : ToolTest("bsttool") {}

    void SetUp() override
    {
        ToolTest::SetUp();
        if (IsSkipped())
            return;
        // The dump finds the materials a set names on the disc above "sets".
        ::mkdir(path("sets").c_str(), 0755);
        HostString error;
        ASSERT_TRUE(writeStockMaterialFiles(outer.c_str(), error)) << error.c_str();
    }
    int create(const std::string& source, std::string& output)
    {
        ::writeHostFile(path("set.txt"), source);
        return run("create " + path("sets/out.bst") + " " + path("set.txt"), output);
    }
};

const char* const kTwoRoomSource =
    "fog on 10 20 30 5 500 0.5\n"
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
    for (const char* line : {"# 2 rooms, 1 doorway, 1 light, 1 probe, 1 material\n", "fog on 10 20 30 5 500 0.5\n",
                             "room hall bounds=0,0,0,10,10,10 sky-index=0\n",
                             "# 1 render parts, 1 collision parts, tree loaded, 1 lights, 1 probes, 1 pvs, 0 adjacent",
                             "ground=4\n", "room yard bounds=10,0,0,30,10,10 outdoor sky-index=2\n",
                             "light lamp position=5,8,5\n", "probe position=5,1,5\n", "doorway 0 1 (4 points)\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
}

TEST_F(BstTool, TheDemoDiscsSetHoldsTwoRoomsAndOneDoorway)
{
    const std::string bin = tool.substr(0, tool.rfind('/'));
    const std::string demo = bin.substr(0, bin.rfind('/')) + "/data/demo_disc/sets/demo.bst";
    struct stat st;
    if (stat(demo.c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    std::string output;
    ASSERT_EQ(0, run("dump " + demo, output)) << output;
    EXPECT_EQ(0u, output.find("# 2 rooms, 1 doorway,")) << output;
    EXPECT_NE(std::string::npos, output.find("room yard ")) << output;
    EXPECT_NE(std::string::npos, output.find(" outdoor sees-sky")) << output;
}

TEST_F(BstTool, BadSourcesAndFilesGetOneLineErrors)
{
    struct SCase {
        const char* source;
        const char* message;
    };
    const SCase cases[] = {
        {"roof 1\n", ":1: unknown item 'roof'"},
        {"room hall\n", ":1: room hall needs bounds="},
        {"triangle 0,0,0 1,0,0 0,0,1\n", ":1: triangle comes before any room"},
        {"room a bounds=0,0,0,1,1,1\nrender-part p material=0 bounds=0,0,0,1,1,1\n",
         ":2: bad render-part value 'material=0'"},
        {"doorway 0 1 0,0,0 1,1,1\n", ":1: doorway takes two rooms and at least three points"},
        {"room a bounds=0,0,0,1,1,1\nroom b bounds=0,0,0,1,1,1\nroom c bounds=0,0,0,1,1,1\n"
         "room d bounds=0,0,0,1,1,1\nroom e bounds=0,0,0,1,1,1\nroom f bounds=0,0,0,1,1,1\n",
         ":6: more than 5 rooms"},
    };
    for (const SCase& c : cases) {
        ::writeHostFile(path("bad.txt"), std::string(c.source));
        expectOneLineError("create " + path("sets/bad.bst") + " " + path("bad.txt"), c.message);
    }

    HostBytes wrong(40, 0);
    wrong[0] = 132;
    ::writeHostFile(path("sets/wrong.bst"), wrong);
    expectOneLineError("dump " + path("sets/wrong.bst"), "Wrong .BST version 132, current version is 133.");
    expectOneLineError("dump", "dump");

    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: bsttool create")) << output;
}

}  // namespace
