// Builds the binary records of colour tracks, waveform controllers and
// texture transforms in memory, for the tests, the fuzz seeds and the
// material writer.
//
// Layout written, little-endian, every value 4 bytes:
//   colour track: version (1), type, key count, then per key time, alpha,
//     red, green, blue;
//   controller: version (1), type, bias, amplitude, frequency, phase shift;
//   transform: version (1), flags, six controllers in slot order (animation,
//     rotation, U scale, V scale, U translation, V translation), columns,
//     rows, frame list count, then (frame index, time) pairs.
// The builder keeps its own records so that it cannot share a misreading
// with the engine's readers; it is checked against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>
#include <vector>

struct SWaveBuild {
    int32_t version = 1;
    int32_t type = 0;
    float bias = 0, amplitude = 0, frequency = 0, phaseShift = 0;
};

struct STransformBuild {
    int32_t version = 1;
    int32_t flags = 0;
    SWaveBuild controllers[6];
    int32_t columns = 1, rows = 1;
    // Written as the frame list count; -1 writes frames.size().
    int32_t frameCountOverride = -1;
    std::vector<std::pair<int32_t, float>> frames;
};

struct SColourKeyBuild {
    float time, alpha, red, green, blue;
};

struct SColourTrackBuild {
    int32_t version = 1;
    int32_t type = 0;
    std::vector<SColourKeyBuild> keys;
};

void appendWave(HostBytes& out, const SWaveBuild& wave);
void appendTransform(HostBytes& out, const STransformBuild& transform);
void appendColourTrack(HostBytes& out, const SColourTrackBuild& track);

HostBytes buildWave(const SWaveBuild& wave);
HostBytes buildTransform(const STransformBuild& transform);
HostBytes buildColourTrack(const SColourTrackBuild& track);
