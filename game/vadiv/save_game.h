// CSaveGame: the save manager (gSaveGameManager).
//
// It owns the in-memory save file (gSaveFile, save_slot.h), writes slot 0 to
// the console's flash memory on a save thread of its own and reads it back
// with a blocking load. The console's flow (start-up check, error dialogs,
// when to load and save) is the derived CSaveGame_Wii (save_flow.h); the one
// manager is that class's static object, reached through gSaveGameManager.
//
// The game shell calls init at start-up, process once a frame in the front
// end and in song levels (the first call is the start-up load: it reads or
// creates the save file before returning), kill at shut-down, and asks
// isSaveInProgress before it allows a console reset. The results screen asks
// for a save with saveGame, the options menu with saveOptions; both write
// the whole of slot 0.
//
// Threads: everything here runs on the main thread except the save thread,
// which encodes a snapshot of slot 0 under saveThreadMutex and writes it.
// saveInProgress is the hand-shake between the two. In the deterministic
// mode the save thread runs in lock-step: it makes its one pass only when
// the main thread steps it (stepSaveThread, called by process and by the
// start state's wait), so a save ends at the same frame on every run.
#pragma once

#include <atomic>

#include "engine/core/qmstring.h"

class CGameDialogBox;
class SM;
struct SSlot;

// Save version and the size of the save file's image.
constexpr int kSaveVersion = 9;
constexpr int kSaveFileBytes = 644;
// Priority of the save flow's dialog boxes.
constexpr int kSaveDialogPriority = 1;

class CSaveGame {
public:
    CSaveGame();
    virtual ~CSaveGame();
    virtual void init() {}
    // Advances the state machine by dt (when there is one).
    virtual void process(float dt);
    virtual void checkSystemStatus() {}

    // Waits for a running save to finish, releases the banner and icon
    // images, resets the slots and puts the flow back before its start
    // state, so that a later start-up in this process checks and loads the
    // save again.
    virtual void kill();
    void setupDebugTweaks() {}

    int nGetSaveFileBytes() const { return kSaveFileBytes; }
    // Writes "GAME9.SAV" (at least 32 bytes of room).
    void vGetSaveFileName(char* out) const;
    // Copies save-file slot n into gActiveSlot and remembers n.
    void setActiveSlot(int n);
    // Save-file slot n, null when out of range.
    SSlot* getSlotData(int n);
    // Copies save-file slot n into gActiveSlot, re-establishes both players'
    // record pointers and applies the slot's options to their tweakables.
    void updateTempSlotFromSaveFileSlot(int n);
    // Nothing: player 1's record already lives in the save file.
    void updateSaveFileWithTempSlot() {}
    // Stamps the game state into gActiveSlot (n -1) or save-file slot n.
    bool saveStateToSlot(int n, String& error, bool flag);
    bool saveStateToSlot(SSlot* out, String& error, bool flag);

    // Starts the save thread; false (nothing started) without a storage
    // device, with saving disabled, while a save runs or with no free thread.
    bool bStartSaveThread(String& error, bool flag);
    bool isSaveInProgress() const;
    // Reads and checks the save file into slot 0 on this thread. On a
    // failure slot 0 is left reset (pointers re-established) and error holds
    // "Load failed." and the storage error text; without a device or with
    // saving disabled it answers false and leaves error alone.
    bool bBlockingLoad(String& error);
    // Ask the flow for a save (event 2); the whole of slot 0 is written.
    void saveGame();
    void saveOptions();

    // Opens a save-flow dialog box (priority 1, this manager as owner,
    // value -1) and forgets any earlier choice.
    void createSaveDialog(const char* title, const char* body);
    void vHandleDialogCallback(int value) { m_nDialogResult = value; }

    bool isSaveEnabled() const { return m_bSaveEnabled; }
    SM* getStateMachine() const { return m_poSM; }

protected:
    CGameDialogBox* m_poDialog = nullptr;
    int m_nDialogResult = 0;
    SM* m_poSM = nullptr;
    bool m_bSaveEnabled = true;
    int m_nActiveSlot = 0;
};

// The callback of every save-flow dialog option: hands the option's value to
// gSaveGameManager->vHandleDialogCallback.
void saveDialogCallBack(int value);

// Deterministic mode: lets a waiting save thread make its pass and waits for
// it. Nothing otherwise, or when no save thread waits.
void stepSaveThread();
// Waits on the main thread until the save thread has finished.
void waitForSaveThread();

extern CSaveGame* gSaveGameManager;
// Save threads started and not yet finished (0 or 1).
extern std::atomic<int> saveInProgress;
extern const char kSaveGameFilename[64];
extern const char kSaveDataExt[5];
extern int currentUserLoadIndex;
// The storage device saves and loads use; -1 until one is found.
extern int gStorageDeviceId;
