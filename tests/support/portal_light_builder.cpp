#include "tests/support/portal_light_builder.h"

#include "tests/support/skb_builder.h"

namespace {

void appendFloats(HostBytes& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        appendLEFloat(out, values[i]);
}

}  // namespace

HostBytes buildPortalLightRecord(const SPortalLightBuild& light)
{
    HostBytes out;
    appendNameField(out, light.name, 32);
    appendFloats(out, light.position, 3);
    appendFloats(out, light.angles, 3);
    appendLEFloat(out, light.focalLength);
    appendLE32(out, (uint32_t)light.lightType);
    appendLE32(out, light.colour);
    appendLEFloat(out, light.innerFalloff);
    appendLEFloat(out, light.fallOff);
    for (int32_t word : {light.lightSetFlag, light.lightSetSpare, light.lightActorFlag, light.castActorShadows,
                         light.castSetShadows, light.skipSwitch1, light.skipSwitch2})
        appendLE32(out, (uint32_t)word);
    appendLEFloat(out, light.nearClip);
    appendFloats(out, light.size, 3);
    appendLEFloat(out, light.intensity);
    appendLE32(out, (uint32_t)light.values.size());
    for (int32_t value : light.values)
        appendLE32(out, (uint32_t)value);
    appendNameField(out, light.falloffTexture, 256);
    appendNameField(out, light.goboTexture, 256);
    appendNameField(out, light.ownTexture, 256);
    return out;
}
