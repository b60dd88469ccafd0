// CSndListener (see snd_listener.h).
#include "sound/objects/snd_listener.h"

#include "sound/objects/snd_parameter_node_base.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_math.h"

#include <cstring>

namespace {

SndListenerPosition sListeners[CSndListener::kMaxListeners];
float sScaling[CSndListener::kMaxListeners] = {1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

void CSndListener::Init()
{
    for (float& f : sScaling)
        f = 1.0f;
}

void CSndListener::SetScalingFactor(uint32_t index, float factor)
{
    if (index < kMaxListeners)
        sScaling[index] = factor;
}

float CSndListener::GetScalingFactor(uint32_t index)
{
    return index < kMaxListeners ? sScaling[index] : 1.0f;
}

void CSndListener::Term() {}

void CSndListener::SetListenerPosition(uint32_t index, const SndListenerPosition& position)
{
    if (index < kMaxListeners)
        sListeners[index] = position;
}

SndListenerPosition CSndListener::GetListenerPosition(uint32_t index)
{
    return index < kMaxListeners ? sListeners[index] : SndListenerPosition();
}

bool CSndListener::IsInitiallyUnderThreshold(CSndPBI*, const SndSoundParams& params)
{
    return params.Volume <= SND::SoundEngine::g_fVolumeThresholdDB;
}

void CSndListener::Get3DVolumes(CSndPBI*, const SndSoundParams& params, const SndSoundPositioningParams&,
                                uint32_t channelMask, SndAudioMix& env, SndAudioMix& dry, float& obstructionLPF,
                                bool mixing)
{
    // In front of the listener, at the sound's own volume.
    CSndSpeakerPan::GetSpeakerVolumes2DPan(0.5f, 1.0f, 0.0f, true, channelMask, dry);
    const float gain = SndMath::dBToLin(params.Volume);
    for (SndSIMDSpeakerVolumes& set : dry.channel)
        for (float& v : set.volumes)
            v *= gain;
    if (mixing)
        env = dry;
    else
        memset(&env, 0, sizeof env);
    obstructionLPF = 0.0f;
}
