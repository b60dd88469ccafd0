// SND::SoundEngine: life cycle, IDs, game objects, events and game syncs.
#include "sound/snd_engine_api.h"

#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_environments.h"
#include "sound/snd_event_names.h"
#include "sound/snd_index.h"
#include "sound/snd_math.h"
#include "sound/snd_memory.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"
#include "sound/snd_stream_mgr.h"
#include "sound/snd_voice_systems.h"

#include "sdk/os/os.h"

#include <cmath>
#include <cstring>
#include <new>

// Brings the engine's managers up and down and turns the game's calls into messages for the audio
// thread. Init builds the managers in the default pool and sets the initialised flag last; Term
// takes them down in a fixed order and also cleans up a half-finished Init. Most calls fill a
// zeroed message and hand it to enqueue, so their result only says whether the message was queued.
// Posting and seeking first take a reference on the event, which travels with the message. Voice
// features go through the optional hooks in this table; where a hook is null, the call fails,
// falls back or does nothing.
SSndVoiceSystems gSndVoiceSystems = {};
SSndMusicSystems gSndMusicSystems = {};

namespace SND {
namespace SoundEngine {

// The last playing ID handed out. PostEvent raises it atomically, so the first post gets 1 and 0
// is left to mean failure.
volatile uint32_t g_PlayingID = 0;
SndInitSettings g_settings = {};
SndPlatformInitSettings g_platformSettings = {};
SndAssertHook g_pAssertHook = nullptr;
CSndAudioLibIndex* g_pIndex = nullptr;
CSndAudioMgr* g_pAudioMgr = nullptr;
CSndBankMgr* g_pBankManager = nullptr;
CSndPlayingMgr* g_pPlayingMgr = nullptr;
CSndRegistryMgr* g_pRegistryMgr = nullptr;
// The pool that holds every manager created here. The invalid ID doubles as the sign that the pool
// does not exist, which Init and Term both test.
SndMemPoolId g_DefaultPoolId = kSndInvalidPoolId;
float g_fFreqRatio = 0.0f;
float g_fVolumeThreshold = 0.0f;
float g_fVolumeThresholdDB = -96.3f;
// Priority of the last accepted setting; a lower number wins. Both priorities start at 3, and Init
// puts them back to 3, so a first call with 3 or less is taken.
uint32_t g_eVolumeThresholdPriority = 3;
uint32_t g_eNumVoicesPriority = 3;

namespace {

// Set at the very end of a successful Init and cleared at the end of Term. Until it is set enqueue
// refuses messages, even if the audio manager already exists.
bool s_bInitialized = false;
typedef void (*BehavioralExtension)(bool);
BehavioralExtension* g_aBehavioralExtensions = nullptr;
uint32_t g_uNumBehavioralExtensions = 0;
bool (*g_pExternalStateHandler)(unsigned long, unsigned long) = nullptr;
SNDRESULT (*g_pExternalBankHandlerCallback)(const SndBank::SNDBKSubHircSection&, CSndUsageSlot*, unsigned long) =
    nullptr;

// The standard 32-bit FNV parameters. Changing either one changes every ID computed from a name,
// so the IDs would no longer match those stored elsewhere.
const uint32_t kFnvOffsetBasis = 0x811C9DC5u;
const uint32_t kFnvPrime = 0x01000193u;
const uint32_t kDefaultPoolSize = 0x1000000;

// An engine object of type T in the default pool, constructed; null when
// the pool has no room.
template <class T>
T* createInPool()
{
    // Room is taken first and the object is built in it with placement new, so such an object must
    // go through destroyInPool and not through delete.
    void* memory = MemoryMgr::Malloc(g_DefaultPoolId, sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

// Takes the pointer by reference so that the global itself becomes null: later null tests then
// skip it, and a second Term does no harm to it. The pool must still exist at this point.
template <class T>
void destroyInPool(T*& object)
{
    if (!object)
        return;
    object->~T();
    MemoryMgr::Free(g_DefaultPoolId, object);
    object = nullptr;
}

// Creates the managers that are still missing, and returns at the first failure without undoing
// anything; Init then calls Term, which frees whatever was made. It reads g_settings and
// g_platformSettings, so Init must fill both beforehand.
SNDRESULT PreInit(SndInitSettings* settings)
{
    // Timer ticks per millisecond: the time base runs at a quarter of the bus clock. With a bus
    // clock of 243 MHz this is 60,750,000 / 1000 = 60750.
    g_fFreqRatio = float(OS_BUS_CLOCK / 4) / 1000.0f;
    if (!g_pIndex) {
        if (!(g_pIndex = createInPool<CSndAudioLibIndex>()))
            return SND_InsufficientMemory;
        g_pIndex->Init();
    }
    if (!g_pBankManager) {
        if (!(g_pBankManager = createInPool<CSndBankMgr>()))
            return SND_InsufficientMemory;
        // If this fails the manager stays in g_pBankManager, which lets Term stop and destroy it
        // like a complete one.
        SNDRESULT result = g_pBankManager->Init(g_platformSettings.threadBankManager_priority,
                                                g_platformSettings.threadBankManager_stackSize);
        if (result != SND_Success)
            return result;
    }
    if (!g_pPlayingMgr) {
        if (!(g_pPlayingMgr = createInPool<CSndPlayingMgr>()))
            return SND_InsufficientMemory;
        g_pPlayingMgr->Init();
    }
    if (!g_pRegistryMgr) {
        if (!(g_pRegistryMgr = createInPool<CSndRegistryMgr>()))
            return SND_InsufficientMemory;
        g_pRegistryMgr->Init();
    }
    // Game syncs and fades: the curve tables, then their managers.
    if (!g_Interpol.IsBuilt() && g_Interpol.Init(CSndInterpolation::kDefaultEntries,
                                                 CSndInterpolation::kDefaultEntries, eSndITable_All) != SND_Success)
        return SND_InsufficientMemory;
    if (!g_pTransitionManager) {
        if (!(g_pTransitionManager = createInPool<CSndTransitionManager>()))
            return SND_InsufficientMemory;
        SNDRESULT result = g_pTransitionManager->Init(g_settings.uMaxNumTransitions);
        if (result != SND_Success)
            return result;
    }
    if (!g_pStateMgr) {
        if (!(g_pStateMgr = createInPool<CSndStateMgr>()))
            return SND_InsufficientMemory;
        g_pStateMgr->Init();
    }
    if (!g_pRTPCMgr) {
        if (!(g_pRTPCMgr = createInPool<CSndRTPCMgr>()))
            return SND_InsufficientMemory;
        g_pRTPCMgr->Init();
    }
    if (!g_pEnvironmentMgr) {
        if (!(g_pEnvironmentMgr = createInPool<CSndEnvironmentsMgr>()))
            return SND_InsufficientMemory;
        g_pEnvironmentMgr->Init();
    }
    if (gSndVoiceSystems.wiimoteInit)
        gSndVoiceSystems.wiimoteInit();
    if (settings)
        *settings = g_settings;
    return SND_Success;
}

// The single way into the command queue for this file's calls. size is the number of bytes for
// this kind of message, which can be less than the whole SndQueuedMsg.
SNDRESULT enqueue(SndQueuedMsg& msg, uint32_t size)
{
    CSndAudioMgr* mgr = g_pAudioMgr;
    if (!s_bInitialized || !mgr)
        return SND_Fail;  // no queue: refused
    return mgr->Enqueue(msg, size);
}

SndQueuedMsg message(uint16_t type)
{
    SndQueuedMsg msg;
    // Clears the whole union and its padding, so a field that the caller leaves unset reaches the
    // audio thread as 0 and not as stack garbage.
    memset(&msg, 0, sizeof msg);
    msg.type = type;
    return msg;
}

}  // namespace

// Also used by Init when the caller passes no settings. The default pool is 0x1000000 bytes (16
// MB) and the command queue 0x40000 bytes (256 KB).
void GetDefaultInitSettings(SndInitSettings& s)
{
    s.pfnAssertHook = nullptr;
    s.uMaxNumPaths = 255;
    s.uMaxNumTransitions = 255;
    s.uDefaultPoolSize = kDefaultPoolSize;
    s.fDefaultPoolRatioThreshold = 1.0f;
    s.uCommandQueueSize = 0x40000;
    s.uPrepareEventMemoryPoolID = kSndInvalidPoolId;
    s.bEnableGameSyncPreparation = 0;
    s.uUnusedSize1 = 0x40000;
    s.uUnusedSize2 = 0x10000;
}

void GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings)
{
    if (gSndVoiceSystems.getDefaultPlatformInitSettings)
        gSndVoiceSystems.getDefaultPlatformInitSettings(settings);
    else
        sndDefaultPlatformInitSettings(settings);
}

SNDRESULT Init(SndInitSettings* settings, SndPlatformInitSettings* platformSettings)
{
    g_eVolumeThresholdPriority = 3;
    g_eNumVoicesPriority = 3;
    ResetUnknownEvents();
    // The memory manager and the stream manager belong to the caller: both must be up before Init,
    // and Term does not shut them down. The current settings are still untouched when either test
    // fails.
    if (!MemoryMgr::IsInitialized())
        return SND_MemManagerNotInitialized;
    if (!ISndStreamMgr::m_pStreamMgr)
        return SND_StreamMgrNotInitialized;
    if (settings)
        g_settings = *settings;
    else
        GetDefaultInitSettings(g_settings);
    g_pAssertHook = g_settings.pfnAssertHook;
    if (platformSettings)
        g_platformSettings = *platformSettings;
    else
        GetDefaultPlatformInitSettings(g_platformSettings);
    if (gSndVoiceSystems.applyGlobalSettings)
        gSndVoiceSystems.applyGlobalSettings(&g_platformSettings);
    if (s_bInitialized)
        return SND_Fail;
    SNDRESULT result = SND_Success;
    if (g_DefaultPoolId == kSndInvalidPoolId) {
        // A size of 64 bytes or less counts as not given. For example 0 or 64 gives the 16 MB
        // default, while 65 is passed on as it is.
        uint32_t size = g_settings.uDefaultPoolSize <= 64 ? kDefaultPoolSize : g_settings.uDefaultPoolSize;
        g_DefaultPoolId = MemoryMgr::CreatePool(nullptr, size, 64, SndMemAttr_MEM1, 0);
        if (g_DefaultPoolId == kSndInvalidPoolId)
            result = SND_InsufficientMemory;
        else
            MemoryMgr::SetPoolName(g_DefaultPoolId, "Default");
    }
    // From here each step runs only while result is still a success, so the first failure skips
    // the rest and reaches the clean-up below with its code kept for the caller.
    if (result == SND_Success)
        result = PreInit(settings);
    if (result == SND_Success && gSndVoiceSystems.rendererInit)
        result = gSndVoiceSystems.rendererInit();
    if (result == SND_Success && gSndVoiceSystems.positionRepositoryInit)
        result = gSndVoiceSystems.positionRepositoryInit();
    // Comes last so that the managers, the renderer and the position repository are in place
    // before Start runs.
    if (result == SND_Success && !g_pAudioMgr) {
        g_pAudioMgr = createInPool<CSndAudioMgr>();
        if (!g_pAudioMgr)
            result = SND_InsufficientMemory;
        else if ((result = g_pAudioMgr->Init()) == SND_Success)
            result = g_pAudioMgr->Start();
    }
    // Term tests each pointer before using it, so it can undo an Init that stopped at any step.
    if (result != SND_Success)
        Term();
    else
        s_bInitialized = true;
    if (!s_bInitialized && g_DefaultPoolId != kSndInvalidPoolId) {
        MemoryMgr::DestroyPool(g_DefaultPoolId);
        g_DefaultPoolId = kSndInvalidPoolId;
    }
    return result;
}

bool IsInitialized()
{
    return s_bInitialized;
}

// Order matters here: stop what is running, call the extensions, then free the managers, then the
// index, then the pool. It also serves as the failure path of Init, so each manager may be null.
void Term()
{
    // The audio and bank sides are stopped before anything is freed, because their work uses the
    // objects destroyed below.
    if (g_pAudioMgr)
        g_pAudioMgr->Stop();
    if (g_pBankManager)
        g_pBankManager->StopThread();
    if (gSndVoiceSystems.stop)
        gSndVoiceSystems.stop();
    // Extensions get their last call while the managers still exist, and before their own list is
    // freed.
    CallBehavioralExtensions(true);
    if (g_aBehavioralExtensions)
        MemoryMgr::Free(g_DefaultPoolId, g_aBehavioralExtensions);
    g_aBehavioralExtensions = nullptr;
    g_uNumBehavioralExtensions = 0;
    if (gSndVoiceSystems.rendererTerm)
        gSndVoiceSystems.rendererTerm();
    if (gSndVoiceSystems.positionRepositoryTerm)
        gSndVoiceSystems.positionRepositoryTerm();
    if (g_pAudioMgr)
        g_pAudioMgr->Term();
    destroyInPool(g_pAudioMgr);
    // Running fades end at their targets before their users go.
    if (g_pTransitionManager)
        g_pTransitionManager->Term();
    destroyInPool(g_pTransitionManager);
    if (g_pBankManager)
        g_pBankManager->Term();
    destroyInPool(g_pBankManager);
    // Only the temporary objects go now. The index itself stays until the managers below have run
    // their Term, and is destroyed after them.
    if (g_pIndex)
        g_pIndex->ReleaseTempObjects();
    if (gSndVoiceSystems.wiimoteTerm)
        gSndVoiceSystems.wiimoteTerm();
    if (g_pRegistryMgr)
        g_pRegistryMgr->Term();
    destroyInPool(g_pRegistryMgr);
    if (g_pPlayingMgr)
        g_pPlayingMgr->Term();
    destroyInPool(g_pPlayingMgr);
    if (g_pEnvironmentMgr)
        g_pEnvironmentMgr->Term();
    destroyInPool(g_pEnvironmentMgr);
    if (g_pRTPCMgr)
        g_pRTPCMgr->Term();
    destroyInPool(g_pRTPCMgr);
    if (g_pStateMgr)
        g_pStateMgr->Term();
    destroyInPool(g_pStateMgr);
    g_Interpol.Term();
    if (g_pIndex)
        g_pIndex->Term();
    destroyInPool(g_pIndex);
    // Must follow every destroyInPool and Free above, since all of those objects live in this
    // pool.
    if (g_DefaultPoolId != kSndInvalidPoolId)
        MemoryMgr::DestroyPool(g_DefaultPoolId);
    g_DefaultPoolId = kSndInvalidPoolId;
    s_bInitialized = false;
}

SNDRESULT RenderAudio()
{
    CSndAudioMgr* mgr = g_pAudioMgr;
    if (!s_bInitialized || !mgr)
        return SND_Fail;
    return mgr->RenderAudio();
}

SNDRESULT RegisterPlugin(uint32_t type, uint32_t companyID, uint32_t pluginID, SndPluginCreateFunc create,
                         SndPluginCreateFunc createParams)
{
    // Plug-ins register with the effects manager of the voices library;
    // without it nothing could create them.
    if (!s_bInitialized || !gSndVoiceSystems.registerPlugin)
        return SND_Fail;
    return gSndVoiceSystems.registerPlugin(type, companyID, pluginID, create, createParams);
}

// The list grows by exactly one entry per call. With 2 extensions it takes room for 3, copies the
// 2, stores the new one at index 2 and frees the old block. If there is no room the old list stays
// as it was. The default pool must exist, and Term empties the list.
SNDRESULT AddBehavioralExtension(void (*extension)(bool))
{
    BehavioralExtension* grown = static_cast<BehavioralExtension*>(
        MemoryMgr::Malloc(g_DefaultPoolId, (g_uNumBehavioralExtensions + 1) * sizeof(BehavioralExtension)));
    if (!grown)
        return SND_InsufficientMemory;
    if (g_aBehavioralExtensions) {
        memcpy(grown, g_aBehavioralExtensions, g_uNumBehavioralExtensions * sizeof(BehavioralExtension));
        MemoryMgr::Free(g_DefaultPoolId, g_aBehavioralExtensions);
    }
    grown[g_uNumBehavioralExtensions++] = extension;
    g_aBehavioralExtensions = grown;
    return SND_Success;
}

void CallBehavioralExtensions(bool last)
{
    // Counting down from i to 1 and using i - 1 avoids wrapping the unsigned index below 0; with
    // an empty list the loop does not run.
    for (uint32_t i = g_uNumBehavioralExtensions; i > 0; --i)
        g_aBehavioralExtensions[i - 1](last);
}

void AddExternalStateHandler(bool (*handler)(unsigned long, unsigned long))
{
    // There is one handler at a time: a new one replaces the old and null removes it. Term leaves
    // it set.
    g_pExternalStateHandler = handler;
}

SndExternalStateHandler GetExternalStateHandler()
{
    return g_pExternalStateHandler;
}

void AddExternalBankHandler(SndExternalBankHandler handler)
{
    g_pExternalBankHandlerCallback = handler;
}

SndExternalBankHandler GetExternalBankHandler()
{
    return g_pExternalBankHandlerCallback;
}

// FNV-1 hash of the name in lower case: multiply, then XOR, for each of the first kMaxNameLength
// characters. Names that differ only in ASCII case, or only after character 259, share an ID. For
// "A" the letter becomes 0x61, the basis times the prime is 0x050C5D1F, and the result is
// 0x050C5D7E.
SndUniqueID GetIDFromString(const char* name)
{
    // 0 is the answer callers test for to report SND_IDNotFound. A name that no bank knows still
    // hashes to an ordinary ID, so it is not caught there.
    if (!name)
        return 0;
    uint32_t hash = kFnvOffsetBasis;
    for (uint32_t i = 0; i < kMaxNameLength && name[i]; ++i) {
        // The cast keeps bytes above 127 from being sign-extended, which would change the upper
        // bits of the hash where char is signed.
        unsigned char c = (unsigned char)name[i];
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c - 'A' + 'a');
        hash *= kFnvPrime;
        hash ^= c;
    }
    RememberName(hash, name);
    return hash;
}

SNDRESULT RegisterGameObj(SndGameObjectID gameObject, const char*)
{
    // Both values are reserved: 0 is no object, and kSndInvalidGameObject stands for all objects
    // in UnregisterAllGameObj.
    if (gameObject == 0 || gameObject == kSndInvalidGameObject)
        return SND_Fail;
    SndQueuedMsg msg = message(SndQueuedMsgType_RegisterGameObj);
    msg.body.reg.gameObject = gameObject;
    return enqueue(msg, SndQueuedMsg::Sizeof_RegisterGameObj());
}

SNDRESULT UnregisterGameObj(SndGameObjectID gameObject)
{
    // kSndInvalidGameObject is let through on purpose, as UnregisterAllGameObj sends it by this
    // route.
    if (gameObject == 0)
        return SND_Fail;
    SndQueuedMsg msg = message(SndQueuedMsgType_UnregisterGameObj);
    msg.body.unreg.gameObject = gameObject;
    return enqueue(msg, SndQueuedMsg::Sizeof_UnregisterGameObj());
}

SNDRESULT UnregisterAllGameObj()
{
    return UnregisterGameObj(kSndInvalidGameObject);
}

SNDRESULT SetPosition(SndGameObjectID gameObject, const SndSoundPosition& position, uint32_t listenerIndex)
{
    if (gameObject == 0)
        return SND_Fail;
    SndQueuedMsg msg = message(SndQueuedMsgType_GameObjPosition);
    msg.body.position.gameObject = gameObject;
    // The position is copied into the message, so the caller's structure may change or go as soon
    // as the call returns.
    msg.body.position.position = position;
    msg.body.position.listenerIndex = listenerIndex;
    return enqueue(msg, SndQueuedMsg::Sizeof_GameObjPosition());
}

SNDRESULT SetListenerPosition(const SndListenerPosition& position, uint32_t listenerIndex)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_ListenerPosition);
    msg.body.listener.listenerIndex = listenerIndex;
    msg.body.listener.position = position;
    return enqueue(msg, SndQueuedMsg::Sizeof_ListenerPosition());
}

