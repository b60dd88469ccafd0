// The console's save flow: CSaveGame_Wii, the save manager of this program,
// driven by the table-driven state machine SM_SaveSystem_Wii (sm.h).
//
// The first process call enters the start state, which checks for the save
// file and loads it or writes a new one before returning; the flow then
// idles in state 4 and answers save requests (event 2) in state 5. Storage
// errors open dialog boxes (memory full "NAND_02", too many files "NAND_03",
// damaged data "NAND_07") whose options continue without saving (state 3),
// delete the damaged save (state 7) or leave for the console's data
// management screen (state 20). Main thread only.
#pragma once

#include "game/vadiv/save_game.h"
#include "game/vadiv/sm.h"

// The flow's states and events.
enum ESaveState : int {
    eSaveState_None = 0,
    eSaveState_Start = 1,
    eSaveState_IdleSaveDisabled = 3,
    eSaveState_IdleSaveEnabled = 4,
    eSaveState_Save = 5,
    eSaveState_Load = 6,
    eSaveState_Delete = 7,
    eSaveState_FullDevice = 10,
    eSaveState_DeviceCorrupt = 14,
    eSaveState_TooManyFiles = 17,
    eSaveState_ReturnToDataManager = 20,
    eSaveState_Unused21 = 21,
    eSaveState_DebugSave = 22,
};
enum ESaveEvent : int {
    eSaveEvent_Unused0 = 0,
    eSaveEvent_Done = 1,
    eSaveEvent_Save = 2,
    eSaveEvent_Load = 3,
    eSaveEvent_Delete = 4,
    eSaveEvent_ContinueWithoutSaving = 5,
    eSaveEvent_ReturnToDataManager = 6,
    eSaveEvent_MemoryFull = 7,
    eSaveEvent_TooManyFiles = 8,
    eSaveEvent_DamagedEcc = 9,
    eSaveEvent_Damaged = 10,
    eSaveEvent_DebugSave = 11,
};

// Dialog option values of the flow.
constexpr int kSaveDialogReturn = 1;
constexpr int kSaveDialogContinue = 2;
constexpr int kSaveDialogDelete = 5;

class SM_SaveSystem_Wii : public SM {
public:
    void vCallFunction(int function) override;
    void vInitData() override;
};

class CSaveGame_Wii : public CSaveGame, public CSM_Owner {
public:
    CSaveGame_Wii();
    ~CSaveGame_Wii() override;

    void vSetupState() override;
    void vProcessState(float dt) override;
    void vExitState() override;

    // Records the code (bUseCode) or the last NAND result and raises the
    // matching event: 0 done, -5 and -15 damaged, -9 memory full, -11 too
    // many files; warns when nothing moves.
    void vHandleNANDError(bool bUseCode, int code);
    // The base's shut-down, and the menu tutorial's first step is taken
    // again by the next start-up.
    void kill() override;
    void setupStateStart();
    void processStateIdleSaveEnabled(float dt);
    void processStateIdleSaveDisabled(float dt);
    // Console memory the banner and the save file take: 49,152.
    int nGetBannerAndSaveFileBytes() const;
    // True once the flow has settled: in either idle state.
    bool bAllSetup() const;

    int getLastNANDError() const { return m_nLastNANDError; }
    CGameDialogBox* getDialog() const { return m_poDialog; }
    int getDialogResult() const { return m_nDialogResult; }

private:
    void setupStateDelete();
    void setupFullDeviceDialog();
    void setupCorruptDialog();
    void setupTooManyFilesDialog();
    void processIdle(float dt, bool saveEnabled);
    // Slot 0 to its reset state and copied into the temporary slot.
    void resetSaveSlots();

    int m_nLastNANDError = 0;
};

// The program's save manager.
extern CSaveGame_Wii saveGameManager;
// The menu tutorial video is due on the next idle update.
extern bool bPlayMenuTutorial;
// Developer switch: the next idle update with saving enabled writes a save
// through the debug-save state.
extern bool sGVar_bDebugSave_CreateCorruptSave;
extern const char* szBannerFileName;
