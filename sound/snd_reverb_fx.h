// The stage reverb: the effect plug-in the program registers for its
// environments. On an AX auxiliary bus it turns the summed sends into a
// room's diffuse tail (four damped feedback combs per side, then two
// all-passes, the right side's delays a little longer than the left's for
// width) and returns only that wet signal into the mix; the sounds' dry
// path stays as it is.
//
// Parameter block (big-endian, 16 bytes): feedback (f32, 0 to 0.98: how
// long the tail rings), damping (f32, 0 to 1: how fast its highs die),
// wet gain (f32, linear) and tail (u32, milliseconds the bus lives on after
// its last send). Another size or a value out of range is refused with
// SND_InvalidParameter. Game-parameter curves drive parameter 2, the wet
// gain.
//
// Registered by the game's sound layer at start (registerReverbFxPlugin);
// bank effect sets name it by kReverbFxKey. The callback runs in the AX
// frame; the delay lines live in the allocator the plug-in is given.
#pragma once

#include "sound/snd_plugin.h"

const uint32_t kReverbFxCompanyID = 1;
const uint32_t kReverbFxPluginID = 2;
const uint32_t kReverbFxKey = (kReverbFxPluginID << 16) + (kReverbFxCompanyID << 4) + SND::SndPluginTypeEffect;
const uint32_t kReverbFxBlockSize = 16;
const uint16_t kReverbFxParamWetGain = 2;

struct SReverbFxSettings {
    float feedback = 0.84f;
    float damping = 0.2f;
    float wetGain = 0.3f;
    uint32_t tailMs = 1500;
};

// Reads a parameter block; false (settings untouched) when it is not one.
bool reverbFxReadBlock(const void* block, uint32_t size, SReverbFxSettings& out);
// What the settings are written as in a bank's effect set.
void reverbFxWriteBlock(const SReverbFxSettings& settings, uint8_t out[kReverbFxBlockSize]);

SNDRESULT registerReverbFxPlugin();

// What the reverbs did since start-up, for diagnostics and tests: the
// instances alive, the AX frames processed and the largest magnitude the
// last frame returned. Written in the AX frame.
struct SReverbFxStats {
    uint32_t instances;
    uint32_t frames;
    int32_t lastPeak;
};
const SReverbFxStats& reverbFxStats();
