// The sound render harness on the demo's music switch: MusicTest.bnk's
// state-driven switch, played through the program's own start-up and
// driven by state changes, moves on bar lines from Calm through the bridge
// to Action, back to Calm with a fade, and to silence, each segment
// sounding its own tone.
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"
#include "tests/support/render_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool switchDiscMissing()
{
    struct stat st;
    return stat((std::string(VADIV_DEMO_DISC) + "/sound/GeneratedSoundBanks/Wii/MusicTest.bnk").c_str(), &st) != 0;
}

TEST(SndRenderSwitch, StatesMoveTheSwitchOnBarLinesThroughTheBridgeAndToSilence)
{
    if (switchDiscMissing())
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrenderswitch"));
    const std::string wav = std::string(scratch.path()) + "/s.wav";
    const std::string log = std::string(scratch.path()) + "/s.txt";
    std::string output;
    // Action at frame 300 (mid-bar), Calm again at 1400 and Silence at 2400.
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + VADIV_DEMO_DISC +
                                " --bank MusicTest.bnk --event Play_MusicSwitch --flags entry"
                                " --state MusicSwitch_Scene=Calm@0 --state MusicSwitch_Scene=Action@300"
                                " --state MusicSwitch_Scene=Calm@1400 --state MusicSwitch_Scene=Silence@2400"
                                " --frames 3400 --wav " +
                                wav + " --log " + log,
                            output))
        << output;
    const std::vector<long> entries = renderLogSamples(log, "entry");
    // Calm, the bridge at Calm's next bar line, Action at the bridge's exit
    // cue, Calm at Action's next bar line after its 500 ms fade-out: one bar
    // (64000 samples) apart.
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<int16_t> left = wavLeftChannel(wav);
    const int tones[] = {262, 392, 523, 262};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(entries[k] - entries[0], long(k) * 64000, 96) << k;
        EXPECT_NEAR(wavToneAt(left, entries[k] + 32000), tones[k], 10) << "entry " << k;
    }
    // Calm fades out before the bar line where Action gives way...
    EXPECT_NEAR(wavToneAt(left, entries[3] - 8000), 523, 10);
    // ...and after Calm's next bar line the switch is silent.
    EXPECT_EQ(wavToneAt(left, entries[3] + 64000 + 4000), 0);
}

}  // namespace
