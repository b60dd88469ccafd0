// The picture check of the demo run: the program plays the demo run's
// remote script from power-on with --png, drawing and writing only the
// named moments' pictures (--png-pictures), and the moments are
// compared with the goldens in tests/goldens/demo_run/ (within 8 per channel
// on at most half a percent of the pixels). A moment must not be flat (nearly
// one colour); a moment with a dancer's area must differ there from the
// moment it names: the same shot a beat later, or without the dancer, so
// that a dancer that vanishes or stands still fails.
//
// Song moments (the first beat, mid-song, the hot streak, the results) are
// each compared in the dancer's area with a moment of the same framing a
// little earlier; those earlier moments are checked for flatness only and
// keep no golden. A moment's picture number is found with a sweep of the run
// (--png-pictures 1238-1278,1538,...) and its goldens remade.
//
// Remaking the goldens after a change that is meant to show: run this test
// with VADIV_REMAKE_GOLDENS=1 in the environment (scripts/remake_goldens.sh
// runs every picture test that way). What the run drew stays in
// build/pictures/demo_run/.
#include "tests/support/golden_picture.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Per channel, and the share of a frame's pixels that may differ beyond it.
const uint32_t kMomentTolerance = 8;
const double kMomentDifferentShare = 0.005;
// A pixel counts as another colour than the frame's commonest beyond this,
// and a frame is flat when fewer than this share of its pixels do.
const uint32_t kFlatTolerance = 24;
const double kFlatShare = 0.02;
// Within a dancer's area at least this share of the pixels must differ
// (beyond kFlatTolerance) from the moment it is compared with.
const double kDancerShare = 0.05;
// Game frames the program runs: the demo run's, to the results.
const char* const kRunFrames = "2200";

struct SArea {
    int x0, y0, x1, y1;  // pixels, x1 and y1 excluded; all zero: none
};

struct SMoment {
    const char* name;
    int picture;  // frame_NNNNN.png of the run
    // The moment the dancer's area is compared with (null: no dancer): the
    // same framing a beat later or without the dancer.
    const char* comparedWith;
    SArea dancer;
    // False: only compared with, no golden of its own.
    bool golden = true;
};

// Picture numbers count every presented picture from power-on.
const SMoment kMoments[] = {
    {"strap_reminder", 300, nullptr, {0, 0, 0, 0}},
    {"legal_screen", 572, nullptr, {0, 0, 0, 0}},
    // The second logo video (Orv Vadiv's star) halfway through.
    {"logo", 620, nullptr, {0, 0, 0, 0}},
    // The front end's menus as remote 1 moves through them: the title with
    // its prompt, the main menu, the difficulty, the song list with its
    // focus and the player select.
    {"title", 700, nullptr, {0, 0, 0, 0}},
    {"main_menu", 780, nullptr, {0, 0, 0, 0}},
    {"difficulty", 800, nullptr, {0, 0, 0, 0}},
    {"song_select", 880, nullptr, {0, 0, 0, 0}},
    {"player_select", 1000, nullptr, {0, 0, 0, 0}},
    // The loading screen of the demo song's brand while its level loads:
    // the run loads it in two pictures, the second of its intro.
    {"loading", 1198, nullptr, {0, 0, 0, 0}},
    // The song on its stage: the camera flies in over the stage to the
    // dancers, who have begun the first move on the first beat.
    // The house's crowd walks to the front in the opening shot, seen from
    // behind in the foreground on both sides of the lead dancer.
    {"crowd_walks_before", 1213, nullptr, {0, 0, 0, 0}, false},
    {"crowd_walks", 1228, "crowd_walks_before", {20, 260, 200, 448}},
    {"song_start", 1238, nullptr, {0, 0, 0, 0}, false},
    {"first_beat", 1258, "song_start", {270, 170, 380, 430}},
    // Mid-song from the second cut's shot beside the lead dancer.
    {"mid_song_before", 1488, nullptr, {0, 0, 0, 0}, false},
    {"mid_song", 1538, "mid_song_before", {200, 40, 420, 420}},
    // The hot streak: the floor's gold look from the high cut.
    {"hot_streak_start", 1638, nullptr, {0, 0, 0, 0}, false},
    {"hot_streak", 1738, "hot_streak_start", {140, 40, 410, 400}},
    // The song's end: the finale's firework of stars over the stage.
    {"finale", 2078, nullptr, {0, 0, 0, 0}},
    // The results over the stage, the lead dancer in the outro's pose.
    {"song_end", 2138, nullptr, {0, 0, 0, 0}, false},
    {"results", 2188, "song_end", {220, 20, 400, 440}},
};

