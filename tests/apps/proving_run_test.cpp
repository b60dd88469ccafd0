// The proving ground played by the game through actor_sim --world, twice,
// with its frames and mix written and the view on the level's camera path:
// what a person watching would check. The ball dropped into the yard lies
// on the floor where it fell; the car put on the ramp has rolled down it
// and across the floor; the boxes and drums (cylinders) dropped in a
// column by the west wall lie on the floor or on one another, none sunk
// into it; the
// boat floats in the basin's water; the chain hangs from its hinge and
// swings as the gravity shift pulls it; the lift has left its dock along its track; the crate rides the conveyor east; the
// sparks emitter starts its effect in the first frame and ends it after
// its two seconds; the car rolling through the one-shot gate starts the
// flash's effect once, and its ping is heard then (the level's script loads
// the sound test bank); the collision view, switched on for a second of the
// run, shows the grey collision triangles instead of the yard's textures;
// the two runs give the same state, frames and mix, byte for byte; every
// frame is the screen's size with no band left black, and named frames are
// not flat and match their goldens in tests/goldens/proving/
// (VADIV_REMAKE_GOLDENS=1 remakes them; scripts/remake_goldens.sh runs this
// test so).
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

const char* const kProvingFrames = "240";
// The collision view is on from this frame to the one before the next.
const int kCollisionViewOn = 150;
const int kCollisionViewOff = 180;
// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kProvingTolerance = 8;
const double kProvingDifferentShare = 0.005;

// The first pictures are the loading screen's and the blank start.
const std::vector<SLevelMoment> kProvingMoments = {
    {"proving_start", 40},
    {"proving_collision", 165},
    {"proving_yard", 200},
};

std::string provingFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/proving";
}

// One run into folder/run: its printed state, frames and mix.
std::string provingCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Proving --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + kProvingFrames + " --events --camera-path Tour --tweak '" +
           std::to_string(kCollisionViewOn) + ":Rendering/Render collision geometry=1' --tweak '" +
           std::to_string(kCollisionViewOff) + ":Rendering/Render collision geometry=0' --png '" + run +
           "/png' --wav '" + run + "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

// The x, y, z of the named actor in a state print, false when not found.
bool actorPos(const std::string& state, const char* name, float pos[3])
{
    const size_t at = state.find(std::string("\n") + name + " ");
    if (at == std::string::npos)
        return false;
    const size_t p = state.find("pos=", at);
    return p != std::string::npos && std::sscanf(state.c_str() + p, "pos=%f,%f,%f", &pos[0], &pos[1], &pos[2]) == 3;
}

// The heading, pitch and bank of the named actor in a state print.
bool actorOrient(const std::string& state, const char* name, float orient[3])
{
    const size_t at = state.find(std::string("\n") + name + " ");
    const size_t p = at == std::string::npos ? at : state.find("orient=", at);
    return p != std::string::npos &&
           std::sscanf(state.c_str() + p, "orient=%f,%f,%f", &orient[0], &orient[1], &orient[2]) == 3;
}

class ProvingRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = provingFolder();
        runResult = runLevelRunsAtOnce(out, {{"a", provingCommand(out + "/a")}, {"b", provingCommand(out + "/b")}})
                        ? 0
                        : 1;
        state = levelRunText(out + "/a/state.txt");
    }

    static int runResult;
    static std::string state;
};

int ProvingRun::runResult = -1;
std::string ProvingRun::state;

