// The system dialog boxes and the disc screens in the built program: each
// run starts from a flash folder made for it (empty, or a damaged save
// written with savetool), maybe with a flash or disc fault (--nand-fault,
// --disc-fault), plays a short remote script of its own (the title's A,
// then the dialog's presses) with --progress, and draws only the named
// pictures (--png-pictures). A
// dialog picture must not be flat, must show text inside its body frame
// and its option frames, and must match its golden in tests/goldens/dialogs/
// (within 8 per channel on at most half a percent of the pixels). The
// player's choice is checked by what it leaves in the flash folder.
//
// Remaking the goldens: VADIV_REMAKE_GOLDENS=1 (scripts/remake_goldens.sh).
// What the runs drew stays in build/pictures/dialogs/.
#include "tests/support/golden_picture.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint32_t kDialogTolerance = 8;
const double kDialogDifferentShare = 0.005;
// As the demo run's picture check: a frame is flat when fewer than 2 % of
// its pixels stand more than 24 off its commonest colour.
const uint32_t kDialogFlatTolerance = 24;
const double kDialogFlatShare = 0.02;
const char* const kSaveFolder = "/nand/title/00010000/52564445/data";
const char* const kSaveFile = "/nand/title/00010000/52564445/data/GAME9.SAV";

struct SDialogArea {
    int x0, y0, x1, y1;  // pixels, x1 and y1 excluded
};

// Where the damaged-data dialog draws on the 640 x 448 frame: the body's
// frame at the top, the two option frames below it.
const SDialogArea kBodyFrame = {48, 40, 590, 104};
const SDialogArea kFirstOption = {192, 164, 448, 240};
const SDialogArea kSecondOption = {192, 258, 448, 332};

// A remote script: remote 1 connected, holding each press for 6 frames.
std::string remoteScript(const std::vector<std::pair<int, const char*>>& presses)
{
    std::string text = "WPADSCRIPT 1\n0 0 connect core\n";
    for (const auto& press : presses) {
        for (int i = 0; i < 6; ++i)
            text += std::to_string(press.first + i) + " 0 sample buttons=" + press.second + " acc=0,0,0\n";
        text += std::to_string(press.first + 6) + " 0 sample acc=0,0,0\n";
    }
    return text;
}

std::string runFolder(const char* name)
{
    return std::string(VADIV_PICTURE_DIR) + "/dialogs/" + name;
}

// A run of the program from the flash folder of the named run (made empty,
// or holding a save that savetool spoils as damage says), with the remote
// script and the flash fault (null: none; a fault that starts with "-" is
// an option of its own, "--disc-fault read"), --progress into output.
int runDialogs(const char* name, const char* damage, const char* nandFault, const std::string& script, int frames,
               const std::string& pictures, std::string& output)
{
    const std::string out = runFolder(name);
    std::string said;
    runCommand("rm -rf '" + out + "' && mkdir -p '" + out + kSaveFolder + "'", said);
    const std::string listing = out + "/new_game.txt", remotes = out + "/remotes.txt";
    if (!writeHostFile(listing, std::string("# a new game\n")) || !writeHostFile(remotes, script))
        return -1;
    if (damage && runCommand("'" + toolPath("savetool") + "' build '" + out + kSaveFile + "' '" + listing +
                                 "' --damage " + damage + " --flash",
                             said) != 0) {
        output = said;
        return -1;
    }
    std::string command = "timeout 600 '" + toolPath("vadiv") + "' --disc '" + VADIV_DEMO_DISC + "' --nand '" + out +
                          "/nand' --deterministic --progress --remotes '" + remotes + "' --frames " +
                          std::to_string(frames);
    if (nandFault)
        command += std::string(nandFault[0] == '-' ? " " : " --nand-fault ") + nandFault;
    if (!pictures.empty())
        command += " --png '" + out + "/png' --png-pictures " + pictures;
    return runCommand(command, output);
}

bool readPicture(const char* name, int picture, SRastImage& image, HostString& error)
{
    char file[48];
    std::snprintf(file, sizeof file, "/png/frame_%05d.png", picture);
    return rastReadPng((runFolder(name) + file).c_str(), image, error);
}

// Pixels of the area far (beyond the flat tolerance) from the colour most
// common in it: text and frame lines over the panel.
uint32_t markedPixels(const SRastImage& image, const SDialogArea& a)
{
    SRastImage part;
    part.width = a.x1 - a.x0;
    part.height = a.y1 - a.y0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x)
            part.rgba.push_back(image.rgba[size_t(y) * size_t(image.width) + size_t(x)]);
    return pixelsOffTheCommonest(part, kDialogFlatTolerance);
}

