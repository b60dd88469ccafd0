// CSndLEngine and CSndListener (see snd_lengine.h), and the
// voices library's entries in the core's table.
#include "sound/objects/snd_lengine.h"

#include "sdk/ax/ax.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_hirc_items.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_memory.h"

volatile uint32_t CSndLEngine::m_uCallbackTick = 0;
uint32_t CSndLEngine::m_ulPlayEventID = 0;
SndPlatformInitSettings CSndLEngine::m_settings = {};
SndMemPoolId g_LEngineDefaultPoolId = kSndInvalidPoolId;

namespace {

AXUserCallback sPreviousCallback = nullptr;
bool sStartedAX = false;
SndListenerPosition sListeners[CSndListener::kMaxListeners];

void setRemoteSpeakerGain(uint32_t remote, float gain)
{
    if (remote < uint32_t(CSndWiimoteMgr::kRemotes))
        CSndWiimoteMgr::m_info[remote].gain = gain;
}

void setMaxNumVoices(uint16_t count)
{
    CSndURenderer::m_GlobalLimiter.SetMaxInstances(count);
}

}  // namespace

void CSndLEngine::GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings)
{
    sndDefaultPlatformInitSettings(settings);
}

void CSndLEngine::ApplyGlobalSettings(SndPlatformInitSettings* settings)
{
    if (settings)
        m_settings = *settings;
    else
        GetDefaultPlatformInitSettings(m_settings);
    // The hardware starts here, on the thread that starts the engine, so the
    // audio clock's first frame does not depend on when the audio thread
    // first runs.
    if (!AXIsInit()) {
        AIInit(nullptr);
        AXInit();
        sStartedAX = true;
    }
    AXSetMode(m_settings.eOutputMode);
}

SNDRESULT CSndLEngine::CreateLEnginePools()
{
    if (g_LEngineDefaultPoolId != kSndInvalidPoolId)
        return SND_Success;
    const uint32_t kDefaultSize = 0x40000;
    uint32_t size = m_settings.uLEngineDefaultPoolSize > 64 ? m_settings.uLEngineDefaultPoolSize : kDefaultSize;
    g_LEngineDefaultPoolId = SND::MemoryMgr::CreatePool(nullptr, size, 64, SndMemAttr_MEM1, 16);
    if (g_LEngineDefaultPoolId == kSndInvalidPoolId)
        return SND_InsufficientMemory;
    SND::MemoryMgr::SetPoolName(g_LEngineDefaultPoolId, "LEngine");
    return SND_Success;
}

void CSndLEngine::DestroyLEnginePools()
{
    if (g_LEngineDefaultPoolId != kSndInvalidPoolId && SND::MemoryMgr::IsInitialized())
        SND::MemoryMgr::DestroyPool(g_LEngineDefaultPoolId);
    g_LEngineDefaultPoolId = kSndInvalidPoolId;
}

void CSndLEngine::StartVoice()
{
    BOOL level = OSDisableInterrupts();
    m_uCallbackTick = 0;
    OSRestoreInterrupts(level);
    sPreviousCallback = AXRegisterCallback(CallbackAudioFrame);
}

void CSndLEngine::CallbackAudioFrame()
{
    BOOL level = OSDisableInterrupts();
    m_uCallbackTick = m_uCallbackTick + 1;
    if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
        mgr->Thread().WakeupEventsConsumer();
    OSRestoreInterrupts(level);
    if (sPreviousCallback)
        sPreviousCallback();
}

void CSndLEngine::NextPlayEvent()
{
    ++m_ulPlayEventID;
}

uint32_t CSndLEngine::GetNumBufferNeededAndSubmit()
{
    BOOL level = OSDisableInterrupts();
    uint32_t n = m_uCallbackTick;
    OSRestoreInterrupts(level);
    return n;
}

void CSndLEngine::Perform()
{
    RenderVoices();
    BOOL level = OSDisableInterrupts();
    if (m_uCallbackTick)
        m_uCallbackTick = m_uCallbackTick - 1;
    OSRestoreInterrupts(level);
    OSYieldThread();
}

namespace {

struct SBusVolume {
    uint32_t busID;
    float dB;
};
SBusVolume sBusVolumes[CSndLEngine::kMaxMixingBuses];
uint32_t sBusVolumeCount = 0;

// The bus's entry, made when absent; null when the table is full.
SBusVolume* busVolume(uint32_t busID)
{
    for (uint32_t i = 0; i < sBusVolumeCount; ++i)
        if (sBusVolumes[i].busID == busID)
            return &sBusVolumes[i];
    if (sBusVolumeCount == CSndLEngine::kMaxMixingBuses)
        return nullptr;
    sBusVolumes[sBusVolumeCount] = {busID, 0.0f};
    return &sBusVolumes[sBusVolumeCount++];
}

}  // namespace

