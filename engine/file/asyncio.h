// Asynchronous disc read slots: one disc read per slot, polled for its end.
//
// asyncLoadBegin starts a read of bytes of a logical file (as an SFileInfo
// describes it) into the caller's buffer and returns a slot id 1 to
// kMaxAsyncReadSlots, or 0 when it could not start. The disc wants 32-byte
// aligned buffers, offsets and lengths; a read that is not aligned goes
// through a zero-filled bounce buffer and only the requested bytes reach
// the caller's buffer. The caller's buffer must hold the length rounded up
// to 32 when it is aligned. Every started read is closed by its user with
// asyncLoadClose, after completion or failure; closing a read the drive
// holds cancels it, closing a running read waits for it, so the buffer is
// never written after its close.
//
// Disc errors: asyncLoadGetStatus brings up the disc screen
// (checkDVDStatusCode) while the drive reports no disc, a wrong disc, a
// retry or a fatal error; a held read goes on once the drive is good, and a
// read the error ended is issued again. On a thread that does not handle
// disc errors (another thread is loading) a held read stays in progress.
//
// Slots are started, polled and closed on the main thread; the disc
// completion only records the result.
#pragma once

#include "engine/file/dosio.h"

constexpr int kMaxAsyncReadSlots = 15;

enum EAsyncReadState {
    eAsyncRead_Failed = -1,
    eAsyncRead_Free = 0,
    eAsyncRead_Reading = 1,
    eAsyncRead_InProgress = 2, // what asyncLoadGetStatus answers while reading
    eAsyncRead_Complete = 3,
};

void initAsyncIO();
void killAsyncIO();

int asyncLoadBegin(const SFileInfo& info, int offset, int length, void* buffer);
// eAsyncRead_Free, _InProgress, _Complete or _Failed.
int asyncLoadGetStatus(int id);
void asyncLoadClose(int id);
