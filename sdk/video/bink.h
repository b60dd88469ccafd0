// The video kit stand-in: plays movies of our own container format from the
// disc stand-in, with the kit's calls.
//
// Container (".bik" files, every field big-endian):
//   0  "VKV1"
//   4  u16 version (1, or 2 with sound), u16 sound track count (at most 16)
//   8  u32 width, u32 height (1..4096 each)
//   16 u32 frame rate, u32 frame rate divisor (both > 0; at most
//      BINK_MAX_FRAME_RATE frames a second)
//   24 u32 frame count (at least 1)
//   28 frame table: per frame u32 offset, u32 size (inside the file)
// A frame: u8 encoding (0 raw, 1 run-length), then the planes Y (width x
// height), Cr and Cb ((width + 1) / 2 x (height + 1) / 2). Run-length
// planes are pairs (count 1..255, value) that fill the plane exactly.
//
// Version 2 follows the frame table with the sound: u32 sample rate
// (8000..48000), then per sound track u32 offset, u32 sample count (0 for a
// silent track); a track is mono 16-bit big-endian PCM at that rate, its
// sample n belonging to the time n / rate from frame 1. Track ids given to
// BinkSetSoundTrack are indices of these tracks.
//
// Frame numbers run from 1 to Frames; after the last the next is 1 again.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BINK_MAX_TRACKS 16
#define BINK_MAX_SIZE 4096u
#define BINK_MAX_FRAMES (1u << 20)
#define BINK_MAX_FRAME_RATE 1000u
#define BINK_MIN_SAMPLE_RATE 8000u
#define BINK_MAX_SAMPLE_RATE 48000u
#define BINK_MAX_VOLUME 32768
#define BINKIO_SUSPEND 1
#define BINKIO_RESUME 2

typedef void* (*BINKMEMALLOC)(u32 bytes);
typedef void (*BINKMEMFREE)(void* memory);
typedef s32 (*BINKSNDSYSOPEN)(BINKMEMALLOC alloc, BINKMEMFREE free);

typedef struct BINKPLANE {
    u32 Width;
    u32 Height;
    u8* Buffer;  // registered by the caller, Width x Height bytes
} BINKPLANE;

typedef struct BINKFRAMEBUFFERS {
    BINKPLANE YPlane;
    BINKPLANE cRPlane;
    BINKPLANE cBPlane;
} BINKFRAMEBUFFERS;

typedef struct BINKREALTIME {
    u32 ReadBufferSize;
    u32 ReadBufferUsed;
} BINKREALTIME;

struct BinkMovie;

typedef struct BINK {
    u32 Width;
    u32 Height;
    u32 Frames;
    u32 FrameNum;  // the current frame, 1-based
    u32 FrameRate;
    u32 FrameRateDiv;
    u32 ReadError;  // set when reading the next frame failed
    u32 Paused;
    u32 NumTracks;
    u32 OpenFlags;
    struct BinkMovie* movie;  // the kit's own
} BINK;
typedef BINK* HBINK;

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);
// The AX sound output; BinkSetSoundSystem with it sends sound to the AX
// stand-in when AX runs, else sound is dropped. On AX each chosen track
// that holds samples plays on a voice of its own, its samples copied into
// memory from the kit's allocator (BinkSetMemory; no allocator, or memory
// outside MEM1 and MEM2, drops the sound). The voice starts with the first
// decoded frame, is put back in step when a decoded frame is more than a
// frame away from it (skips, loops), stops while paused and is freed on
// close.
s32 BinkOpenAX(BINKMEMALLOC alloc, BINKMEMFREE free);
s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, BINKMEMALLOC alloc, BINKMEMFREE free);
void BinkSetIOSize(u32 bytes);
// Tracks for the next BinkOpen (count above 16 keeps the first 16).
void BinkSetSoundTrack(u32 count, const u32* trackIds);

// Null on failure, with BinkGetError saying why.
HBINK BinkOpen(const char* path, u32 flags);
const char* BinkGetError(void);
void BinkClose(HBINK bink);

// Nonzero while it is not yet time for the current frame (or paused).
s32 BinkWait(HBINK bink);
// Decodes the current frame into the registered buffers; 0 on a bad frame.
s32 BinkDoFrame(HBINK bink);
void BinkNextFrame(HBINK bink);
// Nonzero when the clock is more than one frame past the current frame.
s32 BinkShouldSkip(HBINK bink);
s32 BinkPause(HBINK bink, s32 pause);
// 0 (silent) to BINK_MAX_VOLUME (full, the default); recorded, and applied
// to the track's voice clamped to that range.
void BinkSetVolume(HBINK bink, u32 trackId, s32 volume);
void BinkGetRealtime(HBINK bink, BINKREALTIME* out, u32 frames);
s32 BinkControlBackgroundIO(HBINK bink, u32 control);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* out);
void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers);

#ifdef __cplusplus
}
#endif
