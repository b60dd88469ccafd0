// The console's disc interface on the host: the disc is a host folder.
//
// DVDInit (or DVDControlSetRoot) lists the folder once into a table of
// entries, as the disc's file table: entry 0 is the root, directories and
// files follow, children in name order. Lookups only ever search that table,
// so a name can never reach outside the folder:
// - names match ignoring case, with '\' or '/' as separators; a leading
//   separator means the disc root, as on the console, "." components and
//   repeated separators are skipped, and an empty name is the root;
// - a ".." component or a drive letter ("C:") is refused;
// - a symbolic link is listed only when it resolves inside the folder, and
//   links to directories are not followed.
// Reads need a 32-byte aligned buffer and a length that is a multiple of 32,
// as on the console. Bytes past the end of a file read as zero. In the
// deterministic mode a read completes inside DVDReadAsyncPrio (its callback
// runs before the call returns); otherwise a worker thread performs reads in
// order and runs the callbacks on that thread, the stand-in for the
// console's callback context. Drive states, failing reads and disc removal
// can be injected (control.h).
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// States of a command block and of the drive.
#define DVD_STATE_FATAL_ERROR -1
#define DVD_STATE_END 0
#define DVD_STATE_BUSY 1
#define DVD_STATE_WAITING 2
#define DVD_STATE_COVER_CLOSED 3
#define DVD_STATE_NO_DISK 4
#define DVD_STATE_COVER_OPEN 5
#define DVD_STATE_WRONG_DISK 6
#define DVD_STATE_MOTOR_STOPPED 7
#define DVD_STATE_PAUSING 8
#define DVD_STATE_IGNORED 9
#define DVD_STATE_CANCELED 10
#define DVD_STATE_RETRY 11

// Results passed to callbacks.
#define DVD_RESULT_GOOD 0
#define DVD_RESULT_FATAL_ERROR -1
#define DVD_RESULT_CANCELED -3

typedef struct DVDCommandBlock DVDCommandBlock;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
    DVDCommandBlock* next;  // queue links, used by the stand-in
    DVDCommandBlock* prev;
    u32 command;
    volatile s32 state;     // DVD_STATE_*
    u32 offset;
    u32 length;
    void* addr;
    u32 currTransferSize;
    u32 transferredSize;
    void* id;
    DVDCBCallback callback;
    void* userData;
};

typedef struct DVDFileInfo DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

struct DVDFileInfo {
    DVDCommandBlock cb;  // first, so a file's block and the file share an address
    u32 startAddr;       // the entry number of the open file
    u32 length;          // the file's length in bytes
    DVDCallback callback;
};

typedef struct DVDDir {
    u32 entryNum;  // the directory
    u32 location;  // the next child to read
    u32 next;      // one past the directory's last child
} DVDDir;

typedef struct DVDDirEntry {
    u32 entryNum;
    BOOL isDir;
    const char* name;  // the entry's own name, valid until the disc is listed again
} DVDDirEntry;

void DVDInit(void);

// Entry number of a file or directory, -1 when there is none (or the name
// is refused).
s32 DVDConvertPathToEntrynum(const char* path);
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo);
BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo);
BOOL DVDClose(DVDFileInfo* fileInfo);

// Starts a read of length bytes at offset into addr. FALSE when the file is
// not open, the buffer is not 32-byte aligned, the length is not a positive
// multiple of 32 or the offset is not a multiple of 4. The callback gets the
// number of bytes read, or a negative result on failure.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio);
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);
// Cancels a command: one still queued (a read the drive holds, for
// example) leaves the queue, ends in DVD_STATE_CANCELED and its callback
// gets DVD_RESULT_CANCELED before the call returns; one already running is
// waited for. Returns 0, or -1 for a null block.
s32 DVDCancel(DVDCommandBlock* block);
// The state of the drive: an injected state when one is set, else BUSY
// while a read waits or runs, else END.
s32 DVDGetDriveStatus(void);
// Checks the disc; the callback gets 1 when a disc is in the drive, 0 when
// not. Deterministic mode: the callback runs before the call returns.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

BOOL DVDOpenDir(const char* dirName, DVDDir* dir);
BOOL DVDReadDir(DVDDir* dir, DVDDirEntry* dirent);
BOOL DVDCloseDir(DVDDir* dir);

#ifdef __cplusplus
}
#endif
