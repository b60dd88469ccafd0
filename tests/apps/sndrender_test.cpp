// The sound render harness run as a user runs it on the demo disc: the
// looping tone of SndTest.bnk is heard at its pitch and each of its cues
// is reported within an audio frame of where the mix plays it.
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tone's cues (their positions in the media, data/sound/tone440.markers.txt).
const uint32_t kCueIDs[] = {1, 2};
const uint32_t kCuePositions[] = {8000, 24000};

// The left channel of a 16-bit stereo WAV file.
bool readLeft(const std::string& path, std::vector<int16_t>& left, int& rate)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::vector<int16_t> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    for (size_t i = 0; i < frames.size(); i += size_t(info.channels))
        left.push_back(frames[i]);
    return info.channels == 2;
}

// The frequency of a steady tone in [first, end): rising zero crossings,
// placed between samples, over the time between the first and the last.
double toneFrequency(const std::vector<int16_t>& s, size_t first, size_t end, int rate)
{
    double firstCross = -1.0, lastCross = -1.0;
    int crossings = 0;
    for (size_t i = first + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (firstCross < 0.0)
                firstCross = at;
            lastCross = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(rate) / (lastCross - firstCross) : 0.0;
}

// True when the demo disc holds no SndTest bank (the disc is not built).
bool demoSoundBankMissing()
{
    struct stat st;
    return stat((std::string(VADIV_DEMO_DISC) + "/sound/GeneratedSoundBanks/Wii/SndTest.bnk").c_str(), &st) != 0;
}

// Renders an event of the demo's SndTest bank for that many frames into
// a WAV file in the folder and reads its left channel.
void renderDemoEvent(const std::string& folder, const std::string& event, int frames, std::vector<int16_t>& left,
                     int& rate)
{
    const std::string wav = folder + "/" + event + ".wav";
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + VADIV_DEMO_DISC + " --bank SndTest.bnk --event " +
                                event + " --frames " + std::to_string(frames) + " --wav " + wav,
                            output))
        << output;
    ASSERT_TRUE(readLeft(wav, left, rate));
}

TEST(SndRenderProgram, TheDemoToneIsHeardAt440HzWithItsCuesOnTime)
{
    const std::string disc = VADIV_DEMO_DISC;
    struct stat st;
    if (stat((disc + "/sound/GeneratedSoundBanks/Wii/SndTest.bnk").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrender"));
    const std::string wav = std::string(scratch.path()) + "/t.wav";
    const std::string log = std::string(scratch.path()) + "/t.txt";
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + disc +
                                " --bank SndTest.bnk --event Play_Tone --flags marker --frames 334 --wav " + wav +
                                " --log " + log,
                            output))
        << output;

    std::vector<int16_t> left;
    int rate = 0;
    ASSERT_TRUE(readLeft(wav, left, rate));
    ASSERT_EQ(rate, 32000);
    // 334 frames and the frame that ends the event.
    ASSERT_GE(left.size(), 334u * 96u);
    size_t onset = 0;
    while (onset < left.size() && left[onset] == 0)
        ++onset;
    ASSERT_LT(onset, 960u) << "the tone starts within its first frames";
    const double hz = toneFrequency(left, onset + 1000, 334 * 96, rate);
    EXPECT_NEAR(hz, 440.0, 2.0);

    FILE* file = fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> lines;
    char line[512];
    while (fgets(line, sizeof line, file))
        lines.push_back(line);
    fclose(file);
    ASSERT_EQ(lines.size(), 2u) << "one callback per cue";
    for (size_t i = 0; i < 2; ++i) {
        unsigned long long sample = 0;
        unsigned id = 0, position = 0;
        ASSERT_EQ(sscanf(lines[i].c_str(), "%llu marker id=%u position=%u", &sample, &id, &position), 3) << lines[i];
        EXPECT_EQ(id, kCueIDs[i]);
        EXPECT_EQ(position, kCuePositions[i]);
        const double heard = double(onset) + kCuePositions[i];
        EXPECT_LE(std::fabs(double(sample) - heard), 96.0) << lines[i];
        EXPECT_NE(lines[i].find(i == 0 ? "label=Beat_1" : "label=Beat_2"), std::string::npos) << lines[i];
    }
}

// The stretches of sound in the left channel: [start, end) runs that no
// 500 silent samples interrupt.
std::vector<std::pair<size_t, size_t>> soundRuns(const std::vector<int16_t>& s)
{
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i, silent = 0;
        for (size_t j = i; j < s.size() && silent < 500; ++j) {
            silent = s[j] == 0 ? silent + 1 : 0;
            if (s[j] != 0)
                end = j + 1;
        }
        runs.push_back({i, end});
        i = end + silent;
    }
    return runs;
}

