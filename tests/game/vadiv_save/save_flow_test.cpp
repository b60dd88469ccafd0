// The save flow on a scratch flash: first start, later starts, damaged and
// impossible saves, full memory and too many files, saves during play, the
// refused second save and the reset that waits for the save thread.
#include "engine/core/byteorder.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/savebanner.h"
#include "game/vadiv/game.h"
#include "sdk/nand/control.h"
#include "tests/game/vadiv_save/save_flow_fixture.h"

#include <cstring>

namespace {

// Adds to the fixture a way to answer a dialog and a way to reach the idle state. The manager
// advances only when process() is called, so each test steps it by hand and checks the state
// between updates.
class SaveFlowTest : public SaveFlowFixture {
protected:
    // Chooses the dialog option with this value, as OK on it would.
    void choose(int value)
    {
        // Works on the fixture's own manager only; tests that run a local manager call
        // vHandleDialogCallback() on it instead. A failed ASSERT here leaves just this helper, and
        // the calling test goes on.
        CGameDialogBox* box = manager.getDialog();
        ASSERT_NE(nullptr, box);
        for (int i = 0; i < box->getOptionCount(); ++i)
            if (box->getOption(i).value == value) {
                // Goes through the option's stored callback, so the wiring from the box to the
                // manager is tested too. The tests follow with process() before they look at the
                // resulting state.
                box->getOption(i).callback(value);
                return;
            }
        FAIL() << "no option with value " << value;
    }
    // Starts the flow with a save already stored and lets it settle in
    // state 4.
    void startIdle()
    {
        // The file must be there before the first process(), because that update decides between
        // loading a save and writing a new one. Planting the reset image also lets a test compare
        // storedImage() with resetSaveImage() to show that nothing has been written since.
        plantSave(resetSaveImage());
        manager.process(0.016f);
        ASSERT_EQ(eSaveState_IdleSaveEnabled, state());
    }

};

}  // namespace

// With no file on the flash, one update has to do the whole first start: reset the progress, write
// the save and the banner, and settle in the idle state.
TEST_F(SaveFlowTest, AFirstStartWritesANewSaveAndItsBannerAndIdles)
{
    EXPECT_EQ(0, state());
    EXPECT_FALSE(manager.bAllSetup());
    gPersistentData[0]->m_anBestStars[2] = 3;  // nothing is kept from before the start
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_TRUE(manager.bAllSetup());
    EXPECT_FALSE(manager.isSaveInProgress());

    const std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
    // The file is 28 bytes longer than header and image together, while the length field checked
    // next counts the 644 image bytes alone. A reader that took the image size from the file size
    // would get 672.
    ASSERT_EQ(size_t(kFileHeaderSize + 644 + 28), file.size());
    EXPECT_EQ(644u, readBE32(file.data() + kHeaderLength));
    EXPECT_TRUE(isFileHeaderCrcValid(file.data()));
    // Thirteen characters of title, the byte 0x99 and the terminating zero make 15 bytes, so the
    // comparison also proves that the description ends there.
    EXPECT_EQ(0, std::memcmp("Tamblor Vadiv\x99", file.data() + kHeaderDescription, 15));
    EXPECT_EQ(resetSaveImage(), storedImage());
    EXPECT_EQ(size_t(29344), readHost(homeFile("banner.bin")).size());
    EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[2]);
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oPersistData, gPersistentData[0]);
}

