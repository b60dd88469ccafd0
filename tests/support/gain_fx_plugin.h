// A gain effect plug-in for tests: on an AX auxiliary bus it multiplies the
// bus's summed sends by its gain before they return into the mix.
//
// Parameter block (big-endian, 8 bytes): gain (f32, linear), tail (u32,
// milliseconds the effect sounds on after its last send). Another size is
// refused with 31. Game-parameter curves drive parameter 0, the gain.
//
// Register it with SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeEffect,
// kGainFxCompanyID, kGainFxPluginID, gainFxCreate, gainFxCreateParams); bank
// effect sets name it by kGainFxKey. Objects live in the allocator given.
#pragma once

#include "sdk/os/hostmem.h"
#include "sound/snd_plugin.h"

const uint32_t kGainFxCompanyID = 0x40;
const uint32_t kGainFxPluginID = 0x6A1;
const uint32_t kGainFxKey = (kGainFxPluginID << 16) + (kGainFxCompanyID << 4) + SND::SndPluginTypeEffect;
const uint16_t kGainFxParamGain = 0;
const uint32_t kGainFxBlockSize = 8;

void* gainFxCreate(void* allocator);
void* gainFxCreateParams(void* allocator);
// The parameter block for a gain and a tail.
HostBytes gainFxBlock(float gain, uint32_t tailMs);

// What the plug-ins did since the last reset, for tests to read.
struct SGainFxStats {
    uint32_t instances;    // alive now
    uint32_t params;       // parameter objects alive now
    uint32_t callbacks;    // audio frames processed
    uint32_t contextMedia; // bytes of media the last Init found at index 0
    float lastGain;        // the gain of the last frame processed
};
extern SGainFxStats gGainFxStats;
