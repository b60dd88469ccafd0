// The menus' spoken lines, heard: the demo run from power-on with --wav and
// --progress, up to the loading screen after the player select. The player
// select speaks Lupa's countdown (a line, then one per number) while it
// waits for a second player; each line must sound in the mix, so the
// player select's stretch of the mix holds several seconds of voice and no
// long silence between its first line and its end.
// Loudness is RMS over 250 ms windows of the left channel; the phases'
// places in the mix come from the program's "vadiv: mix:" lines.
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kFrames = "600";
const size_t kWindow = 8000;  // 250 ms at 32 kHz
// A window louder than this holds a spoken line (or a chime).
const double kHeardRms = 300.0;

class MenuVoiceMix : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = std::string(VADIV_PICTURE_DIR) + "/menu_voice";
        std::string said;
        runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/nand'", said);
        const std::string command = "timeout 600 '" + toolPath("vadiv") + "' --disc '" + VADIV_DEMO_DISC +
                                    "' --nand '" + out + "/nand' --deterministic --remotes '" + VADIV_DEMO_DISC +
                                    "/../remotes/Demo_run_well.txt' --frames " + kFrames + " --progress --wav '" +
                                    out + "/mix.wav' 2>&1";
        runResult = runCommand(command, said);
        runOutput = said;
        SF_INFO info = {};
        SNDFILE* file = runResult == 0 ? sf_open((out + "/mix.wav").c_str(), SFM_READ, &info) : nullptr;
        if (!file)
            return;
        std::vector<short> frames(size_t(info.frames) * size_t(info.channels));
        sf_readf_short(file, frames.data(), info.frames);
        sf_close(file);
        for (size_t first = 0; info.channels == 2 && first + kWindow <= size_t(info.frames); first += kWindow) {
            double sum = 0.0;
            for (size_t i = first; i < first + kWindow; ++i)
                sum += double(frames[2 * i]) * frames[2 * i];
            envelope.push_back(std::sqrt(sum / kWindow));
        }
    }

    static int runResult;
    static std::string runOutput;
    static std::vector<double> envelope;
};

int MenuVoiceMix::runResult = -1;
std::string MenuVoiceMix::runOutput;
std::vector<double> MenuVoiceMix::envelope;

TEST_F(MenuVoiceMix, ThePlayerSelectsCountdownLinesAreHeard)
{
    ASSERT_EQ(runResult, 0) << runOutput;
    ASSERT_FALSE(envelope.empty()) << "no mix was written:\n" << runOutput;
    size_t from = 0, to = 0;
    ASSERT_TRUE(mixPhaseSample(runOutput, "screen player select", &from)) << runOutput;
    const size_t loading = runOutput.find("vadiv: mix: screen player select");
    ASSERT_TRUE(mixPhaseSample(runOutput.substr(loading), "screen loading", &to)) << runOutput;
    ASSERT_GT(to, from + 4 * 32000) << "the player select is shorter than its countdown";
    const size_t first = from / kWindow + 1, last = to / kWindow;
    ASSERT_LE(last, envelope.size());
    size_t heard = 0, quietRun = 0, longestQuiet = 0;
    for (size_t w = first; w < last; ++w) {
        if (envelope[w] > kHeardRms) {
            ++heard;
            quietRun = 0;
        } else if (++quietRun > longestQuiet) {
            longestQuiet = quietRun;
        }
    }
    // Five countdown lines and the first player's line: at least three
    // seconds of voice, and never two seconds without a word.
    EXPECT_GE(heard, 12u) << "windows heard in the player select: " << heard << " of " << last - first;
    EXPECT_LT(longestQuiet, 8u) << "the player select falls silent for " << longestQuiet << " windows";
}

}  // namespace
