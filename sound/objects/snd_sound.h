// CSndSound: a sound object that plays one source. The least source it
// plays is in-memory media of a loaded bank (RIFX WAVE, mono 16-bit PCM:
// only the "fmt " and "data" chunks are read), on one AX voice.
#pragma once

#include "sound/objects/snd_parameter_node.h"

class CSndSound : public CSndParameterNode {
public:
    // A sound with reference count 1 in the audio node index (motion
    // sources too, with their own type); null when memory runs out.
    static CSndSound* Create(uint32_t id, uint8_t type = eSndHirc_Sound);
    // Starts an instance of the sound's media for the request: 1, or 2 when
    // the media are not loaded, not mono 16-bit PCM, or no voice is free.
    SNDRESULT Play(SndPBIParams& params) override;
    bool ReadAgainWhenShared() const override;
    // Loads and gives back the source's in-memory media for a prepared event.
    SNDRESULT PrepareNodeData(uint32_t id) override;
    void UnPrepareNodeData(uint32_t id) override;
    bool IsSourceSet() const { return m_bSourceSet; }
    const SndBankSourceData& Source() const { return m_source; }

protected:
    SNDRESULT ReadClassHeader(CByteReader& in, CSndUsageSlot* bank, bool partial) override;

private:
    CSndSound(uint32_t id, uint8_t type) : CSndParameterNode(id, type) {}
    SndBankSourceData m_source = {};
    bool m_bSourceSet = false;
};

// The format of a RIFX WAVE held in memory: where its samples lie.
struct SSndWaveInfo {
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t sampleRate;
    const uint8_t* samples;  // big-endian 16-bit samples
    uint32_t sampleCount;    // per channel
};

// Reads a RIFX WAVE's "fmt " and "data" chunks; false when the bytes are
// not one (every chunk checked against the media's size).
bool sndParseRifxWave(const uint8_t* data, uint32_t size, SSndWaveInfo& info);
