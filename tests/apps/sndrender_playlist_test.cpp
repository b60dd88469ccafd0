// The sound render harness on the demo's music playlist: MusicTest.bnk's
// playlist plays its three segments in order through the program's own
// start-up, its music callbacks match the golden log frame for frame, and
// the mix sounds each segment's own tone while it is the one playing.
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"
#include "tests/support/render_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool playlistDiscMissing()
{
    struct stat st;
    return stat((std::string(VADIV_DEMO_DISC) + "/sound/GeneratedSoundBanks/Wii/MusicTest.bnk").c_str(), &st) != 0;
}

TEST(SndRenderPlaylist, ThePlaylistsCallbacksMatchTheGoldenLogAndEachSegmentSoundsItsTone)
{
    if (playlistDiscMissing())
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrenderplaylist"));
    const std::string wav = std::string(scratch.path()) + "/p.wav";
    const std::string log = std::string(scratch.path()) + "/p.txt";
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + VADIV_DEMO_DISC +
                                " --bank MusicTest.bnk --event Play_MusicPlaylist --flags entry,exit,bar,beat"
                                " --frames 2300 --wav " +
                                wav + " --log " + log,
                            output))
        << output;
    HostBytes got, golden;
    ASSERT_TRUE(readHostFile(log, got));
    ASSERT_TRUE(readHostFile(std::string(VADIV_GOLDEN_DIR) + "/sndrender_music_playlist.txt", golden));
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(golden.begin(), golden.end()));

    // Three entries, one bar (64000 samples) apart; a second into each
    // segment its own tone sounds: 330, 440 and 550 Hz.
    const std::vector<long> entries = renderLogSamples(log, "entry");
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<int16_t> left = wavLeftChannel(wav);
    const int tones[] = {330, 440, 550};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(entries[k] - entries[0], long(k) * 64000, 96) << k;
        EXPECT_NEAR(wavToneAt(left, entries[k] + 32000), tones[k], 10) << "segment " << k;
    }
    // After the last segment's post-exit the mix is silent.
    EXPECT_EQ(wavToneAt(left, entries[2] + 64000 + 8000 + 4000), 0);
}

}  // namespace
