// The workshop cinema (world/Cinema.lvl, on the workshop's level set) played
// by the game through actor_sim --world, twice, with frames, mix, the
// flying camera hero's and the main camera's positions after every frame.
// What a person watching would check: the level script begins the level
// cinematic "Intro" as the level starts; its camera glides along the track
// "Track" for five seconds while the cinematic skeleton model "Figure"
// waves and grooves and claps are heard; then the cinematic's script event
// starts the streamed cinematic "flight.cinemat" with the voice-over
// "demo_intro" and its subtitles, which fly the hero "Flyer" round the
// figure with the camera on it, each subtitle line on screen at its time
// and gone after; at 13.5 seconds a second script event sends the hero on
// under its flight controller to the perch "Perch", where it and the camera
// stop while the figure goes on moving. The two runs give the same state,
// frames and mix, byte for byte; named frames are not flat and match their
// goldens in tests/goldens/cinema/ (VADIV_REMAKE_GOLDENS=1 remakes them;
// scripts/remake_goldens.sh runs this test so).
#include "tests/apps/level_run.h"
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

const char* const kCinemaFrames = "540";
// The frames at 30 a second: the track runs to frame 150, where the
// streamed flight starts; its last frame is reached at frame 390.
const int kTrackEnd = 150;
const int kFlightEnd = 390;
// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kCinemaTolerance = 8;
const double kCinemaDifferentShare = 0.005;
// The frame's pictures run a few behind the frame numbers (the loading
// screen and the blank start come first).
const int kCinemaPictureLead = 3;

// Game frames 75, 200 and 520.
const std::vector<SLevelMoment> kCinemaMoments = {
    {"cinema_track", 75 + kCinemaPictureLead},
    {"cinema_subtitle", 200 + kCinemaPictureLead},
    {"cinema_perch", 520 + kCinemaPictureLead},
};

std::string cinemaFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/cinema";
}

std::string cinemaCommand(const std::string& run)
{
    return "timeout 600 '" + toolPath("actor_sim") + "' Cinema --world --disc '" + VADIV_DEMO_DISC +
           "' --frames " + kCinemaFrames + " --trace Flyer --trace-camera --png '" + run + "/png' --wav '" + run +
           "/mix.wav' > '" + run + "/state.txt' 2> '" + run + "/log.txt'";
}

struct SCinemaPos {
    float x, y, z;
};

float cinemaDistance(const SCinemaPos& a, const SCinemaPos& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The traced positions of the named actor (or "camera"), one per frame
// from frame 1.
std::vector<SCinemaPos> cinemaTrace(const std::string& state, const char* name)
{
    std::vector<SCinemaPos> out;
    const std::string key = std::string(": ") + name + " pos=";
    for (size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
        SCinemaPos p;
        if (std::sscanf(state.c_str() + at + key.size(), "%f,%f,%f", &p.x, &p.y, &p.z) == 3)
            out.push_back(p);
    }
    return out;
}

// The picture of a game frame of run a.
bool cinemaPicture(int frame, SRastImage& image)
{
    return levelRunPicture(cinemaFolder(), "a", frame + kCinemaPictureLead, image);
}

// The near-white pixels of the band at the foot of the safe area where the
// subtitle line is drawn (the floor there has none).
size_t subtitleInk(const SRastImage& image)
{
    size_t ink = 0;
    for (int y = 378; y < 414 && y < image.height; ++y)
        for (int x = 100; x < 540 && x < image.width; ++x) {
            const uint32_t c = image.rgba[size_t(y) * image.width + x];
            if ((c >> 24) > 220 && (c >> 16 & 0xFF) > 220 && (c >> 8 & 0xFF) > 220)
                ++ink;
        }
    return ink;
}

class WorkshopCinema : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = cinemaFolder();
        const bool ran = runLevelRunsAtOnce(out, {{"a", cinemaCommand(out + "/a")}, {"b", cinemaCommand(out + "/b")}});
        runResult = ran ? 0 : 1;
        state = levelRunText(out + "/a/state.txt");
        flyer = cinemaTrace(state, "Flyer");
        camera = cinemaTrace(state, "camera");
    }

    static int runResult;
    static std::string state;
    static std::vector<SCinemaPos> flyer, camera;
};

int WorkshopCinema::runResult = -1;
std::string WorkshopCinema::state;
std::vector<SCinemaPos> WorkshopCinema::flyer, WorkshopCinema::camera;

TEST_F(WorkshopCinema, TheLevelCinematicsCameraGlidesAlongItsTrack)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_GE(camera.size(), size_t(kTrackEnd)) << state;
    // From the track's first key (16, 5, 34) towards its second (11, 4, 20),
    // nearer every frame, while the hero waits where the level put it.
    EXPECT_LT(cinemaDistance(camera[0], {16, 5, 34}), 0.1f);
    EXPECT_LT(cinemaDistance(camera[kTrackEnd - 3], {11, 4, 20}), 0.3f);
    for (int f = 1; f < kTrackEnd - 2; ++f) {
        EXPECT_LE(camera[f].z, camera[f - 1].z) << "frame " << f + 1;
        EXPECT_GT(cinemaDistance(camera[f], flyer[f]), 0.5f) << "frame " << f + 1;
    }
    EXPECT_LT(cinemaDistance(flyer[kTrackEnd - 3], {16, 6, 34}), 0.001f);
}

