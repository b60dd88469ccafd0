// Builds a level set's light record, for the tests and the fuzz seeds.
//
// Little-endian, in file order: a 32-byte name, position (3 floats),
// angles (pitch, heading, bank), focal length, light type, colour
// (0x00RRGGBB), inner falloff, falloff, the light-set switch, a spare
// switch, the light-actor switch, the two caster switches, the two skip
// switches, the near clip distance, size (3 floats), intensity, the value
// count and the values, then three 256-byte texture names (falloff, gobo,
// the light's own). Text fields are written zero-padded and cut to leave
// their terminating zero. The builder keeps its own copy of the layout so
// that it cannot share a misreading with the engine's reader.
#pragma once

#include <cstdint>

#include "sdk/os/hostmem.h"

struct SPortalLightBuild {
    HostString name = "lamp";
    float position[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    float focalLength = 28;
    int32_t lightType = 1;
    uint32_t colour = 0x00FFFFFF;
    float innerFalloff = 0;
    float fallOff = 32;
    int32_t lightSetFlag = 1;
    int32_t lightSetSpare = 1;
    int32_t lightActorFlag = 1;
    int32_t castActorShadows = 0;
    int32_t castSetShadows = 0;
    int32_t skipSwitch1 = 1;
    int32_t skipSwitch2 = 1;
    float nearClip = 1;
    float size[3] = {32, 32, 32};
    float intensity = 1;
    HostVector<int32_t> values;
    HostString falloffTexture;
    HostString goboTexture;
    HostString ownTexture;
};

HostBytes buildPortalLightRecord(const SPortalLightBuild& light);
