// The single storage device: save and load entry points, sizes, error texts
// and new file names.
#include "engine/platform/storagedevice.h"

#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/core/strutil.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/nanderrors.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/savebanner.h"

#include <cstdio>
#include <cstring>

// Gives the game one fixed storage device on top of the global nand object. Creating a file and
// loading from offset 0 finish before they return, while loading from another offset only starts a
// read. In both cases the outcome goes to callBackError, which storageDeviceFileProcess hands out
// once no read is in progress. The rest turns error codes into message text, converts sizes to
// blocks and draws unused file names.
int gStorageDeviceCount = 0;
SStorageDevice gStorageDeviceList[kMaxStorageDevices];

namespace {

// Returned to callers by getStorageDeviceErrorMessageString, so a message holds only until the
// next one is built.
char sMessage[kStorageMessageSize];
const char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
const int kNameAlphabetDraw = 36;  // the '-' is never drawn
const int kListedNames = 64;

// A looked-up text without its four-character prefix.
const char* lookupText(const char* key)
{
    const char* text = messageLookup(key);
    // Counts at most four characters, so a text shorter than the prefix yields an empty string
    // instead of a pointer past its end.
    size_t n = strnlen(text, 4);
    return text + n;
}

}  // namespace

void pollStorageDevices(bool)
{
    gStorageDeviceCount = 1;
    gStorageDeviceList[0].deviceId = 0;
    gStorageDeviceList[0].reserved1 = -1;
    gStorageDeviceList[0].reserved2 = 2;
}

// Creates the file if it can't be opened, writes the data, and adds the banner if there was none
// at the start. Null data stops after the header. A file that already exists keeps its own texts
// and icon; info and icon are then not used for them.
int createStorageDeviceFileBegin(int device, SConsoleFileInfo& info, const SConsoleFileIcon& icon, const void* data,
                                 int user)
{
    // The drawn name is written into info, where the caller can read it back.
    if (info.name[0] == 0)
        generateRandomName(0, "???????", info.name);
    nand.enterHomeDir();
    // Noted before anything is written, as it decides below whether this save has to make the
    // banner.
    const bool bannerExisted = nand.openFile(kBannerFileName, NAND_ACCESS_RW) == NAND_RESULT_OK;
    if (bannerExisted)
        nand.closeFile(false);

    char name[kMaxNandFileNameLength + 1];
    // info.name may fill its 32 bytes without a terminator, so it is copied by bounded length and
    // ended here.
    size_t n = strnlen(info.name, sizeof info.name);
    std::memcpy(name, info.name, n);
    name[n] = 0;
    CNAND::checkFileName(name);

    int result = kStorageErrorNone;
    if (nand.openFile(name, NAND_ACCESS_RW) == NAND_RESULT_OK)
        nand.closeFile(false);
    else
        result = nand.createFile(info, icon);
    if (result == kStorageErrorNone && data) {
        result = nand.writeFile(name, data, info.size);
        if (result == kStorageErrorNone && !bannerExisted && !nand.createBanner(false))
            result = nandFailureCode(nand.lastError < 0 ? nand.lastError : NAND_RESULT_UNKNOWN);
    }
    if (result != kStorageErrorNone) {
        // A failed save takes the banner with it; the failure's NAND result
        // stays the last error.
        const int failure = nand.lastError;
        NANDDelete(kBannerFileName);
        nand.lastError = failure;
    }
    // The work is already done, but callers poll storageDeviceFileProcess in the same way as for a
    // load.
    callBackError = result;
    return result;
}

int loadStorageDeviceFileBegin(int device, const char* name, void* dst, int offset, int len, int user)
{
    if (offset == 0) {
        callBackError = nand.readFile(name, dst, len);
        return callBackError;
    }
    // Cleared before the start, because the callback may run inside readFileAsync; clearing it
    // later would wipe out the read's result.
    callBackError = kStorageErrorNone;
    int result = nand.readFileAsync(name, dst, offset, len);
    if (result != kStorageErrorNone)
        callBackError = result;
    return result;
}

// Returns 0 while a read is running, 1 when the last operation succeeded, and otherwise its error
// code. progress is written only while a read runs.
int storageDeviceFileProcess(int* progress)
{
    checkTheDamnResetButton();
    // Acquire pairs with the release store at the end of nandCallback: once 0 is seen here,
    // callBackError and the copied data are visible too.
    if (__atomic_load_n(&nandReadWriteInProgress, __ATOMIC_ACQUIRE)) {
        if (progress)
            *progress = 0;
        return 0;
    }
    return callBackError != kStorageErrorNone ? callBackError : 1;
}

bool doesStorageDeviceFileExist(const char* name)
{
    nand.enterHomeDir();
    CNAND::checkFileName(name);
    int result = nand.openFile(name, NAND_ACCESS_RW);
    if (result == NAND_RESULT_OK) {
        nand.closeFile(true);
        return true;
    }
    // When the open fails, checkNandErrors decides: a result it maps to an engine code counts as
    // an existing file, one it maps to 0 as none.
    return checkNandErrors(result) != kStorageErrorNone;
}