SNDRESULT SetGameObjectEnvironmentsValues(SndGameObjectID gameObject, const SndEnvironmentValue* values,
                                          uint32_t count)
{
    // At most three environments per object, and a null array only with a count of 0, which sends
    // an empty list.
    if (count > 3 || (count && !values))
        return SND_InvalidParameter;
    // Compares each pair once. With IDs 5, 7, 5 the match is found at i = 0, j = 2 and nothing is
    // queued.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (values[i].environmentID == values[j].environmentID)
                return SND_InvalidParameter;
    SndQueuedMsg msg = message(SndQueuedMsgType_GameObjEnvValues);
    msg.body.envValues.gameObject = gameObject;
    msg.body.envValues.count = count;
    if (count)
        memcpy(msg.body.envValues.values, values, count * sizeof *values);
    return enqueue(msg, SndQueuedMsg::Sizeof_GameObjEnvValues());
}

SNDRESULT SetGameObjectDryLevelValue(SndGameObjectID gameObject, float level)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_GameObjDryLevel);
    msg.body.dryLevel.gameObject = gameObject;
    msg.body.dryLevel.level = level;
    return enqueue(msg, SndQueuedMsg::Sizeof_GameObjDryLevel());
}

SNDRESULT SetEnvironmentVolume(uint32_t environmentID, float volume)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_EnvVolume);
    msg.body.envVolume.environmentID = environmentID;
    msg.body.envVolume.volume = volume;
    return enqueue(msg, SndQueuedMsg::Sizeof_EnvVolume());
}

