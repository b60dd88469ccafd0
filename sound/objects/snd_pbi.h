// CSndPBI: one playing instance of a sound: its AX voice, the media it
// reads (with a reference on them and on the bank that serves them), its
// game object and playing ID.
//
// A voice starts with the first buffer rendered after its play. A play that
// starts k samples into its audio frame first plays a staging frame of its own (k samples of silence, then the media's first
// samples) and moves on to the media in place at the next frame. The
// instances live in one list, changed only by the audio thread under
// g_csMain.
#pragma once

#include "sdk/ax/ax.h"
#include "sound/objects/snd_sound.h"

class CSndPBI {
public:
    // Starts the instance on a voice; null (and nothing held) when no voice
    // can be had. Takes over the media reference and the bank reference.
    static CSndPBI* Start(CSndSound* sound, const SndPBIParams& params, uint32_t mediaID, CSndUsageSlot* bank,
                          const SSndWaveInfo& wave);
    // Once per audio buffer: moves staged instances on to their media and
    // ends the instances whose voice has played its last sample.
    static void UpdateAll();
    // Applies an action to every instance `selects` accepts for `node`,
    // skipping the instances of the exception list's nodes.
    typedef bool (*Selector)(const CSndPBI& pbi, const CSndAudioNode* node);
    static void ExecuteAll(const ActionParams& params, Selector selects, const CSndAudioNode* node,
                           const ActionParamsExcept* except);
    // Whether `selects` accepts any instance for `node`.
    static bool AnySelected(Selector selects, const CSndAudioNode* node);
    // Ends at once every instance that reads the bank's media (every
    // instance for null).
    static void StopAllOfBank(const CSndUsageSlot* bank);
    static uint32_t Count();

    CSndSound* Sound() const { return m_pSound; }
    SndPlayingID PlayingID() const { return m_playingID; }
    bool IsPaused() const { return m_pauseCount > 0; }

private:
    enum EStage { eStage_Staged, eStage_Playing };
    static const uint32_t kStagingSamples = AX_FRAME_SAMPLES;

    void Apply(const ActionParams& params);
    void End();
    // Points the voice at the samples [start, end]; run starts it.
    void PlayFrom(const uint8_t* samples, uint32_t bytes, uint32_t start, uint32_t end, bool run);

    CSndSound* m_pSound = nullptr;                // reference held
    class CSndRegisteredObj* m_pGameObject = nullptr;  // reference held
    SndPlayingID m_playingID = 0;
    uint32_t m_mediaID = 0;
    CSndUsageSlot* m_pBank = nullptr;  // reference held, null for own media
    AXVPB* m_pVoice = nullptr;
    const uint8_t* m_pSamples = nullptr;
    uint32_t m_sampleCount = 0;
    uint32_t m_stagedCount = 0;  // media samples in the staging frame
    EStage m_stage = eStage_Playing;
    bool m_bStarted = false;     // the voice runs from the buffer after the play
    int32_t m_pauseCount = 0;
    alignas(4) uint8_t m_staging[kStagingSamples * 2] = {};
    CSndPBI* m_pNext = nullptr;
};
