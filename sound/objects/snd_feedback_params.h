// SndFeedbackParams: what one motion instance carries to the motion
// pipeline: its motion bus, the summed motion volume, low-pass and pitch,
// the audio-bus volume the motion volume is measured against, one dB
// offset per player, the company and device of the motion device its
// source targets, and one gain entry per player and channel (four new
// gains and the four gains of the previous buffer, which the mix ramps
// between).
//
// One record per instance, made at its first parameter refresh from the
// default pool (16-byte aligned) and freed with it. Audio thread.
#pragma once

#include <cstdint>

class CSndAudioNode;
class CSndPBI;
struct SndAudioMix;

// The gains of one player and channel: one per speaker-like component.
struct SndFeedbackGain {
    float next[4];
    float prev[4];
};

struct SndFeedbackParams {
    static constexpr uint32_t kMaxPlayers = 4;
    static constexpr uint16_t kLFEBit = 8;
    static constexpr uint16_t kFilledMarker = 0xFFFF;
    static constexpr float kSilentOffset = -97.0f;  // dB, a player that gets nothing

    // A record for players (forced to 1 unless the positioning type is 3,
    // per player) and the channels of the mask without its LFE bit; null
    // when no channel is left or the pool is empty.
    static SndFeedbackParams* Create(uint16_t players, uint32_t channelMask, uint32_t positioning);
    void Destroy();

    // New gains to 0, player offsets to -97 dB.
    void ZeroNewVolumes();
    // Every entry's new gains become its previous ones (after a buffer
    // has been mixed with them).
    void StampOldVolumes();
    // The new gains of each player the device manager serves for the
    // instance: the player's level (motion volume + the player's offset -
    // audio bus volume, in dB) times its channel gains normalised by their
    // largest component sum over the channels. Positioning type 3 keeps
    // each player's own channel gains and multiplies in the instance's
    // linear volume; the other types take the one set of channel gains of
    // the mix (linear gains per channel), every served player at offset 0.
    void ComputePlayerVolumes(CSndPBI* pbi, const SndAudioMix* mix);

    uint32_t ChannelCount() const { return (m_bits >> 13) & 7; }
    uint32_t PlayerCount() const { return (m_bits >> 10) & 7; }
    bool AllUnderThreshold() const { return (m_bits & kUnderThresholdBit) != 0; }
    // The entry of a player (below PlayerCount) and channel.
    SndFeedbackGain& Gain(uint32_t player, uint32_t channel) { return gains()[player * ChannelCount() + channel]; }

    CSndAudioNode* m_pBus;      // the motion bus (a CSndFeedbackBus)
    float m_fMotionVolume;      // dB
    float m_fAudioBusVolume;    // dB, the audio buses above the node up to the first mixing one
    float m_fMotionLPF;
    float m_fPitch;             // cents
    float m_fPlayerOffset[kMaxPlayers];  // dB
    uint16_t m_companyID;
    uint16_t m_deviceID;
    uint16_t m_channelMask;     // without LFE
    uint16_t m_bits;            // 13-15 channels, 10-12 players, 9 made, 8 under threshold
    uint16_t m_setupMarker;     // kFilledMarker once the first level with a motion bus filled it

private:
    static const uint16_t kCreatedBit = 1 << 9;
    static const uint16_t kUnderThresholdBit = 1 << 8;
    SndFeedbackGain* gains();
};
