// The sound render harness on the demo's music playlist: MusicTest.bnk's
// playlist plays its three segments in order through the program's own
// start-up, its music callbacks match the golden log frame for frame, and
// the mix sounds each segment's own tone while it is the one playing.
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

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

std::vector<int16_t> playlistLeft(const std::string& wav)
{
    std::vector<int16_t> left;
    SF_INFO info = {};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file)
        return left;
    std::vector<int16_t> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    for (size_t i = 0; i < frames.size(); i += size_t(info.channels))
        left.push_back(frames[i]);
    return left;
}

// The tone's frequency over a tenth of a second from the sample: half its
// zero crossings per second.
int playlistToneAt(const std::vector<int16_t>& left, long at)
{
    const long length = 3200;
    if (at < 1 || at + length > long(left.size()))
        return -1;
    int crossings = 0;
    for (long i = at; i < at + length; ++i)
        if ((left[size_t(i - 1)] < 0) != (left[size_t(i)] < 0))
            ++crossings;
    return crossings * 5;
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
    std::vector<long> entries;
    FILE* file = fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[128];
    while (fgets(line, sizeof line, file)) {
        long sample = 0;
        char kind[16] = {};
        if (sscanf(line, "%ld %15s", &sample, kind) == 2 && std::string(kind) == "entry")
            entries.push_back(sample);
    }
    fclose(file);
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<int16_t> left = playlistLeft(wav);
    const int tones[] = {330, 440, 550};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(entries[k] - entries[0], long(k) * 64000, 96) << k;
        EXPECT_NEAR(playlistToneAt(left, entries[k] + 32000), tones[k], 10) << "segment " << k;
    }
    // After the last segment's post-exit the mix is silent.
    EXPECT_EQ(playlistToneAt(left, entries[2] + 64000 + 8000 + 4000), 0);
}

}  // namespace
