// Speaker volumes and the 2D panning law.
//
// SndSIMDSpeakerVolumes: four linear volumes, front left, front right, rear
// left, rear right. SndAudioMix: one set per media channel (at most two).
// CSndSpeakerPan turns a 2D pan into per-channel speaker volumes at
// constant power over the four speakers; a stereo source without the
// panner plays each channel on its own front speaker.
#pragma once

#include <cstdint>

struct SndSIMDSpeakerVolumes {
    float volumes[4];  // FL, FR, RL, RR
};
typedef SndSIMDSpeakerVolumes SndSpeakerVolumes;

struct SndAudioMix {
    SndSIMDSpeakerVolumes channel[2];
};

class CSndSpeakerPan {
public:
    static void Init();
    // x: left (0) to right (1); y: rear (0) to front (1); the channel mask
    // of the media (one or two channels) gives the sets filled in mix. The
    // centre is not used (no centre speaker).
    static void GetSpeakerVolumes2DPan(float x, float y, float centerPct, bool pannerEnabled,
                                       uint32_t channelMask, SndAudioMix& mix);
};
