// Lighting probes of a level set: an ambient cube of six 4 x 4 faces of
// 32-bit texels (face after face, rows of four) and a second environment
// texture, placed in the set. CDynamicLightProbe is the probe the world
// keeps for dynamic objects; it holds data only while its valid flag is
// set. The probe does not own its texels: the code that streams the cube
// in points ambientTexels at them and clears the pointer when it frees
// them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/world/room.h"

class CLightingProbe
{
public:
    // Texels of the ambient cube.
    static constexpr int kFaceSize = 4;
    static constexpr int kCubeTexels = 6 * kFaceSize * kFaceSize;

    CVector position = CVector(0, 0, 0);
    CEulerAngles orientation = CEulerAngles(0, 0, 0);
    CVector direction = CVector(0, -1, 0);
    // The ambient cube texture and the second environment texture, as the
    // set file names them.
    SStreamingTexture ambientTexture;
    SStreamingTexture secondTexture;
    // kCubeTexels texels while the cube is in memory, else null.
    const uint32_t* ambientTexels = nullptr;

    // The texel of the ambient cube in direction d (0 when the cube is not
    // in memory). The face is the largest component's (ties: x, then y).
    uint32_t sampleAmbient(CVector d) const;
    // Both textures are named: the probe takes part in nearest-probe
    // searches.
    bool hasTextures() const { return ambientTexture.hasName() && secondTexture.hasName(); }
};

class CDynamicLightProbe : public CLightingProbe
{
public:
    // Set while the probe holds valid data.
    uint8_t valid = 0;

    // This probe when it holds valid data, else null.
    CDynamicLightProbe* getProbe() { return valid ? this : nullptr; }
};