TEST_F(ProvingRun, ThingsMoveUnderPhysics)
{
    ASSERT_EQ(runResult, 0) << state;
    float ball[3], car[3], boat[3], chain[3], lift[3], crate[3];
    ASSERT_TRUE(actorPos(state, "Boat", boat)) << state;
    ASSERT_TRUE(actorPos(state, "Ball", ball)) << state;
    ASSERT_TRUE(actorPos(state, "Car", car)) << state;
    ASSERT_TRUE(actorPos(state, "Chain", chain)) << state;
    ASSERT_TRUE(actorPos(state, "Lift", lift)) << state;
    ASSERT_TRUE(actorPos(state, "Crate", crate)) << state;
    // Dropped at 16, 8, 16: it lies on the floor below.
    EXPECT_NEAR(ball[0], 16.0f, 1.0f) << state;
    EXPECT_NEAR(ball[1], 0.0f, 0.5f) << state;
    EXPECT_NEAR(ball[2], 16.0f, 1.0f) << state;
    // Put on the ramp at x 38, 2.8 feet up: down it and on along the floor.
    EXPECT_LT(car[0], 20.0f) << state;
    EXPECT_NEAR(car[1], 0.0f, 0.5f) << state;
    EXPECT_NEAR(car[2], 6.0f, 1.0f) << state;
    // Set on the water (0.6 feet below the yard) over the basin's floor 3
    // feet down: it floats, low in the water, where it was put.
    EXPECT_GT(boat[1], -2.5f) << state;
    EXPECT_LT(boat[1], -0.6f) << state;
    EXPECT_NEAR(boat[0], 36.0f, 1.0f) << state;
    EXPECT_NEAR(boat[2], 26.0f, 1.0f) << state;
    // The hinge at 8, 10, 8 holds the chain's top while the gravity shift
    // swings it, within the hinge's 60 degrees each way.
    float chainOrient[3];
    ASSERT_TRUE(actorOrient(state, "Chain", chainOrient)) << state;
    EXPECT_NEAR(chain[0], 8.0f, 0.1f) << state;
    EXPECT_NEAR(chain[1], 10.0f, 0.1f) << state;
    EXPECT_NEAR(chain[2], 8.0f, 0.1f) << state;
    EXPECT_GT(std::fabs(chainOrient[1]), 0.2f) << state;
    EXPECT_LT(std::fabs(chainOrient[1]), 1.1f) << state;
    // The lift has left its dock at 30, 0, 14.
    EXPECT_GT(std::fabs(lift[0] - 30.0f) + std::fabs(lift[1]) + std::fabs(lift[2] - 14.0f), 0.5f) << state;
    // The conveyor carries the crate from x 8 at 2 feet a second.
    EXPECT_GT(crate[0], 20.0f) << state;
    // The emitter's timed effect: on for 2 s from the first frame.
    EXPECT_NE(state.find("\nframe 1: effect 'demo_sparkle' started: 0x1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\nframe 60: effect 0x1 killed\n"), std::string::npos) << state;
    // The car rolls into the gate across its way in frame 49: the gate's
    // script starts the flash emitter, whose effect shakes and sounds.
    EXPECT_NE(state.find("\nframe 49: effect 'shake' started: "), std::string::npos) << state;
    EXPECT_EQ(state.find("effect 'shake' started", state.find("effect 'shake' started") + 1), std::string::npos)
        << state;
    // Its one shot used, the gate is off.
    EXPECT_NE(state.find("\nGate CTrigger pos=22,0,6 orient=0,0,0 flags=0x8 disabled\n"), std::string::npos) << state;
}

// The bodies of the named box test in a state print: shape and place.
struct SProvingBody {
    std::string shape;
    float pos[3];
};

std::vector<SProvingBody> boxTestBodies(const std::string& state, const char* name)
{
    std::vector<SProvingBody> bodies;
    size_t at = state.find(std::string("\n") + name + " ");
    if (at == std::string::npos)
        return bodies;
    at = state.find('\n', at + 1);
    while (at != std::string::npos && state.compare(at, 8, "\n  body ") == 0) {
        char shape[16] = {};
        SProvingBody b;
        int index = 0;
        if (std::sscanf(state.c_str() + at, "\n  body %d %15s pos=%f,%f,%f", &index, shape, &b.pos[0], &b.pos[1],
                        &b.pos[2]) != 5)
            break;
        b.shape = shape;
        bodies.push_back(b);
        at = state.find('\n', at + 1);
    }
    return bodies;
}

TEST_F(ProvingRun, TheDrumsAndBoxesDroppedTogetherComeToRestOnTheFloor)
{
    ASSERT_EQ(runResult, 0) << state;
    const std::vector<SProvingBody> bodies = boxTestBodies(state, "Drums");
    ASSERT_EQ(bodies.size(), 8u) << state;
    int drums = 0, boxes = 0, drumsOnFloor = 0;
    for (const SProvingBody& b : bodies) {
        SCOPED_TRACE(b.shape);
        drums += b.shape == "cylinder";
        boxes += b.shape == "box";
        // Dropped from up to 10 feet over the floor in a 4 by 4 column
        // at 4, 0, 15 by the west wall: down on the floor or on one
        // another, never into the floor (a foot-sized body's centre is half
        // a foot up when it lies on it), and within the yard's walls (drums
        // that land on their side roll away across the floor).
        EXPECT_GT(b.pos[1], 0.4f) << state;
        EXPECT_LT(b.pos[1], 3.0f) << state;
        EXPECT_GT(b.pos[0], 0.0f) << state;
        EXPECT_LT(b.pos[0], 48.0f) << state;
        EXPECT_GT(b.pos[2], 0.0f) << state;
        EXPECT_LT(b.pos[2], 32.0f) << state;
        drumsOnFloor += b.shape == "cylinder" && std::fabs(b.pos[1] - 0.5f) < 0.1f;
    }
    // Both shapes fell, and drums lie on the floor itself.
    EXPECT_GE(drums, 2) << state;
    EXPECT_GE(boxes, 2) << state;
    EXPECT_GE(drumsOnFloor, 1) << state;
}

