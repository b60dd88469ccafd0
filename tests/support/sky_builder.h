// Builds the sky box block of a level set, for the sky tool, the tests and
// the fuzz seeds.
//
// Little-endian words, in file order: the layer count, then per layer its
// type code and the records of its components (a 256-byte texture name, a
// 256-byte material name, opacity and fog amount; then, by kind: dome =
// position (3 floats), 128-byte model name, spin (6 floats); billboard =
// spin, world rotation (7 floats), size (2 floats); cloud = spin,
// translation (7 floats), fade distance, size; star field = star count;
// model = model name, spin, translation), the moon direction (3 floats),
// the moon colour (3 words) and 50 draw groups. The builder keeps its own
// copy of the layout so that it cannot share a misreading with the
// engine's reader.
#pragma once

#include <cstdint>

#include "sdk/os/hostmem.h"

// Layer kinds by type code.
enum ESkyBuildKind {
    eSkyBuild_Dome = 1,
    eSkyBuild_Billboard = 2,
    eSkyBuild_Cloud = 3,
    eSkyBuild_Stars = 4,
    eSkyBuild_Model = 5,
};

struct SSkyBuildLayer {
    // Written as it is: codes outside 1-5 make a block the engine refuses
    // (nothing follows such a code).
    int32_t type = eSkyBuild_Dome;
    HostString texture;
    HostString material;
    float opacity = 1.0f;
    float fogAmount = 0.0f;
    float position[3] = {0, -1, 0};       // dome
    HostString model = "skydome01.smf";   // dome, model
    float spin[6] = {0, 0, 0, 0, 0, 0};   // initial pitch, heading, bank; rates
    float rotation[7] = {0, 0, 0, 0, 0, 0, 100};  // billboard: angles, rates, distance
    float translation[7] = {0, 100, 0, 0, 0, 0, 1000};  // start, velocity, range
    float fadeDistance = 1000.0f;         // cloud
    float size[2] = {10, 10};             // billboard, cloud
    uint32_t starCount = 200;             // star field
};

// A layer of the kind with the values a new layer of that kind starts with.
SSkyBuildLayer skyLayerDefaults(int32_t type);

struct SSkyBuild {
    static constexpr int kGroups = 50;

    HostVector<SSkyBuildLayer> layers;
    float moonDirection[3] = {0, -1, 0};
    int32_t moonColor[3] = {0, 0, 0};
    int32_t groups[kGroups] = {};
    // Set: this count is written instead of the number of layers.
    bool overrideCount = false;
    uint32_t count = 0;
};

HostBytes buildSkyBlock(const SSkyBuild& sky);
// The bytes of one layer: its type code and its records.
HostBytes buildSkyLayer(const SSkyBuildLayer& layer);
