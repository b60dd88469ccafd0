// The video kit's parsed container, shared by its reader and its player.
#pragma once

#include "sdk/os/hostmem.h"
#include "sdk/video/bink.h"

struct BinkMovie {
    u32 width;
    u32 height;
    u32 frameRate;
    u32 frameRateDiv;
    u32 frameCount;
    u32 trackCount;
    HostBytes bytes;  // the whole file
    HostVector<u32> frameOffset;
    HostVector<u32> frameSize;
    // Version 2: the rate and, per track, where its samples lie (count 0
    // for a silent track or a version 1 file).
    u32 sampleRate;
    HostVector<u32> soundOffset;
    HostVector<u32> soundCount;
};

inline u32 binkChromaSize(u32 n)
{
    return (n + 1) / 2;
}