TEST_F(SaveFlowTest, ALaterStartLoadsTheSaveInTheSameUpdate)
{
    // Song 5 gets values a reset slot does not have, and both options are stored as 0, so each
    // check below can pass only if the file was really read.
    plantListing({"progress.m_anBestStars[5] 3", "progress.m_anHighScore[5] 42000", "progress.m_bMenuTutorialDone 1",
                  "options.m_bCoachingEnabled 0", "options.m_bLyricsDisplayEnabled 0"});
    // Both are set to the opposite of what the save holds; otherwise a load that never applied the
    // options would go unnoticed.
    CPersistData::sGVar_bCoachingEnabled = true;
    CPersistData::sGVar_bLyricsDisplayEnabled = true;
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[5]);
    EXPECT_EQ(42000, gPersistentData[0]->m_anHighScore[5]);
    EXPECT_FALSE(CPersistData::sGVar_bCoachingEnabled);
    EXPECT_FALSE(CPersistData::sGVar_bLyricsDisplayEnabled);
    // Both records point at their own slots and options again.
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oPersistData, gPersistentData[0]);
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oOptions, gPersistentData[0]->m_poOptions);
    EXPECT_EQ(&gSecondPlayerSlot.m_oOptions, gPersistentData[1]->m_poOptions);
    // The test planted only the save, so this shows that a start which finds a save still sees to
    // the banner.
    EXPECT_EQ(29344u, readHost(homeFile("banner.bin")).size());
    // These are static members and outlive the test, so they are set again by hand for the tests
    // that follow.
    CPersistData::sGVar_bCoachingEnabled = false;
    CPersistData::sGVar_bLyricsDisplayEnabled = true;
}

TEST_F(SaveFlowTest, DamagedOrImpossibleSavesOpenTheDamagedDataDialogWithSlotZeroReset)
{
    // Every row holds a plausible 3 stars for song 1, which must not survive, and ends with its
    // defect. The first three rows use the listing's damage commands; the last three store values
    // out of range: 9 stars, an unlock flag of 2 and a count of -4.
    const std::vector<std::vector<std::string>> damaged = {
        {"progress.m_anBestStars[1] 3", "damage crc"},
        {"progress.m_anBestStars[1] 3", "damage options"},
        {"progress.m_anBestStars[1] 3", "damage version"},
        {"progress.m_anBestStars[1] 3", "progress.m_anBestStars[2] 9"},
        {"progress.m_anBestStars[1] 3", "progress.m_abSongUnlocked[0] 2"},
        {"progress.m_anBestStars[1] 3", "progress.m_anTimesCompleted[0] -4"},
    };
    for (const auto& listing : damaged) {
        // The last line of the listing is the defect, so it names the failing case in the test
        // output.
        SCOPED_TRACE(listing.back());
        // Each case needs a manager that has not started yet, since only the first update reads
        // the save. The global must point at it as well, for code that finds the manager through
        // gSaveGameManager.
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        plantListing(listing);
        fresh.process(0.016f);
        EXPECT_EQ(eSaveState_DeviceCorrupt, fresh.getStateMachine()->getState());
        EXPECT_EQ(-15, fresh.getLastNANDError());
        ASSERT_NE(nullptr, fresh.getDialog());
        EXPECT_STREQ("NAND_07", fresh.getDialog()->getBody());
        ASSERT_EQ(2, fresh.getDialog()->getOptionCount());
        EXPECT_STREQ("NAND_07_Continue", fresh.getDialog()->getOption(0).text);
        // Text and value are checked as pairs because the value, not the position, is what the
        // callback hands to the manager.
        EXPECT_EQ(2, fresh.getDialog()->getOption(0).value);
        EXPECT_STREQ("NAND_07_Delete", fresh.getDialog()->getOption(1).text);
        EXPECT_EQ(5, fresh.getDialog()->getOption(1).value);
        // Opened from the start state: it waits 0.25 s before showing.
        EXPECT_EQ(CGameDialogBox::eState_Waiting, fresh.getDialog()->getState());
        EXPECT_TRUE(gpDialogSystem->bIsActive());
        // Nothing read was kept.
        EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[1]);
        EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oPersistData, gPersistentData[0]);
        EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oOptions, gPersistentData[0]->m_poOptions);
        // The reset slot must carry a checksum that matches its options, or it would itself be
        // inconsistent once written out.
        EXPECT_EQ(gSaveFile.m_aSlot[0].m_nCrc, computeOptionsCrc(gSaveFile.m_aSlot[0].m_oOptions));
        // Leaving the state by another path still closes its box.
        CGameDialogBox* box = fresh.getDialog();
        fresh.getStateMachine()->s(eSaveState_IdleSaveEnabled);
        EXPECT_EQ(nullptr, fresh.getDialog());
        // The manager has let go of the box by now, so the pointer taken earlier is needed to
        // watch it. The box counts as in use until the dialog system has had an update.
        gpDialogSystem->process(0.016f);
        EXPECT_FALSE(box->isInUse());
        // The local manager is destroyed at the end of this pass, so the global must stop pointing
        // at it first.
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveFlowTest, DeletingADamagedSaveWritesANewOneAndIdles)
{
    // The damaged bytes are kept to show below that the flow leaves the file alone until the
    // player has chosen.
    const std::vector<uint8_t> bad = plantListing({"progress.m_anBestStars[1] 3", "damage crc"});
    manager.process(0.016f);
    ASSERT_EQ(eSaveState_DeviceCorrupt, state());
    manager.process(0.016f);  // no choice yet: waits
    EXPECT_EQ(eSaveState_DeviceCorrupt, state());
    EXPECT_EQ(bad, storedImage());

    choose(kSaveDialogDelete);
    manager.process(0.016f);  // delete, then the save state's thread starts
    EXPECT_EQ(eSaveState_Save, state());
    EXPECT_EQ(nullptr, manager.getDialog());
    manager.process(0.016f);  // the thread writes; done
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    // Comparing the whole image shows that a new game was written, and not the old progress with a
    // repaired checksum.
    EXPECT_EQ(resetSaveImage(), storedImage());
    EXPECT_TRUE(manager.isSaveEnabled());
}

