// Timed lights a level script adds: each shines for its duration, rising
// over its ramp-up and falling over its ramp-down, and is queued as a
// dynamic light every simulated frame it lives.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

#include <cstdint>

const int kScriptLights = 8;

struct SScriptLight {
    int32_t type;
    CVector position;
    CVector size;          // twice the radius on each axis
    CMatrix orientation;
    uint32_t colour;       // red << 16 | green << 8 | blue
    float intensity;
    float duration;
    float rampUp;
    float rampDown;
    float timeLeft;        // free when 0 or less
    int32_t lightSetFlag;
    int32_t lightActorFlag;
    int32_t blendMode;     // handed to the dynamic light as it stands

    // Counts the light down and queues this frame's dynamic light.
    void process(float dt);
};

// Takes the first free record of the eight; false (the light dropped) when
// the ramps are longer than the duration or every record is in use.
bool addScriptLight(SScriptLight (&lights)[kScriptLights], const CVector& position, float radius, const CVector& rgb,
                    float intensity, float duration, float rampUp, float rampDown);