SNDRESULT BypassEnvironment(uint32_t environmentID, bool bypass)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_EnvBypass);
    msg.body.envBypass.environmentID = environmentID;
    msg.body.envBypass.bypass = bypass ? 1 : 0;
    return enqueue(msg, SndQueuedMsg::Sizeof_EnvBypass());
}

void CancelEventCallbackCookie(void* cookie)
{
    // Acts on the playing manager directly instead of through the queue, so it does not wait for
    // an audio frame.
    if (s_bInitialized && g_pPlayingMgr)
        g_pPlayingMgr->CancelCallbackCookie(cookie);
}

SndPlayingID PostEvent(uint32_t eventID, SndGameObjectID gameObject, uint32_t flags, SndCallbackFunc callback,
                       void* cookie, const SndCustomParamType* custom)
{
    if (!s_bInitialized || !g_pIndex || !g_pPlayingMgr)
        return 0;
    // The reference keeps the event alive between this lookup and the moment the audio thread
    // handles the message. Each way out before the message is queued has to give it back.
    CSndIndexable* event = g_pIndex->tables[eSndIndex_Events].GetPtrAndAddRef(eventID);
    if (!event) {
        // With no bank loaded at all (a disc without sound) every event is
        // missing: only a post that the loaded banks miss is reported.
        if (g_pBankManager && g_pBankManager->GetLoadedCount() > 0)
            ReportUnknownEvent(eventID);
        return 0;
    }
    // Atomic, so posts from two threads cannot get the same ID: from 41, one gets 42 and the other
    // 43.
    SndPlayingID playingID = __atomic_add_fetch(&g_PlayingID, 1, __ATOMIC_ACQ_REL);
    // The ID is registered before the message is queued, so the audio thread cannot meet an ID
    // that the playing manager does not know yet.
    if (g_pPlayingMgr->AddPlayingID(playingID, gameObject, custom, callback, cookie, flags, eventID) != SND_Success) {
        event->Release();
        return 0;
    }
    SndQueuedMsg msg = message(SndQueuedMsgType_Event);
    msg.body.event.gameObject = gameObject;
    msg.body.event.playingID = playingID;
    if (custom)
        msg.body.event.custom = *custom;
    msg.body.event.event = event;
    enqueue(msg, SndQueuedMsg::Sizeof_Event());
    return playingID;
}

