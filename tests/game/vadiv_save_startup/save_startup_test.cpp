// The save game as the program brings it up (CGame::init on the demo disc,
// deterministic mode, the program's own save manager): the first frame of
// the flow writes the save and a banner carrying the disc's pictures, and
// the dialogs show the disc's message texts.
#include "tests/game/demo_startup.h"

#include "engine/core/newmsg.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/savefile.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/save_flow.h"
#include "game/vadiv/save_image.h"
#include "sdk/nand/control.h"
#include "tests/support/save_builder.h"
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Reads a whole file as bytes, from the flash folder or the disc folder. A file that cannot be
// opened gives an empty vector, so callers check the size before they index into the result.
std::vector<uint8_t> readFlashFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveStartup : public DemoDiscStartup {
protected:
    // The order matters: the flash folder must exist before home is built from its path, and the
    // game is started before the NAND root is pointed at the folder. If the root cannot be set,
    // the game is stopped again.
    static void SetUpTestSuite()
    {
        if (!flash.init("save_startup_flash"))
            return;
        home = std::string(flash.path()) + NAND_CONTROL_HOME_DIR;
        startGame("banner.tga");
        if (started && !NANDControlSetRoot(flash.path()))
            stopGame();
    }
    static void TearDownTestSuite()
    {
        stopGame();
        flash.kill();
    }
    // Leaves the shared game ready for the next test: dialogs a test left open are closed, the
    // dialog system is stepped once, and injected NAND errors are dropped so they cannot strike a
    // later call.
    void TearDown() override
    {
        for (int i = 0; i < kDialogPoolSize; ++i)
            if (gpDialogSystem->getBox(i).isInUse())
                gpDialogSystem->getBox(i).close();
        gpDialogSystem->process(1.0f);
        NANDControlClearErrors();
    }

    // Static because the folder and its path belong to the whole suite: the second test works on
    // the same flash as the first.
    static inline ScratchFolder flash;
    static inline std::string home;
};

TEST_F(SaveStartup, TheFirstFrameWritesTheSaveAndABannerWithTheDiscsPictures)
{
    ASSERT_EQ(&saveGameManager, gSaveGameManager);
    // State 0 shows that the flow has not run yet, so the call below is its first frame, and that
    // one call must carry it through to the idle state.
    ASSERT_EQ(0, saveGameManager.getStateMachine()->getState());
    gSaveGameManager->process(1.0f / 60.0f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, saveGameManager.getStateMachine()->getState());
    EXPECT_TRUE(saveGameManager.bAllSetup());

    const std::vector<uint8_t> save = readFlashFile(home + "/GAME9.SAV");
    // The image follows the file header. The size is asserted first because the check reads
    // kSaveImageBytes from behind the header.
    ASSERT_GE(save.size(), size_t(kFileHeaderSize + kSaveImageBytes));
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(save.data() + kFileHeaderSize, kSaveImageBytes));
    const std::vector<uint8_t> banner = readFlashFile(home + "/banner.bin");
    // The size is the sum of the parts compared below: 160 bytes in front, 24576 of banner picture
    // up to offset 24736, then 4608 of icon, which makes 29344.
    ASSERT_EQ(29344u, banner.size());
    // The banner image and the icon come from banner.tga and icon.tga, not
    // from the all-0xFF stand-in for a missing picture.
    const std::vector<uint8_t> tga = readFlashFile(disc + "/banner.tga");
    // The picture data starts at byte 50 (38 + 12) of the TGA file. The exact size is asserted
    // because std::equal walks to the end of tga and would otherwise run over the banner's bytes.
    ASSERT_EQ(size_t(38 + 12 + 24576), tga.size());
    EXPECT_TRUE(std::equal(tga.begin() + 50, tga.end(), banner.begin() + 160));
    const std::vector<uint8_t> icon = readFlashFile(disc + "/icon.tga");
    ASSERT_EQ(size_t(38 + 12 + 4608), icon.size());
    EXPECT_TRUE(std::equal(icon.begin() + 50, icon.end(), banner.begin() + 24736));
}

TEST_F(SaveStartup, TheDialogsShowTheDiscsMessages)
{
    // A flow of its own over a damaged save, then over a full memory.
    CSaveGame* program = gSaveGameManager;
    {
        CSaveGame_Wii damaged;
        // The global is pointed at the local flow while that flow runs, and goes back to the
        // program's manager at the end, since both local flows die with their blocks.
        gSaveGameManager = &damaged;
        HostVector<HostString> lines;
        // A one-line listing is turned into an image with a damaged checksum, which is then
        // wrapped in a save file whose header gives the normal length.
        lines.push_back("damage crc");
        HostBytes image;
        HostString error;
        ASSERT_TRUE(parseSaveListing(lines, image, error));
        SSaveHeaderFields fields;
        fields.length = kSaveImageBytes;
        const std::vector<uint8_t> file = buildSaveFile(fields, std::vector<uint8_t>(image.begin(), image.end()));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the flow reads the file.
        std::ofstream(home + "/GAME9.SAV", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                     std::streamsize(file.size()));
        damaged.process(1.0f / 60.0f);
        ASSERT_NE(nullptr, damaged.getDialog());
        EXPECT_STREQ("The save file is corrupted and cannot be used. Delete it and start a new save file, or "
                     "continue without saving.",
                     damaged.getDialog()->getBody());
        EXPECT_STREQ("Delete the save file", damaged.getDialog()->getOption(1).text);
        // Hands the flow the delete choice directly, without input. Two more frames then take it
        // to the idle state.
        damaged.vHandleDialogCallback(kSaveDialogDelete);
        damaged.process(1.0f / 60.0f);
        damaged.process(1.0f / 60.0f);
        EXPECT_EQ(eSaveState_IdleSaveEnabled, damaged.getStateMachine()->getState());
    }
    {
        CSaveGame_Wii full;
        gSaveGameManager = &full;
        // With no save left the flow has to check for room, and the injected error makes that
        // check fail.
        std::remove((home + "/GAME9.SAV").c_str());
        NANDControlInjectError(NAND_CONTROL_OP_CHECK, -9, 1);
        full.process(1.0f / 60.0f);
        ASSERT_NE(nullptr, full.getDialog());
        // Only part of the body is compared, so the whole text is printed if the part is not
        // found.
        EXPECT_NE(nullptr, std::strstr(full.getDialog()->getBody(), "Create 1 block of free space"))
            << full.getDialog()->getBody();
        EXPECT_STREQ("Go to the Data Management Screen", full.getDialog()->getOption(1).text);
    }
    gSaveGameManager = program;
}

}  // namespace
