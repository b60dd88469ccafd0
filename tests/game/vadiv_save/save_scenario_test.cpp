// The save flow over several frames, with the dialog system running beside
// it: a whole run from a first start through two saves, damaged and short
// saves found at start-up answered through the dialog's own input, a
// failed retry, saves in play that find no room, and a banner that cannot
// be rewritten at start-up. The flash is checked after every step.
#include "engine/core/byteorder.h"
#include "engine/platform/controller.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/savebanner.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/game.h"
#include "sdk/nand/control.h"
#include "tests/game/vadiv_save/save_flow_fixture.h"

#include <cstring>
#include <dirent.h>

namespace {

const float kFrame = 1.0f / 50.0f;
const int kProgressOffset = 92;

uint32_t bestStarsIn(const std::vector<uint8_t>& image, int song)
{
    return readBE32(image.data() + kProgressOffset + 124 + song * 4);
}
uint32_t highScoreIn(const std::vector<uint8_t>& image, int song)
{
    return readBE32(image.data() + kProgressOffset + 244 + song * 4);
}

class SaveScenarioTest : public SaveFlowFixture {
protected:
    void SetUp() override
    {
        SaveFlowFixture::SetUp();
        // As at a program's start: the banner images are not loaded yet.
        unloadWiiSaveImages();
        gGame.defaultControls();
        gGame.getControlInstance(0)->controllerIndex = 0;
        gController[0].clear();
        gGame.gameLoopGo(false, false);
        CScaleformGFx::setAllowInput(true);
    }
    void TearDown() override
    {
        SaveFlowFixture::TearDown();
        gController[0].clear();
        gGame.gameLoopGo(false, false);
    }
    // The names in the title's home directory, sorted.
    std::vector<std::string> homeNames() const
    {
        std::vector<std::string> names;
        std::string dir = root + NAND_CONTROL_HOME_DIR;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    int state() const { return manager.getStateMachine()->getState(); }

    // One game frame: the save flow, then the dialog boxes.
    void frame()
    {
        manager.process(kFrame);
        gpDialogSystem->process(kFrame);
    }
    void frames(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-5f; t += kFrame)
            frame();
    }
    // Player one presses a control for one frame.
    void press(int control)
    {
        const SControlMapping& m = gGame.getControlInstance(0)->mappings[control];
        gController[0].type = kControllerType_Remote;
        gController[0].buttons.previous[m.index] = 0;
        gController[0].buttons.current[m.index] = 1;
        frame();
        gController[0].clear();
    }
    // Waits until the flow's box is open and takes input, then moves down
    // `downs` times and presses OK.
    void answer(int downs)
    {
        CGameDialogBox* box = manager.getDialog();
        ASSERT_NE(nullptr, box);
        for (int i = 0; i < 200 && !(box->getState() == CGameDialogBox::eState_Open && box->getInputDelay() <= 0.0f);
             ++i)
            frame();
        ASSERT_EQ(CGameDialogBox::eState_Open, box->getState());
        for (int i = 0; i < downs; ++i)
            press(eControlActionDown);
        press(eControlOk);
    }
    // Lets the boxes finish closing.
    void settleDialogs()
    {
        for (int i = 0; i < 40 && gpDialogSystem->bIsActive(); ++i)
            frame();
    }

};

}  // namespace

TEST_F(SaveScenarioTest, AWholeRunWritesTheNewSaveThenEachSongsSave)
{
    // First start: no save.
    frame();
    ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_EQ((std::vector<std::string>{"GAME9.SAV", "banner.bin"}), homeNames());
    EXPECT_EQ(resetSaveImage(), storedImage());
    const size_t fileBytes = readHost(homeFile("GAME9.SAV")).size();

    // A song ends; the results screen saves.
    gPersistentData[0]->m_anBestStars[17] = 1;
    gPersistentData[0]->m_anHighScore[17] = 3100;
    manager.saveGame();
    EXPECT_EQ(eSaveState_Save, state());
    frame();
    ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    std::vector<uint8_t> image = storedImage();
    ASSERT_EQ(644u, image.size());
    EXPECT_EQ(1u, bestStarsIn(image, 17));
    EXPECT_EQ(3100u, highScoreIn(image, 17));
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(image.data(), image.size()));

    // Idle frames write nothing.
    frames(0.5f);
    EXPECT_EQ(image, storedImage());

    // A second song and the options menu: both saves land, the file keeps
    // its size and nothing else is made.
    gPersistentData[0]->m_anBestStars[17] = 3;
    gPersistentData[0]->m_anHighScore[17] = 9050;
    gPersistentData[0]->m_anBestStars[2] = 2;
    manager.saveGame();
    frame();
    ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    gPersistentData[0]->vSetLyricsDisplayEnabled(false);
    manager.saveOptions();
    frame();
    ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    image = storedImage();
    EXPECT_EQ(3u, bestStarsIn(image, 17));
    EXPECT_EQ(9050u, highScoreIn(image, 17));
    EXPECT_EQ(2u, bestStarsIn(image, 2));
    EXPECT_EQ(0, image[596 + 20]);
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(image.data(), image.size()));
    EXPECT_EQ(fileBytes, readHost(homeFile("GAME9.SAV")).size());
    EXPECT_EQ((std::vector<std::string>{"GAME9.SAV", "banner.bin"}), homeNames());
    EXPECT_FALSE(gpDialogSystem->bIsActive());
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}

