// The workshop's actors played by actor_sim --world on the tour: the stunt
// walker's cloth swings while it stands, lies limp and walks, and stays on
// its bones; the wrecking ball slams the breakable post into the floor: its
// foot breaks off as a temporary piece that vanishes after the debris life
// time, while the rest of the post keeps part of its hit points and falls
// over, its break heard; two runs give the same bytes.
#include "tests/apps/level_run.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kActorsFrames = 400;
// The post the moment the ball has broken its foot off, in the tour's view.
const std::vector<SLevelMoment> kActorsMoments = {{"workshop_post_break", 20}};

struct STracedFrame {
    bool present = false;
    float x = 0, y = 0, z = 0;
    // Stunt walker.
    int physics = 0, limp = 0;
    std::vector<float> tips;  // x, y, z of each cloth tip
    std::vector<float> reaches;
    // Physics objects.
    float hp = 0;
    int enabled = 0, components = 0;
    char held[8] = {};  // per component: 1 held, 0 gone
};

std::string actorsFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/workshop_actors";
}

std::string actorsCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Workshop --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + std::to_string(kActorsFrames) +
           " --camera-path Tour --trace Stunt --trace Post --trace TPO0 --png '" + run + "/png' --wav '" + run +
           "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

// One traced actor's frames, index 0 for frame 1.
std::vector<STracedFrame> traceOf(const std::string& state, const std::string& name)
{
    std::vector<STracedFrame> out(kActorsFrames);
    const std::string key = ": " + name + " ";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        const size_t lineStart = state.rfind('\n', at) + 1;
        int frame = 0;
        if (std::sscanf(state.c_str() + lineStart, "frame %d", &frame) != 1 || frame < 1 || frame > kActorsFrames)
            continue;
        const size_t end = state.find('\n', at);
        const std::string line = state.substr(at + key.size(), end - at - key.size());
        STracedFrame& f = out[frame - 1];
        if (std::sscanf(line.c_str(), "pos=%f,%f,%f", &f.x, &f.y, &f.z) != 3)
            continue;
        f.present = true;
        size_t p;
        if ((p = line.find(" physics=")) != std::string::npos)
            std::sscanf(line.c_str() + p, " physics=%d limp=%d", &f.physics, &f.limp);
        if ((p = line.find(" hp=")) != std::string::npos)
            std::sscanf(line.c_str() + p, " hp=%f enabled=%d components=%d held=%7s", &f.hp, &f.enabled,
                        &f.components, f.held);
        for (p = line.find(" cloth-tip="); p != std::string::npos; p = line.find(" cloth-tip=", p + 1)) {
            float tx, ty, tz, reach;
            if (std::sscanf(line.c_str() + p, " cloth-tip=%f,%f,%f reach=%f", &tx, &ty, &tz, &reach) == 4) {
                f.tips.insert(f.tips.end(), {tx, ty, tz});
                f.reaches.push_back(reach);
            }
        }
    }
    return out;
}

// The farthest any cloth tip moved from one frame to the next over frames
// [from, to) (indices).
float widestTipStep(const std::vector<STracedFrame>& frames, int from, int to)
{
    float widest = 0.0f;
    for (int i = std::max(from, 1); i < to && i < int(frames.size()); ++i) {
        const std::vector<float>& a = frames[i - 1].tips;
        const std::vector<float>& b = frames[i].tips;
        for (size_t k = 0; k + 2 < a.size() && k + 2 < b.size(); k += 3)
            widest = std::max(widest, std::hypot(b[k] - a[k], b[k + 1] - a[k + 1], b[k + 2] - a[k + 2]));
    }
    return widest;
}

class WorkshopActors : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = actorsFolder();
        runResult =
            runLevelRunsAtOnce(out, {{"a", actorsCommand(out + "/a")}, {"b", actorsCommand(out + "/b")}}) ? 0 : 1;
        state = levelRunText(out + "/a/state.txt");
        stunt = traceOf(state, "Stunt");
        post = traceOf(state, "Post");
        piece = traceOf(state, "TPO0");
    }

    static int runResult;
    static std::string state;
    static std::vector<STracedFrame> stunt, post, piece;
};

int WorkshopActors::runResult = -1;
std::string WorkshopActors::state;
std::vector<STracedFrame> WorkshopActors::stunt;
std::vector<STracedFrame> WorkshopActors::post;
std::vector<STracedFrame> WorkshopActors::piece;

