// Speaker volumes and the panning laws.
//
// SndSIMDSpeakerVolumes: four volumes, front left, front right, rear left,
// rear right, in dB or linear depending on the step. SndAudioMix: one set
// per media channel (at most two). CSndSpeakerPan turns a 2D pan into
// per-channel speaker volumes at constant power over the four speakers (a
// stereo source without the panner plays each channel on its own front
// speaker), and a direction in the listener's frame into a constant-power
// pan between the two speakers that enclose it, optionally spread over an
// arc.
#pragma once

#include <cstdint>

struct SndSIMDSpeakerVolumes {
    float volumes[4];  // FL, FR, RL, RR

    void Set(float v)
    {
        for (float& x : volumes)
            x = v;
    }
    void Add(float v)
    {
        for (float& x : volumes)
            x += v;
    }
    void Max(const SndSIMDSpeakerVolumes& o)
    {
        for (int i = 0; i < 4; ++i)
            volumes[i] = o.volumes[i] > volumes[i] ? o.volumes[i] : volumes[i];
    }
    void dBToLin();
    // 20 log10 of each gain; a silent speaker (0) gives the silent level.
    void LinTodB();
};
typedef SndSIMDSpeakerVolumes SndSpeakerVolumes;

struct SndAudioMix {
    SndSIMDSpeakerVolumes channel[2];
};

class CSndSpeakerPan {
public:
    // The level of a silent speaker of the point pan.
    static constexpr float kSilentdB = -97.0f;

    // Fills the sin² table.
    static void Init();
    // x: left (0) to right (1); y: rear (0) to front (1); the channel mask
    // of the media (one or two channels) gives the sets filled in mix. The
    // centre is not used (no centre speaker).
    static void GetSpeakerVolumes2DPan(float x, float y, float centerPct, bool pannerEnabled,
                                       uint32_t channelMask, SndAudioMix& mix);
    // Point pan in dB of a direction: x toward the front-right speaker, z
    // toward the front-left one; the origin gives -6 dB everywhere.
    static void GetSpeakerVolumesdB(float x, float z, float centerPct, SndSpeakerVolumes* out);
    // dB volumes of each of channelCount channels (at most 2) of a source in
    // the direction (x, z), spread over spread percent of the circle.
    static void GetSpeakerVolumes(float x, float z, float centerPct, float spread, SndSIMDSpeakerVolumes* out,
                                  uint32_t channelCount);
    // Adds the power of one of 512 directions (0 front right, increasing
    // toward front left).
    static void AddSpeakerVolumesPower(long index, float centerPct, SndSpeakerVolumes* io);

    static float m_fSin2[256];
};
