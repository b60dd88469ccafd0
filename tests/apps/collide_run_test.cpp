// The workshop's crate pen played by actor_sim --world: a hail of boxes,
// pipes and drums falls on a heap of three convex crates and a boulder
// glances off a fourth; nothing sinks through the floor or the crates, the
// heap holds, everything settles, and two runs give the same bytes.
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

const int kHeapFrames = 400;
// The crates' half size; their place is their centre.
const float kCrateHalf = 0.75f;
// A little sinking into the floor is the contacts' softness, not a fall.
const float kSinkTolerance = 0.12f;
// The boulder's radius (its model is a ball 0.8 across).
const float kBallRadius = 0.4f;
// The hail falling on the heap, in the tour's view.
const std::vector<SLevelMoment> kHeapMoments = {{"workshop_heap", 15}};

const char* const kCrates[] = {"Heap_1", "Heap_2", "Heap_3", "Heap_4"};

struct SPlace {
    float x, y, z;
};

// Every traced frame of one actor: its place and the places of its bodies.
struct SActorFrame {
    SPlace pos;
    std::vector<SPlace> bodies;
};

std::string heapFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/workshop_heap";
}

std::string heapCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Workshop --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + std::to_string(kHeapFrames) +
           " --camera-path Tour --trace Boulder --trace Heap_1 --trace Heap_2 --trace Heap_3 --trace Heap_4 --trace Hail --png '" +
           run + "/png' --wav '" + run + "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

std::vector<SActorFrame> actorTrace(const std::string& state, const std::string& name)
{
    std::vector<SActorFrame> out;
    const std::string key = ": " + name + " pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        SActorFrame f;
        const char* p = state.c_str() + at + key.size();
        if (std::sscanf(p, "%f,%f,%f", &f.pos.x, &f.pos.y, &f.pos.z) != 3)
            break;
        const size_t end = state.find('\n', at);
        for (size_t b = state.find(" body=", at); b < end; b = state.find(" body=", b + 1)) {
            SPlace body;
            if (std::sscanf(state.c_str() + b + 6, "%f,%f,%f", &body.x, &body.y, &body.z) == 3)
                f.bodies.push_back(body);
        }
        out.push_back(f);
    }
    return out;
}

float distance(const SPlace& a, const SPlace& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class WorkshopHeap : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = heapFolder();
        runResult = runLevelRunsAtOnce(out, {{"a", heapCommand(out + "/a")}, {"b", heapCommand(out + "/b")}}) ? 0 : 1;
        state = levelRunText(out + "/a/state.txt");
        boulder = actorTrace(state, "Boulder");
        hail = actorTrace(state, "Hail");
        for (int i = 0; i < 4; ++i)
            crates[i] = actorTrace(state, kCrates[i]);
    }

    static int runResult;
    static std::string state;
    static std::vector<SActorFrame> boulder;
    static std::vector<SActorFrame> hail;
    static std::vector<SActorFrame> crates[4];
};

int WorkshopHeap::runResult = -1;
std::string WorkshopHeap::state;
std::vector<SActorFrame> WorkshopHeap::boulder;
std::vector<SActorFrame> WorkshopHeap::hail;
std::vector<SActorFrame> WorkshopHeap::crates[4];