TEST_F(SaveFlowTest, ContinuingPastADamagedSaveDisablesSavingWithDefaultProgress)
{
    const std::vector<uint8_t> bad = plantListing({"progress.m_anBestStars[1] 3", "damage crc"});
    manager.process(0.016f);
    choose(kSaveDialogContinue);
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveDisabled, state());
    EXPECT_TRUE(manager.bAllSetup());
    EXPECT_FALSE(manager.isSaveEnabled());
    EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[1]);
    // Nothing more is written or read for the rest of the run.
    gPersistentData[0]->m_anBestStars[1] = 2;
    // With saving off the request is dropped without a state change or an error, so callers need
    // not check isSaveEnabled() first.
    manager.saveGame();
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveDisabled, state());
    EXPECT_EQ(bad, storedImage());
    FastString error;
    // These calls bypass the state machine, so the refusal has to be in the functions themselves.
    EXPECT_FALSE(manager.bStartSaveThread(error, false));
    EXPECT_FALSE(manager.bBlockingLoad(error));
    // A refused load leaves the progress in memory alone. That differs from a load that is tried
    // and fails, which resets slot 0.
    EXPECT_EQ(2, gPersistentData[0]->m_anBestStars[1]);
}

TEST_F(SaveFlowTest, AfterAShutDownTheNextStartUpLoadsTheSaveAgain)
{
    // The first run ends idle with saving on, or with saving off after the
    // player went on past a damaged save.
    for (const bool firstRunDamaged : {false, true}) {
        SCOPED_TRACE(firstRunDamaged ? "saving off in the first run" : "saving on in the first run");
        // The same object goes through both runs, because the test is about what kill() leaves
        // behind in it. A new manager for the second run would hide a leftover saving-off flag or
        // state.
        CSaveGame_Wii flow;
        gSaveGameManager = &flow;
        if (firstRunDamaged) {
            plantListing({"damage crc"});
            flow.process(0.016f);
            flow.vHandleDialogCallback(kSaveDialogContinue);
            flow.process(0.016f);
            ASSERT_EQ(eSaveState_IdleSaveDisabled, flow.getStateMachine()->getState());
        } else {
            plantSave(resetSaveImage());
            flow.process(0.016f);
            ASSERT_EQ(eSaveState_IdleSaveEnabled, flow.getStateMachine()->getState());
        }
        // After this the next process() must act as a first update again and read the file, even
        // if the first run ended with saving off.
        flow.kill();

        // The save on the console when the program starts again.
        const std::vector<uint8_t> stored =
            plantListing({"progress.m_anBestStars[4] 2", "progress.m_anTimesCompleted[4] 6"});
        flow.process(0.016f);
        EXPECT_EQ(eSaveState_IdleSaveEnabled, flow.getStateMachine()->getState());
        EXPECT_TRUE(flow.isSaveEnabled());
        EXPECT_EQ(2, gPersistentData[0]->m_anBestStars[4]);
        EXPECT_EQ(6, gPersistentData[0]->m_anTimesCompleted[4]);
        // A save of the second run carries that progress on.
        gPersistentData[0]->m_anTimesCompleted[4] = 7;
        flow.saveGame();
        flow.process(0.016f);
        EXPECT_EQ(eSaveState_IdleSaveEnabled, flow.getStateMachine()->getState());
        const std::vector<uint8_t> image = storedImage();
        ASSERT_EQ(644u, image.size());
        // The player's record starts at byte 92 of the image, with the completion counts at 4 and
        // the best stars at 124 within it, four big-endian bytes per song. Song 4 therefore has
        // its stars at 92 + 124 + 16 = 232 and its count at 92 + 4 + 16 = 112.
        EXPECT_EQ(2u, readBE32(image.data() + 92 + 124 + 4 * 4));
        EXPECT_EQ(7u, readBE32(image.data() + 92 + 4 + 4 * 4));
        EXPECT_NE(stored, image);
        // The fixture resets the slots only around the whole test, so progress from this pass
        // would otherwise be in memory when the next one starts. The pointers are set again after
        // the reset, as after every slot reset here.
        gSaveFile.m_aSlot[0].reset();
        CPersistData::resetPointers();
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveFlowTest, TheNextStartUpBeginsTheMenuTutorialFromItsFirstStep)
{
    // Past the start menu with the tutorial not done, the first idle update
    // only stops the music; the video comes on the next one.
    startIdle();
    gPastStartMenu = true;
    manager.process(0.016f);
    EXPECT_TRUE(bPlayMenuTutorial);
    // The flag records that the first step is done. If it stayed set over a shut-down, the next
    // start-up would go straight to the video without stopping the music.
    manager.kill();
    EXPECT_FALSE(bPlayMenuTutorial);
    gPastStartMenu = false;
}

TEST_F(SaveFlowTest, AFirstStartWithoutRoomShowsTheMemoryFullOrTooManyFilesDialog)
{
    const struct {
        s32 injected;
        int state;
        const char* body;
        // Both rows expect NAND_02_Continue: the box for too many files has its own body text but
        // shares the option labels of the memory-full box.
        const char* firstOption;
    } cases[] = {
        {NAND_RESULT_MAXBLOCKS, eSaveState_FullDevice, "NAND_02", "NAND_02_Continue"},
        {NAND_RESULT_MAXFILES, eSaveState_TooManyFiles, "NAND_03", "NAND_02_Continue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        // The error has to be in place before the first process(), because that update checks for
        // room before it creates the save.
        NANDControlInjectError(NAND_CONTROL_OP_CHECK, c.injected, 1);
        fresh.process(0.016f);
        EXPECT_EQ(c.state, fresh.getStateMachine()->getState());
        EXPECT_EQ(c.injected, fresh.getLastNANDError());
        ASSERT_NE(nullptr, fresh.getDialog());
        EXPECT_STREQ(c.body, fresh.getDialog()->getBody());
        EXPECT_STREQ("", fresh.getDialog()->getTitle());
        ASSERT_EQ(2, fresh.getDialog()->getOptionCount());
        EXPECT_STREQ(c.firstOption, fresh.getDialog()->getOption(0).text);
        EXPECT_EQ(kSaveDialogContinue, fresh.getDialog()->getOption(0).value);
        EXPECT_STREQ("NAND_02_Return", fresh.getDialog()->getOption(1).text);
        EXPECT_EQ(kSaveDialogReturn, fresh.getDialog()->getOption(1).value);
        EXPECT_FALSE(hostExists(homeFile("GAME9.SAV")));
        // An unexpected value only warns; Continue goes on without saving.
        fresh.vHandleDialogCallback(7);
        fresh.process(0.016f);
        EXPECT_EQ(c.state, fresh.getStateMachine()->getState());
        ASSERT_FALSE(warnings().empty());
        // The list is emptied in SetUp() only and grows over the cases, so the newest entry is the
        // one to look at.
        EXPECT_NE(std::string::npos, warnings().back().find("Unexpected dialog return code 7"));
        fresh.vHandleDialogCallback(kSaveDialogContinue);
        fresh.process(0.016f);
        EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveFlowTest, TheMemoryFullBodyNamesOneBlock)
{
    // The banner and the save take 16 KB + 32 KB: one 128 KB user block.
    EXPECT_EQ(49152, manager.nGetBannerAndSaveFileBytes());
    // Here the shortage is real and not injected: 49152 bytes are three 16 KB file system blocks,
    // and the home capacity is cut to 1 while the other limits keep their defaults. The check must
    // come to the same result code by its own count.
    NANDControlSetCapacity(1, NAND_CONTROL_DEFAULT_HOME_FILES, NAND_CONTROL_DEFAULT_SYS_BLOCKS,
                           NAND_CONTROL_DEFAULT_SYS_FILES);
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_FullDevice, state());
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, manager.getLastNANDError());
}

TEST_F(SaveFlowTest, ReturningToTheDataManagerLeavesTheGame)
{
    // The statement runs in a child process, so the exit, the injected error and the changes to
    // the manager stay there and the test itself carries on.
    EXPECT_EXIT(
        {
            NANDControlInjectError(NAND_CONTROL_OP_CHECK, NAND_RESULT_MAXBLOCKS, 1);
            manager.process(0.016f);
            choose(kSaveDialogReturn);
            manager.process(0.016f);
        },
        testing::ExitedWithCode(OS_EXIT_CODE_DATA_MANAGER), "");
}

TEST_F(SaveFlowTest, ASaveInPlayWritesTheWholeSlotAndRefusesASecondOne)
{
    startIdle();
    gPersistentData[0]->m_anBestStars[12] = 2;
    gPersistentData[0]->m_anHighScore[12] = 7777;
    gPersistentData[0]->vSetTutorialEnabled(false);
    EXPECT_TRUE(gGame.canReset());
    // Asking for a save only enters the save state and leaves the thread pending. The write
    // happens in the next process(), and the checks up to there look at this gap.
    manager.saveOptions();
    EXPECT_EQ(eSaveState_Save, state());
    // The thread waits for its turn: a reset is refused until it has written.
    EXPECT_TRUE(manager.isSaveInProgress());
    EXPECT_FALSE(gGame.canReset());
    FastString error;
    EXPECT_FALSE(manager.bStartSaveThread(error, false));
    ASSERT_FALSE(warnings().empty());
    // A position of 0 means that the warning begins with this text; whatever follows it is left
    // open.
    EXPECT_EQ(0u, warnings().back().find("bStartSaveThread()::  Save already in progress!"));
    manager.saveGame();  // no save from the save state
    EXPECT_EQ(eSaveState_Save, state());
    // The flash still holds the image planted by startIdle(), which proves that neither the
    // pending save nor the refused ones have written yet.
    EXPECT_EQ(resetSaveImage(), storedImage());

    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_FALSE(manager.isSaveInProgress());
    EXPECT_TRUE(gGame.canReset());
    const std::vector<uint8_t> image = storedImage();
    ASSERT_EQ(644u, image.size());
    // Song 12 has its stars at 92 + 124 + 48 = 264 and its high score, from the array at 244 in
    // the record, at 92 + 244 + 48 = 384.
    EXPECT_EQ(2u, readBE32(image.data() + 92 + 124 + 12 * 4));
    EXPECT_EQ(7777u, readBE32(image.data() + 92 + 244 + 12 * 4));
    EXPECT_EQ(0, image[596 + 13]);
    // The options are the last 48 bytes of the image, 596 to 644, and the checksum at byte 4
    // covers them alone. A change to the progress does not alter it, so damaged progress has to be
    // caught by the range checks.
    EXPECT_EQ(saveCrc(image.data() + 596, 48), readBE32(image.data() + 4));
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(image.data(), image.size()));
}