TEST(SndRenderProgram, TheDemoSequencePlaysItsPingsTwiceWith250MsBetween)
{
    if (demoSoundBankMissing())
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrenderseq"));
    std::vector<int16_t> left;
    int rate = 0;
    renderDemoEvent(scratch.path(), "Play_Sequence", 900, left, rate);
    if (HasFatalFailure())
        return;
    // The ping (8,000 samples), the ping an octave down (twice as long),
    // twice, each 250 ms (8,000 samples) after the end of the frame in which
    // the voice before was found ended (within a frame); then nothing.
    const auto runs = soundRuns(left);
    ASSERT_EQ(runs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const size_t length = runs[i].second - runs[i].first;
        EXPECT_NEAR(double(length), i % 2 ? 16000.0 : 8000.0, 2.0) << i;
        EXPECT_NEAR(toneFrequency(left, runs[i].first, runs[i].second, rate), i % 2 ? 330.0 : 660.0, 3.0) << i;
        if (i) {
            const size_t frameEnd = (runs[i - 1].second + 95) / 96 * 96;
            EXPECT_GE(runs[i].first, frameEnd + 8000) << i;
            EXPECT_LE(runs[i].first, frameEnd + 8000 + 2 * 96) << i;
        }
    }
}

// The demo's switch container plays its default value's ping, and its
// layer container the ping with the fifth crossfaded out (the blend game
// parameter has no value: the layer's default 0, the ping alone).
TEST(SndRenderProgram, TheDemoSwitchAndLayerContainersPlayThePingAlone)
{
    if (demoSoundBankMissing())
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrendercntr"));
    for (const char* event : {"Play_Switch", "Play_Layers"}) {
        SCOPED_TRACE(event);
        std::vector<int16_t> left;
        int rate = 0;
        renderDemoEvent(scratch.path(), event, 200, left, rate);
        if (HasFatalFailure())
            return;
        const auto runs = soundRuns(left);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NEAR(double(runs[0].second - runs[0].first), 8000.0, 2.0);
        EXPECT_NEAR(toneFrequency(left, runs[0].first, runs[0].second, rate), 660.0, 3.0);
    }
}

// The clip streamed from the demo disc through the game's own stream device:
// ten seconds of music heard without a gap, its "ThisIsTheEnd" marker at
// 9.5 s (76,000 frames at 8 kHz) and its end at 10 s.
TEST(SndRenderProgram, TheDemoClipStreamsFromTheDiscWithItsEndMarkerOnTime)
{
    const std::string disc = VADIV_DEMO_DISC;
    struct stat st;
    if (stat((disc + "/sound/GeneratedSoundBanks/Wii/410.wav").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrender"));
    const std::string wav = std::string(scratch.path()) + "/c.wav";
    const std::string log = std::string(scratch.path()) + "/c.txt";
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("sndrender") + " --disc " + disc +
                                " --bank SndTest.bnk --event Play_Clip --flags marker,end --frames 3500 --wav " +
                                wav + " --log " + log,
                            output))
        << output;
    std::vector<int16_t> left;
    int rate = 0;
    ASSERT_TRUE(readLeft(wav, left, rate));
    size_t onset = 0;
    while (onset < left.size() && left[onset] == 0)
        ++onset;
    ASSERT_LT(onset, 960u);
    // The clip's tone never rests for a millisecond: a starved stream would.
    size_t quiet = 0, longestQuiet = 0;
    for (size_t i = onset; i < onset + 9 * 32000 && i < left.size(); ++i) {
        quiet = std::abs(left[i]) < 30 ? quiet + 1 : 0;
        longestQuiet = quiet > longestQuiet ? quiet : longestQuiet;
    }
    EXPECT_LT(longestQuiet, 32u);

    FILE* file = fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char marker[512] = {}, end[512] = {};
    ASSERT_NE(fgets(marker, sizeof marker, file), nullptr);
    ASSERT_NE(fgets(end, sizeof end, file), nullptr);
    fclose(file);
    unsigned long long markerAt = 0, endAt = 0;
    unsigned id = 0, position = 0;
    ASSERT_EQ(sscanf(marker, "%llu marker id=%u position=%u", &markerAt, &id, &position), 3) << marker;
    EXPECT_EQ(position, 76000u);
    EXPECT_NE(std::string(marker).find("label=ThisIsTheEnd"), std::string::npos) << marker;
    EXPECT_NEAR(double(markerAt), double(onset) + 304000.0, 192.0);
    ASSERT_EQ(sscanf(end, "%llu end", &endAt), 1) << end;
    EXPECT_NEAR(double(endAt), double(onset) + 320000.0, 480.0);
}

TEST(SndRenderProgram, BadCommandLinesAndMissingThingsAreReported)
{
    struct SCase {
        std::string arguments;
        int code;
        const char* message;
    };
    // An empty disc: the layer starts without its banks, and none loads.
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("sndrenderdisc"));
    const std::string disc = scratch.path();
    const SCase cases[] = {
        {"--help", 0, "usage: sndrender"},
        {"--disc " + disc + " --event Play_Tone --frames 3", 2, "are needed"},
        {"--disc " + disc + " --bank SndTest.bnk --event Play_Tone --frames 0", 2, "--frames"},
        {"--disc " + disc + " --bank SndTest.bnk --event Play_Tone --frames 3 --flags loud", 2, "--flags"},
        {"--disc /nonexistent/disc --bank SndTest.bnk --event Play_Tone --frames 3", 1, "no disc folder"},
        {"--disc " + disc + " --bank Missing.bnk --event Play_Tone --frames 3", 1, "cannot load the bank 'Missing.bnk'"},
    };
    for (const SCase& c : cases) {
        std::string output;
        EXPECT_EQ(c.code, runCommand(toolPath("sndrender") + " " + c.arguments, output)) << c.arguments;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
    }
}

}  // namespace
