// CSndSplitterBus: the fan-out of one motion bus to the players' devices.
// Each (player, device) entry keeps a CSndFeedbackMixBus into which the
// instances routed to the motion bus are mixed with their per-player gains;
// the device manager hands the mixes to the devices' buses and clears them
// once they are rendered.
//
// CSndFeedbackMixBus: one device's mix of one period, two channels of f32
// samples.
//
// Audio thread; everything from the default pool.
#pragma once

#include "sound/objects/snd_motion_mix_bus.h"
#include "sound/snd_array.h"

struct SndFeedbackGain;

class CSndFeedbackMixBus {
public:
    static const uint32_t kChannels = 2;  // channel mask 3
    static const uint32_t kRampStep = 8;  // samples per gain step

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Room for `frames` samples per channel; false when memory runs out.
    bool Init(uint32_t frames);
    void Term();
    // Mixes every input channel that has a gain entry (gainCount of them)
    // into both bus channels, ramping from the previous to the new gains
    // over the frames a step of 8 samples at a time.
    void ConsumeBuffer(const SndMotionBuffer& input, const SndFeedbackGain* gains, uint32_t gainCount);
    // The mix, null when nothing was mixed since the last release.
    const SndMotionBuffer* GetResultingBuffer() const { return m_uFilled ? &m_buffer : nullptr; }
    void ReleaseBuffer();
    uint16_t Frames() const { return m_buffer.frames; }

private:
    SndMotionBuffer m_buffer = {nullptr, 3, 0};
    uint16_t m_uFilled = 0;
};

class CSndSplitterBus {
public:
    struct SEntry {
        SND::ISndMotionMixBus* deviceBus;
        CSndFeedbackMixBus* mix;
        uint32_t deviceKey;
        void* deviceData;
    };

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    ~CSndSplitterBus();

    // An entry for the player's device with a mix of bufferFrames; 1, or 2
    // when memory runs out (nothing added).
    SNDRESULT AddBus(uint8_t player, uint32_t deviceKey, uint32_t bufferFrames, SND::ISndMotionMixBus* deviceBus);
    void RemoveBus(uint8_t player, uint32_t deviceKey);
    // Mixes the instance's samples into the mix of each device of each
    // player of the mask that its source targets, with that player's gains;
    // then the gains are stamped as the previous ones.
    void MixFeedbackBuffer(SndRunningVPL& vpl, uint32_t playerMask);
    // The mix of a player's device (second: none here), null when empty.
    void GetBuffer(uint8_t player, uint32_t deviceKey, const SndMotionBuffer*& first, const SndMotionBuffer*& second);
    void ReleaseBuffers();
    uint32_t EntryCount() const { return m_entries.Count(); }

private:
    struct SPlayerEntry {
        uint8_t player;
        SEntry entry;
    };
    SPlayerEntry* Find(uint8_t player, uint32_t deviceKey);
    CSndPodArray<SPlayerEntry> m_entries{4};
};