void CSndLEngine::Stop()
{
    // The audio thread has stopped: the voices go with the output; the
    // renderer's Term ends their instances.
    ReleaseVoices();
    sBusVolumeCount = 0;
    AXRegisterCallback(sPreviousCallback);
    sPreviousCallback = nullptr;
    if (sStartedAX) {
        AXQuit();
        sStartedAX = false;
    }
}

namespace {
const uint32_t kMaxBypassedEnvs = 64;
uint32_t sBypassedEnvs[kMaxBypassedEnvs];
uint32_t sBypassedEnvCount = 0;
}  // namespace

void CSndLEngine::BypassEnvFx(uint32_t env, bool bypass)
{
    for (uint32_t i = 0; i < sBypassedEnvCount; ++i)
        if (sBypassedEnvs[i] == env) {
            if (!bypass)
                sBypassedEnvs[i] = sBypassedEnvs[--sBypassedEnvCount];
            return;
        }
    if (bypass && sBypassedEnvCount < kMaxBypassedEnvs)
        sBypassedEnvs[sBypassedEnvCount++] = env;
}

bool CSndLEngine::IsEnvFxBypassed(uint32_t env)
{
    for (uint32_t i = 0; i < sBypassedEnvCount; ++i)
        if (sBypassedEnvs[i] == env)
            return true;
    return false;
}


void CSndLEngine::SetBusVolume(uint32_t busID, float deltaDB)
{
    if (SBusVolume* v = busVolume(busID))
        v->dB += deltaDB;
}

void CSndLEngine::ForceBusVolume(uint32_t busID, float dB)
{
    if (SBusVolume* v = busVolume(busID))
        v->dB = dB;
}

float CSndLEngine::BusVolume(uint32_t busID)
{
    for (uint32_t i = 0; i < sBusVolumeCount; ++i)
        if (sBusVolumes[i].busID == busID)
            return sBusVolumes[i].dB;
    return 0.0f;
}

void CSndListener::SetListenerPosition(uint32_t index, const SndListenerPosition& position)
{
    if (index < kMaxListeners)
        sListeners[index] = position;
}

SndListenerPosition CSndListener::GetListenerPosition(uint32_t index)
{
    return index < kMaxListeners ? sListeners[index] : SndListenerPosition();
}

// The voices library in the program: fills the core's tables.
void installSoundVoiceSystems()
{
    SSndVoiceSystems& s = gSndVoiceSystems;
    s.getDefaultPlatformInitSettings = CSndLEngine::GetDefaultPlatformInitSettings;
    s.applyGlobalSettings = CSndLEngine::ApplyGlobalSettings;
    s.startVoice = CSndLEngine::StartVoice;
    s.getNumBufferNeededAndSubmit = CSndLEngine::GetNumBufferNeededAndSubmit;
    s.perform = CSndLEngine::Perform;
    s.stop = CSndLEngine::Stop;
    s.nextPlayEvent = CSndLEngine::NextPlayEvent;
    s.rendererInit = CSndURenderer::Init;
    s.rendererTerm = CSndURenderer::Term;
    s.processLimiters = CSndURenderer::ProcessLimiters;
    s.performContextNotif = CSndURenderer::PerformContextNotif;
    s.setMaxNumVoices = setMaxNumVoices;
    s.wiimoteInit = CSndWiimoteMgr::Init;
    s.wiimoteTerm = CSndWiimoteMgr::Term;
    s.setRemoteSpeakerGain = setRemoteSpeakerGain;
    s.activateRemoteSpeakers = SND::SoundEngine::Wii::ActivateRemoteSpeakerOutput;
    s.deactivateRemoteSpeakers = SND::SoundEngine::Wii::DeactivateRemoteSpeakerOutput;
    s.setListenerPosition = CSndListener::SetListenerPosition;
    s.incrementSpeakerActivity = CSndWiimoteMgr::IncrementSpeakerActivityCount;
    s.decrementSpeakerActivity = CSndWiimoteMgr::DecrementSpeakerActivityCount;
    s.bypassEnvFx = CSndLEngine::BypassEnvFx;
    SSndObjectSystems& o = gSndObjectSystems;
    o.createItem = sndCreateHircItem;
    o.getMasterBusAndAddRef = CSndBus::GetMasterBusAndAddRef;
    o.clearMasterBus = CSndBus::ClearMasterBus;
    o.stopAllPBIs = CSndURenderer::StopAllPBIs;
}