TEST_F(WorkshopCinema, TheHeroFliesItsStreamedPathAndThenToItsPerchWithTheCameraOnIt)
{
    ASSERT_EQ(runResult, 0) << state;
    ASSERT_EQ(flyer.size(), camera.size());
    ASSERT_GE(flyer.size(), 540u) << state;
    // Past the track the camera sits on the hero, every frame.
    for (size_t f = kTrackEnd + 2; f < flyer.size(); ++f)
        ASSERT_LT(cinemaDistance(camera[f], flyer[f]), 0.001f) << "frame " << f + 1;
    // The streamed flight ends on its last frame, (26.833, 8, 10.09), and
    // the hero holds there until the script sends it on.
    EXPECT_LT(cinemaDistance(flyer[kFlightEnd + 5], {26.833f, 8, 10.09f}), 0.01f);
    EXPECT_LT(cinemaDistance(flyer[kFlightEnd + 5], flyer[kFlightEnd + 10]), 0.001f);
    // Round the figure: east of it at the flight's middle.
    EXPECT_GT(flyer[(kTrackEnd + kFlightEnd) / 2].x, 25.0f);
    // The flight controller brings it within half a foot of the perch
    // (16, 11, 31), where it stays.
    const SCinemaPos& last = flyer.back();
    EXPECT_LT(cinemaDistance(last, {16, 11, 31}), 0.5f);
    EXPECT_LT(cinemaDistance(last, flyer[flyer.size() - 30]), 0.001f);
    float farthest = 0;
    for (size_t f = kFlightEnd + 20; f < flyer.size() - 40; ++f)
        farthest = std::max(farthest, cinemaDistance(flyer[f], last));
    EXPECT_GT(farthest, 10.0f) << "the hero flew from the flight's end";
}

TEST_F(WorkshopCinema, EachSubtitleLineIsOnScreenAtItsTimeAndGoneAfter)
{
    ASSERT_EQ(runResult, 0) << state;
    // The flight starts at frame 150; its lines run 0.5-2.5 s, 2.5-4 s and
    // 5-7.25 s into it.
    const struct {
        int frame;
        bool shown;
    } cases[] = {{60, false}, {160, false}, {175, true}, {215, true}, {235, true}, {260, true},
                 {280, false}, {295, false}, {310, true}, {360, true}, {375, false}, {450, false}};
    size_t lineInk[3] = {};
    for (const auto& c : cases) {
        SRastImage image;
        ASSERT_TRUE(cinemaPicture(c.frame, image)) << c.frame;
        const size_t ink = subtitleInk(image);
        if (c.shown)
            EXPECT_GT(ink, 100u) << "frame " << c.frame;
        else
            EXPECT_LT(ink, 20u) << "frame " << c.frame;
        if (c.frame == 215 || c.frame == 235 || c.frame == 310)
            lineInk[c.frame == 215 ? 0 : c.frame == 235 ? 1 : 2] = ink;
    }
    // Three different lines: "Welcome to the dance floor." is the longest.
    EXPECT_GT(lineInk[0], lineInk[1]);
    EXPECT_GT(lineInk[0], lineInk[2]);
}

TEST_F(WorkshopCinema, TheFigureMovesWhileTheCameraHolds)
{
    ASSERT_EQ(runResult, 0) << state;
    // The camera is still on the perch from frame 500; the figure, in the
    // middle of the picture, still dances.
    ASSERT_LT(cinemaDistance(camera[499], camera[529]), 0.001f);
    SRastImage a, b;
    ASSERT_TRUE(cinemaPicture(500, a));
    ASSERT_TRUE(cinemaPicture(510, b));
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    size_t differ = 0, outside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * a.width + x;
            if (pictureChannelDistance(a.rgba[i], b.rgba[i]) <= kCinemaTolerance)
                continue;
            ++differ;
            if (x < 240 || x > 400 || y < 200 || y > 400)
                ++outside;
        }
    EXPECT_GT(differ, 20u);
    EXPECT_LT(outside, differ / 10 + 1);
}

TEST_F(WorkshopCinema, TheClapsAndTheVoiceOverAreHeardInTheirTurn)
{
    ASSERT_EQ(runResult, 0) << state;
    std::vector<uint8_t> wav;
    ASSERT_TRUE(readHostFile(cinemaFolder() + "/a/mix.wav", wav));
    ASSERT_GT(wav.size(), 44u + 4u * 32000u * 17u);
    // Claps from half a second, quiet after them, the voice-over while the
    // flight plays (5 to 13 s) and quiet again when it ends.
    EXPECT_LT(levelRunPeak(wav, 0.0, 0.4), 64);
    EXPECT_GT(levelRunPeak(wav, 0.6, 2.2), 2000);
    EXPECT_LT(levelRunPeak(wav, 2.7, 4.5), 64);
    EXPECT_GT(levelRunPeak(wav, 5.5, 12.5), 2000);
    EXPECT_LT(levelRunPeak(wav, 13.5, 17.5), 64);
}

TEST_F(WorkshopCinema, TwoRunsGiveTheSameBytes)
{
    ASSERT_EQ(runResult, 0) << state;
    EXPECT_GE(expectLevelRunsAlike(cinemaFolder(), "a", "b"), 540);
}

TEST_F(WorkshopCinema, NamedFramesMatchTheirGoldensAndShowSomething)
{
    ASSERT_EQ(runResult, 0) << state;
    expectMomentsMatchGoldens(std::string(VADIV_GOLDEN_DIR) + "/cinema", cinemaFolder(), "a", kCinemaMoments,
                              kCinemaTolerance, kCinemaDifferentShare);
}

}  // namespace
