// The console's flash storage (NAND) on the host: the flash is a host folder.
//
// A NAND path is '/'-separated; an absolute one starts at the flash root, a
// relative one at the current directory (NANDChangeDir; "/" at start). Each
// component holds 1 to NAND_MAX_NAME printable characters other than '/' and
// '\\', and "." and ".." are refused, so a path can never leave the folder;
// symbolic links found in the folder are never followed. A whole path holds
// fewer than NAND_MAX_PATH characters. The title's home directory
// (NANDGetHomeDir) exists from NANDInit on.
//
// Reads and writes need a 32-byte aligned buffer and a length that is a
// multiple of 32, as on the console. Every call answers NAND_RESULT_* (or a
// byte count or position, which are never negative). At most
// NAND_MAX_OPEN_FILES files are open at once, and a file is open at most
// once. Capacity (16 KB blocks and files, for the home directory and for the
// whole flash) is enforced by NANDCheck, NANDCreate, NANDCreateDir and
// NANDWrite; limits and error results can be injected (control.h).
//
// In the deterministic mode an asynchronous read completes inside
// NANDReadAsync (its callback runs before the call returns); otherwise a
// worker thread performs reads in order and runs the callbacks there, the
// stand-in for the console's callback context. Every call is thread-safe.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results.
#define NAND_RESULT_OK 0
#define NAND_RESULT_ACCESS -1
#define NAND_RESULT_ALLOC_FAILED -2
#define NAND_RESULT_BUSY -3
#define NAND_RESULT_CORRUPT -4
#define NAND_RESULT_ECC_CRASH -5
#define NAND_RESULT_EXISTS -6
#define NAND_RESULT_INVALID -8
#define NAND_RESULT_MAXBLOCKS -9
#define NAND_RESULT_MAXFD -10
#define NAND_RESULT_MAXFILES -11
#define NAND_RESULT_NOEXISTS -12
#define NAND_RESULT_NOTEMPTY -13
#define NAND_RESULT_OPENFD -14
#define NAND_RESULT_AUTHENTICATION -15
#define NAND_RESULT_UNKNOWN -64
#define NAND_RESULT_FATAL_ERROR -128

#define NAND_MAX_PATH 64       // a path holds at most 63 characters
#define NAND_MAX_NAME 12       // characters of one path component
#define NAND_MAX_OPEN_FILES 15
#define NAND_BLOCK_SIZE 16384  // the file system's block

// Access modes of NANDOpen.
#define NAND_ACCESS_READ 1
#define NAND_ACCESS_WRITE 2
#define NAND_ACCESS_RW 3

// Permission bits of NANDCreate and NANDCreateDir (kept, not enforced).
#define NAND_PERM_OTHER_READ 0x01
#define NAND_PERM_OTHER_WRITE 0x02
#define NAND_PERM_GROUP_READ 0x04
#define NAND_PERM_GROUP_WRITE 0x08
#define NAND_PERM_OWNER_READ 0x10
#define NAND_PERM_OWNER_WRITE 0x20

// Origins of NANDSeek.
#define NAND_SEEK_SET 0
#define NAND_SEEK_CUR 1
#define NAND_SEEK_END 2

// Answer bits of NANDCheck: what would run short.
#define NAND_CHECK_HOME_INSSPACE 0x01
#define NAND_CHECK_HOME_INSINODE 0x02
#define NAND_CHECK_SYS_INSSPACE 0x04
#define NAND_CHECK_SYS_INSINODE 0x08

// Entry types of NANDGetType.
#define NAND_TYPE_NONE 0
#define NAND_TYPE_FILE 1
#define NAND_TYPE_DIR 2

// The save banner record: a 32-byte header, two titles and the images.
#define NAND_BANNER_SIGNATURE 0x5749424Eu  // "WIBN"
#define NAND_BANNER_TITLE_MAX 32           // UTF-16 units of each title
#define NAND_BANNER_ICON_MAX_FRAME 8
#define NAND_BANNER_TEXTURE_SIZE 0x6000    // 192 x 64 texels, 16 bits each
#define NAND_BANNER_ICON_SIZE 0x1200       // 48 x 48 texels, 16 bits each
// Icon speed NANDInitBanner sets: frame 0 shown at the normal speed.
#define NAND_BANNER_DEFAULT_ICON_SPEED 0x0002
// Bytes of a banner with `frames` icon frames.
#define NAND_BANNER_SIZE(frames) (160 + NAND_BANNER_TEXTURE_SIZE + (frames) * NAND_BANNER_ICON_SIZE)

typedef struct NANDBanner {
    u32 signature;   // NAND_BANNER_SIGNATURE
    u32 flag;
    u16 iconSpeed;   // two bits a frame
    u8 reserved[22];
    u16 comment[2][NAND_BANNER_TITLE_MAX];  // title, subtitle
    u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];
    u8 iconTexture[NAND_BANNER_ICON_MAX_FRAME][NAND_BANNER_ICON_SIZE];
} NANDBanner;

typedef struct NANDFileInfo {
    s32 slot;    // open-file slot of the stand-in, -1 when closed
    u8 access;   // NAND_ACCESS_*
    u8 pad[3];
} NANDFileInfo;

typedef struct NANDCommandBlock NANDCommandBlock;
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

struct NANDCommandBlock {
    void* userData;  // the caller's
    // Used by the stand-in while the command runs.
    NANDFileInfo* fileInfo;
    void* buffer;
    u32 length;
    NANDCallback callback;
    s32 injected;    // result forced by the fault injection, 0 for none
};

// Sets up the stand-in (the flash folder and the home directory); later
// calls do nothing. Every other call runs it first.
s32 NANDInit(void);

s32 NANDGetHomeDir(char path[NAND_MAX_PATH]);
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]);
s32 NANDChangeDir(const char* path);

s32 NANDCreate(const char* path, u8 perm, u8 attr);
s32 NANDCreateDir(const char* path, u8 perm, u8 attr);
// Deletes a file or an empty directory.
s32 NANDDelete(const char* path);
// Moves a file or directory into the directory destDir, keeping its name.
s32 NANDMove(const char* path, const char* destDir);
s32 NANDGetType(const char* path, u8* type);

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 access);
s32 NANDClose(NANDFileInfo* info);
// Bytes read (fewer at the end of the file).
s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length);
// Starts a read; the callback gets the byte count or a negative result.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback,
                  NANDCommandBlock* block);
// Bytes written; the file grows as needed.
s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length);
// The new position; a target before the start or past the end is INVALID.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
s32 NANDGetLength(NANDFileInfo* info, u32* length);

// Whether fsBlocks more 16 KB blocks and inodes more files could be
// created in the home directory; *answer gets the NAND_CHECK_* bits of what
// would run short (0 when everything fits).
s32 NANDCheck(u32 fsBlocks, u32 inodes, u32* answer);
// Names of a directory's entries, in name order, each ended by a zero byte
// and packed one after another (at most NAND_MAX_NAME + 1 bytes each). With
// nameList null, *num gets the number of entries; otherwise at most *num
// names are written and *num gets how many were.
s32 NANDReadDir(const char* path, char* nameList, u32* num);

// Clears the banner, sets its signature, flag and default icon speed and
// copies both titles (at most NAND_BANNER_TITLE_MAX units each, zero-ended).
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment);

#ifdef __cplusplus
}
#endif