TEST_F(SaveScenarioTest, ADamagedOrShortSaveIsAnsweredThroughTheDialogItself)
{
    // Damaged saves of several shapes; the answer is given with the
    // controls, after the box's delay, fade and input hold.
    const struct {
        const char* name;
        int kind;  // 0 bad CRC, 1 file shorter than its header, 2 header naming 600 bytes
    } cases[] = {{"bad crc", 0}, {"cut inside the header", 1}, {"short data", 2}};
    for (const auto& c : cases) {
        for (const bool deleteIt : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (deleteIt ? ", delete" : ", continue"));
            CSaveGame_Wii fresh;
            gSaveGameManager = &fresh;
            std::vector<uint8_t> file;
            if (c.kind == 0) {
                plantListing({"progress.m_anBestStars[8] 2", "damage crc"});
            } else if (c.kind == 1) {
                plantSave(resetSaveImage(), "GAME9.SAV", 644);
                std::vector<uint8_t> whole = readHost(homeFile("GAME9.SAV"));
                whole.resize(100);
                writeHost(homeFile("GAME9.SAV"), whole);
            } else {
                std::vector<uint8_t> part = resetSaveImage();
                part.resize(600);
                plantSave(part, "GAME9.SAV", 600);
            }
            file = readHost(homeFile("GAME9.SAV"));

            fresh.process(kFrame);
            gpDialogSystem->process(kFrame);
            ASSERT_EQ(eSaveState_DeviceCorrupt, fresh.getStateMachine()->getState());
            CGameDialogBox* box = fresh.getDialog();
            ASSERT_NE(nullptr, box);
            // The delay of 0.25 s: nothing shown, the loop runs.
            EXPECT_EQ(CGameDialogBox::eState_Waiting, box->getState());
            EXPECT_FALSE(gGame.bGamePaused());
            for (int i = 0; i < 11; ++i) {
                fresh.process(kFrame);
                gpDialogSystem->process(kFrame);
            }
            EXPECT_EQ(nullptr, gpDialogSystem->getCurrent());  // 0.24 s
            EXPECT_FALSE(gGame.bGamePaused());
            fresh.process(kFrame);
            gpDialogSystem->process(kFrame);
            EXPECT_EQ(box, gpDialogSystem->getCurrent());  // 0.26 s
            EXPECT_TRUE(gGame.bGamePaused());
            EXPECT_EQ(file, readHost(homeFile("GAME9.SAV")));  // nothing written yet

            // Delete is the second option; Continue the first.
            for (int i = 0; i < 200 && !(box->getState() == CGameDialogBox::eState_Open && box->getInputDelay() <= 0.0f);
                 ++i) {
                fresh.process(kFrame);
                gpDialogSystem->process(kFrame);
            }
            const SControlMapping& down = gGame.getControlInstance(0)->mappings[eControlActionDown];
            const SControlMapping& ok = gGame.getControlInstance(0)->mappings[eControlOk];
            gController[0].type = kControllerType_Remote;
            if (deleteIt) {
                gController[0].buttons.current[down.index] = 1;
                fresh.process(kFrame);
                gpDialogSystem->process(kFrame);
                gController[0].clear();
                gController[0].type = kControllerType_Remote;
            }
            gController[0].buttons.current[ok.index] = 1;
            fresh.process(kFrame);
            gpDialogSystem->process(kFrame);
            gController[0].clear();
            for (int i = 0; i < 40; ++i) {
                fresh.process(kFrame);
                gpDialogSystem->process(kFrame);
            }
            EXPECT_FALSE(gpDialogSystem->bIsActive());
            EXPECT_FALSE(gGame.bGamePaused());
            if (deleteIt) {
                EXPECT_EQ(eSaveState_IdleSaveEnabled, fresh.getStateMachine()->getState());
                EXPECT_EQ(resetSaveImage(), storedImage());
                const std::vector<uint8_t> now = readHost(homeFile("GAME9.SAV"));
                EXPECT_EQ(size_t(kFileHeaderSize + 644 + 28), now.size());
                EXPECT_EQ(644u, readBE32(now.data() + kHeaderLength));
                EXPECT_TRUE(isFileHeaderCrcValid(now.data()));
                // The next song's save lands.
                gPersistentData[0]->m_anHighScore[8] = 1234;
                fresh.saveGame();
                fresh.process(kFrame);
                EXPECT_EQ(1234u, highScoreIn(storedImage(), 8));
            } else {
                EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
                EXPECT_EQ(file, readHost(homeFile("GAME9.SAV")));
                EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[8]);
            }
            resetSlots();
            gSaveGameManager = &manager;
        }
    }
}

