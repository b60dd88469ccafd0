// The picture check of the menu tour: the program plays the menu tour's
// remote script (build/data/remotes/Menu_tour.txt) from power-on with --png
// and --progress, drawing and writing only the tour's named pictures. The
// run must come up on each screen of the tour in order, through the game's
// own flow; each named picture is compared with its golden in
// tests/goldens/menu_tour/ (within 8 per channel on at most half a percent
// of the pixels), and must show something in the screen's own area (below
// the header band of a menu): a screen that draws nothing but its frame is
// flat there and fails.
//
// Remaking the goldens after a change that is meant to show: run this test
// with VADIV_REMAKE_GOLDENS=1 in the environment (scripts/remake_goldens.sh
// does). What the run drew stays in build/pictures/menu_tour/.
#include "tests/support/golden_picture.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const uint32_t kTourTolerance = 8;
const double kTourDifferentShare = 0.005;
// A pixel of the screen's area counts as another colour than the area's
// commonest beyond this; the area is flat when fewer than this share do.
const uint32_t kTourFlatTolerance = 24;
const double kTourFlatShare = 0.02;
// Game frames the tour runs: the menus, the song's start with its pause and
// a little of the song after it.
const char* const kTourFrames = "1358";

struct STourArea {
    int x0, y0, x1, y1;  // pixels, x1 and y1 excluded
};

struct STourPicture {
    const char* name;
    int picture;      // frame_NNNNN.png of the run
    STourArea shown;  // where the screen's own content lies
};

// Below the menus' header band, and the whole frame for the song.
const STourArea kBelowHeader = {0, 80, 640, 448};
const STourArea kWholeFrame = {0, 0, 640, 448};

// Picture numbers count every presented picture from power-on.
const STourPicture kTourPictures[] = {
    {"options", 850, kBelowHeader},
    {"badge_gallery", 1040, kBelowHeader},
    {"countdown", 1480, kBelowHeader},
    {"pause_menu", 1738, kBelowHeader},
    {"quit_confirmation", 1828, kBelowHeader},
    {"song_resumed", 1988, kWholeFrame},
};

// The screens the run must come up on, in this order.
const char* const kTourScreens[] = {
    "screen title",       "screen main menu",   "screen options",        "screen main menu",
    "screen badges",      "screen main menu",   "screen difficulty select", "screen song select",
    "screen player select", "level DemoSong.lvl", "screen pause menu",     "screen quit confirmation",
    "screen pause menu",
};

std::string tourFolder()
{
    return std::string(VADIV_PICTURE_DIR) + "/menu_tour";
}

SRastImage cropOf(const SRastImage& image, const STourArea& a)
{
    SRastImage part;
    const int x1 = a.x1 < image.width ? a.x1 : image.width, y1 = a.y1 < image.height ? a.y1 : image.height;
    if (a.x0 >= x1 || a.y0 >= y1)
        return part;
    part.width = x1 - a.x0;
    part.height = y1 - a.y0;
    for (int y = a.y0; y < y1; ++y)
        for (int x = a.x0; x < x1; ++x)
            part.rgba.push_back(image.rgba[size_t(y) * size_t(image.width) + size_t(x)]);
    return part;
}

testing::AssertionResult showsItsScreen(const STourPicture& picture, const SRastImage& image)
{
    const SRastImage part = cropOf(image, picture.shown);
    const uint32_t off = pixelsOffTheCommonest(part, kTourFlatTolerance);
    if (!part.rgba.empty() && double(off) >= kTourFlatShare * double(part.rgba.size()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << picture.name << " (frame " << picture.picture
                                       << ") draws nothing of its own: only " << off
                                       << " pixels of its area stand out from the area's commonest colour";
}

class MenuTourPictures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string out = tourFolder();
        const std::string remotes = std::string(VADIV_DEMO_DISC) + "/../remotes/Menu_tour.txt";
        std::string said;
        runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/nand'", said);
        std::string pictures;
        for (const STourPicture& picture : kTourPictures)
            pictures += (pictures.empty() ? "" : ",") + std::to_string(picture.picture);
        const std::string command = "timeout 600 '" + toolPath("vadiv") + "' --disc '" + VADIV_DEMO_DISC +
                                    "' --nand '" + out + "/nand' --deterministic --remotes '" + remotes +
                                    "' --frames " + kTourFrames + " --progress --png '" + out +
                                    "/png' --png-pictures " + pictures + " 2>&1";
        runResult = runCommand(command, said);
        runOutput = said;
    }

    static int runResult;
    static std::string runOutput;
};

int MenuTourPictures::runResult = -1;
std::string MenuTourPictures::runOutput;

TEST_F(MenuTourPictures, TheTourComesUpOnEachScreenInOrder)
{
    ASSERT_EQ(runResult, 0) << runOutput;
    size_t at = 0;
    for (const char* screen : kTourScreens) {
        const std::string line = std::string("vadiv: progress: ") + screen + " (";
        const size_t found = runOutput.find(line, at);
        ASSERT_NE(found, std::string::npos) << "the tour does not come up on '" << screen << "' where it should:\n"
                                            << runOutput;
        at = found + line.size();
    }
}

TEST_F(MenuTourPictures, EachScreenShowsItselfAndMatchesItsGolden)
{
    ASSERT_EQ(runResult, 0) << runOutput;
    const std::string goldens = std::string(VADIV_GOLDEN_DIR) + "/menu_tour";
    for (const STourPicture& picture : kTourPictures) {
        SCOPED_TRACE(picture.name);
        char name[48];
        std::snprintf(name, sizeof name, "/png/frame_%05d.png", picture.picture);
        SRastImage image;
        HostString error;
        ASSERT_TRUE(rastReadPng((tourFolder() + name).c_str(), image, error)) << picture.picture << ": " << error;
        EXPECT_TRUE(showsItsScreen(picture, image));
        const uint32_t allowed = uint32_t(kTourDifferentShare * double(image.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(goldens, tourFolder(), picture.name, image, kTourTolerance, allowed));
    }
}

// The check itself: a menu that draws only its header band over a flat
// panel is refused; one with a list below the band passes.
TEST(MenuTourPictureChecks, AScreenThatDrawsOnlyItsFrameFails)
{
    SRastImage frame;
    frame.width = 640;
    frame.height = 448;
    frame.rgba.assign(size_t(640) * 448, 0x16213EFFu);
    for (int y = 18; y < 72; ++y)
        for (int x = 0; x < 640; ++x)
            frame.rgba[size_t(y) * 640 + size_t(x)] = 0x2B4A8AFFu;
    const STourPicture picture = {"test", 0, kBelowHeader};
    EXPECT_FALSE(showsItsScreen(picture, frame));
    // The same band seen as the whole frame is enough to count.
    EXPECT_TRUE(showsItsScreen({"test", 0, kWholeFrame}, frame));
    SRastImage menu = frame;
    for (int y = 100; y < 142; ++y)
        for (int x = 330; x < 600; ++x)
            menu.rgba[size_t(y) * 640 + size_t(x)] = 0xFFB830FFu;
    EXPECT_TRUE(showsItsScreen(picture, menu));
}

}  // namespace
