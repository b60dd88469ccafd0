// What the sound engine's core reaches of the sound objects and voices
// library and of the interactive music engine.
//
// Those libraries link above the core, so the core calls them only through
// these tables. Each library fills its entries in the program's start-up,
// before the sound comes up (installSoundVoiceSystems in sound/objects,
// installSoundMusicSystems in sound/music). A null entry is a library the
// program does not have: the core skips the step (no voices are rendered,
// no music runs). Filled once at start-up, read by any sound thread.
#pragma once

#include "sound/snd_engine_api.h"

// Platform settings of the low-level engine, in field order.
struct SndPlatformInitSettings {
    int32_t threadLEngine_priority;  // audio thread
    uint32_t threadLEngine_stackSize;
    int32_t threadBankManager_priority;
    uint32_t threadBankManager_stackSize;
    uint32_t uLEngineDefaultPoolSize;
    float fLEngineDefaultPoolRatioThreshold;
    uint32_t eOutputMode;  // given to AXSetMode
    int32_t threadMonitor_priority;  // motion feedback plug-ins only
    uint32_t threadMonitor_stackSize;
};

// The low-level engine's platform defaults: audio thread priority 8 and
// stack 0x4000, bank thread 16 and 0x4000, pool 0x40000 with threshold 1.0,
// output mode 0, motion feedback 8 and 0x4000.
inline void sndDefaultPlatformInitSettings(SndPlatformInitSettings& s)
{
    s.threadLEngine_priority = 8;
    s.threadLEngine_stackSize = 0x4000;
    s.threadBankManager_priority = 16;
    s.threadBankManager_stackSize = 0x4000;
    s.uLEngineDefaultPoolSize = 0x40000;
    s.fLEngineDefaultPoolRatioThreshold = 1.0f;
    s.eOutputMode = 0;
    s.threadMonitor_priority = 8;
    s.threadMonitor_stackSize = 0x4000;
}

namespace SND {
namespace SoundEngine {
// The platform settings given to Init (the defaults when none were).
extern SndPlatformInitSettings g_platformSettings;
}  // namespace SoundEngine
}  // namespace SND

struct SSndVoiceSystems {
    // CSndLEngine.
    void (*getDefaultPlatformInitSettings)(SndPlatformInitSettings& settings);
    void (*applyGlobalSettings)(SndPlatformInitSettings* settings);
    void (*startVoice)();                       // installs the audio frame callback
    uint32_t (*getNumBufferNeededAndSubmit)();  // audio frames signalled, not yet rendered
    void (*perform)();                          // renders one buffer
    void (*stop)();
    void (*nextPlayEvent)();                    // adds one to CSndLEngine::m_ulPlayEventID
    // CSndURenderer.
    SNDRESULT (*rendererInit)();
    void (*rendererTerm)();
    void (*processLimiters)();
    void (*performContextNotif)();
    void (*setMaxNumVoices)(uint16_t count);    // m_GlobalLimiter
    // CSndWiimoteMgr and the remote speakers.
    SNDRESULT (*wiimoteInit)();
    void (*wiimoteTerm)();
    void (*setRemoteSpeakerGain)(uint32_t remote, float gain);
    SNDRESULT (*activateRemoteSpeakers)();      // 77 while busy
    void (*deactivateRemoteSpeakers)(bool switchOff);
    void (*remoteConnect)(int channel, int reason);  // a remote connected (>= 0) or went
    // CSndListener.
    SNDRESULT (*setListenerPosition)(uint32_t index, const SndListenerPosition& position);
    // CSndPathManager: the running paths move to the frame's tick.
    void (*processPaths)(uint32_t tick);
    // CSndWiimoteMgr: a playing object starts or stops routing to a remote.
    void (*incrementSpeakerActivity)(int remote);
    void (*decrementSpeakerActivity)(int remote);
    // CSndLEngine: an environment's bypass reaches the running voices' effects.
    void (*bypassEnvFx)(uint32_t env, bool bypass);
    // CSndPositionRepository: play positions for GetSourcePlayPosition.
    SNDRESULT (*positionRepositoryInit)();
    void (*positionRepositoryTerm)();
    SNDRESULT (*getCurrPosition)(SndPlayingID playingID, int32_t* positionMs, bool extrapolate);
    // The playing manager: an ID that asked for positions has ended.
    SNDRESULT (*removePlayingID)(SndPlayingID playingID);
    // CSndEffectsMgr: the registry of plug-ins.
    SNDRESULT (*registerPlugin)(uint32_t type, uint32_t companyID, uint32_t pluginID,
                                SND::SoundEngine::SndPluginCreateFunc create,
                                SND::SoundEngine::SndPluginCreateFunc createParams);
};
extern SSndVoiceSystems gSndVoiceSystems;

struct SndMusicSettings {
    float fStreamingLookAheadRatio;
};

struct SSndMusicSystems {
    void (*getDefaultInitSettings)(SndMusicSettings& settings);
    SNDRESULT (*init)(SndMusicSettings* settings);
    void (*term)();
    // Stops at once the music played from a node the bank holds, before the
    // bank lets its nodes go (under g_csMain): nothing else ends it, and a
    // later load of the bank would make it sound again.
    void (*stopBank)(const CSndUsageSlot* bank);
};
extern SSndMusicSystems gSndMusicSystems;