TEST_F(SaveFlowTest, AFailedSaveInPlayOpensItsDialogAndContinuingKeepsTheProgress)
{
    const struct {
        s32 injected;
        int state;
        const char* body;
    } cases[] = {
        {NAND_RESULT_ECC_CRASH, eSaveState_DeviceCorrupt, "NAND_07"},
        {NAND_RESULT_MAXBLOCKS, eSaveState_FullDevice, "NAND_02"},
        {NAND_RESULT_MAXFILES, eSaveState_TooManyFiles, "NAND_03"},
        {NAND_RESULT_AUTHENTICATION, eSaveState_DeviceCorrupt, "NAND_07"},
    };
    // Four results lead to three dialogs: the ECC and the authentication error both count as
    // damaged data, while lack of blocks and lack of files each have their own state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CSaveGame_Wii fresh;
        gSaveGameManager = &fresh;
        plantSave(resetSaveImage());
        fresh.process(0.016f);
        ASSERT_EQ(eSaveState_IdleSaveEnabled, fresh.getStateMachine()->getState());
        gPersistentData[0]->m_anBestStars[3] = 3;
        gPersistentData[0]->m_anTimesCompleted[3] = 4;
        // Set only once the start has settled, so that the save in play fails and not something
        // the start itself writes.
        NANDControlInjectError(NAND_CONTROL_OP_WRITE, c.injected, 1);
        fresh.saveGame();
        fresh.process(0.016f);
        EXPECT_EQ(c.state, fresh.getStateMachine()->getState());
        EXPECT_EQ(c.injected, fresh.getLastNANDError());
        ASSERT_NE(nullptr, fresh.getDialog());
        EXPECT_STREQ(c.body, fresh.getDialog()->getBody());
        EXPECT_FALSE(hostExists(homeFile("banner.bin")));  // a failed write takes the banner

        fresh.vHandleDialogCallback(kSaveDialogContinue);
        fresh.process(0.016f);
        EXPECT_EQ(eSaveState_IdleSaveDisabled, fresh.getStateMachine()->getState());
        // Going on after a failed write gives up saving but not the progress of this run, unlike a
        // damaged file at start-up, where the player goes on with a reset slot.
        EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[3]);
        EXPECT_EQ(4, gPersistentData[0]->m_anTimesCompleted[3]);
        // An error left over could otherwise hit the start-up of the next case.
        NANDControlClearErrors();
        gSaveFile.m_aSlot[0].reset();
        CPersistData::resetPointers();
        gSaveGameManager = &manager;
    }
}

