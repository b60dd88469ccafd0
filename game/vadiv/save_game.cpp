// The save manager's base: the slots, stamping, the save thread and the
// blocking load.
#include "game/vadiv/save_game.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/nanderrors.h"
#include "engine/platform/rezuv.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/storagedevice.h"
#include "engine/platform/userinfo.h"
#include "game/vadiv/lock_step.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/sm.h"

std::atomic<int> saveInProgress{0};
const char kSaveGameFilename[64] = "GAME";
const char kSaveDataExt[5] = ".SAV";
int currentUserLoadIndex = -1;
int gStorageDeviceId = -1;
OSThread* saveThread = nullptr;
void* saveThreadMutex = nullptr;

namespace {

// "Tamblor Vadiv" and the trade-mark sign of the console's 8-bit text.
const char kSaveFileDescription[] = "Tamblor Vadiv\x99";
const char kThreadNameDigits[] = "0123456789ABCDEF";
int sThreadNameCounter = 0;

// Deterministic mode: the save thread waits for the main thread's step.
CLockStep sSaveLockStep;
bool sSaveLockStepOn = false;

// Polls a started storage operation until it has finished.
int finishStorageOperation(int result)
{
    while (result == 0) {
        result = storageDeviceFileProcess(nullptr);
        if (result == 0)
            OSYieldThread();
    }
    return result;
}

bool hasFreeThreadSlot()
{
    for (const SThreadData& slot : threadList)
        if (!slot.stack)
            return true;
    return false;
}

// Steps 1 and 2 of a save or load: the device and the enable switch.
bool storageAvailable(bool saveEnabled)
{
    pollStorageDevices(false);
    if (gStorageDeviceCount > 0)
        gStorageDeviceId = gStorageDeviceList[0].deviceId;
    return gStorageDeviceId != -1 && saveEnabled;
}

int processSave(void*)
{
    if (sSaveLockStepOn)
        sSaveLockStep.waitForGrant();
    lockMutex(saveThreadMutex);
    SConsoleFileInfo info;
    std::memset(&info, 0, sizeof info);
    char name[32];
    gSaveGameManager->vGetSaveFileName(name);
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::snprintf(info.description, sizeof info.description, "%s", kSaveFileDescription);
    info.size = kSaveFileBytes;
    SConsoleFileIcon* icon = new SConsoleFileIcon;
    const int user = theUserInfo.getPrimaryUser();
    const int device = theUserInfo.getUserStorageDeviceID(user);

    // The image is encoded here, from slot 0 as it stands now.
    SSlot& slot = gSaveFile.m_aSlot[0];
    slot.m_nCrc = computeOptionsCrc(slot.m_oOptions);
    alignas(32) uint8_t image[kSaveImageBytes];
    encodeSlot(slot, image);

    const int result = finishStorageOperation(createStorageDeviceFileBegin(device, info, *icon, image, user));
    if (result < 0)
        redText("GENERAL", "%s", getStorageDeviceErrorMessageString(result, kSaveFileBytes));
    else
        icon->freeMemory();
    delete icon;
    unlockMutex(saveThreadMutex);
    saveInProgress.fetch_sub(1);
    if (sSaveLockStepOn)
        sSaveLockStep.reportEnded();
    return result < 0 ? 0 : 1;
}

}  // namespace

CSaveGame::CSaveGame() {}

CSaveGame::~CSaveGame()
{
    delete m_poSM;
    m_poSM = nullptr;
}

void CSaveGame::process(float dt)
{
    if (m_poSM)
        m_poSM->vUpdate(dt);
}

void CSaveGame::kill()
{
    // A save still writing slot 0 finishes first: the reset below would
    // otherwise reach the file in its place, or the progress it was asked
    // to keep would be lost.
    waitForSaveThread();
    unloadWiiSaveImages();
    // The players' data goes back to a new game's, so that a later start-up
    // in this process reads its own save instead of keeping this one's.
    for (SSlot& slot : gSaveFile.m_aSlot)
        slot.reset();
    gSecondPlayerSlot.reset();
    gActiveSlot.reset();
    CPersistData::resetPointers();
    // The flow starts over too: the next start-up's first update runs the
    // start state again (check, load or create the save) with saving
    // allowed, instead of idling on the slot just reset and later writing it
    // over the player's save.
    if (m_poSM) {
        FastString error;
        CStrList warnings;
        m_poSM->setup(error, warnings);
    }
    m_poDialog = nullptr;
    m_nDialogResult = 0;
    m_bSaveEnabled = true;
}

void CSaveGame::vGetSaveFileName(char* out) const
{
    std::snprintf(out, 32, "%s%d%s", kSaveGameFilename, kSaveVersion, kSaveDataExt);
}

SSlot* CSaveGame::getSlotData(int n)
{
    return n >= 0 && n < kSaveFileSlots ? &gSaveFile.m_aSlot[n] : nullptr;
}

void CSaveGame::setActiveSlot(int n)
{
    if (n < 0 || n >= kSaveFileSlots)
        return;
    m_nActiveSlot = n;
    gActiveSlot = gSaveFile.m_aSlot[n];
}

