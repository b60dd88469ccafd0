// Sampling a lighting probe's ambient cube.
#include "engine/world/lighting_probe.h"

#include <cmath>

namespace {

// Texel index along one face axis for a coordinate in -1..1: four texels,
// and the edge at +1 wraps to the first. A coordinate outside the range (a
// direction that was not a number) is held at its edge.
int texelIndex(float coordinate)
{
    if (!(coordinate >= -1.0f))
        coordinate = -1.0f;
    if (!(coordinate <= 1.0f))
        coordinate = 1.0f;
    return (int)(CLightingProbe::kFaceSize * (0.5f + 0.5f * coordinate)) & (CLightingProbe::kFaceSize - 1);
}

}  // namespace

uint32_t CLightingProbe::sampleAmbient(CVector d) const
{
    if (!ambientTexels)
        return 0;
    d.normalize();
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face;
    float u, v;
    if (ax >= ay && ax >= az) {
        face = d.x >= 0 ? 0 : 1;
        u = d.x >= 0 ? -d.z : d.z;
        v = d.y;
    } else if (ay >= az) {
        face = d.y >= 0 ? 2 : 3;
        u = d.x;
        v = d.y >= 0 ? -d.z : d.z;
    } else {
        face = d.z >= 0 ? 4 : 5;
        u = d.z >= 0 ? d.x : -d.x;
        v = d.y;
    }
    return ambientTexels[face * kFaceSize * kFaceSize + texelIndex(v) * kFaceSize + texelIndex(u)];
}