TEST_F(SaveFlowTest, AFailedLoadReportsLoadFailedAndLeavesSlotZeroReset)
{
    plantListing({"progress.m_anBestStars[0] 3", "damage crc"});
    // The star and the null options pointer are planted so that the checks below can tell a slot
    // that was reset and reconnected from one left untouched.
    gPersistentData[0]->m_anBestStars[0] = 1;
    gSaveFile.m_aSlot[0].m_oPersistData.m_poOptions = nullptr;
    FastString error;
    EXPECT_FALSE(manager.bBlockingLoad(error));
    // Only the 13 characters of the prefix are compared, since the rest of the message gives the
    // cause.
    EXPECT_EQ(0, std::strncmp("Load failed. ", error, 13)) << static_cast<const char*>(error);
    EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[0]);
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oOptions, gPersistentData[0]->m_poOptions);
    EXPECT_EQ(kSaveVersion, gSaveFile.m_aSlot[0].m_nVersion);

    // No file at all fails the same way.
    std::remove(homeFile("GAME9.SAV").c_str());
    EXPECT_FALSE(manager.bBlockingLoad(error));
    EXPECT_EQ(0, std::strncmp("Load failed. ", error, 13));
}

TEST_F(SaveFlowTest, StampingTheGameStateFillsTheTemporarySlot)
{
    gActiveSlot.reset();
    // Marks the temporary slot's options, so that the second half can tell that slot 0 took its
    // options from here.
    gActiveSlot.m_oOptions.m_bLyricsDisplayEnabled = 0;
    gPersistentData[0]->m_anHighScore[8] = 1234;
    gPersistentData[0]->m_bVadivTutorialDone = 1;
    FastString error;
    // Slot -1 stands for the temporary slot; numbers from 0 up are slots of the save file.
    EXPECT_TRUE(manager.saveStateToSlot(-1, error, false));
    EXPECT_EQ(1, gActiveSlot.m_bInUse);
    EXPECT_EQ(kSaveVersion, gActiveSlot.m_nVersion);
    EXPECT_EQ(1234, gActiveSlot.m_oPersistData.m_anHighScore[8]);
    EXPECT_EQ(1, gActiveSlot.m_oPersistData.m_bVadivTutorialDone);
    EXPECT_EQ(computeOptionsCrc(gActiveSlot.m_oOptions), gActiveSlot.m_nCrc);
    EXPECT_EQ(0, gActiveSlot.m_tSaveTime[8]);  // no daylight flag
    EXPECT_GE(gActiveSlot.m_tSaveTime[5], 100);  // years since 1900
    EXPECT_GE(gActiveSlot.m_tSaveTime[3], 1);  // day of month

    // Into save-file slot 0: the temporary slot's options, player 1's record
    // as it is (it lives there already), the stamp.
    EXPECT_TRUE(manager.saveStateToSlot(0, error, false));
    EXPECT_EQ(0, gSaveFile.m_aSlot[0].m_oOptions.m_bLyricsDisplayEnabled);
    EXPECT_EQ(1, gSaveFile.m_aSlot[0].m_bInUse);
    EXPECT_EQ(1234, gSaveFile.m_aSlot[0].m_oPersistData.m_anHighScore[8]);
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oOptions, gPersistentData[0]->m_poOptions);
    EXPECT_EQ(computeOptionsCrc(gSaveFile.m_aSlot[0].m_oOptions), gSaveFile.m_aSlot[0].m_nCrc);
    // A slot number out of range still reports success, so the return value does not tell a caller
    // that anything was stored.
    EXPECT_TRUE(manager.saveStateToSlot(5, error, false));  // no such slot: nothing
    gActiveSlot.reset();
}