TEST_F(WorkshopHeap, TheBoulderGlancesOffACrateAndRollsOnTheFloor)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(boulder.size(), size_t(kHeapFrames));
    ASSERT_EQ(crates[3].size(), size_t(kHeapFrames));
    // Its fall is checked the first frame it drops less than half as far as
    // the frame before: on the crate's top (its place is the bottom of its
    // model), over the crate's edge.
    int stop = -1;
    for (int i = 2; i < kHeapFrames && stop < 0; ++i) {
        const float before = boulder[i - 2].pos.y - boulder[i - 1].pos.y;
        if (before > 0.0f && boulder[i - 1].pos.y - boulder[i].pos.y < 0.5f * before)
            stop = i;
    }
    ASSERT_GT(stop, 0) << "never stopped falling";
    EXPECT_GT(boulder[stop].pos.y, 2.0f * kCrateHalf - kSinkTolerance) << "frame " << stop + 1;
    EXPECT_LT(std::fabs(boulder[stop].pos.x - crates[3][stop].pos.x), kCrateHalf + kBallRadius)
        << "frame " << stop + 1;
    // It glances off to the side away from the crate and ends on the floor.
    const SActorFrame& last = boulder.back();
    EXPECT_GT(last.pos.x, boulder.front().pos.x + 1.0f);
    EXPECT_LT(last.pos.y, 2.0f * kBallRadius);
}

TEST_F(WorkshopHeap, TheCratesStayOnTheFloorAndOnOneAnother)
{
    ASSERT_EQ(runResult, 0) << state;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(kCrates[c]);
        ASSERT_EQ(crates[c].size(), size_t(kHeapFrames));
        for (size_t i = 0; i < crates[c].size(); ++i)
            EXPECT_GT(crates[c][i].pos.y, kCrateHalf - kSinkTolerance) << "frame " << i + 1;
    }
    // The top crate stays on the two below it, through the hail.
    for (size_t i = 0; i < crates[2].size(); ++i)
        EXPECT_GT(crates[2][i].pos.y, 3.0f * kCrateHalf - kSinkTolerance) << "frame " << i + 1;
}

TEST_F(WorkshopHeap, TheHailLandsOnTheHeapAndNothingSinksThroughTheFloor)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(hail.size(), size_t(kHeapFrames));
    const size_t count = hail.front().bodies.size();
    ASSERT_EQ(count, size_t(10));
    for (size_t i = 0; i < hail.size(); ++i) {
        ASSERT_EQ(hail[i].bodies.size(), count) << "frame " << i + 1;
        // Every body is at least half a foot across: its middle below a
        // quarter foot would be a body in the floor.
        for (const SPlace& b : hail[i].bodies)
            EXPECT_GT(b.y, 0.25f) << "frame " << i + 1;
    }
    // Several land on the crates: their fall (after the first frames, where
    // the bodies push apart) first stops high above the floor.
    int onCrates = 0;
    for (size_t b = 0; b < count; ++b) {
        for (int i = 5; i < kHeapFrames; ++i)
            if (hail[i].bodies[b].y >= hail[i - 1].bodies[b].y) {
                onCrates += hail[i].bodies[b].y > 2.0f * kCrateHalf;
                break;
            }
        // And every one of them ends down on the floor or the heap.
        EXPECT_LT(hail.back().bodies[b].y, hail.front().bodies[b].y - 2.0f) << "body " << b;
    }
    EXPECT_GE(onCrates, 2);
}

TEST_F(WorkshopHeap, EverythingComesToRestOrRollsSlowly)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(boulder.size(), size_t(kHeapFrames));
    ASSERT_EQ(hail.size(), size_t(kHeapFrames));
    // The last second: the boulder and the crates do not move; a pipe or a
    // drum may still roll, slowly.
    const int from = kHeapFrames - 30;
    EXPECT_LT(distance(boulder[from].pos, boulder.back().pos), 0.02f);
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(crates[c].size(), size_t(kHeapFrames));
        EXPECT_LT(distance(crates[c][from].pos, crates[c].back().pos), 0.02f) << kCrates[c];
    }
    for (size_t b = 0; b < hail.back().bodies.size(); ++b)
        EXPECT_LT(distance(hail[from].bodies[b], hail.back().bodies[b]), 0.2f) << "body " << b;
}

TEST_F(WorkshopHeap, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(heapFolder(), "a", "b"), kHeapFrames);
}

TEST_F(WorkshopHeap, TheHeapMomentMatchesItsGolden)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/workshop_heap", heapFolder(), "a", kHeapMoments, 8,
                              0.005);
}

}  // namespace