void CSaveGame::updateTempSlotFromSaveFileSlot(int n)
{
    if (n < 0 || n >= kSaveFileSlots)
        return;
    gActiveSlot = gSaveFile.m_aSlot[n];
    CPersistData::resetPointers();
    gSaveFile.m_aSlot[n].m_oPersistData.vInitOptions();
}

bool CSaveGame::saveStateToSlot(int n, String& error, bool flag)
{
    if (n == -1)
        return saveStateToSlot(&gActiveSlot, error, flag);
    SSlot* slot = getSlotData(n);
    return slot ? saveStateToSlot(slot, error, flag) : true;
}

bool CSaveGame::saveStateToSlot(SSlot* out, String&, bool)
{
    if (out != &gActiveSlot)
        out->m_oOptions = *gSlotOptions;
    out->m_bInUse = 1;
    std::tm now;
    getDateTime(&now);
    const int fields[9] = {now.tm_sec, now.tm_min, now.tm_hour, now.tm_mday, now.tm_mon,
                           now.tm_year, now.tm_wday, now.tm_yday, 0};
    for (int i = 0; i < 9; ++i)
        out->m_tSaveTime[i] = fields[i];
    out->m_nVersion = kSaveVersion;
    if (&out->m_oPersistData != gPersistentData[0]) {
        SOptionsData* options = out->m_oPersistData.m_poOptions;
        out->m_oPersistData = *gPersistentData[0];
        out->m_oPersistData.m_poOptions = options;
    }
    out->m_nCrc = computeOptionsCrc(out->m_oOptions);
    return true;
}

bool CSaveGame::bStartSaveThread(String&, bool)
{
    if (!storageAvailable(m_bSaveEnabled))
        return false;
    if (saveInProgress.load() != 0) {
        redText("GENERAL", "bStartSaveThread()::  Save already in progress!");
        return false;
    }
    saveInProgress.fetch_add(1);

    SCreateThreadInfo info;
    info.setDefaults();
    std::snprintf(info.name, sizeof info.name, "saveGameThread%c", kThreadNameDigits[sThreadNameCounter]);
    sThreadNameCounter = (sThreadNameCounter + 1) % 16;
    info.function = processSave;
    info.argument = nullptr;
    info.stackSize = kSimpleThreadStackSize;
    info.priority = eThreadPriority_Normal;
    if (!saveThreadMutex)
        saveThreadMutex = createMutex();

    // Slots of ended threads come back through idleCheck; a full table
    // refuses the save instead of stopping the program.
    if (!hasFreeThreadSlot())
        idleCheck();
    if (!hasFreeThreadSlot()) {
        saveInProgress.fetch_sub(1);
        return false;
    }
    sSaveLockStepOn = isDeterministicMode();
    if (sSaveLockStepOn)
        sSaveLockStep.start();
    saveThread = createThread(info);
    if (!saveThread) {
        saveInProgress.fetch_sub(1);
        return false;
    }
    return true;
}

bool CSaveGame::isSaveInProgress() const
{
    return saveInProgress.load() != 0;
}

bool CSaveGame::bBlockingLoad(String& error)
{
    if (!storageAvailable(m_bSaveEnabled))
        return false;
    char name[32];
    vGetSaveFileName(name);
    alignas(32) uint8_t image[kSaveImageBytes];
    std::memset(image, 0, sizeof image);
    const int device = theUserInfo.getUserStorageDeviceID(currentUserLoadIndex);
    int result = finishStorageOperation(
        loadStorageDeviceFileBegin(device, name, image, 0, kSaveImageBytes, currentUserLoadIndex));
    if (result > 0 && checkSaveImage(image, sizeof image) != eSaveImage_Ok)
        result = kStorageErrorCorrupt;
    SSlot& slot = gSaveFile.m_aSlot[0];
    if (result < 0) {
        error.printf("%s %s", messageLookup("Load failed."),
                     getStorageDeviceErrorMessageString(result, kSaveFileBytes));
        // Nothing of a failed read is kept: the player goes on from a new
        // game until the flow decides what to do with the file.
        slot.reset();
        CPersistData::resetPointers();
        return false;
    }
    decodeSlot(image, slot);
    gActiveSlot = gSaveFile.m_aSlot[m_nActiveSlot];
    CPersistData::resetPointers();
    gSaveFile.m_aSlot[m_nActiveSlot].m_oPersistData.vInitOptions();
    return true;
}

void CSaveGame::saveGame()
{
    if (m_poSM)
        m_poSM->bProcessEvent(2);
}

void CSaveGame::saveOptions()
{
    if (m_poSM)
        m_poSM->bProcessEvent(2);
}

void saveDialogCallBack(int value)
{
    if (gSaveGameManager)
        gSaveGameManager->vHandleDialogCallback(value);
}

void stepSaveThread()
{
    if (sSaveLockStepOn)
        sSaveLockStep.step();
}

void waitForSaveThread()
{
    while (saveInProgress.load() > 0) {
        stepSaveThread();
        if (saveInProgress.load() > 0)
            OSYieldThread();
    }
}
