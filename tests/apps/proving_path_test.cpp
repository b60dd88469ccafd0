// The proving ground's walkers played by actor_sim --world, twice, with
// three of them traced: the strider, which the level's script sends along
// the AI spline path "AiPath" (its keys' places, read by the script, and
// the path point "PathEnd" at its end) through the character's script
// methods, passes near each key in order and ends at the end, where the
// script idles it, plays its own animation and turns its look to a
// passer; the script's answers show in what it does (the path is not
// occupied, so the strider sets off at once; the ball is looked at on the
// way). The two passers, in the global obstacle avoidance, walk head on
// along one line to swap places and steer round each other: they never
// overlap and both get there. The two runs give the same bytes, and the
// moment the passers pass matches its golden in tests/goldens/proving/
// (VADIV_REMAKE_GOLDENS=1 remakes it; scripts/remake_goldens.sh runs this
// test so).
#include "tests/apps/level_run.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kPathFrames = 600;
// The passers' capsule radius (the crowd walker's default).
const float kPasserRadius = 0.3f;
// The AI goals and navigation state the trace prints.
const int kGoalIdle = 0;
const int kGoalGoToPoint = 2;

// The path's keys as the level places them (x, z), in order.
const float kPathKeys[4][2] = {{22.0f, 11.0f}, {28.0f, 11.5f}, {28.0f, 16.0f}, {23.0f, 16.5f}};
// The passers' nodes: PassWest and PassEast, on the line z = 20.
const float kPassWest[2] = {21.0f, 20.0f};
const float kPassEast[2] = {29.0f, 20.0f};

const std::vector<SLevelMoment> kPathMoments = {
    {"proving_path_passing", 160},
    {"proving_path_end", 420},
};

std::string pathFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/proving_path";
}

std::string pathCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Proving --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + std::to_string(kPathFrames) +
           " --orbit PathEnd,16,0.004,9 --trace Strider --trace PasserA --trace PasserB --png '" + run +
           "/png' --wav '" + run + "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

// One traced frame of a walker.
struct SWalkerFrame {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int goal = -1, nav = -1, scriptAnim = -1;
    std::string look;
};

// The traced frames of the named walker, one per frame from frame 1.
std::vector<SWalkerFrame> walkerTrace(const std::string& state, const char* name)
{
    std::vector<SWalkerFrame> out;
    const std::string key = std::string(": ") + name + " pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        SWalkerFrame f;
        const size_t end = state.find('\n', at);
        const std::string line = state.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (std::sscanf(line.c_str() + key.size(), "%f,%f,%f", &f.x, &f.y, &f.z) != 3)
            break;
        const size_t g = line.find(" goal=");
        const size_t s = line.find(" script-anim=");
        const size_t l = line.find(" look=");
        if (g == std::string::npos || s == std::string::npos || l == std::string::npos ||
            std::sscanf(line.c_str() + g, " goal=%d nav=%d", &f.goal, &f.nav) != 2 ||
            std::sscanf(line.c_str() + s, " script-anim=%d", &f.scriptAnim) != 1)
            break;
        f.look = line.substr(l + 6);
        out.push_back(f);
    }
    return out;
}

float flatDistance(const SWalkerFrame& f, const float at[2])
{
    return std::hypot(f.x - at[0], f.z - at[1]);
}

class ProvingPath : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = pathFolder();
        runResult = runLevelRunsAtOnce(out, {{"a", pathCommand(out + "/a")}, {"b", pathCommand(out + "/b")}}) ? 0 : 1;
        state = levelRunText(out + "/a/state.txt");
        strider = walkerTrace(state, "Strider");
        passerA = walkerTrace(state, "PasserA");
        passerB = walkerTrace(state, "PasserB");
    }

    static int runResult;
    static std::string state;
    static std::vector<SWalkerFrame> strider, passerA, passerB;
};

int ProvingPath::runResult = -1;
std::string ProvingPath::state;
std::vector<SWalkerFrame> ProvingPath::strider;
std::vector<SWalkerFrame> ProvingPath::passerA;
std::vector<SWalkerFrame> ProvingPath::passerB;

