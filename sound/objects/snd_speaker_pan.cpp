// CSndSpeakerPan: the 2D panning law (see snd_speaker_pan.h).
#include "sound/objects/snd_speaker_pan.h"

#include <cmath>
#include <cstring>

namespace {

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
    x = clamp01(x);
    y = clamp01(y);
    // Constant power over the four speakers.
    const float a = sqrtf((1.0f - x) * y), b = sqrtf(x * y);
    const float c = sqrtf((1.0f - x) * (1.0f - y)), d = sqrtf(x * (1.0f - y));
    if (__builtin_popcount(channelMask) < 2) {
        float* v = mix.channel[0].volumes;
        v[0] = a, v[1] = b, v[2] = c, v[3] = d;
        return;
    }
    if (!pannerEnabled) {
        mix.channel[0].volumes[0] = 1.0f;
        mix.channel[1].volumes[1] = 1.0f;
        return;
    }
    mix.channel[0].volumes[0] = a;
    mix.channel[0].volumes[2] = c;
    mix.channel[1].volumes[1] = b;
    mix.channel[1].volumes[3] = d;
}
