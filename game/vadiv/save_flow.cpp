// The console's save flow: the state machine's tables and the work of each
// state.
#include "game/vadiv/save_flow.h"

#include <cstdio>

#include "engine/core/newmsg.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/storagedevice.h"
#include "engine/render/mini3d.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/session_data.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"
#include "sound/hsound.h"

// Runs the console's save flow: run-length tables turn an event and the current state into a
// function number, and vCallFunction turns that into the next state. The setup, process and exit
// methods then do each state's work. Storage codes become events in vHandleNANDError, while dialog
// choices arrive in m_nDialogResult, which vProcessState polls. The save thread encodes slot 0, so
// that slot must be final before bStartSaveThread is called. An event can change the state before
// its call returns, so steps that follow one check getState again.
bool bPlayMenuTutorial = false;
bool sGVar_bDebugSave_CreateCorruptSave = false;
const char* szBannerFileName = kBannerFileName;

CSaveGame_Wii saveGameManager;
CSaveGame* gSaveGameManager = &saveGameManager;

namespace {

const EState s_aeState[22] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
const EEvent s_aeEvent[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Index of each event's first run in the two tables below. Event 2 (save) starts at 8: its runs 3,
// 1, 2, 1, 15 with functions -1, 2, -1, 2, -1 select function 2 for states 4 and 7, and
// kFunctionTarget[2] is state 5.
const short s_anFunctionRepeatCountStart[12] = {0, 3, 8, 13, 16, 19, 26, 31, 36, 41, 46, 51};
// Run lengths over states 1 to 22, so the runs of one event must add up to 22. Splitting a run
// shifts the start index of every later event and changes the 55 entries given in vInitData.
const short s_anFunctionRepeatCount[55] = {2, 2, 18, 1, 3, 3, 13, 2, 3, 1, 2, 1, 15, 3, 1, 18, 13, 1, 8,
                                           9, 1, 3, 1, 2, 1, 5, 9, 1, 6, 1, 5, 1, 3, 1, 16, 1, 1, 3,
                                           1, 16, 1, 1, 3, 1, 16, 1, 1, 3, 1, 16, 1, 1, 1, 2, 18};
// Runs parallel to the counts above; -1 means the event has no transition from those states.
// Events 9 and 10 both use function 9, so both kinds of damage lead to state 14 from states 1, 5
// and 22.
const short s_anFunctionIndex[55] = {-1, 0, -1, 1, -1, 1, -1, 1, -1, 2, -1, 2, -1, -1, 3, -1, -1, 4, -1,
                                     -1, 5, -1, 5, -1, 5, -1, -1, 6, -1, 6, -1, 7, -1, 7, -1, 7, 8, -1,
                                     8, -1, 8, 9, -1, 9, -1, 9, 9, -1, 9, -1, 9, 10, -1, 10, -1};
// The state each transition function enters.
const EState kFunctionTarget[11] = {21, 4, 5, 6, 7, 3, 20, 10, 17, 14, 22};

const float kDialogOpenDelay = 0.25f;
// File-system blocks and files a new save needs.
const int kNewSaveFSBlocks = 3;
// The banner and the save file.
const int kNewSaveFiles = 2;
const int kBannerBytes = 29344;

// The caller owns the machine. It ends up in m_poSM, which the base class destructor deletes and
// on which kill() runs setup again.
SM* newSaveSystem()
{
    SM* machine = new SM_SaveSystem_Wii;
    FastString error;
    CStrList warnings;
    machine->setup(error, warnings);
    return machine;
}

}  // namespace

void SM_SaveSystem_Wii::vInitData()
{
    m_nStates = 22;
    m_nEvents = 12;
    m_nFunctionEntries = 55;
    m_paeStates = s_aeState;
    m_paeEvents = s_aeEvent;
    m_panRepeatCountStart = s_anFunctionRepeatCountStart;
    m_panRepeatCount = s_anFunctionRepeatCount;
    m_panFunctionIndex = s_anFunctionIndex;
}

// Function numbers index kFunctionTarget: 1 enters state 4, 9 enters state 14. The range check
// drops -1, the tables' mark for no transition.
void SM_SaveSystem_Wii::vCallFunction(int function)
{
    if (function >= 0 && function < int(sizeof kFunctionTarget / sizeof kFunctionTarget[0]))
        s(kFunctionTarget[function]);
}

CSaveGame_Wii::CSaveGame_Wii()
{
    m_poSM = newSaveSystem();
    m_poSM->setOwner(static_cast<CSM_Owner*>(this));
    m_poDialog = nullptr;
    m_nDialogResult = 0;
}

CSaveGame_Wii::~CSaveGame_Wii() {}

void CSaveGame_Wii::kill()
{
    CSaveGame::kill();
    bPlayMenuTutorial = false;
}

// The result is cleared before the new box opens, because vProcessState acts on any value it
// finds: a leftover 2 from an earlier box would continue without saving on the next update.
// Callers test m_poDialog before adding options.
void CSaveGame::createSaveDialog(const char* title, const char* body)
{
    m_nDialogResult = 0;
    m_poDialog = gpDialogSystem->pCreateDialogBox(title, body, kSaveDialogPriority, this, -1);
}

// The two files are measured separately and added. The 49,152 bytes make three 16 KiB file-system
// blocks, the same figure as kNewSaveFSBlocks.
int CSaveGame_Wii::nGetBannerAndSaveFileBytes() const
{
    SConsoleFileIcon icon;
    return getStorageDeviceFileSize(gStorageDeviceId, kSaveFileBytes, icon) +
           getStorageDeviceFileSize(gStorageDeviceId, kBannerBytes, icon);
}

// A missing machine counts as state 0 and so as not settled, as does an open error dialog.
bool CSaveGame_Wii::bAllSetup() const
{
    const EState state = m_poSM ? m_poSM->getState() : 0;
    return state == eSaveState_IdleSaveDisabled || state == eSaveState_IdleSaveEnabled;
}

// Callers get no result and must compare the state afterwards. A write that fails with -9 in state
// 5 raises event 7, whose function 7 enters state 10; the same code in state 3 has no transition
// and is only logged.
void CSaveGame_Wii::vHandleNANDError(bool bUseCode, int code)
{
    m_nLastNANDError = bUseCode ? code : nGetLastNANDErrorCode();
    // A code without a case keeps -1, so the machine is not called and the flow stays in its
    // state.
    EEvent event = -1;
    switch (m_nLastNANDError) {
    case 0: event = eSaveEvent_Done; break;
    case -5: event = eSaveEvent_DamagedEcc; break;
    case -9: event = eSaveEvent_MemoryFull; break;
    case -11: event = eSaveEvent_TooManyFiles; break;
    case -15: event = eSaveEvent_Damaged; break;
    default: break;
    }
    if (event < 0 || !m_poSM->bProcessEvent(event))
        redText("GENERAL", "CSaveGame_Wii::vHandleNANDError() Failed to process event(%d) from state (%d) Nand Error %d",
                event, m_poSM->getState(), m_nLastNANDError);
}

// Slot 0 is reset first because the next two calls copy it into gActiveSlot. resetPointers comes
// after the last copy, since copying persistent data carries its options pointer along.
void CSaveGame_Wii::resetSaveSlots()
{
    gSaveFile.m_aSlot[0].reset();
    updateTempSlotFromSaveFileSlot(0);
    setActiveSlot(0);
    gActiveSlot.reset();
    CPersistData::resetPointers();
}

// Takes one of three routes: a save file exists and is loaded, there is no room for a new one, or
// a new one is written. Each route reports through vHandleNANDError and blocks until its storage
// work is over, so the state has normally changed on return.
void CSaveGame_Wii::setupStateStart()
{
    // kill() unloads these images again.
    loadWiiSaveImages();
    // vGetSaveFileName writes up to 32 bytes whatever it is given, so the buffer must not be
    // smaller.
    char name[32];
    vGetSaveFileName(name);
    if (doesStorageDeviceFileExist(name)) {
        bool errorShown = false;
        if (!createBannerFile(true)) {
            vHandleNANDError(false, 0);
            // A failure the flow has no dialog for leaves it here; it would
            // then idle with saving on and slot 0 never read, and the next
            // save would write a new game over the player's save. The banner
            // is only the data management screen's picture: load the save.
            errorShown = m_poSM->getState() != eSaveState_Start;
        }
        if (!errorShown) {
            FastString error;
            if (!bBlockingLoad(error))
                vHandleNANDError(true, -15);
            else
                vHandleNANDError(false, 0);
        }
    } else if (!bCanCreateFileInBlocks(kNewSaveFSBlocks, kNewSaveFiles)) {
        // The failed room check left its reason as the last code: -9 opens the memory-full dialog,
        // -11 the too-many-files one.
        vHandleNANDError(false, 0);
    } else {
        bool bannerFailed = false;
        // A banner without a save file is written again first; if that fails, no save is started.
        if (doesStorageDeviceFileExist(szBannerFileName) && !createBannerFile(true)) {
            vHandleNANDError(false, 0);
            bannerFailed = true;
        }
        if (!bannerFailed) {
            // The thread writes slot 0 as it stands, so resetting it here makes the new file hold
            // a new game.
            gSaveFile.m_aSlot[0].reset();
            CPersistData::resetPointers();
            FastString error;
            bStartSaveThread(error, false);
            // The result code below belongs to this write only once the thread has ended.
            waitForSaveThread();
            vHandleNANDError(false, 0);
        }
    }
    // An error above may already have entered a dialog state and opened its box; only boxes opened
    // during start-up get this delay.
    if (m_poDialog)
        m_poDialog->setActivateDelayTime(kDialogOpenDelay);
}

// The damaged file is not removed but overwritten: the slots go back to a new game and the save
// event moves state 7 to 5, which writes slot 0.
void CSaveGame_Wii::setupStateDelete()
{
    resetSaveSlots();
    gPersistentData[0]->resetData();
    if (!m_poSM->bProcessEvent(eSaveEvent_Save))
        redText("GENERAL", "CSaveGame::setupStateDelete() Unable to save game from current state.");
    // Still in state 7 means the save event was refused, and Done leads back to idle. Once in
    // state 5, Done must not be sent here, as it would leave that state before the write had
    // finished.
    if (m_poSM->getState() == eSaveState_Delete)
        m_poSM->bProcessEvent(eSaveEvent_Done);
}

// The text is filled in from the inside out: the number goes into the plural block text, and that
// text into the body. One block uses its own message without a number.
void CSaveGame_Wii::setupFullDeviceDialog()
{
    const int blocks = bytes2UserBlocks(nGetBannerAndSaveFileBytes());
    char blockText[128];
    if (blocks == 1) {
        std::snprintf(blockText, sizeof blockText, "%s", messageLookup("NAND_02_Block"));
    } else {
        char number[16];
        std::snprintf(number, sizeof number, "%d", blocks);
        substituteMessage(blockText, sizeof blockText, messageLookup("NAND_02_Blocks"), 'd', number);
    }
    char body[512];
    substituteMessage(body, sizeof body, messageLookup("NAND_02"), 's', blockText);
    createSaveDialog("", body);
    if (m_poDialog) {
        m_poDialog->addDialogOption(messageLookup("NAND_02_Continue"), saveDialogCallBack, kSaveDialogContinue);
        m_poDialog->addDialogOption(messageLookup("NAND_02_Return"), saveDialogCallBack, kSaveDialogReturn);
    }
}

// Offers Delete where the other two dialogs offer Return, matching the tables: state 14 has a
// transition for event 4 but none for event 6.
void CSaveGame_Wii::setupCorruptDialog()
{
    createSaveDialog("", messageLookup("NAND_07"));
    if (m_poDialog) {
        m_poDialog->addDialogOption(messageLookup("NAND_07_Continue"), saveDialogCallBack, kSaveDialogContinue);
        m_poDialog->addDialogOption(messageLookup("NAND_07_Delete"), saveDialogCallBack, kSaveDialogDelete);
    }
}

void CSaveGame_Wii::setupTooManyFilesDialog()
{
    createSaveDialog("", messageLookup("NAND_03"));
    if (m_poDialog) {
        m_poDialog->addDialogOption(messageLookup("NAND_02_Continue"), saveDialogCallBack, kSaveDialogContinue);
        m_poDialog->addDialogOption(messageLookup("NAND_02_Return"), saveDialogCallBack, kSaveDialogReturn);
    }
}

void CSaveGame_Wii::vSetupState()
{
    FastString error;
    switch (m_poSM->getState()) {
    case eSaveState_Start:
        setupStateStart();
        break;
    case eSaveState_IdleSaveDisabled:
        // The player goes on without saving. What this run has earned so far
        // stays (a failed save in play must not take it away); a new game
        // starts only when the start-up load found nothing usable, where
        // slot 0 already holds the reset state.
        m_bSaveEnabled = false;
        break;
    case eSaveState_IdleSaveEnabled:
        // storageAvailable reads this flag, so save threads and loads are refused while it is
        // false. State 3 has no transition for a save or Done event either.
        m_bSaveEnabled = true;
        break;
    case eSaveState_Save: {
        char name[32];
        vGetSaveFileName(name);
        // Room is checked only when the file is missing, as that is when new files are needed.
        if (!doesStorageDeviceFileExist(name) &&
            !bCanCreateFileInBlocks(bytes2FSBlocks(nGetBannerAndSaveFileBytes()), kNewSaveFiles))
            vHandleNANDError(false, 0);
        // The room check may have moved the flow to a dialog, and then no thread may start. If the
        // start is refused, Done returns to idle at once; otherwise the next update would judge
        // this save by an older operation's code.
        if (m_poSM->getState() == eSaveState_Save && !bStartSaveThread(error, false))
            m_poSM->bProcessEvent(eSaveEvent_Done);
        break;
    }
    case eSaveState_Load:
        if (!bBlockingLoad(error))
            vHandleNANDError(true, -15);
        // The load is over by now and vProcessState has no case for state 6, so Done has to be
        // sent here to reach state 4.
        if (m_poSM->getState() == eSaveState_Load)
            m_poSM->bProcessEvent(eSaveEvent_Done);
        break;
    case eSaveState_Delete:
        setupStateDelete();
        break;
    case eSaveState_FullDevice:
        setupFullDeviceDialog();
        break;
    case eSaveState_DeviceCorrupt:
        setupCorruptDialog();
        break;
    case eSaveState_TooManyFiles:
        setupTooManyFilesDialog();
        break;
    case eSaveState_ReturnToDataManager:
        // The black setting takes effect at the retrace after the flush, so the wait makes sure
        // the picture is dark before the program is left.
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToDataManager();
        break;
    case eSaveState_DebugSave:
        // Slot -1 stands for gActiveSlot, which is stamped before the save file's slots are
        // updated and the thread reads slot 0.
        saveStateToSlot(-1, error, false);
        updateSaveFileWithTempSlot();
        if (!bStartSaveThread(error, false))
            m_poSM->bProcessEvent(eSaveEvent_Done);
        break;
    default:
        break;
    }
}

void CSaveGame_Wii::vProcessState(float dt)
{
    // In deterministic mode the save thread waits for this step; without it the save would never
    // end and the checks below would wait forever.
    stepSaveThread();
    switch (m_poSM->getState()) {
    case eSaveState_Start:
        // Reached when set-up met a code that has no event. Done then takes state 1 to idle state
        // 4.
        if (saveInProgress.load() <= 0)
            m_poSM->bProcessEvent(eSaveEvent_Done);
        break;
    case eSaveState_IdleSaveDisabled:
        processStateIdleSaveDisabled(dt);
        break;
    case eSaveState_IdleSaveEnabled:
        processStateIdleSaveEnabled(dt);
        break;
    case eSaveState_Save:
        // The thread lowers the counter after its storage operation, so the code read here is
        // final. Code 0 already moves to state 4; a code without an event leaves state 5, and the
        // Done below ends it with saving still on.
        if (!isSaveInProgress()) {
            vHandleNANDError(false, 0);
            if (m_poSM->getState() == eSaveState_Save)
                m_poSM->bProcessEvent(eSaveEvent_Done);
        }
        break;
    case eSaveState_FullDevice:
        // 0 means that no option has been chosen yet.
        if (m_nDialogResult == kSaveDialogReturn)
            m_poSM->bProcessEvent(eSaveEvent_ReturnToDataManager);
        else if (m_nDialogResult == kSaveDialogContinue)
            m_poSM->bProcessEvent(eSaveEvent_ContinueWithoutSaving);
        else if (m_nDialogResult != 0)
            redText("GENERAL", "CSaveGame_Wii::processStateFullDevice() Unexpected dialog return code %d",
                    m_nDialogResult);
        break;
    case eSaveState_DeviceCorrupt:
        if (m_nDialogResult == kSaveDialogContinue) {
            // A damaged save found at start-up has left slot 0 reset
            // already (the load keeps nothing it read); after a failed save
            // in play the progress earned stays for the rest of the run.
            m_poSM->bProcessEvent(eSaveEvent_ContinueWithoutSaving);
        } else if (m_nDialogResult == kSaveDialogDelete) {
            m_poSM->bProcessEvent(eSaveEvent_Delete);
        } else if (m_nDialogResult != 0) {
            redText("GENERAL", "CSaveGame_Wii::processStateDeviceCorrupt() Unexpected dialog return code %d",
                    m_nDialogResult);
        }
        break;
    case eSaveState_TooManyFiles:
        if (m_nDialogResult == kSaveDialogReturn)
            m_poSM->bProcessEvent(eSaveEvent_ReturnToDataManager);
        else if (m_nDialogResult == kSaveDialogContinue)
            m_poSM->bProcessEvent(eSaveEvent_ContinueWithoutSaving);
        else if (m_nDialogResult != 0)
            redText("GENERAL", "CSaveGame_Wii::processStateTooManyFiles() Unexpected dialog return code %d",
                    m_nDialogResult);
        break;
    case eSaveState_DebugSave:
        // State 22 has the same error transitions as states 1 and 5, so a failed debug save opens
        // the same dialogs.
        if (!isSaveInProgress())
            vHandleNANDError(false, 0);
        break;
    default:
        break;
    }
}

// Relies on the machine still reporting the state being left. The pointer is cleared with the box
// so that later code does not touch a closed dialog.
void CSaveGame_Wii::vExitState()
{
    const EState state = m_poSM->getState();
    if (state == eSaveState_FullDevice || state == eSaveState_DeviceCorrupt || state == eSaveState_TooManyFiles) {
        if (m_poDialog)
            m_poDialog->close();
        m_poDialog = nullptr;
    }
}

void CSaveGame_Wii::processStateIdleSaveEnabled(float dt)
{
    // The switch works once: it is cleared first, and the request is dropped if a save is running.
    if (sGVar_bDebugSave_CreateCorruptSave) {
        sGVar_bDebugSave_CreateCorruptSave = false;
        if (!isSaveInProgress())
            m_poSM->bProcessEvent(eSaveEvent_DebugSave);
        // Once the debug save has begun, the menu work below no longer belongs to the current
        // state.
        if (m_poSM->getState() != eSaveState_IdleSaveEnabled)
            return;
    }
    processIdle(dt, true);
}

void CSaveGame_Wii::processStateIdleSaveDisabled(float dt)
{
    processIdle(dt, false);
}

// Spreads the menu tutorial over updates: the first stops the sounds and sets the flag, the second
// plays the video and marks it completed, the third reports the welcome ready. Nothing advances
// while a dialog is active or before the start menu is passed.
void CSaveGame_Wii::processIdle(float, bool saveEnabled)
{
    if ((gpDialogSystem && gpDialogSystem->bIsActive()) || !gPastStartMenu)
        return;
    if (!gSessionData->bMenuTutorialCompleted()) {
        if (!bPlayMenuTutorial) {
            soundEventGlobal("Stop_All_Except_SFX");
            bPlayMenuTutorial = true;
            return;
        }
        gGame.setVideoExitInputDelay(0.0f);
        gGame.queueVideo(CMini3D::wideScreenFlag ? "video\\Menu_Tutorial_wii_wide" : "video\\Menu_Tutorial_wii_full", 1);
        if (saveEnabled)
            soundEventGlobal("Play_Silent");
        gGame.setVideoLanguage(true);
        gGame.playQueuedVideos(false, false);
        if (saveEnabled)
            soundEventGlobal("Stop_Silent");
        gSessionData->setMenuTutorial(true);
        soundEventGlobal("Play_MainMenu");
        return;
    }
    gGame.m_bMainMenuWelcomeReady = true;
}
