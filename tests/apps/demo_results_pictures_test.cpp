// The results of the demo run as they show: the program plays the demo
// run's remote scripts (dancing well, and keeping still) from power-on and
// draws only the results' picture of each. Keeping still has its own golden
// (tests/goldens/demo_run/results_still.png; the well run's results are
// the picture check's), and the two runs' player 1 panels must differ where
// the score meter and the stars are: the meter fills and the stars light by
// the score, which the two runs earn differently.
#include "tests/support/golden_picture.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The results once the meters have filled and the comments show.
const int kResultsPicture = 2288;
// Game frames a run plays: a little past the results' picture.
const char* const kResultsRunFrames = "1618";
const uint32_t kResultsTolerance = 8;
const double kResultsDifferentShare = 0.005;
// Player 1's meter and stars on the results' panel, in the picture's pixels.
const int kMeterX0 = 40, kMeterY0 = 140, kMeterX1 = 310, kMeterY1 = 240;
// At least this share of the area must differ (beyond kDifferTolerance).
const uint32_t kDifferTolerance = 24;
const double kMeterDifferShare = 0.05;

std::string resultsRunFolder(const char* run)
{
    return std::string(VADIV_PICTURE_DIR) + "/demo_results_" + run;
}

// The command that plays the run's remote script to the results, drawing
// only their picture.
std::string resultsRunCommand(const char* run)
{
    const std::string out = resultsRunFolder(run);
    const std::string remotes = std::string(VADIV_DEMO_DISC) + "/../remotes/Demo_run_" + run + ".txt";
    return "rm -rf '" + out + "' && mkdir -p '" + out + "/nand' && timeout 600 '" + toolPath("vadiv") + "' --disc '" +
           VADIV_DEMO_DISC + "' --nand '" + out + "/nand' --deterministic --remotes '" + remotes + "' --frames " +
           kResultsRunFrames + " --png '" + out + "/png' --png-pictures " + std::to_string(kResultsPicture);
}

testing::AssertionResult readResults(const char* run, SRastImage& image)
{
    char name[48];
    std::snprintf(name, sizeof name, "/png/frame_%05d.png", kResultsPicture);
    HostString error;
    if (!rastReadPng((resultsRunFolder(run) + name).c_str(), image, error))
        return testing::AssertionFailure() << run << ": " << error.c_str();
    return testing::AssertionSuccess();
}

uint32_t pixelsDifferingIn(const SRastImage& a, const SRastImage& b, int x0, int y0, int x1, int y1)
{
    uint32_t differ = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            differ += pictureChannelDistance(a.rgba[i], b.rgba[i]) > kDifferTolerance;
        }
    return differ;
}

TEST(DemoResultsPictures, KeepingStillShowsALowerMeterAndFewerStarsThanDancingWell)
{
    // The two runs side by side.
    std::string said;
    const std::string both = "(" + resultsRunCommand("well") + ") & well=$!; (" + resultsRunCommand("still") +
                             "); still=$?; wait $well && exit $still";
    ASSERT_EQ(0, runCommand(both, said)) << said;
    SRastImage well, still;
    ASSERT_TRUE(readResults("well", well));
    ASSERT_TRUE(readResults("still", still));
    ASSERT_EQ(well.width, still.width);
    ASSERT_EQ(well.height, still.height);
    ASSERT_LE(kMeterX1, well.width);
    ASSERT_LE(kMeterY1, well.height);

    const uint32_t allowed = uint32_t(kResultsDifferentShare * double(still.rgba.size()));
    EXPECT_TRUE(matchesGoldenWithin(std::string(VADIV_GOLDEN_DIR) + "/demo_run", resultsRunFolder("still"), "results_still",
                                    still, kResultsTolerance, allowed));

    const uint32_t differ = pixelsDifferingIn(well, still, kMeterX0, kMeterY0, kMeterX1, kMeterY1);
    const double area = double(kMeterX1 - kMeterX0) * double(kMeterY1 - kMeterY0);
    EXPECT_GE(double(differ), kMeterDifferShare * area)
        << "only " << differ << " pixels of player 1's meter and stars differ between the well and still results";
}

}  // namespace