int getStorageDeviceFileSize(int device, int bytes, const SConsoleFileIcon& icon)
{
    // 100 data bytes are padded to 128 and make 2688 with the header, before rounding up to whole
    // file system blocks.
    const int64_t file = int64_t(kFileHeaderSize) + (int64_t(bytes) + 31) / 32 * 32;
    return int((file + kFSBlockSize - 1) / kFSBlockSize * kFSBlockSize);
}

const char* getStorageDeviceErrorMessageString(int code, int bytes)
{
    switch (code) {
    case kStorageErrorNoSpace:
    case -12: {
        // The amount text is built first and then put into the sentence in place of %s. Zero bytes
        // also read as one block.
        const int blocks = bytes2UserBlocks(bytes);
        char amount[64];
        if (blocks <= 1) {
            std::snprintf(amount, sizeof amount, "%s", lookupText("WII:1 block"));
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%d", blocks);
            substituteMessage(amount, sizeof amount, lookupText("WII:%d blocks"), 'd', number);
        }
        substituteMessage(sMessage, sizeof sMessage,
                   lookupText("WII:There is not enough available space in Wii system memory. Create %s of free "
                              "space either by moving data to an SD Card or deleting data in the Wii console's Data "
                              "Management Screen."),
                   's', amount);
        return sMessage;
    }
    case kStorageErrorTooManyFiles:
    case -13:
        substituteMessage(sMessage, sizeof sMessage,
                   lookupText("WII:There is not enough available space in Wii system memory. Either move data to "
                              "an SD Card or delete data in the Wii console's Data Management Screen."),
                   0, "");
        return sMessage;
    case kStorageErrorDamaged:
        substituteMessage(sMessage, sizeof sMessage,
                   lookupText("WII:The Wii system memory has been damaged. Refer to the Wii Operations Manual for "
                              "further instructions."),
                   0, "");
        return sMessage;
    case kStorageErrorBusy:
    case kStorageErrorCorrupt:
        substituteMessage(sMessage, sizeof sMessage, lookupText("WII:This file cannot be used because the data is corrupted."),
                   0, "");
        return sMessage;
    default:
        return lookupText("WII:Unknown error");
    }
}

int nGetLastNANDErrorCode()
{
    return nand.lastError;
}

bool createBannerFile(bool overwrite)
{
    return nand.createBanner(overwrite);
}

int bytes2UserBlocks(int bytes)
{
    // A block that is only begun counts in full, and 0 bytes give 0. The 64-bit sum keeps sizes
    // near INT_MAX from overflowing.
    return int((int64_t(bytes) + kUserBlockSize - 1) / kUserBlockSize);
}

int bytes2FSBlocks(int bytes)
{
    return int((int64_t(bytes) + kFSBlockSize - 1) / kFSBlockSize);
}

// Takes counts directly, with negative ones treated as 0. Any bit in the answer means no;
// lastError names a lack of space ahead of a lack of file entries.
bool bCanCreateFileInBlocks(int fsBlocks, int files)
{
    u32 answer = 0;
    int result = NANDCheck(u32(fsBlocks < 0 ? 0 : fsBlocks), u32(files < 0 ? 0 : files), &answer);
    nand.lastError = result;
    if (result < 0)
        return false;
    if (answer & (NAND_CHECK_HOME_INSSPACE | NAND_CHECK_SYS_INSSPACE))
        nand.lastError = NAND_RESULT_MAXBLOCKS;
    else if (answer & (NAND_CHECK_HOME_INSINODE | NAND_CHECK_SYS_INSINODE))
        nand.lastError = NAND_RESULT_MAXFILES;
    return answer == 0;
}

// Replaces each '?' of the pattern with a random letter or digit and copies the other characters.
// out needs room for the pattern and its terminator.
void generateRandomName(int, const char* pattern, char* out)
{
    SConsoleFileInfo* files = static_cast<SConsoleFileInfo*>(ourMalloc2(int(sizeof(SConsoleFileInfo)) * kListedNames));
    if (!files)
        GTFO("Out of memory");
    const int count = nand.listFiles(nullptr, files, kListedNames);
    // The bound ends the search even if each draw clashes; out then holds the last name drawn.
    for (int attempt = 0; attempt < kRandomNameTries; ++attempt) {
        int i = 0;
        for (; pattern[i]; ++i) {
            if (pattern[i] == '?') {
                const uint32_t draw = randomStep();
                // Scales a 31-bit draw to an index from 0 to 35: a draw of 2^30 gives 18, the
                // letter S. The product needs 64 bits.
                out[i] = kNameAlphabet[int(uint64_t(draw) * kNameAlphabetDraw >> 31)];
            } else {
                out[i] = pattern[i];
            }
        }
        out[i] = 0;
        int clash = -1;
        for (int f = 0; f < count && clash < 0; ++f)
            if (__zel_stricmp(files[f].name, out) == 0)
                clash = f;
        if (clash < 0)
            break;
        std::printf("Randomness: %s = %s\n", out, files[clash].name);
    }
    ourFree2(files);
}