TEST_F(SaveScenarioTest, ADeleteWhoseSaveFailsAsksAgainAndTheRetryLands)
{
    plantListing({"progress.m_anBestStars[8] 2", "damage version"});
    frame();
    ASSERT_EQ(eSaveState_DeviceCorrupt, state());
    CGameDialogBox* first = manager.getDialog();
    NANDControlInjectError(NAND_CONTROL_OP_WRITE, NAND_RESULT_ECC_CRASH, 1);
    answer(1);
    frame();  // the delete starts its save
    frame();  // the save writes and fails
    ASSERT_EQ(eSaveState_DeviceCorrupt, state());
    EXPECT_EQ(NAND_RESULT_ECC_CRASH, manager.getLastNANDError());
    CGameDialogBox* second = manager.getDialog();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, manager.getDialogResult());
    // The first box fades out for good and the second one takes the screen.
    frames(0.4f);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isInUse());
    EXPECT_EQ(second, gpDialogSystem->getCurrent());
    EXPECT_EQ(1, gpDialogSystem->getInUseCount());
    EXPECT_TRUE(gGame.bGamePaused());

    answer(1);
    frame();
    frame();
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    settleDialogs();
    EXPECT_FALSE(gpDialogSystem->bIsActive());
    EXPECT_FALSE(gGame.bGamePaused());
    EXPECT_EQ(resetSaveImage(), storedImage());
    EXPECT_TRUE(hostExists(homeFile("banner.bin")));
}