// Pixels of the area that differ (beyond the flat tolerance) between two
// pictures.
uint32_t differingPixels(const SRastImage& a, const SRastImage& b, const SDialogArea& area)
{
    uint32_t differ = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            differ += pictureChannelDistance(a.rgba[i], b.rgba[i]) > kDialogFlatTolerance;
        }
    return differ;
}

testing::AssertionResult showsTheDialog(const SRastImage& image)
{
    if (image.width != 640 || image.height != 448)
        return testing::AssertionFailure() << "a frame of " << image.width << "x" << image.height;
    const uint32_t off = pixelsOffTheCommonest(image, kDialogFlatTolerance);
    if (double(off) < kDialogFlatShare * double(image.rgba.size()))
        return testing::AssertionFailure() << "the frame is flat: " << off << " pixels stand out";
    // Body text is three lines across the frame; an option's a line or two.
    const struct {
        const char* name;
        SDialogArea area;
        uint32_t least;
    } kParts[] = {{"body", kBodyFrame, 3000}, {"first option", kFirstOption, 600}, {"second option", kSecondOption, 600}};
    for (const auto& part : kParts) {
        const uint32_t marked = markedPixels(image, part.area);
        if (marked < part.least)
            return testing::AssertionFailure() << "the " << part.name << " shows only " << marked << " marked pixels";
    }
    return testing::AssertionSuccess();
}

bool has(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

// The damaged-data dialog as the main menu comes up: the game goes past the
// title (A at script frame 1864), the dialog opens (picture 718), its
// input waits 1.1 s, DOWN moves the focus from "Continue" to "Delete" and A
// deletes: a new save is written and play goes on.
const int kOpenPicture = 740;
const int kDeleteFocusedPicture = 790;

TEST(SystemDialogs, ADamagedSaveShowsTheDamagedDataDialogAndDeleteWritesANewSave)
{
    const char* name = "damaged_save";
    std::string output;
    const std::string script = remoteScript({{1864, "A"}, {2000, "DOWN"}, {2080, "A"}});
    ASSERT_EQ(0, runDialogs(name, "crc", nullptr, script, 160,
                                    std::to_string(kOpenPicture) + "," + std::to_string(kDeleteFocusedPicture),
                                    output))
        << output;
    EXPECT_TRUE(has(output, "progress: system dialog: The save file is corrupted")) << output;
    EXPECT_TRUE(has(output, "progress: system dialog choice 5")) << output;

    SRastImage open, deleteFocused;
    HostString error;
    ASSERT_TRUE(readPicture(name, kOpenPicture, open, error)) << error;
    ASSERT_TRUE(readPicture(name, kDeleteFocusedPicture, deleteFocused, error)) << error;
    EXPECT_TRUE(showsTheDialog(open));
    EXPECT_TRUE(showsTheDialog(deleteFocused));
    // The focus glow moved from the first option to the second; the body
    // stayed.
    EXPECT_GT(differingPixels(open, deleteFocused, kFirstOption), 200u);
    EXPECT_GT(differingPixels(open, deleteFocused, kSecondOption), 200u);
    EXPECT_LT(differingPixels(open, deleteFocused, kBodyFrame), 50u);
    const std::string goldens = std::string(VADIV_GOLDEN_DIR) + "/dialogs";
    const uint32_t allowed = uint32_t(kDialogDifferentShare * double(open.rgba.size()));
    EXPECT_TRUE(matchesGoldenWithin(goldens, runFolder(name), "damaged_save", open, kDialogTolerance, allowed));
    EXPECT_TRUE(matchesGoldenWithin(goldens, runFolder(name), "damaged_save_delete", deleteFocused,
                                    kDialogTolerance, allowed));

    // Deleting wrote a new save that loads.
    std::string dump;
    ASSERT_EQ(0, runCommand("'" + toolPath("savetool") + "' dump '" + runFolder(name) + kSaveFile + "'", dump)) << dump;
    EXPECT_TRUE(has(dump, "# load check: ok")) << dump;
}

TEST(SystemDialogs, ContinuingPastADamagedSaveLeavesItAsItWas)
{
    const char* name = "damaged_save_continue";
    std::string output;
    ASSERT_EQ(0, runDialogs(name, "crc", nullptr, remoteScript({{1864, "A"}, {2000, "A"}}), 140, "", output))
        << output;
    EXPECT_TRUE(has(output, "progress: system dialog choice 2")) << output;
    std::string dump;
    ASSERT_EQ(0, runCommand("'" + toolPath("savetool") + "' dump '" + runFolder(name) + kSaveFile + "'", dump)) << dump;
    EXPECT_TRUE(has(dump, "# load check: bad crc")) << dump;
}

// The flash's faults from a first start (no save yet): no room for the
// save's blocks or files opens the memory-full or too-many-files dialog, a
// write that fails the damaged-data one. Continuing goes on without a save.
TEST(SystemDialogs, FlashFaultsShowTheirDialogsAndContinuingSavesNothing)
{
    const struct {
        const char* fault;
        const char* body;
        const char* golden;
    } kFaults[] = {
        {"full", "There is not enough available space", "memory_full"},
        {"files", "There are too many files", "too_many_files"},
        {"write", "The save file is corrupted", "write_failed"},
    };
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.fault);
        const std::string name = std::string("flash_") + fault.fault;
        std::string output;
        ASSERT_EQ(0, runDialogs(name.c_str(), nullptr, fault.fault, remoteScript({{1864, "A"}, {2000, "A"}}), 140,
                                std::to_string(kOpenPicture), output))
            << output;
        EXPECT_TRUE(has(output, std::string("progress: system dialog: ") + fault.body)) << output;
        EXPECT_TRUE(has(output, "progress: system dialog choice 2")) << output;
        SRastImage open;
        HostString error;
        ASSERT_TRUE(readPicture(name.c_str(), kOpenPicture, open, error)) << error;
        EXPECT_TRUE(showsTheDialog(open));
        const uint32_t allowed = uint32_t(kDialogDifferentShare * double(open.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(std::string(VADIV_GOLDEN_DIR) + "/dialogs", runFolder(name.c_str()),
                                        fault.golden, open, kDialogTolerance, allowed));
        // No save holds anything (the failing write leaves the file it made empty).
        HostBytes save;
        if (readHostFile((runFolder(name.c_str()) + kSaveFile).c_str(), save, error)) {
            EXPECT_EQ(0u, save.size()) << "a save was written";
        }
    }
}