SndPlayingID PostEvent(uint32_t eventID, SndGameObjectID gameObject, uint32_t flags, SndCallbackFunc callback,
                       void* cookie, uint32_t externalSourceCount, const SndExternalSourceInfo* sources)
{
    if (externalSourceCount == 0)
        return PostEvent(eventID, gameObject, flags, callback, cookie, nullptr);
    // The sources and their names are copied, so the caller's array need not outlive the call. The
    // array starts with one reference; a successful post takes it over, and a failed one releases
    // it here.
    SndExternalSourceArray* array = SndExternalSourceArray::Create(externalSourceCount, sources);
    if (!array)
        return 0;
    SndCustomParamType custom = {0, 0, array};
    SndPlayingID id = PostEvent(eventID, gameObject, flags, callback, cookie, &custom);
    if (!id)
        array->Release();
    return id;
}

SNDRESULT StopAll(SndGameObjectID gameObject)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_StopAll);
    msg.body.stopAll.gameObject = gameObject;
    SNDRESULT result = enqueue(msg, SndQueuedMsg::Sizeof_StopAll());
    // The global stop closes the batch at once, so it runs at the next audio
    // frame even when the game does not render.
    if (result == SND_Success && gameObject == kSndInvalidGameObject)
        RenderAudio();
    return result;
}

