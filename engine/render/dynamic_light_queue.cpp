// The dynamic light queue.
#include "engine/render/dynamic_light_queue.h"

namespace {

CDynamicLightQueue theDynamicLightQueue;

}  // namespace

CDynamicLightQueue* gDynamicLightQueue = &theDynamicLightQueue;

CDynamicLightQueue::CDynamicLightQueue() : count(0)
{
    // Each slot gets its defaults up front, though only entries below count are meant to be read.
    for (CDynamicLightInfo& light : lights)
        light.setDefaults();
}

void CDynamicLightQueue::addDynamicLightNextFrame(const CDynamicLightInfo& light)
{
    // The range is tested before the room left, so a light with range 0.005 is dropped even when
    // the queue is empty.
    if (light.fallOff < kMinFallOff || count >= kMaxLights)
        return;
    CDynamicLightInfo& entry = lights[count];
    entry = light;
    // Set again after the assignment, so the entry has the caller's blend mode whatever the
    // assignment does with it.
    entry.blendMode = light.blendMode;
    ++count;
}

void CDynamicLightQueue::addGlowNextFrame(const CVector* position, float radius, unsigned colour, int lightWhat,
                                          int castShadows, int blendSwitch)
{
    CDynamicLightInfo light;
    light.setDefaults();
    light.lightType = eLightType_Omni;
    light.position = *position;
    light.innerFalloff = 0.0f;
    light.fallOff = radius;
    // The box spans the diameter on each axis: a radius of 50 gives a size of 100.
    light.size = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
    light.colour = colour;
    light.setDefaultGoboTexture();
    light.setDefaultFalloffTexture();
    // lightWhat 2 clears the set flag and 1 clears the actor flag; 0 leaves both on. The shadow
    // flags below read these two, so they must be set first.
    light.lightSetFlag = lightWhat == 2 ? 0 : 1;
    light.lightActorFlag = lightWhat == 1 ? 0 : 1;
    light.blendMode = blendSwitch ? 1 : 2;
    light.castActorShadows = castShadows && light.lightActorFlag;
    light.castSetShadows = castShadows && light.lightSetFlag;
    light.skipSwitch1 = light.skipSwitch2 = 0;
    // Needs the final position and size, and must come before queueing because the queue copies
    // the light as it stands.
    light.computeWorldToLightMatrix(nullptr);
    addDynamicLightNextFrame(light);
    // The queue holds its own copy by now, so the local light can give up its memory.
    light.freeMemory();
}

void CDynamicLightQueue::addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength,
                                          float range, unsigned colour, textureStruct* gobo, int blendSwitch, bool,
                                          unsigned shadowOwner)
{
    CDynamicLightInfo light;
    light.setDefaults();
    light.lightType = eLightType_Spot;
    light.position = *position;
    light.angles = *angles;
    light.innerFalloff = 0.0f;
    light.nearClip = 1.0f;
    light.focalLength = focalLength;
    light.fallOff = range;
    light.colour = colour;
    // Comes after the clip distance, focal length and range are set; a spot's size is not assigned
    // directly as a glow's is.
    light.deriveSize();
    light.setDefaultFalloffTexture();
    light.setGoboTexturePtr(gobo);
    light.shadowOwner = (int32_t)shadowOwner;
    light.blendMode = blendSwitch ? 1 : 0;
    light.computeWorldToLightMatrix(nullptr);
    addDynamicLightNextFrame(light);
    light.freeMemory();
}