TEST_F(ProvingRun, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(provingFolder(), "a", "b"), 240);
}

TEST_F(ProvingRun, TheGatesEffectIsHeardWhenTheCarRollsThrough)
{
    ASSERT_EQ(runResult, 0) << state;
    std::vector<uint8_t> wav;
    ASSERT_TRUE(readHostFile(provingFolder() + "/a/mix.wav", wav));
    ASSERT_GT(wav.size(), 44u + 4u * 32000u * 2u);
    // Quiet while the car rolls down the ramp, the ping from frame 49 (1.63 s).
    EXPECT_LT(levelRunPeak(wav, 0.5, 1.5), 64);
    EXPECT_GT(levelRunPeak(wav, 1.6, 2.0), 2000);
}

// Frame `picture` of run a, or an empty image.
SRastImage provingPicture(int picture)
{
    SRastImage image;
    EXPECT_TRUE(levelRunPicture(provingFolder(), "a", picture, image)) << picture;
    return image;
}

// Channel i (0 red, 1 green, 2 blue) of a 0xRRGGBBAA pixel.
uint8_t channel(uint32_t c, int i)
{
    return uint8_t(c >> (24 - 8 * i));
}

// The share of the picture's pixels that are the yard's orange, and that
// are grey (channels within 12 of each other, not black).
void provingShares(const SRastImage& image, double* orange, double* grey)
{
    size_t o = 0, g = 0;
    for (uint32_t c : image.rgba) {
        const int r = channel(c, 0), gr = channel(c, 1), b = channel(c, 2);
        o += r > 200 && gr > 80 && gr < 170 && b < 80;
        g += std::abs(r - gr) < 12 && std::abs(gr - b) < 12 && r > 40;
    }
    *orange = double(o) / double(image.rgba.size());
    *grey = double(g) / double(image.rgba.size());
}

TEST_F(ProvingRun, TheCollisionViewShowsTheCollisionTrianglesForItsStretch)
{
    ASSERT_EQ(runResult, 0) << state;
    // Before, during and after the stretch the camera sees the yard's floor.
    struct {
        int picture;
        bool collisionView;
    } const moments[] = {
        {kCollisionViewOn - 10, false}, {kCollisionViewOn + 2, true},
        {kCollisionViewOff - 10, true}, {kCollisionViewOff + 10, false},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.picture);
        const SRastImage image = provingPicture(m.picture);
        ASSERT_FALSE(image.rgba.empty());
        double orange = 0, grey = 0;
        provingShares(image, &orange, &grey);
        if (m.collisionView) {
            // Grey shaded triangles, none of the floor's checker.
            EXPECT_LT(orange, 0.002);
            EXPECT_GT(grey, 0.5);
        } else {
            EXPECT_GT(orange, 0.05);
            EXPECT_LT(grey, 0.5);
        }
    }
}

TEST_F(ProvingRun, EveryFrameIsTheScreensSizeAndNoBandIsLeftBlack)
{
    ASSERT_EQ(runResult, 0) << state;
    for (int picture = 10; picture < 240; picture += 10) {
        SCOPED_TRACE(picture);
        const SRastImage image = provingPicture(picture);
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 448);
        // No row is mostly black: the sky or the fog is behind everything.
        int blackRows = 0;
        for (int y = 0; y < image.height; ++y) {
            int black = 0;
            for (int x = 0; x < image.width; ++x) {
                const uint32_t c = image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
                black += channel(c, 0) < 8 && channel(c, 1) < 8 && channel(c, 2) < 8;
            }
            blackRows += black > image.width / 4;
        }
        EXPECT_EQ(blackRows, 0);
    }
}

TEST_F(ProvingRun, NamedFramesMatchTheirGoldensAndShowSomething)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/proving", provingFolder(), "a", kProvingMoments,
                              kProvingTolerance, kProvingDifferentShare);
}

}  // namespace