SNDRESULT StopPlayingID(SndPlayingID playingID, int32_t transitionMs, SndCurveInterpolation curve)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_StopPlayingID);
    msg.body.stopPlayingID.playingID = playingID;
    msg.body.stopPlayingID.transitionMs = transitionMs;
    msg.body.stopPlayingID.curve = curve;
    return enqueue(msg, SndQueuedMsg::Sizeof_StopPlayingID());
}

SNDRESULT SeekOnEvent(uint32_t eventID, SndGameObjectID gameObject, int32_t positionMs, bool snapToNearestMarker)
{
    if (!s_bInitialized || !g_pIndex)
        return SND_Fail;
    CSndIndexable* event = g_pIndex->tables[eSndIndex_Events].GetPtrAndAddRef(eventID);
    if (!event)
        return SND_Fail;
    // The event reference taken above now belongs to the message. relativeToDuration is 0 because
    // positionMs is a time and not a share of the length.
    SndQueuedMsg msg = message(SndQueuedMsgType_Seek);
    msg.body.seek.event = event;
    msg.body.seek.gameObject = gameObject;
    msg.body.seek.positionMs = positionMs;
    msg.body.seek.relativeToDuration = 0;
    msg.body.seek.snapToNearestMarker = snapToNearestMarker ? 1 : 0;
    return enqueue(msg, SndQueuedMsg::Sizeof_Seek());
}

