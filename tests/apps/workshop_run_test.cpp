// The workshop played by the game through actor_sim --world, three times:
// twice alike and once without the physics debug view, with frames, mix
// and each frame's positions of the moving actors. What a person watching
// would check: the sign's message scrolls along it while the camera holds
// still; the ball rolling down the ramp towards the barrier never passes
// it; the crates the script drops land on each other and come to rest in a
// pile; the chain the script joins link to link hangs still below its
// hinge, its joints closed, until the ball knocks it, then swings and
// calms; the dancer's sleeves (its cloth) sway in the wind and stay on its
// arms; the rag doll (a soft body) drops onto its crate, slides off it and
// lies still on the floor; the pinch pass looks at the jointed bodies and
// frees the crate the doll's limbs grip; the debug view,
// on for frames 100 to 130, changes those frames and only those; the two
// like runs give the same state, frames and mix, byte for byte; named
// frames are not flat and match their goldens in tests/goldens/workshop/
// (VADIV_REMAKE_GOLDENS=1 remakes them; scripts/remake_goldens.sh runs this
// test so).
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

const char* const kWorkshopFrames = "150";
const int kDebugFirst = 100, kDebugLast = 130;
const char* const kTraced[] = {"Ball",   "Crate_1", "Crate_2", "Crate_3", "Crate_4",
                               "Link_1", "Link_2",  "Link_3",  "Link_4",  "Dancer", "Puppet"};
// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kWorkshopTolerance = 8;
const double kWorkshopDifferentShare = 0.005;
// The frame's pictures run a few behind the frame numbers (the loading
// screen and the blank start come first).
const int kPictureLead = 3;

const std::vector<SLevelMoment> kWorkshopMoments = {
    {"workshop_start", 20},
    {"workshop_chain", 72},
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

// The traced lines of the named actor, one per frame from frame 1, each
// from the position on.
std::vector<std::string> workshopTraceLines(const std::string& state, const char* name)
{
    std::vector<std::string> out;
    const std::string key = std::string(": ") + name + " pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        const size_t from = at + key.size() - 4;
        out.push_back(state.substr(from, state.find('\n', from) - from));
    }
    return out;
}

// The numbers after each "key=" of a traced line, in order (a list of
// comma-separated numbers counts as one value each).
std::vector<float> workshopTraceValues(const std::string& line, const std::string& key)
{
    std::vector<float> out;
    const std::string tag = " " + key + "=";
    for (size_t at = (" " + line).find(tag); at != std::string::npos; at = (" " + line).find(tag, at + 1)) {
        const char* p = line.c_str() + at - 1 + tag.size();
        for (;;) {
            char* end = nullptr;
            out.push_back(std::strtof(p, &end));
            if (end == p || *end != ',')
                break;
            p = end + 1;
        }
    }
    return out;
}

bool workshopPicture(const std::string& run, int picture, SRastImage& image)
{
    return levelRunPicture(workshopFolder(), run, picture, image);
}

class WorkshopRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = workshopFolder();
        runResult = runLevelRunsAtOnce(out, {{"a", workshopCommand(out + "/a", true)},
                                             {"b", workshopCommand(out + "/b", true)},
                                             {"plain", workshopCommand(out + "/plain", false)}})
                        ? 0
                        : 1;
        state = levelRunText(out + "/a/state.txt");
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

TEST_F(WorkshopRun, TheChainHangsStillUntilTheBallKnocksItThenSwingsAndCalms)
{
    ASSERT_EQ(runResult, 0) << state;
    // The hinge holds the top of four 1.2-foot links at 17.5, 5.1, 6.4; the
    // level's script joins the links to each other, the tail joint actor
    // the last two. The ball rolls into the lowest links in frame 62 or so.
    const SWorkshopPos anchor = {17.5f, 5.1f, 6.4f};
    const float startY[4] = {4.5f, 3.3f, 2.1f, 0.9f};
    const char* const links[4] = {"Link_1", "Link_2", "Link_3", "Link_4"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(links[i]);
        const std::vector<std::string> lines = workshopTraceLines(state, links[i]);
        ASSERT_GE(lines.size(), 150u);
        for (size_t f = 0; f < lines.size(); ++f) {
            SCOPED_TRACE(f + 1);
            const std::vector<float> pos = workshopTraceValues(lines[f], "pos");
            const std::vector<float> gap = workshopTraceValues(lines[f], "joint-gap");
            ASSERT_EQ(pos.size(), 3u);
            ASSERT_EQ(gap.size(), 1u) << lines[f];
            // Every joint stays closed and every link below the hinge.
            EXPECT_LT(gap[0], 0.05f);
            EXPECT_LT(pos[1], anchor.y - 0.3f);
            // Hung still before the ball comes.
            if (f < 55) {
                EXPECT_NEAR(pos[0], anchor.x, 0.01f);
                EXPECT_NEAR(pos[1], startY[i], 0.01f);
                EXPECT_NEAR(pos[2], anchor.z, 0.01f);
            }
            // The top link turns about the hinge: its middle stays half a
            // link from it.
            if (i == 0) {
                const float dx = pos[0] - anchor.x, dy = pos[1] - anchor.y, dz = pos[2] - anchor.z;
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.6f, 0.05f);
            }
        }
    }
    // The lowest link swings out when knocked, and less a second later.
    const std::vector<SWorkshopPos> tail = workshopTrace(state, "Link_4");
    auto widest = [&](size_t from, size_t to) {
        float most = 0.0f;
        for (size_t f = from; f < to && f < tail.size(); ++f)
            most = std::max(most, std::fabs(tail[f].x - anchor.x) + std::fabs(tail[f].z - anchor.z));
        return most;
    };
    const float knocked = widest(60, 90), later = widest(120, 150);
    EXPECT_GT(knocked, 0.5f);
    EXPECT_LT(later, 0.7f * knocked);
}

