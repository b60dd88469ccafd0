// SND::SoundEngine: the sound engine's public functions.
//
// Almost every call checks its arguments, turns names into IDs and writes a
// message into the command queue; the audio thread carries it out at the
// next audio frame after the game's RenderAudio. Bank calls go to the bank
// thread; the synchronous ones wait for its answer. Calls that queue answer
// SND_Fail while the engine is not initialised (there is no queue then).
#pragma once

#include "sound/snd_types.h"

class CSndUsageSlot;
class CSndAudioLibIndex;
class CSndAudioMgr;
class CSndBankMgr;
class CSndPlayingMgr;
class CSndRegistryMgr;
struct SndPlatformInitSettings;
namespace SndBank {
struct SNDBKSubHircSection;
}

typedef void (*SndAssertHook)(const char* expression, const char* file, int line);
typedef void (*SndBankCallbackFunc)(uint32_t bankID, SNDRESULT result, SndMemPoolId poolID, void* cookie);
typedef void (*SndCallbackFunc)(uint32_t type, void* info);
typedef uint32_t SndCurveInterpolation;  // 4 is linear

struct SndInitSettings {
    SndAssertHook pfnAssertHook;
    uint32_t uMaxNumPaths;
    uint32_t uMaxNumTransitions;
    uint32_t uDefaultPoolSize;
    float fDefaultPoolRatioThreshold;
    uint32_t uCommandQueueSize;
    SndMemPoolId uPrepareEventMemoryPoolID;
    uint8_t bEnableGameSyncPreparation;
    uint32_t uUnusedSize1;
    uint32_t uUnusedSize2;
};

struct SndSoundPosition {
    float position[3];
    float orientation[3];
};

struct SndListenerPosition {
    float orientationFront[3];
    float orientationTop[3];
    float position[3];
};

struct SndEnvironmentValue {
    uint32_t environmentID;
    float controlValue;
};

// The custom parameter that travels with a posted event.
struct SndCustomParamType {
    uint64_t customParam;
    uint32_t reserved;
    struct SndExternalSourceArray* externalSources;
};

struct SndExternalSourceInfo {
    uint32_t words[2];
    const char* fileName;  // the third word: a file name
    uint32_t more[3];
};

// Reference-counted copy of a post's external sources, names included.
struct SndExternalSourceArray {
    uint32_t refCount;
    uint32_t count;
    SndExternalSourceInfo sources[1];
    static SndExternalSourceArray* Create(uint32_t count, const SndExternalSourceInfo* records);
    void Release();
};

namespace SND {
namespace SoundEngine {

const uint32_t kMaxNameLength = 259;  // characters of a name that count
const uint32_t kNoneStateID = 0x2CA33BDBu;

extern volatile uint32_t g_PlayingID;
extern SndInitSettings g_settings;
extern SndAssertHook g_pAssertHook;
extern CSndAudioLibIndex* g_pIndex;
extern CSndAudioMgr* g_pAudioMgr;
extern CSndBankMgr* g_pBankManager;
extern CSndPlayingMgr* g_pPlayingMgr;
extern CSndRegistryMgr* g_pRegistryMgr;
extern SndMemPoolId g_DefaultPoolId;
extern float g_fFreqRatio;
extern float g_fVolumeThreshold;
extern float g_fVolumeThresholdDB;
extern uint32_t g_eVolumeThresholdPriority;
extern uint32_t g_eNumVoicesPriority;

void GetDefaultInitSettings(SndInitSettings& settings);
void GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings);
SNDRESULT Init(SndInitSettings* settings, SndPlatformInitSettings* platformSettings);
bool IsInitialized();
void Term();
SNDRESULT RenderAudio();

typedef void* (*SndPluginCreateFunc)(void* allocator);
SNDRESULT RegisterPlugin(uint32_t type, uint32_t companyID, uint32_t pluginID, SndPluginCreateFunc create,
                         SndPluginCreateFunc createParams);
SNDRESULT AddBehavioralExtension(void (*extension)(bool));
void AddExternalStateHandler(bool (*handler)(unsigned long, unsigned long));
typedef SNDRESULT (*SndExternalBankHandler)(const SndBank::SNDBKSubHircSection&, CSndUsageSlot*, unsigned long);
void AddExternalBankHandler(SndExternalBankHandler handler);
// The handler of bank items the engine does not read (music, unknown
// types), or null. It reads the item's body through the bank manager's
// reader and answers 3 for an item it does not take.
SndExternalBankHandler GetExternalBankHandler();
// Calls the behavioural extensions from the last added to the first.
void CallBehavioralExtensions(bool last);

SndUniqueID GetIDFromString(const char* name);

SNDRESULT RegisterGameObj(SndGameObjectID gameObject, const char* name = nullptr);
SNDRESULT UnregisterGameObj(SndGameObjectID gameObject);
SNDRESULT UnregisterAllGameObj();
SNDRESULT SetPosition(SndGameObjectID gameObject, const SndSoundPosition& position, uint32_t listenerIndex);
SNDRESULT SetListenerPosition(const SndListenerPosition& position, uint32_t listenerIndex);
SNDRESULT SetGameObjectEnvironmentsValues(SndGameObjectID gameObject, const SndEnvironmentValue* values,
                                          uint32_t count);
SNDRESULT SetGameObjectDryLevelValue(SndGameObjectID gameObject, float level);
SNDRESULT SetEnvironmentVolume(uint32_t environmentID, float volume);
SNDRESULT BypassEnvironment(uint32_t environmentID, bool bypass);

SndPlayingID PostEvent(uint32_t eventID, SndGameObjectID gameObject, uint32_t flags, SndCallbackFunc callback,
                       void* cookie, uint32_t externalSourceCount, const SndExternalSourceInfo* sources);
SndPlayingID PostEvent(uint32_t eventID, SndGameObjectID gameObject, uint32_t flags, SndCallbackFunc callback,
                       void* cookie, const SndCustomParamType* custom);
// No callback of a posted event reaches the cookie any more (a running one
// is waited for); for an owner that goes away before its sounds end.
void CancelEventCallbackCookie(void* cookie);
SNDRESULT StopAll(SndGameObjectID gameObject = kSndInvalidGameObject);
SNDRESULT StopPlayingID(SndPlayingID playingID, int32_t transitionMs, SndCurveInterpolation curve);
SNDRESULT SeekOnEvent(uint32_t eventID, SndGameObjectID gameObject, int32_t positionMs, bool snapToNearestMarker);
SNDRESULT GetSourcePlayPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate);