SNDRESULT GetSourcePlayPosition(SndPlayingID playingID, int32_t* positionMs, bool extrapolate)
{
    if (!positionMs)
        return SND_InvalidParameter;
    // Answered at once by the voice hook, not through the queue. Without the hook the output is
    // still set, so the caller does not read an uninitialised value.
    if (!gSndVoiceSystems.getCurrPosition) {
        *positionMs = 0;
        return SND_Fail;
    }
    return gSndVoiceSystems.getCurrPosition(playingID, positionMs, extrapolate);
}

SNDRESULT SetRTPCValue(uint32_t rtpcID, float value, SndGameObjectID gameObject, int32_t transitionMs,
                       SndCurveInterpolation curve)
{
    // The message type and the size below depend on the same test and must stay in step. With a
    // transition of 0 the time and curve are filled in locally but lie beyond the bytes that are
    // sent.
    SndQueuedMsg msg = message(transitionMs == 0 ? SndQueuedMsgType_Rtpc : SndQueuedMsgType_RtpcWithTransition);
    msg.body.rtpc.rtpcID = rtpcID;
    msg.body.rtpc.value = value;
    msg.body.rtpc.gameObject = gameObject;
    msg.body.rtpc.transitionMs = transitionMs;
    msg.body.rtpc.curve = curve;
    // Both codes share the body; the plain one stops after the object.
    uint32_t size = transitionMs == 0 ? SndQueuedMsg::round8(SndQueuedMsg::header() + 12) : SndQueuedMsg::Sizeof_Rtpc();
    return enqueue(msg, size);
}