// The path is not occupied, so the script sends the strider off from its
// first frame, looking at the ball on its way.
TEST_F(ProvingPath, TheScriptSendsTheStriderOffAtOnce)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(strider.size(), size_t(kPathFrames)) << state;
    EXPECT_EQ(strider[0].goal, kGoalGoToPoint);
    EXPECT_EQ(strider[0].scriptAnim, -1);
    EXPECT_EQ(strider[0].look, "Ball");
    EXPECT_GT(flatDistance(strider[30], kPathKeys[0]), 0.5f);
}

// It passes near each key in order, walks on between them and ends at the
// path's end, where the script idles it, plays its own animation and looks
// at a passer.
TEST_F(ProvingPath, TheStriderPassesEachKeyInOrderAndEndsAtTheEnd)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(strider.size(), size_t(kPathFrames)) << state;
    int previous = -1;
    for (int k = 1; k < 4; ++k) {
        int first = -1;
        for (int i = previous + 1; i < kPathFrames && first < 0; ++i)
            if (flatDistance(strider[i], kPathKeys[k]) < 1.0f)
                first = i;
        ASSERT_GE(first, 0) << "key " << k << " never reached";
        EXPECT_GT(first, previous) << "key " << k;
        previous = first;
    }
    const SWalkerFrame& last = strider.back();
    EXPECT_LT(flatDistance(last, kPathKeys[3]), 0.8f);
    EXPECT_EQ(last.goal, kGoalIdle);
    EXPECT_GE(last.scriptAnim, 0);
    EXPECT_EQ(last.look, "PasserA");
    // It went the path's way: never far from the path's straight legs
    // (through the key before the first it meets, here the start).
    for (int i = 0; i < kPathFrames; ++i) {
        float nearest = 1e9f;
        for (int k = 0; k < 3; ++k) {
            const float ax = kPathKeys[k][0], az = kPathKeys[k][1];
            const float bx = kPathKeys[k + 1][0], bz = kPathKeys[k + 1][1];
            const float dx = bx - ax, dz = bz - az;
            float t = ((strider[i].x - ax) * dx + (strider[i].z - az) * dz) / (dx * dx + dz * dz);
            t = std::max(0.0f, std::min(1.0f, t));
            nearest = std::min(nearest, std::hypot(strider[i].x - (ax + t * dx), strider[i].z - (az + t * dz)));
        }
        EXPECT_LT(nearest, 1.5f) << "frame " << i + 1;
    }
}

// Head on along z = 20, each steers round the other: never closer than
// their two radii, one of them off the line while they pass, and each at
// the other's node afterwards.
TEST_F(ProvingPath, TheTwoPassersSteerRoundEachOther)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(passerA.size(), size_t(kPathFrames)) << state;
    ASSERT_EQ(passerB.size(), size_t(kPathFrames)) << state;
    float closest = 1e9f;
    float widest = 0.0f;
    int aAtEast = -1, bAtWest = -1;
    for (int i = 0; i < kPathFrames; ++i) {
        const SWalkerFrame& a = passerA[i];
        const SWalkerFrame& b = passerB[i];
        closest = std::min(closest, std::hypot(a.x - b.x, a.z - b.z));
        widest = std::max({widest, std::fabs(a.z - 20.0f), std::fabs(b.z - 20.0f)});
        if (aAtEast < 0 && flatDistance(a, kPassEast) < 0.5f)
            aAtEast = i;
        if (bAtWest < 0 && flatDistance(b, kPassWest) < 0.5f)
            bAtWest = i;
    }
    EXPECT_GE(closest, 2.0f * kPasserRadius);
    EXPECT_GT(widest, 0.3f);
    EXPECT_GE(aAtEast, 0);
    EXPECT_GE(bAtWest, 0);
}

TEST_F(ProvingPath, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(pathFolder(), "a", "b"), kPathFrames);
}

TEST_F(ProvingPath, TheNamedMomentsMatchTheirGoldens)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/proving", pathFolder(), "a", kPathMoments, 8,
                              0.005);
}

}  // namespace
