// CSndLEngine: the low-level voice engine on the console's AX voices.
//
// The audio frame callback (interrupt context, every 96 samples) counts the
// buffers the hardware needs and wakes the audio thread; each Perform renders
// one buffer of every voice and takes one off the count. Voices come with
// the sound objects that play them; until then a buffer renders silence.
#pragma once

#include "sound/snd_voice_systems.h"

class CSndPBI;

class CSndLEngine {
public:
    static void GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings);
    static void ApplyGlobalSettings(SndPlatformInitSettings* settings);
    // The low-level engine's pool (voice-engine records, sources, sample
    // buffers): created once, of the configured size (0x40000 when that is
    // 64 or less); 52 when it cannot be made.
    static SNDRESULT CreateLEnginePools();
    static void DestroyLEnginePools();
    static void StartVoice();
    static void CallbackAudioFrame();
    static uint32_t GetNumBufferNeededAndSubmit();
    // The commands queued from here on belong to a new play event.
    static void NextPlayEvent();
    static void Perform();
    // The instances' commands (SndLEAction: play, play paused, pause,
    // resume, stop looping, seek) and their stop. A voice here plays mono
    // 16-bit PCM in memory at unity volume; it neither loops nor seeks.
    static void EnqueueAction(uint32_t action, CSndPBI* pbi);
    static void EnqueueActionStop(CSndPBI* pbi);
    // Gives back the instance's voice (the instance goes).
    static void DequeuePBI(CSndPBI* pbi);
    // Once per audio buffer: one buffer of every voice; an instance whose
    // voice has ended (played its last sample, stopped, taken by another,
    // or never had media or a voice) gets its voice back and is destroyed
    // (Destroy), which the renderer performs after the frame.
    static void RenderVoices();
    // Gives back every instance's voice (the output stops; the renderer
    // ends the instances at its Term).
    static void ReleaseVoices();
    static void Stop();
    // Applies an environment's bypass to the voices' environmental effects.
    // The voices here run no effects; the engine keeps the bypassed
    // environments so the voices that come with effects can ask.
    static void BypassEnvFx(uint32_t env, bool bypass);
    static bool IsEnvFxBypassed(uint32_t env);
    // The volume of a mixing bus (dB), moved by a change or set outright.
    // The voices here do not mix through buses yet; the engine keeps the
    // volumes (of up to kMaxMixingBuses buses) for the voices that will.
    static const uint32_t kMaxMixingBuses = 32;
    static void SetBusVolume(uint32_t busID, float deltaDB);
    static void ForceBusVolume(uint32_t busID, float dB);
    static float BusVolume(uint32_t busID);

    static volatile uint32_t m_uCallbackTick;
    static uint32_t m_ulPlayEventID;
    static SndPlatformInitSettings m_settings;
};

// The low-level engine's pool; -1 until created.
extern SndMemPoolId g_LEngineDefaultPoolId;

// The listeners' positions, as the audio thread last set them.
class CSndListener {
public:
    static const uint32_t kMaxListeners = 8;
    static void SetListenerPosition(uint32_t index, const SndListenerPosition& position);
    static SndListenerPosition GetListenerPosition(uint32_t index);
};