SNDRESULT SetRTPCValue(uint32_t rtpcID, float value, SndGameObjectID gameObject, int32_t transitionMs,
                       SndCurveInterpolation curve);
SNDRESULT SetRTPCValue(const char* name, float value, SndGameObjectID gameObject, int32_t transitionMs,
                       SndCurveInterpolation curve);
SNDRESULT SetSwitch(const char* group, const char* switchName, SndGameObjectID gameObject);
// Posts a trigger on the object (kSndInvalidGameObject: on no object, which
// every listener hears); applied when the queue is next processed.
SNDRESULT PostTrigger(uint32_t trigger, SndGameObjectID gameObject);
SNDRESULT PostTrigger(const char* trigger, SndGameObjectID gameObject);
SNDRESULT SetState(uint32_t group, uint32_t state, bool skipTransition, bool skipExtension);
SNDRESULT SetState(const char* group, const char* state);
SNDRESULT SetVolumeThresholdInternal(float dB, uint32_t priority);
SNDRESULT SetMaxNumVoicesLimitInternal(uint16_t count, uint32_t priority);

SNDRESULT LoadBank(const char* name, SndBankCallbackFunc callback, void* cookie, SndMemPoolId poolID,
                   uint32_t& bankID);
SNDRESULT LoadBank(const void* data, uint32_t size, uint32_t& bankID);
SNDRESULT UnloadBank(uint32_t bankID, SndMemPoolId* poolID);
SNDRESULT ClearBanks();
SNDRESULT ClearPreparedEvents();
void DefaultBankCallbackFunc(uint32_t bankID, SNDRESULT result, SndMemPoolId poolID, void* cookie);

// Waits for the bank thread's answer to a synchronous bank call.
struct SndSyncLoader {
    SNDRESULT result;
    SndMemPoolId memPoolId;
    void* waitingThread;  // the OS thread suspended in Wait, or null
    bool signalled;
    SNDRESULT Init();
    SNDRESULT Wait(SNDRESULT startResult);
};

namespace Wii {
SNDRESULT SetActiveControllers(SndGameObjectID gameObject, uint32_t mask);
// 1, 2 when the remotes were not set up, 77 while a remote is busy (the
// caller tries again).
SNDRESULT ActivateRemoteSpeakers();
void DeactivateRemoteSpeakers(bool switchOff);
// From the game's WPAD connection callback: reason >= 0, the channel's
// remote connected (its speaker is switched on while the speakers are
// active); below 0, it went.
void ConnectCallback(int channel, int reason);
}  // namespace Wii

}  // namespace SoundEngine

namespace Monitor {
SNDRESULT PostString(const wchar_t* text, int level);
}

}  // namespace SND
