// The dynamic light queue: lights that actors give off for one frame
// (light bulbs, emitters, spinners, volume lights, the stage lights).
//
// Actors queue a light while they are processed; the frame's views, the
// world's set pass and node lighting read the queue like set lights. The
// queue holds at most 12 lights and is emptied at the start of every
// simulation step (and when the world starts or frees a scene), so nothing
// is ever removed. Each entry is a full copy of the queued light (its
// owned texture copy included), valid however the caller's light changes.
// A light that does not fit, or whose range is below 0.01, is dropped
// without a word. gDynamicLightQueue points at the one queue from the
// program's start. Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/light_info.h"

struct textureStruct;

class CDynamicLightQueue
{
public:
    static constexpr int kMaxLights = 12;
    // Lights with a shorter range light nothing and are not queued.
    static constexpr float kMinFallOff = 0.01f;

    int32_t count;
    CDynamicLightInfo lights[kMaxLights];

    // Every entry with the dynamic defaults; the queue empty.
    CDynamicLightQueue();

    // Queues a copy of a prepared light (its matrices computed).
    void addDynamicLightNextFrame(const CDynamicLightInfo& light);
    // Queues an omni light of the radius. lightWhat 1: the level only, 2:
    // actors only, else both; castShadows makes it cast where it lights;
    // blendSwitch selects blend mode 1 (else 2).
    void addGlowNextFrame(const CVector* position, float radius, unsigned colour, int lightWhat, int castShadows,
                          int blendSwitch);
    // Queues a spot of the range and focal length with a gobo (may be
    // null); blendSwitch selects blend mode 1 (else 0). The bool is not
    // consulted.
    void addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength, float range,
                          unsigned colour, textureStruct* gobo, int blendSwitch, bool unused, unsigned shadowOwner);

private:
    CDynamicLightQueue(const CDynamicLightQueue&) = delete;
    CDynamicLightQueue& operator=(const CDynamicLightQueue&) = delete;
};

extern CDynamicLightQueue* gDynamicLightQueue;
