// The workshop played by the game through actor_sim --world, three times:
// twice alike and once without the physics debug view, with frames, mix
// and each frame's positions of the moving actors. What a person watching
// would check: the sign's message scrolls along it while the camera holds
// still; the ball rolling down the ramp towards the barrier never passes
// it; the crates the script drops land on each other and come to rest in a
// pile; the debug view, on for frames 100 to 130, changes those frames and
// only those; the two like runs give the same state, frames and mix, byte
// for byte; named frames are not flat and match their goldens in
// tests/goldens/workshop/ (VADIV_REMAKE_GOLDENS=1 remakes them;
// scripts/remake_goldens.sh runs this test so).
#include "tests/support/golden_picture.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kWorkshopFrames = "150";
const int kDebugFirst = 100, kDebugLast = 130;
const char* const kTraced[] = {"Ball", "Crate_1", "Crate_2", "Crate_3", "Crate_4"};
// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kWorkshopTolerance = 8;
const double kWorkshopDifferentShare = 0.005;
// The frame's pictures run a few behind the frame numbers (the loading
// screen and the blank start come first).
const int kPictureLead = 3;

struct SWorkshopMoment {
    const char* name;
    int picture;  // frame_NNNNN.png of the run
};

const SWorkshopMoment kWorkshopMoments[] = {
    {"workshop_start", 20},
    {"workshop_pile", 90},
    {"workshop_debug", 115},
};

std::string workshopFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/workshop";
}

// One run into folder/run; the debug view on for its stretch when asked.
std::string workshopCommand(const std::string& run, bool debugView)
{
    std::string command = "timeout 600 '" + toolPath("actor_sim") + "' Workshop --world --disc '" +
                          VADIV_DEMO_DISC + "' --frames " + kWorkshopFrames + " --camera-path Tour";
    if (debugView)
        command += " --physics-debug " + std::to_string(kDebugFirst) + "," + std::to_string(kDebugLast);
    for (const char* name : kTraced)
        command += std::string(" --trace ") + name;
    return command + " --png '" + run + "/png' --wav '" + run + "/mix.wav' > '" + run + "/state.txt' 2> '" + run +
           "/log.txt'";
}

struct SWorkshopPos {
    float x, y, z;
};

// The traced positions of the named actor, one per frame from frame 1.
std::vector<SWorkshopPos> workshopTrace(const std::string& state, const char* name)
{
    std::vector<SWorkshopPos> out;
    const std::string key = std::string(": ") + name + " pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        SWorkshopPos p;
        if (std::sscanf(state.c_str() + at + key.size(), "%f,%f,%f", &p.x, &p.y, &p.z) == 3)
            out.push_back(p);
    }
    return out;
}

bool workshopSameFile(const std::string& a, const std::string& b)
{
    std::vector<uint8_t> x, y;
    return readHostFile(a, x) && readHostFile(b, y) && x == y;
}

bool workshopPicture(const std::string& run, int picture, SRastImage& image)
{
    char name[48];
    std::snprintf(name, sizeof name, "/png/frame_%05d.png", picture);
    HostString error;
    return rastReadPng((workshopFolder() + "/" + run + name).c_str(), image, error);
}

class WorkshopRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = workshopFolder();
        std::string said;
        runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/a' '" + out + "/b' '" + out + "/plain'", said);
        runResult = runCommand("(" + workshopCommand(out + "/a", true) + ") & (" + workshopCommand(out + "/b", true) +
                                   ") & (" + workshopCommand(out + "/plain", false) +
                                   "); c=$?; wait %2; b=$?; wait %1; a=$?; test $a = 0 -a $b = 0 -a $c = 0",
                               said);
        std::vector<uint8_t> bytes;
        if (readHostFile(out + "/a/state.txt", bytes))
            state.assign(bytes.begin(), bytes.end());
        state = "\n" + state;
    }

    static int runResult;
    static std::string state;
};

int WorkshopRun::runResult = -1;
std::string WorkshopRun::state;

TEST_F(WorkshopRun, TheSignsMessageScrollsWhileTheCameraHolds)
{
    ASSERT_EQ(runResult, 0) << state;
    // The camera holds its first key for a second; the green message lies
    // in this box of the picture then.
    const int left = 200, right = 440, top = 140, bottom = 170;
    std::vector<uint32_t> lit[2];
    const int pictures[2] = {8, 24};
    for (int k = 0; k < 2; ++k) {
        SRastImage image;
        ASSERT_TRUE(workshopPicture("a", pictures[k], image));
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t c = image.rgba[size_t(y) * image.width + x];
                const uint32_t r = c >> 24, g = c >> 16 & 0xFF, b = c >> 8 & 0xFF;
                if (g > 150 && r < 110 && b < 110)
                    lit[k].push_back(uint32_t(y * image.width + x));
            }
        EXPECT_GT(lit[k].size(), 20u) << "picture " << pictures[k];
    }
    EXPECT_NE(lit[0], lit[1]);
}