SNDRESULT SetRTPCValue(const char* name, float value, SndGameObjectID gameObject, int32_t transitionMs,
                       SndCurveInterpolation curve)
{
    uint32_t id = GetIDFromString(name);
    if (!id)
        return SND_IDNotFound;
    return SetRTPCValue(id, value, gameObject, transitionMs, curve);
}

SNDRESULT SetSwitch(const char* group, const char* switchName, SndGameObjectID gameObject)
{
    uint32_t groupID = GetIDFromString(group), switchID = GetIDFromString(switchName);
    if (!groupID || !switchID)
        return SND_IDNotFound;
    SndQueuedMsg msg = message(SndQueuedMsgType_Switch);
    msg.body.sw.gameObject = gameObject;
    msg.body.sw.group = groupID;
    msg.body.sw.state = switchID;
    return enqueue(msg, SndQueuedMsg::Sizeof_Switch());
}

SNDRESULT PostTrigger(uint32_t trigger, SndGameObjectID gameObject)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_Trigger);
    msg.body.trigger.gameObject = gameObject;
    msg.body.trigger.triggerID = trigger;
    return enqueue(msg, SndQueuedMsg::Sizeof_Trigger());
}

SNDRESULT PostTrigger(const char* trigger, SndGameObjectID gameObject)
{
    const uint32_t id = GetIDFromString(trigger);
    if (!id)
        return SND_IDNotFound;
    return PostTrigger(id, gameObject);
}

SNDRESULT SetState(uint32_t group, uint32_t state, bool skipTransition, bool skipExtension)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_State);
    msg.body.state.group = group;
    // The "none" state travels as 0. The overload that takes names ends up here too, so a name
    // hashing to kNoneStateID is turned into 0 as well.
    msg.body.state.state = state == kNoneStateID ? 0 : state;
    msg.body.state.skipTransition = skipTransition ? 1 : 0;
    msg.body.state.skipExtension = skipExtension ? 1 : 0;
    return enqueue(msg, SndQueuedMsg::Sizeof_State());
}

SNDRESULT SetState(const char* group, const char* state)
{
    uint32_t groupID = GetIDFromString(group), stateID = GetIDFromString(state);
    if (!groupID || !stateID)
        return SND_IDNotFound;
    return SetState(groupID, stateID, false, false);
}