TEST_F(SaveFlowTest, AShutDownDuringASaveLetsTheSaveWriteTheProgressFirst)
{
    // The options menu asks for a save and the player quits at once: the
    // shut-down must not reset the progress before the save thread has
    // written it.
    startIdle();
    gPersistentData[0]->m_anBestStars[5] = 3;
    gPersistentData[0]->m_anTimesCompleted[5] = 2;
    manager.saveOptions();
    // If the save were already finished here, the shut-down would have nothing to wait for and the
    // test would prove nothing.
    ASSERT_EQ(eSaveState_Save, state());
    ASSERT_TRUE(manager.isSaveInProgress());

    // The order inside matters: the pending thread writes slot 0 first, and only then is the slot
    // reset. The other way round, the file would hold an empty game.
    manager.kill();
    EXPECT_FALSE(manager.isSaveInProgress());
    const std::vector<uint8_t> image = storedImage();
    ASSERT_EQ(644u, image.size());
    // Song 5 has its stars at 92 + 124 + 20 = 236 and its completion count at 92 + 4 + 20 = 116.
    EXPECT_EQ(3u, readBE32(image.data() + 92 + 124 + 5 * 4));
    EXPECT_EQ(2u, readBE32(image.data() + 92 + 4 + 5 * 4));
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(image.data(), image.size()));
    // And the record in memory is a new game's for a later start-up.
    EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[5]);

    // That start-up reads the progress back.
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_EQ(3, gPersistentData[0]->m_anBestStars[5]);
}

