// The video kit's sound on the AX stand-in: one voice per chosen track that
// holds samples, fed in step with the decoded frames.
#pragma once

#include "sdk/video/bink_movie.h"

struct AXVPB;

struct SBinkTrackVoice {
    u32 trackId;
    s32 slot;        // index in the kit's voice table, -1 when dropped
    AXVPB* voice;    // null when AX took it away
    u8* samples;     // the track's samples, big-endian, in MEM1 or MEM2
    u32 count;
    u32 start;       // physical sample address of the first sample
};

struct SBinkSound {
    SBinkTrackVoice tracks[BINK_MAX_TRACKS];
    u32 trackCount;
    BINKMEMFREE free;
    bool paused;
};

// Sets up voices for the chosen tracks of the movie; without alloc (or when
// a voice cannot be had) that track is dropped.
// Tracks start at full volume.
void binkSoundOpen(SBinkSound* sound, const BinkMovie* movie, const u32* trackIds, u32 trackCount,
                   BINKMEMALLOC alloc, BINKMEMFREE free);
// Frame n (1-based) was decoded: starts the voices, or puts them back at
// the frame's time when they are more than a frame away from it.
void binkSoundFrame(SBinkSound* sound, const BinkMovie* movie, u32 frameNum);
void binkSoundPause(SBinkSound* sound, bool pause);
void binkSoundVolume(SBinkSound* sound, u32 trackId, s32 volume);
void binkSoundClose(SBinkSound* sound);
