// CSndSpeakerPan: the 2D panning law (see snd_speaker_pan.h).
#include "sound/objects/snd_speaker_pan.h"

#include <cmath>
#include <cstring>

namespace {

const float kHalfPi = 1.57079632679f;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

void CSndSpeakerPan::Init() {}

void CSndSpeakerPan::GetSpeakerVolumes2DPan(float x, float y, float, bool pannerEnabled, uint32_t channelMask,
                                            SndAudioMix& mix)
{
    memset(&mix, 0, sizeof mix);
    if (!pannerEnabled) {
        x = 0.5f;
        y = 1.0f;
    }
    x = clamp01(x);
    y = clamp01(y);
    const float front = sinf(y * kHalfPi);
    const float rear = cosf(y * kHalfPi);
    if (__builtin_popcount(channelMask) >= 2) {
        // Each channel keeps its side; panning away from a side fades it.
        const float left = x <= 0.5f ? 1.0f : 2.0f * (1.0f - x);
        const float right = x >= 0.5f ? 1.0f : 2.0f * x;
        mix.channel[0].volumes[0] = left * front;
        mix.channel[0].volumes[2] = left * rear;
        mix.channel[1].volumes[1] = right * front;
        mix.channel[1].volumes[3] = right * rear;
        return;
    }
    const float left = cosf(x * kHalfPi);
    const float right = sinf(x * kHalfPi);
    float* v = mix.channel[0].volumes;
    v[0] = left * front;
    v[1] = right * front;
    v[2] = left * rear;
    v[3] = right * rear;
}
