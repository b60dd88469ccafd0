// The storage-device interface the save logic is written against.
//
// On the console there is exactly one device, the internal flash memory; the
// device arguments are accepted and ignored. Results are engine storage codes
// (nanderrors.h). A save is started by createStorageDeviceFileBegin and a
// load by loadStorageDeviceFileBegin; storageDeviceFileProcess then answers
// 0 while an asynchronous read runs, else the operation's code, or 1 for a
// finished operation without error. Main thread (or the save thread under
// the save mutex) only.
#pragma once

#include "engine/platform/savefile.h"

// One entry of the device table.
struct SStorageDevice {
    int deviceId;   // 0: the internal flash memory
    int reserved1;  // -1
    int reserved2;  // 2
};

const int kMaxStorageDevices = 1;
// Bytes of a user-visible block and of a file-system block.
const int kUserBlockSize = 131072;
const int kFSBlockSize = 16384;
// Size of the error text buffer.
const int kStorageMessageSize = 384;
// Draws generateRandomName makes before it keeps a colliding name.
const int kRandomNameTries = 100;

extern int gStorageDeviceCount;
extern SStorageDevice gStorageDeviceList[kMaxStorageDevices];

void pollStorageDevices(bool);
int createStorageDeviceFileBegin(int device, SConsoleFileInfo& info, const SConsoleFileIcon& icon, const void* data,
                                 int user);
int loadStorageDeviceFileBegin(int device, const char* name, void* dst, int offset, int len, int user);
int storageDeviceFileProcess(int* progress);
bool doesStorageDeviceFileExist(const char* name);
int getStorageDeviceFileSize(int device, int bytes, const SConsoleFileIcon& icon);
// Localised text for an engine code; bytes sizes the space the save needs.
const char* getStorageDeviceErrorMessageString(int code, int bytes);
int nGetLastNANDErrorCode();
bool createBannerFile(bool overwrite);
int bytes2UserBlocks(int bytes);
int bytes2FSBlocks(int bytes);
// Whether that many 16 KB blocks and files can still be created; when not,
// the last NAND error says why (no free blocks or too many files).
bool bCanCreateFileInBlocks(int fsBlocks, int files);
// Copies the pattern into out with every '?' drawn from A-Z and 0-9, drawing
// again while the name is taken by a file of the home directory.
void generateRandomName(int, const char* pattern, char* out);
