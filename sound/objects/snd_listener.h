// CSndListener: the eight listeners the game places (position, orientation,
// scaling factor, spatialisation) and what a 3D sound's voice hears of
// them: the attenuation set's distance curves and cone, the game object's
// obstruction, occlusion and dry level, and the point or spread pan over
// the four speakers. Audio thread only; settings arrive through the
// engine's command queue.
#pragma once

#include "sound/objects/snd_speaker_pan.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_math.h"

class CSndPBI;
class CSndGen3DParams;
struct SndSoundParams;
struct SndSoundPositioningParams;

class CSndListener {
public:
    static const uint32_t kMaxListeners = 8;
    // Every listener at the origin facing +Z, spatialised, scaling 1; all
    // feed the audio output, none the motion output.
    static void Init();
    static void Term();
    // 31 for a listener of 8 or more.
    static SNDRESULT SetListenerPosition(uint32_t index, const SndListenerPosition& position);
    static SndListenerPosition GetListenerPosition(uint32_t index);
    // Distances this listener sees are divided by its factor (1 at Init).
    static void SetScalingFactor(uint32_t index, float factor);
    static float GetScalingFactor(uint32_t index);
    // A listener that is not spatialised hears every 3D sound at its own
    // speaker volumes (dB); 31 for a listener of 8 or more.
    static SNDRESULT SetListenerSpatialization(uint32_t index, bool spatialised, const SndSpeakerVolumes* volumes);
    static void SetListenerPipeline(uint32_t index, bool audio, bool motion);
    // The sound's position relative to the listener in the rotated frame:
    // x toward the front-right speaker, z toward the front-left one.
    static void TransformSoundPosition(const SndVector& listener, const SndVector& sound, const float rotation[3][3],
                                       SndVector* out);
    // Distance (over scaling) and the dry and wet volumes (dB) of the
    // attenuation curves and cone for one listener.
    static void GetListenerVolume(CSndGen3DParams* params, const SndSoundPosition& sound, const SndVector& listener,
                                  float& coneFactor, float& distance, float& dry, float& wet, float scaling);
    static void ComputeConeEffect(CSndGen3DParams* params, const SndSoundPosition& sound, const SndVector& toListener,
                                  float distance, float& coneFactor, float& dry);
    // Whether a sound starts under the volume threshold.
    // auxSends: the voice also feeds its bus's environments.
    static bool IsInitiallyUnderThreshold(CSndPBI* ctx, const SndSoundParams& params, bool auxSends = false);
    // The next dry (and, when mixing, environmental) linear volumes of a 3D
    // sound per media channel; the distance, occlusion and cone low-pass
    // raise params.LPF; obstructionLPF receives the obstruction low-pass.
    static void Get3DVolumes(CSndPBI* ctx, SndSoundParams& params, const SndSoundPositioningParams& pos,
                             uint32_t channelMask, SndAudioMix& env, SndAudioMix& dry, float& obstructionLPF,
                             bool mixing);
    // Hands the next volumes to the game's speaker-volume-matrix callback,
    // which may change them before the voice uses them.
    static void DoSpeakerVolumeMatrixCallback(uint32_t playingID, uint32_t channelCount, uint32_t channelMask,
                                              bool auxSends, SndAudioMix& env, SndAudioMix& dry);

    static const float m_matRot[3][3];
    static uint32_t m_uAudioMask;
    static uint32_t m_uFeedbackMask;
};
