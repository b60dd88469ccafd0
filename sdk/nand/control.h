// Test and program controls of the flash-storage stand-in.
//
// The program sets the flash folder from --nand; tests point it at scratch
// folders. Without a folder, NANDInit uses NAND_CONTROL_DEFAULT_DIR below
// $XDG_DATA_HOME (else $HOME/.local/share, else the working directory),
// creating it when needed.
//
// Capacity limits are counted in 16 KB blocks and in files (directories
// count as files), each file taking its length rounded up to whole blocks.
// Injected errors make the next calls of one operation answer a chosen
// result without doing anything (for NANDReadAsync the callback gets it).
#pragma once

#include "sdk/nand/nand.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NAND_CONTROL_DEFAULT_DIR "vadiv/nand"
// The title's home directory below the flash root.
#define NAND_CONTROL_HOME_DIR "/title/00010000/52564445/data"

// Default limits: the title's own quota and the whole flash.
#define NAND_CONTROL_DEFAULT_HOME_BLOCKS 2048u
#define NAND_CONTROL_DEFAULT_HOME_FILES 32u
#define NAND_CONTROL_DEFAULT_SYS_BLOCKS 32768u
#define NAND_CONTROL_DEFAULT_SYS_FILES 6000u

// Operations whose results can be injected.
typedef enum NANDControlOp {
    NAND_CONTROL_OP_OPEN,
    NAND_CONTROL_OP_CLOSE,
    NAND_CONTROL_OP_READ,
    NAND_CONTROL_OP_READ_ASYNC,
    NAND_CONTROL_OP_WRITE,
    NAND_CONTROL_OP_SEEK,
    NAND_CONTROL_OP_CREATE,
    NAND_CONTROL_OP_DELETE,
    NAND_CONTROL_OP_CHECK,
    NAND_CONTROL_OP_READ_DIR,
    NAND_CONTROL_OP_CHANGE_DIR,
    NAND_CONTROL_OP_COUNT
} NANDControlOp;

// Uses hostDir (an existing folder) as the flash: closes open files, waits
// for reads in flight, goes back to the root directory and creates the home
// directory. FALSE, with the previous folder kept, when it is not a folder.
BOOL NANDControlSetRoot(const char* hostDir);
// The folder in use, "" before NANDInit or NANDControlSetRoot.
const char* NANDControlGetRoot(void);

// Capacity limits, in 16 KB blocks and files.
void NANDControlSetCapacity(u32 homeBlocks, u32 homeFiles, u32 sysBlocks, u32 sysFiles);
void NANDControlResetCapacity(void);

// The next `count` calls of `op` answer `result` (a negative NAND_RESULT_*
// or any other negative value); count 0 clears the operation's injection.
void NANDControlInjectError(NANDControlOp op, s32 result, s32 count);
void NANDControlClearErrors(void);

// Files open now.
s32 NANDControlGetOpenFileCount(void);
// Waits until no asynchronous read is queued or running.
void NANDControlWaitIdle(void);

#ifdef __cplusplus
}
#endif
