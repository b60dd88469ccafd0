// The game's timed script lights.
#include "game/vadiv/game_lights.h"

#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_info.h"
#include "game/vadiv/game.h"

namespace {

// A colour channel from a script value: its integer part, kept to 0..255.
uint32_t colourChannel(float value)
{
    // Written as a negated test so that a NaN also gives 0 and never reaches the integer
    // conversion.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : uint32_t(value);
}

}  // namespace

bool addScriptLight(SScriptLight (&lights)[kScriptLights], const CVector& position, float radius, const CVector& rgb,
                    float intensity, float duration, float rampUp, float rampDown)
{
    // Ramps that exactly fill the duration are accepted, such as 1 + 3 for 4 s. As they can't
    // overlap, process applies one ramp at a time.
    if (rampUp + rampDown > duration)
        return false;
    for (SScriptLight& light : lights) {
        if (light.timeLeft > 0.0f)
            continue;
        light.type = eLightType_Omni;
        light.position = position;
        light.size = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
        light.orientation.identity();
        // Packs the channels as 0xRRGGBB: (255, 128, 0) becomes 0xFF8000.
        light.colour = colourChannel(rgb.x) << 16 | colourChannel(rgb.y) << 8 | colourChannel(rgb.z);
        light.intensity = intensity;
        light.duration = duration;
        light.rampUp = rampUp;
        light.rampDown = rampDown;
        light.lightSetFlag = light.lightActorFlag = 1;
        light.timeLeft = duration;
        return true;
    }
    return false;
}

void SScriptLight::process(float dt)
{
    // Time is taken off before anything is queued, so a light adds nothing in the step that uses
    // up its time.
    timeLeft -= dt;
    if (!(timeLeft > 0.0f)) {
        timeLeft = 0.0f;
        return;
    }
    float factor = 1.0f;
    // With duration 4, rampUp 1 and rampDown 2, timeLeft 3.75 gives elapsed 0.25 and factor 0.25;
    // timeLeft 0.5 also gives 0.25, and between the ramps the factor stays 1.
    const float elapsed = duration - timeLeft;
    if (rampUp != 0.0f && elapsed < rampUp)
        factor = elapsed / rampUp;
    else if (rampDown != 0.0f && timeLeft < rampDown)
        factor = timeLeft / rampDown;
    // The countdown has already run, so lights expire on time even without a queue.
    if (!gDynamicLightQueue)
        return;
    CDynamicLightInfo light;
    light.setDefaults();
    light.lightType = type;
    light.position = position;
    light.size = size;
    light.orientation = orientation;
    light.angles = orientation.extractPBH();
    light.colour = colour;
    light.intensity = intensity * factor;
    light.lightSetFlag = lightSetFlag;
    light.lightActorFlag = lightActorFlag;
    light.blendMode = blendMode;
    light.setDefaultFalloffTexture();
    light.setDefaultGoboTexture();
    gDynamicLightQueue->addDynamicLightNextFrame(light);
    light.freeMemory();
}

bool CGame::addLight(const CVector& position, float radius, const CVector& rgb, float intensity, float duration,
                     float rampUp, float rampDown)
{
    return addScriptLight(m_aLights, position, radius, rgb, intensity, duration, rampUp, rampDown);
}

void CGame::processLights(float dt)
{
    for (SLight& light : m_aLights)
        if (light.timeLeft > 0.0f)
            light.process(dt);
}

void CGame::resetLights()
{
    // Clearing the time is enough to free a record: addScriptLight and processLights both look
    // only at timeLeft to tell whether it is in use.
    for (SLight& light : m_aLights)
        light.timeLeft = 0.0f;
}