TEST_F(WorkshopRun, TheBarrierStopsTheBall)
{
    ASSERT_EQ(runResult, 0) << state;
    const std::vector<SWorkshopPos> ball = workshopTrace(state, "Ball");
    ASSERT_GE(ball.size(), 150u) << state;
    // Down the ramp (from x 2) and across the floor to the barrier's face at
    // x 19.75, never through it.
    float furthest = 0.0f;
    for (const SWorkshopPos& p : ball)
        furthest = std::max(furthest, p.x);
    EXPECT_GT(furthest, 18.0f);
    EXPECT_LT(furthest, 19.75f);
    EXPECT_NEAR(ball.back().z, 6.0f, 0.5f);
}

TEST_F(WorkshopRun, TheCratesComeToRestOnEachOther)
{
    ASSERT_EQ(runResult, 0) << state;
    // The two below on the floor side by side (1.5 feet high each), the
    // third on them, the fourth on the third, all near where they fell.
    const float rest[4] = {0.75f, 0.75f, 2.25f, 3.75f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kTraced[i + 1]);
        const std::vector<SWorkshopPos> crate = workshopTrace(state, kTraced[i + 1]);
        ASSERT_GE(crate.size(), 150u);
        const SWorkshopPos& last = crate.back();
        EXPECT_NEAR(last.y, rest[i], 0.2f);
        EXPECT_NEAR(last.x, i == 0 ? 13.2f : i == 1 ? 14.8f : 14.0f, 0.6f);
        EXPECT_NEAR(last.z, 16.0f, 0.6f);
        // Near still over the last second: under a quarter of a foot moved.
        const SWorkshopPos& before = crate[crate.size() - 30];
        const float moved = std::sqrt((last.x - before.x) * (last.x - before.x) +
                                      (last.y - before.y) * (last.y - before.y) +
                                      (last.z - before.z) * (last.z - before.z));
        EXPECT_LT(moved, 0.25f);
    }
}

TEST_F(WorkshopRun, TheDebugViewShowsOnlyInItsStretch)
{
    ASSERT_EQ(runResult, 0) << state;
    const int before = 60 + kPictureLead, during = 115 + kPictureLead;
    char a[48], b[48];
    std::snprintf(a, sizeof a, "/png/frame_%05d.png", before);
    std::snprintf(b, sizeof b, "/png/frame_%05d.png", during);
    const std::string out = workshopFolder();
    EXPECT_TRUE(workshopSameFile(out + "/a" + a, out + "/plain" + a));
    SRastImage debug, plain;
    ASSERT_TRUE(workshopPicture("a", during, debug));
    ASSERT_TRUE(workshopPicture("plain", during, plain));
    ASSERT_EQ(debug.rgba.size(), plain.rgba.size());
    size_t differ = 0;
    for (size_t i = 0; i < debug.rgba.size(); ++i)
        differ += debug.rgba[i] != plain.rgba[i];
    EXPECT_GT(differ, 200u);
}

TEST_F(WorkshopRun, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    const std::string out = workshopFolder();
    EXPECT_TRUE(workshopSameFile(out + "/a/state.txt", out + "/b/state.txt"));
    EXPECT_TRUE(workshopSameFile(out + "/a/mix.wav", out + "/b/mix.wav"));
    int frames = 0;
    for (;; ++frames) {
        char name[48];
        std::snprintf(name, sizeof name, "/png/frame_%05d.png", frames);
        std::vector<uint8_t> bytes;
        if (!readHostFile(out + "/a" + name, bytes))
            break;
        EXPECT_TRUE(workshopSameFile(out + "/a" + name, out + "/b" + name)) << name;
    }
    EXPECT_GE(frames, 150);
}

TEST_F(WorkshopRun, NamedFramesMatchTheirGoldensAndShowSomething)
{
    ASSERT_EQ(runResult, 0) << state;
    for (const SWorkshopMoment& moment : kWorkshopMoments) {
        SCOPED_TRACE(moment.name);
        SRastImage image;
        ASSERT_TRUE(workshopPicture("a", moment.picture, image));
        size_t off = 0;
        for (uint32_t c : image.rgba)
            off += c != image.rgba[0];
        EXPECT_GT(off, image.rgba.size() / 10);
        const uint32_t allowed = uint32_t(kWorkshopDifferentShare * double(image.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(std::string(VADIV_GOLDEN_DIR) + "/workshop", workshopFolder(), moment.name,
                                        image, kWorkshopTolerance, allowed));
    }
}

}  // namespace