TEST_F(WorkshopActors, TheClothSwingsStandingLimpAndWalking)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_TRUE(stunt.front().present && !stunt.front().tips.empty()) << "no cloth";
    int firstLimp = -1, getUp = -1;
    for (int i = 0; i < kActorsFrames; ++i) {
        if (firstLimp < 0 && stunt[i].limp)
            firstLimp = i;
        if (firstLimp >= 0 && getUp < 0 && stunt[i].physics == 0)
            getUp = i;
    }
    ASSERT_GT(firstLimp, 5);
    ASSERT_GT(getUp, firstLimp + 30) << "never got up";
    ASSERT_LT(getUp + 30, kActorsFrames);
    struct {
        const char* phase;
        int from, to;
    } phases[] = {
        {"standing", 0, firstLimp},
        {"lying limp", getUp - 40, getUp},
        {"walking", getUp + 30, kActorsFrames},
    };
    for (const auto& p : phases)
        EXPECT_GT(widestTipStep(stunt, p.from, p.to), 0.002f) << p.phase;
    // Attached: every tip keeps close to its bone's length from its bone.
    for (int i = 0; i < kActorsFrames; ++i)
        for (float reach : stunt[i].reaches) {
            EXPECT_GT(reach, 0.1f) << "frame " << i + 1;
            EXPECT_LT(reach, 0.5f) << "frame " << i + 1;
        }
}

TEST_F(WorkshopActors, TheBallBreaksTheFootOffThePost)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_TRUE(post.front().present);
    EXPECT_EQ(post.front().hp, 180.0f);
    EXPECT_EQ(post.front().components, 3);
    int hit = -1;
    for (int i = 0; i < kActorsFrames && hit < 0; ++i)
        if (post[i].components < 3)
            hit = i;
    ASSERT_GT(hit, 0) << "the post was never broken";
    // The piece appears in the frame of the hit, holding one bar at full
    // strength; the post keeps its middle and top bars with part of its hit
    // points.
    EXPECT_FALSE(piece[hit - 1].present);
    ASSERT_TRUE(piece[hit].present);
    EXPECT_EQ(piece[hit].components, 1);
    EXPECT_EQ(piece[hit].hp, 60.0f);
    const STracedFrame& after = post[hit];
    EXPECT_EQ(after.enabled, 1);
    EXPECT_EQ(after.components, 2);
    EXPECT_STREQ(after.held, "011");
    EXPECT_GT(after.hp, 0.0f);
    EXPECT_LT(after.hp, 120.0f);
    // Both come to lie on the floor (their origins: the post's middle, the
    // foot's post frame).
    EXPECT_LT(post[hit + 120].y, 0.5f);
    EXPECT_LT(piece[hit + 200].y, 0.5f);
}

TEST_F(WorkshopActors, TheBrokenOffFootVanishesAfterTheDebrisLifeTime)
{
    ASSERT_EQ(runResult, 0) << state;
    int born = -1;
    for (int i = 0; i < kActorsFrames && born < 0; ++i)
        if (piece[i].present)
            born = i;
    ASSERT_GE(born, 0);
    // About eight seconds of frames.
    ASSERT_LT(born + 245, kActorsFrames);
    EXPECT_TRUE(piece[born + 230].present && piece[born + 230].enabled == 1);
    EXPECT_TRUE(!piece[born + 245].present || piece[born + 245].enabled == 0);
    // The rest of the post lives on.
    EXPECT_EQ(post.back().enabled, 1);
    EXPECT_EQ(post.back().components, 2);
}

TEST_F(WorkshopActors, TheBreakIsHeardWhenTheFootBreaksOff)
{
    ASSERT_EQ(runResult, 0) << state;
    int hit = -1;
    for (int i = 0; i < kActorsFrames && hit < 0; ++i)
        if (post[i].components < 3)
            hit = i;
    ASSERT_GT(hit, 0);
    std::vector<uint8_t> wav;
    ASSERT_TRUE(readHostFile(actorsFolder() + "/a/mix.wav", wav));
    ASSERT_GT(wav.size(), 44u + 4u * 32000u * 2u);
    // Quiet while the ball falls, the post's break sound from the frame of
    // the hit (frame hit + 1 ends at (hit + 1) / 30 s).
    const double at = double(hit) / 30.0;
    EXPECT_LT(levelRunPeak(wav, 0.0, at - 0.1), 64);
    EXPECT_GT(levelRunPeak(wav, at - 0.05, at + 0.3), 2000);
}

TEST_F(WorkshopActors, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(actorsFolder(), "a", "b"), kActorsFrames);
}

TEST_F(WorkshopActors, ThePostBreakMatchesItsGolden)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/workshop_actors", actorsFolder(), "a",
                              kActorsMoments, 8, 0.005);
}

}  // namespace
