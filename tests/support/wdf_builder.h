// Builds water files (".wdf") for the water tool, the tests and the fuzz
// seeds.
//
// Little-endian, in file order: the four magic characters, a reserved word,
// the frame count, the grid size N, the height of one unit (float), then
// the heights as signed bytes, frame after frame, row (z) after row, x
// fastest. The builder keeps its own copy of the layout so that it cannot
// share a misreading with the engine's reader.
#pragma once

#include <cstdint>

#include "sdk/os/hostmem.h"
#include "sdk/gx/rast/rast_image.h"

struct SWdfBuild {
    char magic[4] = {'W', 'D', 'F', '2'};
    uint32_t reserved = 0;
    uint32_t frameCount = 1;
    uint32_t gridSize = 1;
    float heightScale = 1.0f;
    // Written as they stand: fewer than frameCount x N x N make a short file.
    HostVector<int8_t> heights;
};

HostBytes buildWdf(const SWdfBuild& build);

// Waves from parameters: frames of an N x N grid, each the sum of two
// crossing sine waves of the given wavelengths (in samples, dividing N so
// the pattern tiles) and amplitude (in units, at most 127), moving one full
// period over the frames.
struct SWdfWaveParameters {
    uint32_t gridSize = 32;
    uint32_t frameCount = 4;
    float heightScale = 0.05f;
    int amplitude = 60;
    int wavelengthX = 16;
    int wavelengthZ = 8;
};

// False with the reason when a parameter is out of range (grid size not a
// power of two from 1 to 128, no frames or more than 256, amplitude outside
// 0-127, a wavelength that is not a divisor of N).
bool buildWdfWaves(const SWdfWaveParameters& parameters, SWdfBuild& out, HostString& error);

// One frame from a picture: N x N pixels (N a power of two, at most 128),
// the red channel minus 128 as the height. False with the reason otherwise.
bool appendWdfFrameFromImage(const SRastImage& image, SWdfBuild& out, HostString& error);
