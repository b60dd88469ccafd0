// Test and program controls of the video kit stand-in.
#pragma once

#include "sdk/os/os.h"
#include "sdk/video/bink.h"

#ifdef __cplusplus
extern "C" {
#endif

// The clock frames are timed on; null returns to OSGetTime.
typedef OSTime (*VideoControlClock)(void);
void VideoControlSetClock(VideoControlClock clock);

// The next count frame advances report a read error on the handle.
void VideoControlFailReads(s32 count);
// What BinkGetRealtime reports of the read buffer.
void VideoControlSetReadBuffer(u32 size, u32 used);

// What the program asked of the kit.
u32 VideoControlGetIOSize(void);
BOOL VideoControlSoundToAX(void);  // the AX output was chosen and AX ran at open
u32 VideoControlGetTrackCount(void);
u32 VideoControlGetTrack(u32 index);
// The last volume set on a track id, -1 when none since the open.
s32 VideoControlGetVolume(u32 trackId);
// The last BinkControlBackgroundIO control, 0 when none since the open.
u32 VideoControlGetBackgroundIO(void);
// The path and flags of the last BinkOpen.
const char* VideoControlGetLastPath(void);
u32 VideoControlGetLastFlags(void);
// Forgets the controls above (tests call it between cases).
void VideoControlReset(void);

// Parses a container held in memory; null with *error set on bad input.
// Frees with VideoControlFreeMovie.
struct BinkMovie* VideoControlParseMovie(const u8* bytes, u32 size, const char** error);
void VideoControlFreeMovie(struct BinkMovie* movie);
// Decodes frame index (0-based) into the three planes; FALSE on a bad frame.
BOOL VideoControlDecodeFrame(const struct BinkMovie* movie, u32 index, u8* y, u8* cr, u8* cb);

#ifdef __cplusplus
}
#endif
