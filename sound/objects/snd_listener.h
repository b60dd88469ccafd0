// CSndListener: the listeners the game places and what a 3D sound's voice
// hears of them.
//
// This is the least the voices need: the listeners' positions as the audio
// thread last set them, 3D volumes that place a sound in front of the
// listener at its own volume, and no sound under the threshold at its start.
#pragma once

#include "sound/objects/snd_speaker_pan.h"
#include "sound/snd_engine_api.h"

class CSndPBI;
struct SndSoundParams;
struct SndSoundPositioningParams;

class CSndListener {
public:
    static const uint32_t kMaxListeners = 8;
    static void Init();
    static void Term();
    static void SetListenerPosition(uint32_t index, const SndListenerPosition& position);
    static SndListenerPosition GetListenerPosition(uint32_t index);
    // Distances this listener sees are divided by its factor (1 at Init).
    static void SetScalingFactor(uint32_t index, float factor);
    static float GetScalingFactor(uint32_t index);
    // Whether a sound starts under the volume threshold.
    static bool IsInitiallyUnderThreshold(CSndPBI* ctx, const SndSoundParams& params);
    // The next dry (and, when mixing, environmental) volumes of a 3D sound
    // per media channel; obstructionLPF receives the obstruction low-pass.
    static void Get3DVolumes(CSndPBI* ctx, const SndSoundParams& params, const SndSoundPositioningParams& pos,
                             uint32_t channelMask, SndAudioMix& env, SndAudioMix& dry, float& obstructionLPF,
                             bool mixing);
};