// The memory-full dialog's other option leaves the game for the console's
// data management screen (the program ends with its exit code).
TEST(SystemDialogs, GoingToDataManagementLeavesTheGame)
{
    const int kDataManagerExit = 67;
    std::string output;
    EXPECT_EQ(kDataManagerExit, runDialogs("flash_full_return", nullptr, "full",
                                           remoteScript({{1864, "A"}, {2000, "DOWN"}, {2080, "A"}}), 200, "",
                                           output))
        << output;
    EXPECT_TRUE(has(output, "progress: system dialog choice 1")) << output;
    EXPECT_TRUE(has(output, "OSReturnToDataManager")) << output;
}

// A disc error from power-on: the console's disc screen, its text in white
// on black across the middle of the screen, until the deterministic disc
// wait (600 pictures) puts the disc back; then the start-up goes on.
TEST(SystemDialogs, DiscErrorsShowTheDiscScreenUntilTheDiscAnswers)
{
    const int kErrorPicture = 100;
    const SDialogArea kTextBand = {64, 150, 576, 224};
    const struct {
        const char* fault;
        const char* golden;
    } kFaults[] = {{"no-disc", "disc_out"}, {"read", "disc_unreadable"}};
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.fault);
        const std::string name = std::string("disc_") + fault.fault;
        std::string output;
        ASSERT_EQ(0, runDialogs(name.c_str(), nullptr, (std::string("--disc-fault ") + fault.fault).c_str(),
                                remoteScript({}), 5, std::to_string(kErrorPicture), output))
            << output;
        // The start-up's screens come after the error screen's pictures.
        EXPECT_TRUE(has(output, "progress: strap reminder (frame 0, picture 602)")) << output;
        EXPECT_TRUE(has(output, "progress: screen title")) << output;
        SRastImage screen;
        HostString error;
        ASSERT_TRUE(readPicture(name.c_str(), kErrorPicture, screen, error)) << error;
        const SDialogArea whole = {0, 0, screen.width, screen.height};
        const uint32_t text = markedPixels(screen, kTextBand);
        EXPECT_GT(text, 1000u) << "no text across the middle";
        EXPECT_EQ(text, markedPixels(screen, whole)) << "something besides the text";
        const uint32_t allowed = uint32_t(kDialogDifferentShare * double(screen.rgba.size()));
        EXPECT_TRUE(matchesGoldenWithin(std::string(VADIV_GOLDEN_DIR) + "/dialogs", runFolder(name.c_str()),
                                        fault.golden, screen, kDialogTolerance, allowed));
    }
}

}  // namespace
