// Shared state of the flash-storage stand-in (not part of its interface).
//
// One lock guards everything here; every function below expects it held.
// Open files keep a host descriptor and their position; a path resolved by
// resolvePath names an entry inside the flash folder and nothing else.
// Strings and lists live in host memory (sdk/os/hostmem.h): the engine's
// heaps stay the engine's, and a large flash folder cannot exhaust them.
#pragma once

#include "sdk/nand/control.h"
#include "sdk/nand/nand.h"
#include "sdk/os/hostmem.h"

#include <mutex>

namespace nandsdk {

struct OpenFile {
    bool used = false;
    int fd = -1;
    u8 access = 0;
    u32 position = 0;
    HostString nandPath;  // absolute, as "/a/b"
};

struct State {
    bool initialised = false;
    HostString root;              // host folder, no trailing '/'
    HostString currentDir = "/";  // absolute NAND path
    OpenFile files[NAND_MAX_OPEN_FILES];
    u32 homeBlocks = NAND_CONTROL_DEFAULT_HOME_BLOCKS;
    u32 homeFiles = NAND_CONTROL_DEFAULT_HOME_FILES;
    u32 sysBlocks = NAND_CONTROL_DEFAULT_SYS_BLOCKS;
    u32 sysFiles = NAND_CONTROL_DEFAULT_SYS_FILES;
    s32 injectedResult[NAND_CONTROL_OP_COUNT] = {};
    s32 injectedCount[NAND_CONTROL_OP_COUNT] = {};
};

std::mutex& lock();
State& state();

// Sets up the default folder on first use; NAND_RESULT_OK or an error.
s32 ensureInit();
// Uses hostDir as the flash folder (closing files); false when not a folder.
bool setRoot(const char* hostDir);

// Checks a NAND path and makes it absolute; every directory on the way must
// exist as a real directory. NAND_RESULT_OK, INVALID (malformed), NOEXISTS
// (a missing directory on the way) or ACCESS (a link on the way).
s32 resolvePath(const char* path, HostString* nandPath);
// As resolvePath, for an entry that must exist: NOEXISTS when it does not,
// ACCESS for a link, INVALID when it is not of type `want` (NAND_TYPE_NONE
// accepts either type). *type gets the entry's type.
s32 resolveEntry(const char* path, u8 want, HostString* nandPath, u8* type);
HostString hostPathOf(const HostString& nandPath);
// The entry's type (NAND_TYPE_*); a symbolic link counts as NAND_TYPE_NONE
// with *isLink set.
u8 entryType(const HostString& nandPath, bool* isLink);
// The last component of an absolute NAND path, and the path above it.
HostString leafOf(const HostString& nandPath);
HostString parentOf(const HostString& nandPath);
bool isUnderHome(const HostString& nandPath);
bool isValidName(const char* name, size_t length);

// Space in use: blocks and files (directories included) of the home
// directory's contents and of the whole flash.
void usage(u32* homeBlocks, u32* homeFiles, u32* sysBlocks, u32* sysFiles);
// Blocks a file of that many bytes takes.
inline u32 blocksOf(u64 bytes) { return u32((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE); }
// NAND_RESULT_OK, or MAXBLOCKS / MAXFILES when adding blocks and files below
// nandPath would pass a limit.
s32 checkRoom(const HostString& nandPath, u32 blocks, u32 files);

// True (with *result) when the next call of op is injected to fail.
bool takeInjected(NANDControlOp op, s32* result);
// NAND result for a host errno.
s32 resultOfErrno(int error);

// Closes every open file (the folder changes).
void closeAll();
// Waits until no asynchronous read is queued or running; call without the
// lock.
void waitIdle();

}  // namespace nandsdk