// The front end from the menus' first loading screen to the song's: every
// picture of it is drawn and checked (the screens, their intros and the
// pictures between two screens).
const int kFrontEndFirst = 673;
const int kFrontEndLast = 1198;
// A channel at or above this counts as white (the cleared frame between
// two screens showed white); a picture may be white at most at this share.
const uint32_t kWhiteChannel = 250;
const double kWhiteShare = 0.5;
// Where the menus' left margin is compared from: a row well inside the
// stage and the bottom row.
const int kMarginX = 4;
const int kInsideY = 300;

std::string runFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/demo_run";
}

testing::AssertionResult notFlat(const SMoment& moment, const SRastImage& image)
{
    const uint32_t off = pixelsOffTheCommonest(image, kFlatTolerance);
    if (double(off) >= kFlatShare * double(image.rgba.size()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << moment.name << " (frame " << moment.picture << ") is flat: only " << off
                                       << " pixels stand out from its commonest colour";
}

testing::AssertionResult dancerShows(const SMoment& moment, const SRastImage& image, const SRastImage& other)
{
    const SArea& a = moment.dancer;
    if (other.width != image.width || other.height != image.height || a.x1 > image.width || a.y1 > image.height)
        return testing::AssertionFailure() << moment.name << ": the compared moment or the area does not fit the frame";
    uint32_t differ = 0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            differ += pictureChannelDistance(image.rgba[i], other.rgba[i]) > kFlatTolerance;
        }
    const double area = double(a.x1 - a.x0) * double(a.y1 - a.y0);
    if (double(differ) >= kDancerShare * area)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << moment.name << ": the dancer is lost, only " << differ
                                       << " pixels of its area differ from " << moment.comparedWith;
}

// The menus cover the whole screen: their bottom row shows what the row
// well above it shows at the left margin (the screen's fill or the
// backdrop); a movie drawn short of the bottom left a band there.
testing::AssertionResult menusReachTheBottom(int picture, const SRastImage& image)
{
    const uint32_t inside = image.rgba[size_t(kInsideY) * size_t(image.width) + size_t(kMarginX)];
    const uint32_t bottom = image.rgba[size_t(image.height - 1) * size_t(image.width) + size_t(kMarginX)];
    if (pictureChannelDistance(inside, bottom) <= kMomentTolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "picture " << picture << ": the bottom row (" << std::hex << bottom
                                       << ") is not the menus' (" << inside << ")";
}

testing::AssertionResult notWhite(int picture, const SRastImage& image)
{
    size_t white = 0;
    for (uint32_t pixel : image.rgba)
        white += (pixel >> 24) >= kWhiteChannel && ((pixel >> 16) & 0xFFu) >= kWhiteChannel &&
                 ((pixel >> 8) & 0xFFu) >= kWhiteChannel;
    if (double(white) <= kWhiteShare * double(image.rgba.size()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "picture " << picture << " is white: " << white << " of "
                                       << image.rgba.size() << " pixels";
}

bool readFrame(int picture, SRastImage& image, HostString& error)
{
    char name[48];
    std::snprintf(name, sizeof name, "/png/frame_%05d.png", picture);
    return rastReadPng((runFolder() + name).c_str(), image, error);
}

class DemoRunPictures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = runFolder();
        const std::string remotes = std::string(VADIV_DEMO_DISC) + "/../remotes/Demo_run_well.txt";
        std::string said;
        runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/nand'", said);
        // Only the moments' pictures are drawn and written.
        std::string pictures;
        for (const SMoment& moment : kMoments)
            pictures += (pictures.empty() ? "" : ",") + std::to_string(moment.picture);
        pictures += "," + std::to_string(kFrontEndFirst) + "-" + std::to_string(kFrontEndLast);
        const std::string command = "timeout 600 '" + toolPath("vadiv") + "' --disc '" + VADIV_DEMO_DISC +
                                    "' --nand '" + out + "/nand' --deterministic --remotes '" + remotes +
                                    "' --frames " + kRunFrames + " --png '" + out + "/png' --png-pictures " +
                                    pictures;
        runResult = runCommand(command, said);
        runOutput = said;
    }

    static int runResult;
    static std::string runOutput;
};

int DemoRunPictures::runResult = -1;
std::string DemoRunPictures::runOutput;

TEST_F(DemoRunPictures, NamedMomentsMatchTheirGoldensAndShowSomething)
{
    ASSERT_EQ(runResult, 0) << runOutput;
    const std::string goldens = std::string(VADIV_GOLDEN_DIR) + "/demo_run";
    for (const SMoment& moment : kMoments) {
        SCOPED_TRACE(moment.name);
        SRastImage image;
        HostString error;
        ASSERT_TRUE(readFrame(moment.picture, image, error)) << moment.picture << ": " << error;
        EXPECT_TRUE(notFlat(moment, image));
        if (moment.comparedWith) {
            const SMoment* other = nullptr;
            for (const SMoment& m : kMoments)
                if (std::string(m.name) == moment.comparedWith)
                    other = &m;
            ASSERT_NE(other, nullptr) << moment.comparedWith;
            SRastImage compared;
            ASSERT_TRUE(readFrame(other->picture, compared, error)) << error;
            EXPECT_TRUE(dancerShows(moment, image, compared));
        }
        if (!moment.golden)
            continue;
        const uint32_t allowed = uint32_t(kMomentDifferentShare * double(image.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(goldens, runFolder(), moment.name, image, kMomentTolerance, allowed));
    }
}

// Every picture of the front end: no flash of the white cleared frame
// between two screens or under an intro, and no band along the bottom.
TEST_F(DemoRunPictures, TheFrontEndNeverFlashesWhiteAndCoversTheScreen)
{
    ASSERT_EQ(runResult, 0) << runOutput;
    for (int picture = kFrontEndFirst; picture <= kFrontEndLast; ++picture) {
        SRastImage image;
        HostString error;
        ASSERT_TRUE(readFrame(picture, image, error)) << picture << ": " << error;
        ASSERT_GT(image.height, kInsideY);
        EXPECT_TRUE(notWhite(picture, image));
        EXPECT_TRUE(menusReachTheBottom(picture, image));
    }
}

// The checks themselves: a flat frame and a frame whose dancer's area
// matches the moment it is compared with are refused.
TEST(DemoRunPictureChecks, FlatFramesAndLostDancersFail)
{
    SRastImage flat;
    flat.width = 64;
    flat.height = 32;
    flat.rgba.assign(64 * 32, 0x102030FFu);
    const SMoment moment = {"test", 0, "other", {8, 8, 24, 24}};
    EXPECT_FALSE(notFlat(moment, flat));
    SRastImage busy = flat;
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            busy.rgba[size_t(y) * 64 + size_t(x)] = 0xE0C080FFu;
    EXPECT_TRUE(notFlat(moment, busy));
    EXPECT_TRUE(dancerShows(moment, busy, flat));
    EXPECT_FALSE(dancerShows(moment, flat, flat));
    // A few stray pixels neither make a picture nor a dancer.
    SRastImage speck = flat;
    speck.rgba[100] = speck.rgba[700] = 0xFFFFFFFFu;
    EXPECT_FALSE(notFlat(moment, speck));
    EXPECT_FALSE(dancerShows(moment, speck, flat));
}

}  // namespace
