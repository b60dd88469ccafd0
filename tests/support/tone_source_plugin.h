// A tone source plug-in for tests: renders a sine of a given frequency and
// level, for a given number of frames or for ever, on one channel (mask 4)
// or two (mask 3, the same tone on both); any other mask it asks the voices
// for as it is, so that they refuse it.
//
// Parameter block (big-endian, 16 bytes): frequency (f32, Hz at 32 kHz),
// amplitude (f32, of full scale), length (u32 frames; 0 for ever), channel
// mask (u32). Another size is refused with 31. Flags of the stats below
// make it answer as asynchronous.
//
// Register it with SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeSource,
// kToneCompanyID, kTonePluginID, toneCreate, toneCreateParams); sounds
// name it by kToneKey. Objects live in the allocator given.
#pragma once

#include "sdk/os/hostmem.h"
#include "sound/snd_plugin.h"

const uint32_t kToneCompanyID = 0x40;
const uint32_t kTonePluginID = 0x6A2;
const uint32_t kToneKey = (kTonePluginID << 16) + (kToneCompanyID << 4) + SND::SndPluginTypeSource;
const uint32_t kToneBlockSize = 16;

void* toneCreate(void* allocator);
void* toneCreateParams(void* allocator);
HostBytes toneBlock(float hz, float amplitude, uint32_t frames, uint32_t channelMask);

// What the plug-ins did since the last reset, for tests to read.
struct SToneStats {
    uint32_t instances;  // alive now
    uint32_t params;     // parameter objects alive now
    uint32_t executes;
    uint32_t resets;
    uint32_t lastMaxFrames;
    uint32_t lastChannelMask;  // of the last buffer
    float lastRate;            // the last playback rate given (the motion pipeline's pitch)
    bool asynchronous;         // set by a test: new plug-ins report themselves asynchronous
};
extern SToneStats gToneStats;