TEST_F(SaveFlowTest, TheDebugSaveFlagStampsTheTemporarySlotWritesSlotZeroAndIdles)
{
    // The flag is taken once; the file gets slot 0 (no stamp), the temporary
    // slot the stamp and the current progress.
    startIdle();
    gPersistentData[0]->m_anHighScore[2] = 4321;
    sGVar_bDebugSave_CreateCorruptSave = true;
    // This update takes the flag and stamps the temporary slot; the file is written in the next
    // one.
    manager.process(0.016f);
    EXPECT_FALSE(sGVar_bDebugSave_CreateCorruptSave);
    EXPECT_EQ(eSaveState_DebugSave, state());
    EXPECT_EQ(4321, gActiveSlot.m_oPersistData.m_anHighScore[2]);
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    const std::vector<uint8_t> image = storedImage();
    ASSERT_EQ(644u, image.size());
    // The score is in the file although slot 0 was not stamped, because player 1's record lives in
    // slot 0 itself. Song 2 is at 92 + 244 + 8 = 344.
    EXPECT_EQ(4321u, readBE32(image.data() + 92 + 244 + 2 * 4));
    EXPECT_EQ(0, image[8]);
    EXPECT_EQ(eSaveImage_Ok, checkSaveImage(image.data(), image.size()));
}

