/*
 * Starts a test's runs of a program together through one shell command, then reads back the files
 * they leave. The runs have to finish before anything else here is useful, since the readers only
 * look at what is on disk. One frame name pattern serves both the picture reader and the byte
 * comparison, so the two agree on where frames lie.
 */
#include "tests/apps/level_run.h"

#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

bool runLevelRunsAtOnce(const std::string& folder, const std::vector<SLevelRun>& runs)
{
    std::string make = "rm -rf '" + folder + "' && mkdir -p";
    std::string all;
    for (size_t i = 0; i < runs.size(); ++i) {
        make += " '" + folder + "/" + runs[i].name + "'";
        // Each run is a background subshell whose process id goes into its own variable, p0 for
        // the first and p1 for the second, so that its exit status can be collected by number.
        all += "(" + runs[i].command + ") & p" + std::to_string(i) + "=$!; ";
    }
    // Every run is waited for, whichever fails first.
    all += "s=0; ";
    for (size_t i = 0; i < runs.size(); ++i)
        all += "wait $p" + std::to_string(i) + " || s=1; ";
    all += "test $s = 0";
    std::string said;
    return runCommand(make, said) == 0 && runCommand(all, said) == 0;
}

std::string levelRunText(const std::string& file)
{
    std::vector<uint8_t> bytes;
    readHostFile(file, bytes);
    return "\n" + std::string(bytes.begin(), bytes.end());
}

bool levelRunSameFile(const std::string& a, const std::string& b)
{
    std::vector<uint8_t> x, y;
    return readHostFile(a, x) && readHostFile(b, y) && x == y;
}

namespace {

std::string levelRunFrameName(int picture)
{
    char name[48];
    std::snprintf(name, sizeof name, "/png/frame_%05d.png", picture);
    return name;
}

}  // namespace

bool levelRunPicture(const std::string& folder, const std::string& run, int picture, SRastImage& image)
{
    HostString error;
    return rastReadPng((folder + "/" + run + levelRunFrameName(picture)).c_str(), image, error);
}

int levelRunPeak(const std::vector<uint8_t>& wav, double from, double to)
{
    // A stereo frame is 4 bytes, so 0.5 s is frame 16000 and starts at byte 44 + 64000 = 64044.
    const size_t first = 44 + 4 * size_t(from * 32000), last = 44 + 4 * size_t(to * 32000);
    int peak = 0;
    for (size_t i = first; i + 1 < wav.size() && i < last; i += 2) {
        // Little-endian bytes; the sample is widened to int so that negating -32768 gives 32768
        // without overflow.
        const int s = int16_t(wav[i] | wav[i + 1] << 8);
        peak = std::max(peak, s < 0 ? -s : s);
    }
    return peak;
}

int expectLevelRunsAlike(const std::string& folder, const std::string& a, const std::string& b)
{
    const std::string first = folder + "/" + a, second = folder + "/" + b;
    EXPECT_TRUE(levelRunSameFile(first + "/state.txt", second + "/state.txt"));
    EXPECT_TRUE(levelRunSameFile(first + "/mix.wav", second + "/mix.wav"));
    int frames = 0;
    // Frames count up from 0 until run a lacks one, so a run without frames returns 0 and callers
    // must check the count.
    for (;; ++frames) {
        const std::string name = levelRunFrameName(frames);
        std::vector<uint8_t> bytes;
        if (!readHostFile(first + name, bytes))
            break;
        EXPECT_TRUE(levelRunSameFile(first + name, second + name)) << name;
    }
    return frames;
}

void expectMomentsMatchGoldens(const std::string& goldenFolder, const std::string& folder, const std::string& run,
                               const std::vector<SLevelMoment>& moments, uint32_t tolerance, double differentShare)
{
    for (const SLevelMoment& moment : moments) {
        SCOPED_TRACE(moment.name);
        SRastImage image;
        // A picture that cannot be read ends the whole function, leaving later moments unchecked.
        ASSERT_TRUE(levelRunPicture(folder, run, moment.picture, image));
        // Not flat: many pixels differ from the top-left one.
        size_t off = 0;
        for (uint32_t c : image.rgba)
            off += c != image.rgba[0];
        EXPECT_GT(off, image.rgba.size() / 10);
        // Rounded down: 0.005 of 640 x 448 pixels allows 1433.
        const uint32_t allowed = uint32_t(differentShare * double(image.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(goldenFolder, folder, moment.name, image, tolerance, allowed));
    }
}
