// The workshop's stunt walker played by actor_sim --world: it goes limp at
// its fall, follows its soft body's root to the floor, lies still, gets up
// and walks on, its cloth on it all along; two runs give the same bytes.
#include "tests/apps/level_run.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kLimpFrames = 400;
// The fall's request is taken up the frame after fallTime (0.8 s).
const int kFirstLimpFrame = 26;
// The walker lying on the floor, in the tour's view.
const std::vector<SLevelMoment> kLimpMoments = {{"workshop_limp", 112}};

struct SStuntFrame {
    float x, y, z;
    int physics, limp;
    float heading, pitch, bank;
    std::vector<float> reaches;
};

std::string limpFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/workshop_limp";
}

std::string limpCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Workshop --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + std::to_string(kLimpFrames) + " --camera-path Tour --trace Stunt --png '" + run +
           "/png' --wav '" + run + "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

// The traced frames of the stunt walker, one per frame from frame 1.
std::vector<SStuntFrame> stuntTrace(const std::string& state)
{
    std::vector<SStuntFrame> out;
    const std::string key = ": Stunt pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        SStuntFrame f;
        const char* p = state.c_str() + at + key.size();
        if (std::sscanf(p, "%f,%f,%f physics=%d limp=%d orient=%f,%f,%f", &f.x, &f.y, &f.z, &f.physics, &f.limp,
                        &f.heading, &f.pitch, &f.bank) != 8)
            break;
        const size_t end = state.find('\n', at);
        for (size_t r = state.find(" reach=", at); r < end; r = state.find(" reach=", r + 1))
            f.reaches.push_back(std::strtof(state.c_str() + r + 7, nullptr));
        out.push_back(f);
    }
    return out;
}

class WorkshopLimp : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = limpFolder();
        runResult = runLevelRunsAtOnce(out, {{"a", limpCommand(out + "/a")}, {"b", limpCommand(out + "/b")}}) ? 0 : 1;
        state = levelRunText(out + "/a/state.txt");
        frames = stuntTrace(state);
    }

    static int runResult;
    static std::string state;
    static std::vector<SStuntFrame> frames;
};

int WorkshopLimp::runResult = -1;
std::string WorkshopLimp::state;
std::vector<SStuntFrame> WorkshopLimp::frames;

TEST_F(WorkshopLimp, StandsThenGoesLimpAtTheFallAndDropsToTheFloor)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(frames.size(), size_t(kLimpFrames));
    for (int i = 0; i < kFirstLimpFrame - 2; ++i) {
        EXPECT_EQ(frames[i].limp, 0) << "frame " << i + 1;
        EXPECT_EQ(frames[i].physics, 0) << "frame " << i + 1;
    }
    const SStuntFrame& hit = frames[kFirstLimpFrame - 1];
    EXPECT_EQ(hit.limp, 1);
    EXPECT_EQ(hit.physics, 1);
    // Its place is the simulation's root: up off the floor at the start of
    // the fall, then down on the floor.
    EXPECT_GT(hit.y, 0.3f);
    float lowest = hit.y;
    for (int i = kFirstLimpFrame; i < kFirstLimpFrame + 30; ++i) {
        EXPECT_EQ(frames[i].limp, 1) << "frame " << i + 1;
        lowest = std::min(lowest, frames[i].y);
    }
    EXPECT_LT(lowest, 0.05f);
}

TEST_F(WorkshopLimp, LiesStillThenGetsUpUprightAndWalksOn)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(frames.size(), size_t(kLimpFrames));
    int getUp = -1;
    for (int i = kFirstLimpFrame; i < kLimpFrames && getUp < 0; ++i)
        if (frames[i].physics == 0)
            getUp = i;
    ASSERT_GT(getUp, kFirstLimpFrame) << "never got up";
    // Lying: the last second before the get-up stays in place. The rag
    // doll rocks a little on the floor's contacts (how much depends on
    // the order the solver meets the world's other contacts in), but it
    // does not travel.
    for (int i = getUp - 30; i < getUp; ++i) {
        EXPECT_LT(std::fabs(frames[i].x - frames[getUp - 1].x), 0.3f) << "frame " << i + 1;
        EXPECT_LT(std::fabs(frames[i].z - frames[getUp - 1].z), 0.3f) << "frame " << i + 1;
    }
    // Up and walking: physics mode 0, the soft body stopped, upright, and
    // the place moving on along the floor.
    const SStuntFrame& last = frames.back();
    EXPECT_EQ(last.physics, 0);
    EXPECT_EQ(last.limp, 0);
    EXPECT_LT(std::fabs(last.pitch), 0.05f);
    EXPECT_LT(std::fabs(last.bank), 0.05f);
    EXPECT_LT(std::fabs(last.y), 0.1f);
    const SStuntFrame& up = frames[getUp + 30];
    EXPECT_GT(std::hypot(last.x - up.x, last.z - up.z), 0.5f);
}

TEST_F(WorkshopLimp, TheClothStaysOnItsBones)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(frames.front().reaches.empty()) << "no cloth";
    for (size_t i = 0; i < frames.size(); ++i)
        for (float reach : frames[i].reaches)
            EXPECT_LT(reach, 1.0f) << "frame " << i + 1;
}

TEST_F(WorkshopLimp, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(limpFolder(), "a", "b"), kLimpFrames);
}

TEST_F(WorkshopLimp, TheLimpMomentMatchesItsGolden)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/workshop_limp", limpFolder(), "a", kLimpMoments, 8,
                              0.005);
}

}  // namespace
