// CSndSound: a sound object that plays one source. The least source it
// plays is in-memory media of a loaded bank (RIFX WAVE, mono 16-bit PCM:
// only the "fmt " and "data" chunks are read), on one AX voice.
#pragma once

#include "sound/objects/snd_parameter_node.h"

// The nodes that play a source (sounds, motion sources).
class CSndSoundBase : public CSndParameterNode {
public:
    explicit CSndSoundBase(uint32_t id) : CSndParameterNode(id) {}
    // How many times the source plays (0: loops until stopped).
    virtual int16_t Loop() const { return 1; }
};

class CSndSound : public CSndSoundBase {
public:
    // A sound with reference count 1 in the audio node index (motion
    // sources too, with their own type); null when memory runs out.
    static CSndSound* Create(uint32_t id, uint8_t type = eSndHirc_Sound);
    uint32_t NodeCategory() const override
    {
        return m_type == eSndHirc_FeedbackNode ? eSndNodeCategory_FeedbackNode : eSndNodeCategory_Sound;
    }
    // Body: u32 ID, the source, the node parameter block (a partial read:
    // the source and the effects only); what follows is left unread.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Actions reach the sound's own instances.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    // Starts an instance of the sound's media for the request: 1, or 2 when
    // the media are not loaded, not mono 16-bit PCM, or no voice is free.
    SNDRESULT Play(SndPBIParams& params) override;
    bool ReadAgainWhenShared() const override;
    // Loads and gives back the source's in-memory media for a prepared event.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;
    bool IsSourceSet() const { return m_bSourceSet; }
    const SndBankSourceData& Source() const { return m_source; }

private:
    CSndSound(uint32_t id, uint8_t type) : CSndSoundBase(id), m_type(type) {}
    uint8_t m_type;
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