TEST_F(SaveScenarioTest, ASaveInPlayWithNoFileAndNoRoomShowsItsDialogAndKeepsTheProgress)
{
    // The first start could not write (an error the flow does not know):
    // the run goes on with saving on and no file.
    const struct {
        u32 homeBlocks;
        u32 homeFiles;
        int state;
        const char* body;
    } cases[] = {
        {2, NAND_CONTROL_DEFAULT_HOME_FILES, eSaveState_FullDevice, "NAND_02"},
        {NAND_CONTROL_DEFAULT_HOME_BLOCKS, 1, eSaveState_TooManyFiles, "NAND_03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        std::remove(homeFile("GAME9.SAV").c_str());
        std::remove(homeFile("banner.bin").c_str());
        NANDControlInjectError(NAND_CONTROL_OP_CREATE, NAND_RESULT_ACCESS, 1);
        fresh.process(kFrame);
        ASSERT_EQ(eSaveState_IdleSaveEnabled, fresh.getStateMachine()->getState());
        EXPECT_FALSE(hostExists(homeFile("GAME9.SAV")));

        NANDControlSetCapacity(c.homeBlocks, c.homeFiles, NAND_CONTROL_DEFAULT_SYS_BLOCKS,
                               NAND_CONTROL_DEFAULT_SYS_FILES);
        gPersistentData[0]->m_anBestStars[4] = 3;
        fresh.saveGame();
        EXPECT_EQ(c.state, fresh.getStateMachine()->getState());
        EXPECT_FALSE(fresh.isSaveInProgress());
        ASSERT_NE(nullptr, fresh.getDialog());
        EXPECT_STREQ(c.body, fresh.getDialog()->getBody());
        EXPECT_FALSE(hostExists(homeFile("GAME9.SAV")));
        // Not delayed: it opens on the next dialog step.
        gpDialogSystem->process(kFrame);
        EXPECT_EQ(fresh.getDialog(), gpDialogSystem->getCurrent());

        fresh.vHandleDialogCallback(kSaveDialogContinue);
        fresh.process(kFrame);
        EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
        EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[4]);
        fresh.saveGame();
        fresh.process(kFrame);
        EXPECT_FALSE(hostExists(homeFile("GAME9.SAV")));
        for (int i = 0; i < 20; ++i)
            gpDialogSystem->process(kFrame);
        EXPECT_FALSE(gpDialogSystem->bIsActive());
        NANDControlResetCapacity();
        NANDControlClearErrors();
        resetSlots();
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveScenarioTest, ABannerThatCannotBeRewrittenAtStartUpNeverCostsTheStoredProgress)
{
    // The save is sound; rewriting its banner fails. An error the flow has
    // a dialog for shows it; any other leaves the flow idle. Either way the
    // player's save on the flash must survive the rest of the run.
    const struct {
        s32 injected;
        int state;
    } cases[] = {
        {NAND_RESULT_ACCESS, eSaveState_IdleSaveEnabled},
        {NAND_RESULT_FATAL_ERROR, eSaveState_IdleSaveEnabled},
        {NAND_RESULT_MAXBLOCKS, eSaveState_FullDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.injected);
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        const std::vector<uint8_t> saved =
            plantListing({"progress.m_anBestStars[11] 3", "progress.m_anHighScore[11] 88000"});
        writeHost(homeFile("banner.bin"), std::vector<uint8_t>(29344, 0x11));
        NANDControlInjectError(NAND_CONTROL_OP_WRITE, c.injected, 1);
        fresh.process(kFrame);
        NANDControlClearErrors();
        EXPECT_EQ(c.state, fresh.getStateMachine()->getState());
        if (c.state == eSaveState_FullDevice) {
            fresh.vHandleDialogCallback(kSaveDialogContinue);
            fresh.process(kFrame);
            EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
        } else {
            // Idle with saving on: the save must have been loaded.
            EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[11]);
            EXPECT_EQ(88000, gPersistentData[0]->m_anHighScore[11]);
        }
        // A song and its save.
        gPersistentData[0]->m_anTimesCompleted[6] += 1;
        fresh.saveGame();
        fresh.process(kFrame);
        const std::vector<uint8_t> image = storedImage();
        ASSERT_EQ(644u, image.size());
        EXPECT_EQ(3u, bestStarsIn(image, 11));
        EXPECT_EQ(88000u, highScoreIn(image, 11));
        for (int i = 0; i < 20; ++i)
            gpDialogSystem->process(kFrame);
        resetSlots();
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveScenarioTest, TheFlowsBoxPushedAsideAndLeftBehindNeverComesBack)
{
    // The damaged-data box is up when a box of higher priority arrives; the
    // flow moves on (continue without saving) while its box is aside, at
    // either step of being pushed aside.
    for (const float aside : {0.1f, 0.4f}) {
        SCOPED_TRACE(aside);
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        plantListing({"damage crc"});
        fresh.process(kFrame);
        CGameDialogBox* saveBox = fresh.getDialog();
        ASSERT_NE(nullptr, saveBox);
        for (int i = 0; i < 40; ++i) {
            fresh.process(kFrame);
            gpDialogSystem->process(kFrame);
        }
        ASSERT_EQ(CGameDialogBox::eState_Open, saveBox->getState());
        ASSERT_TRUE(gGame.bGamePaused());

        CGameDialogBox* other = gpDialogSystem->pCreateDialogBox("", "other", 2, this, 0);
        ASSERT_NE(nullptr, other);
        for (float t = 0.0f; t < aside; t += kFrame) {
            fresh.process(kFrame);
            gpDialogSystem->process(kFrame);
        }
        EXPECT_TRUE(saveBox->isSuspended());
        fresh.vHandleDialogCallback(kSaveDialogContinue);
        fresh.process(kFrame);
        EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
        EXPECT_EQ(nullptr, fresh.getDialog());
        for (int i = 0; i < 30; ++i)
            gpDialogSystem->process(kFrame);
        EXPECT_EQ(other, gpDialogSystem->getCurrent());
        EXPECT_EQ(1, gpDialogSystem->getInUseCount());
        EXPECT_TRUE(gGame.bGamePaused());

        other->close();
        for (int i = 0; i < 30; ++i)
            gpDialogSystem->process(kFrame);
        EXPECT_FALSE(gpDialogSystem->bIsActive());
        EXPECT_EQ(nullptr, gpDialogSystem->getCurrent());
        EXPECT_FALSE(gGame.bGamePaused());
        resetSlots();
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveScenarioTest, ManySavesInOneRunEachLandWithoutUsingUpThreads)
{
    frame();
    ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    // More saves than the thread table and the name counter's 16 digits.
    for (int song = 0; song < 40; ++song) {
        SCOPED_TRACE(song);
        gPersistentData[0]->m_anHighScore[song % 30] = 1000 + song;
        if (song % 2)
            manager.saveOptions();
        else
            manager.saveGame();
        ASSERT_EQ(eSaveState_Save, state());
        frame();
        ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
        EXPECT_FALSE(manager.isSaveInProgress());
        EXPECT_EQ(uint32_t(1000 + song), highScoreIn(storedImage(), song % 30));
    }
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}