SNDRESULT SetVolumeThresholdInternal(float dB, uint32_t priority)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(dB >= -96.3f && dB <= 0.0f))
        return SND_InvalidParameter;
    // An equal or lower number replaces the setting. After a call with priority 1, one with 2
    // changes nothing yet still returns SND_Success.
    if (priority <= g_eVolumeThresholdPriority) {
        g_eVolumeThresholdPriority = priority;
        // The linear threshold is the larger of the computed value and the table's, so a level of
        // exactly dB does not come out above it whichever way it was converted. At -20 dB the
        // computed value is 0.1.
        float exact = float(std::pow(10.0, dB / 20.0));
        float table = SndMath::dBToLin(dB);
        g_fVolumeThreshold = exact > table ? exact : table;
        g_fVolumeThresholdDB = dB;
    }
    return SND_Success;
}

SNDRESULT SetMaxNumVoicesLimitInternal(uint16_t count, uint32_t priority)
{
    if (count == 0)
        return SND_InvalidParameter;
    // Follows the same priority rule as the volume threshold. The priority is recorded even when
    // there is no voice hook to receive the count.
    if (priority <= g_eNumVoicesPriority) {
        g_eNumVoicesPriority = priority;
        if (gSndVoiceSystems.setMaxNumVoices)
            gSndVoiceSystems.setMaxNumVoices(count);
    }
    return SND_Success;
}

namespace Wii {

SNDRESULT SetActiveControllers(SndGameObjectID gameObject, uint32_t mask)
{
    SndQueuedMsg msg = message(SndQueuedMsgType_GameObjActiveControllers);
    msg.body.controllers.gameObject = gameObject;
    msg.body.controllers.mask = mask;
    return enqueue(msg, SndQueuedMsg::Sizeof_GameObjActiveControllers());
}

SNDRESULT ActivateRemoteSpeakers()
{
    return gSndVoiceSystems.activateRemoteSpeakers ? gSndVoiceSystems.activateRemoteSpeakers() : SND_Fail;
}

void DeactivateRemoteSpeakers(bool switchOff)
{
    if (gSndVoiceSystems.deactivateRemoteSpeakers)
        gSndVoiceSystems.deactivateRemoteSpeakers(switchOff);
}

void ConnectCallback(int channel, int reason)
{
    if (gSndVoiceSystems.remoteConnect)
        gSndVoiceSystems.remoteConnect(channel, reason);
}

}  // namespace Wii
}  // namespace SoundEngine

namespace Monitor {

SNDRESULT PostString(const wchar_t*, int)
{
    return SND_NotAvailable;
}

}  // namespace Monitor
}  // namespace SND

SndExternalSourceArray* SndExternalSourceArray::Create(uint32_t count, const SndExternalSourceInfo* records)
{
    using namespace SND;
    // sources is declared with one element but the block is sized for count of them. With 4-byte
    // pointers the header is 8 bytes and a record 24, so 3 records take 80 bytes.
    size_t bytes = offsetof(SndExternalSourceArray, sources) + sizeof(SndExternalSourceInfo) * count;
    SndExternalSourceArray* array =
        static_cast<SndExternalSourceArray*>(MemoryMgr::Malloc(SoundEngine::g_DefaultPoolId, uint32_t(bytes)));
    if (!array)
        return nullptr;
    array->refCount = 1;
    array->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // This copy still carries the caller's fileName pointer; it is replaced below by a copy
        // that the array owns.
        array->sources[i] = records[i];
        if (!records[i].fileName)
            continue;
        size_t length = strlen(records[i].fileName) + 1;
        char* copy = static_cast<char*>(MemoryMgr::Malloc(SoundEngine::g_DefaultPoolId, uint32_t(length)));
        // Entry i still points at the caller's string, which must not be freed. Cutting count to i
        // keeps Release away from it: if the third name fails, count becomes 2 and only entries 0
        // and 1 are visited.
        if (!copy) {
            array->count = i;  // the names copied so far
            array->Release();
            return nullptr;
        }
        memcpy(copy, records[i].fileName, length);
        array->sources[i].fileName = copy;
    }
    return array;
}

void SndExternalSourceArray::Release()
{
    // Only the caller that brings the count to 0 goes on to free. The names go before the array,
    // because their pointers are stored in it.
    if (__atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, const_cast<char*>(sources[i].fileName));
    SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, this);
}