TEST_F(SaveFlowTest, TheOptionsOfALoadedSaveReachTheirTweakables)
{
    plantListing({"options.m_bCoachingEnabled 0", "options.m_bLyricsDisplayEnabled 0"});
    CPersistData::sGVar_bCoachingEnabled = true;
    CPersistData::sGVar_bLyricsDisplayEnabled = true;
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_FALSE(CPersistData::sGVar_bCoachingEnabled);
    EXPECT_FALSE(CPersistData::sGVar_bLyricsDisplayEnabled);
    // The listing names neither photo capture nor the tutorial, so these two checks cover options
    // that the save leaves at their usual values.
    EXPECT_TRUE(CPersistData::sGVar_bPhotoCaptureEnabled);
    EXPECT_FALSE(gPersistentData[0]->bGetTutorialEnabled());
    CPersistData::sGVar_bCoachingEnabled = true;
    CPersistData::sGVar_bLyricsDisplayEnabled = true;
}

TEST_F(SaveFlowTest, DeletingAfterADamagedWriteInPlaySavesANewGameAndIdles)
{
    // The delete option throws the run's progress away and writes the reset
    // slot; the dialog goes with the state.
    startIdle();
    gPersistentData[0]->m_anBestStars[3] = 3;
    NANDControlInjectError(NAND_CONTROL_OP_WRITE, NAND_RESULT_ECC_CRASH, 1);
    manager.saveGame();
    manager.process(0.016f);
    ASSERT_EQ(eSaveState_DeviceCorrupt, state());
    // The error must be gone before the choice, or the write of the new save could fail as well
    // and open the dialog again.
    NANDControlClearErrors();
    choose(kSaveDialogDelete);
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_Save, state());
    // The progress is already reset when the save state is entered, before the thread runs, so
    // what gets written is the empty slot.
    EXPECT_EQ(0, gPersistentData[0]->m_anBestStars[3]);
    EXPECT_EQ(nullptr, manager.getDialog());
    manager.process(0.016f);
    EXPECT_EQ(eSaveState_IdleSaveEnabled, state());
    EXPECT_EQ(resetSaveImage(), storedImage());
}