TEST_F(WorkshopRun, TheDancersSleevesSwayAndStayOnItsArms)
{
    ASSERT_EQ(runResult, 0) << state;
    // Four cloth tips (upper and lower sleeve, each side), each a quarter
    // foot from the bone it hangs from.
    const std::vector<std::string> lines = workshopTraceLines(state, "Dancer");
    ASSERT_GE(lines.size(), 150u);
    std::vector<float> low(12, 1e9f), high(12, -1e9f);
    for (size_t f = 0; f < lines.size(); ++f) {
        SCOPED_TRACE(f + 1);
        const std::vector<float> tips = workshopTraceValues(lines[f], "cloth-tip");
        const std::vector<float> reach = workshopTraceValues(lines[f], "reach");
        ASSERT_EQ(tips.size(), 12u) << lines[f];
        ASSERT_EQ(reach.size(), 4u);
        for (float r : reach)
            EXPECT_NEAR(r, 0.25f, 0.03f);
        if (f < 30)
            continue;
        for (size_t k = 0; k < 12; ++k) {
            low[k] = std::min(low[k], tips[k]);
            high[k] = std::max(high[k], tips[k]);
        }
    }
    // Each sleeve keeps moving after it has settled on the arm.
    for (int tip = 0; tip < 4; ++tip) {
        SCOPED_TRACE(tip);
        float path = 0.0f;
        for (int k = 0; k < 3; ++k)
            path += high[size_t(tip * 3 + k)] - low[size_t(tip * 3 + k)];
        EXPECT_GT(path, 0.02f);
    }
}

TEST_F(WorkshopRun, TheRagDollFallsAndComesToRest)
{
    ASSERT_EQ(runResult, 0) << state;
    // Its soft body drops from above the crate at 10, 0.75, 20; the actor
    // follows the body's root down to the floor.
    const std::vector<SWorkshopPos> doll = workshopTrace(state, "Puppet");
    ASSERT_GE(doll.size(), 150u);
    EXPECT_GT(doll.front().y, 3.0f);
    const SWorkshopPos& last = doll.back();
    EXPECT_LT(last.y, 0.5f);
    EXPECT_NEAR(last.x, 10.0f, 2.0f);
    EXPECT_NEAR(last.z, 20.0f, 2.0f);
    const SWorkshopPos& before = doll[doll.size() - 30];
    EXPECT_LT(std::fabs(last.x - before.x) + std::fabs(last.y - before.y) + std::fabs(last.z - before.z), 0.1f);
}

TEST_F(WorkshopRun, ThePinchPassLooksAtTheJointedBodiesAndFreesAGrip)
{
    ASSERT_EQ(runResult, 0) << state;
    int entries = -1, facing = -1, tilted = -1, pushed = -1;
    const size_t at = state.find("\npinch: ");
    ASSERT_NE(at, std::string::npos) << state;
    ASSERT_EQ(std::sscanf(state.c_str() + at, "\npinch: entries=%d facing-pairs=%d tilted=%d pushed=%d", &entries,
                          &facing, &tilted, &pushed),
              4);
    // The chain's links and the doll's limbs come to the pass every
    // sub-step; the doll's limbs grip its crate from both sides as it
    // lands, and the lighter side is moved past it.
    EXPECT_GT(entries, 100);
    EXPECT_GE(facing, 1);
    EXPECT_GE(tilted + pushed, 1);
}

TEST_F(WorkshopRun, TheDebugViewShowsOnlyInItsStretch)
{
    ASSERT_EQ(runResult, 0) << state;
    const int before = 60 + kPictureLead, during = 115 + kPictureLead;
    char a[48], b[48];
    std::snprintf(a, sizeof a, "/png/frame_%05d.png", before);
    std::snprintf(b, sizeof b, "/png/frame_%05d.png", during);
    const std::string out = workshopFolder();
    EXPECT_TRUE(levelRunSameFile(out + "/a" + a, out + "/plain" + a));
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
    EXPECT_GE(expectLevelRunsAlike(workshopFolder(), "a", "b"), 150);
}

TEST_F(WorkshopRun, NamedFramesMatchTheirGoldensAndShowSomething)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/workshop", workshopFolder(), "a", kWorkshopMoments,
                              kWorkshopTolerance, kWorkshopDifferentShare);
}

}  // namespace
