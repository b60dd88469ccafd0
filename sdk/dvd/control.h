// Test and program controls of the disc stand-in.
//
// The program sets the disc folder from --disc; tests point it at fixture
// folders. Injected drive states hold every read that has not started until
// the state is cleared (set back to DVD_STATE_END); reads then proceed in
// order. While held, a read's block reports DVD_STATE_WAITING and the drive
// reports the injected state.
#pragma once

#include "sdk/dvd/dvd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lists hostDir as the disc (the folder must exist); waits for reads in
// flight first. FALSE, with the disc left empty, when it is not a folder.
BOOL DVDControlSetRoot(const char* hostDir);
// The folder in use, "" when none.
const char* DVDControlGetRoot(void);
// Number of entries of the disc's table, the root included.
s32 DVDControlGetEntryCount(void);

// Injects a drive state (DVD_STATE_*); DVD_STATE_END clears it. Clearing it
// lets held reads go on (in the deterministic mode they complete inside
// this call).
void DVDControlSetDriveStatus(s32 state);
// Takes the disc out (drive state NO_DISK, disc checks answer 0) or puts it
// back (state cleared).
void DVDControlSetDiscPresent(BOOL present);
// The next count reads fail: their callbacks get DVD_RESULT_FATAL_ERROR and
// their blocks end in endState (DVD_STATE_FATAL_ERROR or DVD_STATE_END).
void DVDControlFailReads(s32 count, s32 endState);
// The next count reads (after any injected failures) transfer at most
// bytes bytes, possibly 0, and report that count to their callbacks.
void DVDControlShortReads(s32 count, u32 bytes);
// Every read started while polls is above 0 stays busy for that many
// status polls (DVDGetCommandBlockStatus answers DVD_STATE_BUSY) before it
// may run; it runs when its last busy poll is made (in the deterministic
// mode inside that call), so the next poll sees it finished. 0 turns it off.
// Such reads do not count as runnable for DVDControlWaitIdle.
void DVDControlSetBusyPolls(s32 polls);
// The next count calls of DVDReadAsyncPrio that would start a read refuse
// it (return FALSE) without touching the file's block.
void DVDControlRefuseReads(s32 count);
// Reads started since the program began, and the length the last one asked for.
s32 DVDControlGetReadsStarted(void);
u32 DVDControlGetLastReadLength(void);
// Reads queued or running.
s32 DVDControlGetPendingReads(void);
// Waits until no read is running or queued that could run (held reads stay).
void DVDControlWaitIdle(void);

#ifdef __cplusplus
}
#endif
