// The game program starts, runs its frames and shuts down through the game
// base on the demo disc; without its required archives it stops with the
// fatal report instead.
#include "tests/support/font_builder.h"
#include "tests/support/material_builder.h"
#include "tests/support/tool_runner.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vadiv = toolPath("vadiv");
        std::string bin = vadiv.substr(0, vadiv.rfind('/'));
        demoDisc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
        if (!exists(vadiv) || !exists(demoDisc + "/WIISET.POD"))
            GTEST_SKIP() << "the game program or the demo disc is not built";
        ASSERT_TRUE(folder.init("gamedisc"));
        scratch = folder.path();
    }
    int run(const std::string& disc, std::string& output)
    {
        return runCommand(vadiv + " --disc " + disc + " --deterministic --frames 10", output);
    }

    std::string vadiv;
    std::string demoDisc;
    ScratchFolder folder;
    std::string scratch;
};

}  // namespace

TEST_F(GameProgramTest, DemoDiscStartsRunsAndEnds)
{
    std::string output;
    EXPECT_EQ(0, run(demoDisc, output)) << output;
    EXPECT_NE(std::string::npos, output.find("Starting up the application...")) << output;
}

TEST_F(GameProgramTest, ADiscWithoutArchivesStopsWithTheFatalReport)
{
    std::string output;
    EXPECT_EQ(1, run(scratch, output)) << output;
    EXPECT_NE(std::string::npos, output.find("Can't mount WIISET.POD")) << output;
}

TEST_F(GameProgramTest, AStagingDiscRunsWithoutArchives)
{
    std::ofstream(scratch + "/staging.yes").close();
    // Loose files stand for the archives' contents: the stock materials and
    // the fonts the start-up loads.
    HostString error;
    ASSERT_TRUE(writeStockMaterialFiles(scratch.c_str(), error)) << error;
    ASSERT_TRUE(writeGameFontFiles(scratch.c_str(), error)) << error;
    std::string output;
    EXPECT_EQ(0, run(scratch, output)) << output;
}
