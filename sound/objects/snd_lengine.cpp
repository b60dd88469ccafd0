// CSndLEngine: set-up, the frame, the command list and the environmental
// slots (see snd_lengine.h).
#include "sound/objects/snd_lengine.h"

#include "sdk/ax/ax.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_feedback_src_gen.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_path.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/objects/snd_speaker_pan.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environments.h"
#include "sound/snd_math.h"
#include "sound/snd_memory.h"

#include <cmath>
#include <cstring>
#include <new>

// Drives audio output through static state: hardware set-up, a command queue, two lists of voice
// pipelines and the environmental buses. Commands are queued with a group number, and each Perform
// creates pipelines for new plays, executes the groups whose sources are ready, updates the voices
// and removes stopped pipelines. A pipeline waits in m_listSrcsNotConnected until its format is
// known, then moves to m_listVPLSrcs. The hardware callback only counts ticks and wakes the audio
// thread. Init must come first, and Stop must run before Term.
SndPlatformInitSettings CSndLEngine::g_PDSettings = {};
// Frames announced by the callback and not yet rendered by Perform. Both sides write it, so it is
// changed with interrupts off.
volatile uint32_t CSndLEngine::m_uCallbackTick = 0;
// Group number given to each queued command; ProcessCommands starts neighbouring commands with the
// same number together.
uint32_t CSndLEngine::m_ulPlayEventID = 0;
uint32_t CSndLEngine::m_uChannelMask = 0;
uint32_t CSndLEngine::m_uEnvSlots = 0;
uint32_t CSndLEngine::m_uFeedbackSkip = 0;
// Linear gain on top of each environment's own volume. Below kEnvSilence the existing buses are
// destroyed and no new one is made.
float CSndLEngine::m_fNextEnvVolume = 1.0f;
bool CSndLEngine::m_bIsPipelineDirty = false;
SndPriorityHolder CSndLEngine::m_priorityHolder = {{}, SndPriorityHolder::kPriorities};
const uint8_t* CSndLEngine::m_pZeroBuffer = nullptr;
bool CSndLEngine::m_bIsAXCallbackRegistered = false;
bool CSndLEngine::m_bAIInit = false;
// Set when this engine started AX itself, so that Term knows whether AXQuit is its to call.
bool CSndLEngine::m_bAXInit = false;
CSndLECmdList CSndLEngine::m_listCmd;
CSndVPLList CSndLEngine::m_listVPLSrcs;
// Pipelines whose first AddSrc answered SND_FormatNotReady; VPLTryConnectSource takes them out
// again.
CSndVPLList CSndLEngine::m_listSrcsNotConnected;
CSndVPLMixBusNode* CSndLEngine::m_EnvBusArray[CSndLEngine::kMaxEnvSlots] = {};
AXUserCallback CSndLEngine::m_pPreviousCallback = nullptr;
void* CSndLEngine::m_pSink = nullptr;
SndMemPoolId g_LEngineDefaultPoolId = kSndInvalidPoolId;

namespace {

// The output sink: an object the engine owns for its life and nothing more.
class CSndSink {
public:
    virtual ~CSndSink() {}
};

// Mixing-bus volumes under this are silent: no environmental bus is used.
const float kEnvSilence = 0.001f;
// Above this DSP load no voice is taken again in a frame.
const float kMaxDspLoad = 0.96f;

struct SModeInfo {
    uint32_t channelMask;
    uint32_t envSlots;
};

SModeInfo modeInfo(uint32_t mode)
{
    switch (mode) {
    case AX_MODE_STEREO:
        return {0x3, 3};
    case AX_MODE_SURROUND:
        return {0x103, 3};
    case AX_MODE_DPL2:
        return {0x33, 2};  // aux C carries the right surround
    // An unlisted mode has no slots, so CreateEnvMixBus then answers -1 and no environmental bus
    // is made.
    default:
        return {0, 0};
    }
}

// AddSound's answer for an instance that joined a running pipeline: its
// command is done.
const SNDRESULT kAddedAsContinuation = 5;

bool isPlayState(LEState state)
{
    return state == eLEState_Play || state == eLEState_PlayPaused;
}

}  // namespace

// ---- small containers ------------------------------------------------------------------------

bool CSndLECmdList::Init()
{
    m_pFirst = m_pLast = nullptr;
    m_uCount = 0;
    m_pBlock = static_cast<SndLECmd*>(CSndLEngine::Alloc(sizeof(SndLECmd) * kBlockItems));
    if (!m_pBlock)
        return false;
    m_pFree = nullptr;
    // Built from the back, so the free list hands out the items in address order, starting with
    // item 0.
    for (uint32_t i = kBlockItems; i-- > 0;) {
        m_pBlock[i].next = m_pFree;
        m_pFree = &m_pBlock[i];
    }
    return true;
}

void CSndLECmdList::Term()
{
    // Items beyond the block were allocated one by one, so each is removed singly first; freeing
    // the block alone would leak them.
    for (SndLECmd* item = m_pFirst; item;)
        item = Remove(nullptr, item);
    CSndLEngine::Free(m_pBlock);
    m_pBlock = m_pFree = nullptr;
}

SndLECmd* CSndLECmdList::Append(CSndPBI* ctx, LEState state, uint32_t sequence)
{
    // Block items are used first. When they run out a single item comes from the pool, so the
    // queue can grow past kBlockItems, and null means that the pool failed as well.
    SndLECmd* item = m_pFree;
    if (item)
        m_pFree = item->next;
    else
        item = static_cast<SndLECmd*>(CSndLEngine::Alloc(sizeof(SndLECmd)));
    if (!item)
        return nullptr;
    *item = {ctx, state, sequence, false, nullptr};
    if (m_pLast)
        m_pLast->next = item;
    else
        m_pFirst = item;
    m_pLast = item;
    ++m_uCount;
    return item;
}

// prev must be the item's direct predecessor, or null for the first item. The next item is
// returned so that a loop can go on after this one is gone.
SndLECmd* CSndLECmdList::Remove(SndLECmd* prev, SndLECmd* item)
{
    SndLECmd* next = item->next;
    if (prev)
        prev->next = next;
    else
        m_pFirst = next;
    if (m_pLast == item)
        m_pLast = prev;
    --m_uCount;
    // The address alone tells where an item came from: block items return to the free list, single
    // ones to the pool.
    const bool inBlock = m_pBlock && item >= m_pBlock && item < m_pBlock + kBlockItems;
    if (inBlock) {
        item->next = m_pFree;
        m_pFree = item;
    } else {
        CSndLEngine::Free(item);
    }
    return next;
}

void CSndLECmdList::RemoveAllOf(const CSndPBI* ctx)
{
    SndLECmd* prev = nullptr;
    for (SndLECmd* item = m_pFirst; item;) {
        if (item->ctx == ctx) {
            // prev stays where it is, because the next item now follows the same predecessor.
            item = Remove(prev, item);
        } else {
            prev = item;
            item = item->next;
        }
    }
}

void CSndVPLList::Append(CSndVPLSrcCbxNode* node)
{
    // The link is inside the node, so a pipeline can be in only one of these lists at a time and
    // must be removed from one before it joins the other.
    node->pNext = nullptr;
    if (m_pLast)
        m_pLast->pNext = node;
    else
        m_pFirst = node;
    m_pLast = node;
    ++m_uCount;
}

CSndVPLSrcCbxNode* CSndVPLList::Remove(CSndVPLSrcCbxNode* prev, CSndVPLSrcCbxNode* node)
{
    CSndVPLSrcCbxNode* next = node->pNext;
    if (prev)
        prev->pNext = next;
    else
        m_pFirst = next;
    if (m_pLast == node)
        m_pLast = prev;
    node->pNext = nullptr;
    --m_uCount;
    return next;
}

bool CSndVPLList::RemoveNode(CSndVPLSrcCbxNode* node)
{
    CSndVPLSrcCbxNode* prev = nullptr;
    for (CSndVPLSrcCbxNode* n = m_pFirst; n; prev = n, n = n->pNext)
        if (n == node) {
            Remove(prev, n);
            return true;
        }
    return false;
}

void SndPriorityHolder::Reset()
{
    memset(counts, 0, sizeof counts);
    // One past the last valid priority stands for nothing held.
    lowest = kPriorities;
}

void SndPriorityHolder::Add(uint32_t priority)
{
    if (priority >= kPriorities)
        return;
    ++counts[priority];
    if (priority < lowest)
        lowest = uint8_t(priority);
}

void SndPriorityHolder::Remove(uint32_t priority)
{
    // The test for zero keeps an unmatched removal from wrapping the counter.
    if (priority >= kPriorities || counts[priority] == 0)
        return;
    // lowest moves only once its own level is empty. With holders at 2 and 5, removing the last 2
    // makes it 5, and removing that one too makes it kPriorities.
    if (--counts[priority] == 0)
        while (lowest < kPriorities && counts[lowest] == 0)
            ++lowest;
}

// Starts from the current sends with a last value of 0, then fits in the previous ones. Current A
// 0.5 with last A 0.8 and B 0.3 gives A going from 0.8 to 0.5 and B from 0.3 to 0, so a send that
// has ended can still fade out. If the list is full, such an ended send is dropped.
void MergeLastAndCurrentValues(const SndEnvironmentValue* last, const SndEnvironmentValue* current,
                               SndMergedEnvironmentValue* merged)
{
    uint32_t n = 0;
    for (; n < kSndMaxEnvSends && current[n].environmentID; ++n)
        merged[n] = {current[n].environmentID, current[n].controlValue, 0.0f};
    for (uint32_t i = 0; i < kSndMaxEnvSends && last[i].environmentID; ++i) {
        uint32_t j = 0;
        while (j < n && merged[j].environmentID != last[i].environmentID)
            ++j;
        if (j < n)
            merged[j].lastValue = last[i].controlValue;
        else if (n < kSndMaxEnvSends)
            merged[n++] = {last[i].environmentID, 0.0f, last[i].controlValue};
    }
    // An ID of 0 ends a short list. A full list has no end mark, so readers must also stop at
    // kSndMaxEnvSends.
    if (n < kSndMaxEnvSends)
        merged[n].environmentID = 0;
}

// ---- settings and life -----------------------------------------------------------------------

void CSndLEngine::GetDefaultPlatformInitSettings(SndPlatformInitSettings& settings)
{
    // Cleared first, so a field that the defaults do not set is 0.
    memset(&settings, 0, sizeof settings);
    sndDefaultPlatformInitSettings(settings);
}

void CSndLEngine::ApplyGlobalSettings(SndPlatformInitSettings* settings)
{
    if (settings)
        g_PDSettings = *settings;
    else
        GetDefaultPlatformInitSettings(g_PDSettings);
    if (settings)
        *settings = g_PDSettings;
    // The hardware starts here, on the thread that starts the engine, so the
    // audio clock's first frame does not depend on when the audio thread
    // first runs.
    if (!AXIsInit()) {
        AIInit(nullptr);
        AXInit();
        m_bAIInit = m_bAXInit = true;
    }
    AXSetMode(g_PDSettings.eOutputMode);
}

void* CSndLEngine::Alloc(uint32_t size, uint32_t align)
{
    if (g_LEngineDefaultPoolId == kSndInvalidPoolId)
        return nullptr;
    // Alignments above 8 come from Malign, and such blocks are returned with Falign, not through
    // Free.
    return align > 8 ? SND::MemoryMgr::Malign(g_LEngineDefaultPoolId, size, align)
                     : SND::MemoryMgr::Malloc(g_LEngineDefaultPoolId, size);
}

void CSndLEngine::Free(void* block)
{
    if (block && g_LEngineDefaultPoolId != kSndInvalidPoolId)
        SND::MemoryMgr::Free(g_LEngineDefaultPoolId, block);
}

void* CSndLEngine::AllocWiiFx(uint32_t size)
{
    // Init installs this as the AXFX allocator. Effect buffers are shared with the DSP, whose
    // transfers work on 32-byte cache lines, hence the alignment.
    return Alloc(size, 32);
}

void CSndLEngine::FreeWiiFx(void* block)
{
    // The counterpart of AllocWiiFx: its blocks are aligned, so they go back through Falign.
    if (block && g_LEngineDefaultPoolId != kSndInvalidPoolId)
        SND::MemoryMgr::Falign(g_LEngineDefaultPoolId, block);
}

SNDRESULT CSndLEngine::CreateLEnginePools()
{
    // A second call keeps the existing pool and its size.
    if (g_LEngineDefaultPoolId != kSndInvalidPoolId)
        return SND_Success;
    const uint32_t kDefaultSize = 0x40000;
    // A configured size of 64 bytes or less counts as not set and gives 0x40000 bytes, which is
    // 256 KiB.
    uint32_t size = g_PDSettings.uLEngineDefaultPoolSize > 64 ? g_PDSettings.uLEngineDefaultPoolSize : kDefaultSize;
    g_LEngineDefaultPoolId = SND::MemoryMgr::CreatePool(nullptr, size, 64, SndMemAttr_MEM1, 16);
    if (g_LEngineDefaultPoolId == kSndInvalidPoolId)
        return SND_InsufficientMemory;
    SND::MemoryMgr::SetPoolName(g_LEngineDefaultPoolId, "LEngine");
    return SND_Success;
}

void CSndLEngine::DestroyLEnginePools()
{
    // If the memory manager is already down there is nothing to destroy. The ID is reset in either
    // case, which makes later Alloc calls answer null and later Free calls do nothing.
    if (g_LEngineDefaultPoolId != kSndInvalidPoolId && SND::MemoryMgr::IsInitialized())
        SND::MemoryMgr::DestroyPool(g_LEngineDefaultPoolId);
    g_LEngineDefaultPoolId = kSndInvalidPoolId;
}

SNDRESULT CSndLEngine::Init()
{
    if (!SND::MemoryMgr::IsInitialized())
        return SND_Fail;
    // The pool comes first because the command list, the sink, the zero buffer and the effect
    // hooks all draw on it. A failure further down returns at once, with the earlier steps left in
    // place.
    SNDRESULT result = CreateLEnginePools();
    if (result != SND_Success)
        return result;
    AXFXSetHooks(AllocWiiFx, FreeWiiFx);
    m_ulPlayEventID = 0;
    m_fNextEnvVolume = 1.0f;
    m_bIsPipelineDirty = false;
    m_uFeedbackSkip = 0;
    m_priorityHolder.Reset();
    CSndListener::Init();
    if (!m_listCmd.Init())
        return SND_InsufficientMemory;
    result = sndPathManagerInit();
    if (result != SND_Success)
        return result;
    m_listSrcsNotConnected.Clear();
    m_listVPLSrcs.Clear();
    CSndSpeakerPan::Init();
    // Skipped when ApplyGlobalSettings has already started the hardware. AX builds on the audio
    // interface, so AIInit goes before AXInit.
    if (!AXIsInit()) {
        AIInit(nullptr);
        AXInit();
        m_bAIInit = m_bAXInit = true;
    }
    AXSetMode(g_PDSettings.eOutputMode);
    const SModeInfo mode = modeInfo(g_PDSettings.eOutputMode);
    m_uChannelMask = mode.channelMask;
    m_uEnvSlots = mode.envSlots;
    void* sink = Alloc(sizeof(CSndSink));
    if (!sink)
        return SND_InsufficientMemory;
    // Built in pool memory, so Term has to call the destructor by hand and then free the block.
    m_pSink = new (sink) CSndSink();
    memset(m_EnvBusArray, 0, sizeof m_EnvBusArray);
    uint8_t* zero = static_cast<uint8_t*>(Alloc(kZeroBufferSize, 32));
    if (!zero)
        return SND_InsufficientMemory;
    memset(zero, 0, kZeroBufferSize);
    // The DSP reads main memory and not the CPU's cache, so the zeros must be written back before
    // a voice can play from this buffer.
    DCStoreRange(zero, kZeroBufferSize);
    m_pZeroBuffer = zero;
    return SND_Success;
}

void CSndLEngine::StartVoice()
{
    // Ticks counted before this start must not be taken for frames that are still owed.
    BOOL level = OSDisableInterrupts();
    m_uCallbackTick = 0;
    OSRestoreInterrupts(level);
    // The callback found here is kept, called on from CallbackAudioFrame and put back by Stop.
    m_pPreviousCallback = AXRegisterCallback(CallbackAudioFrame);
    m_bIsAXCallbackRegistered = true;
}

void CSndLEngine::Stop()
{
    // The callback is taken out before the pipelines go, so no further tick is counted or thread
    // woken through it while they are destroyed.
    BOOL level = OSDisableInterrupts();
    if (m_bIsAXCallbackRegistered)
        AXRegisterCallback(m_pPreviousCallback);
    m_pPreviousCallback = nullptr;
    m_bIsAXCallbackRegistered = false;
    OSRestoreInterrupts(level);
    // The node is unlinked before it is destroyed, because Remove still reads its link.
    while (CSndVPLSrcCbxNode* node = m_listVPLSrcs.First()) {
        m_listVPLSrcs.Remove(nullptr, node);
        node->Stop();
        VPLDestroySource(node);
    }
    for (uint32_t i = 0; i < m_uEnvSlots; ++i)
        if (m_EnvBusArray[i]) {
            DestroyEnvMixBus(m_EnvBusArray[i]);
            m_EnvBusArray[i] = nullptr;
        }
    // These sources were still waiting for their format and never joined the running list, so they
    // are destroyed without a Stop call.
    while (CSndVPLSrcCbxNode* node = m_listSrcsNotConnected.First()) {
        m_listSrcsNotConnected.Remove(nullptr, node);
        VPLDestroySource(node);
    }
}

void CSndLEngine::Term()
{
    // Whatever lives in the pool has to be given back before DestroyLEnginePools at the end.
    // Pipelines and environmental buses are destroyed by Stop, not here.
    if (m_pSink) {
        static_cast<CSndSink*>(m_pSink)->~CSndSink();
        Free(m_pSink);
        m_pSink = nullptr;
    }
    m_listVPLSrcs.Clear();
    m_listSrcsNotConnected.Clear();
    m_listCmd.Term();
    if (m_pZeroBuffer)
        SND::MemoryMgr::Falign(g_LEngineDefaultPoolId, const_cast<uint8_t*>(m_pZeroBuffer));
    m_pZeroBuffer = nullptr;
    CSndFeedbackDeviceMgr::Destroy();
    CSndListener::Term();
    sndPathManagerTerm();
    CSndEffectsMgr::Term();
    // An AX that was already running when the engine started is left running.
    if (m_bAXInit) {
        AXQuit();
        m_bAXInit = false;
    }
    m_bAIInit = false;
    DestroyLEnginePools();
}

// ---- the frame -------------------------------------------------------------------------------

void CSndLEngine::CallbackAudioFrame()
{
    BOOL level = OSDisableInterrupts();
    m_uCallbackTick = m_uCallbackTick + 1;
    // No rendering happens in the callback; it only wakes the audio thread. The manager pointer is
    // tested because a tick can arrive when there is no manager.
    if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
        mgr->Thread().WakeupEventsConsumer();
    OSRestoreInterrupts(level);
    if (m_pPreviousCallback)
        m_pPreviousCallback();
}

void CSndLEngine::CallbackVoice(AXVPB* voice)
{
    // The voice's user context is its pipeline node.
    if (CSndVPLSrcCbxNode* node = static_cast<CSndVPLSrcCbxNode*>(OSPhysicalToCached(AXGetVoiceUserContext(voice))))
        node->OnVoiceKicked(voice);
}

uint32_t CSndLEngine::GetNumBufferNeededAndSubmit()
{
    BOOL level = OSDisableInterrupts();
    // The count is read, not used up. Perform lowers it by one each time, so a value of 3 is
    // worked off by three calls if no new tick arrives.
    uint32_t n = m_uCallbackTick;
    OSRestoreInterrupts(level);
    return n;
}

void CSndLEngine::NextPlayEvent()
{
    // Commands queued after this call form a new group; those queued since the previous call keep
    // their shared number.
    ++m_ulPlayEventID;
}

void CSndLEngine::Perform()
{
    // Commands run before the update, so a sound started now is already part of this frame.
    // Stopped pipelines are removed afterwards, because the update itself can stop some.
    ExecuteCmds();
    UpdateVoices(kFrameSize);
    // Raised after the update, so the first frame after Init still sees 0 and may render motion.
    ++m_uFeedbackSkip;
    BOOL level = OSDisableInterrupts();
    // The counter is unsigned, so lowering it at 0 would turn it into a huge backlog.
    if (m_uCallbackTick)
        m_uCallbackTick = m_uCallbackTick - 1;
    OSRestoreInterrupts(level);
    RemoveVPLSources();
    OSYieldThread();
}

void CSndLEngine::UpdateVoices(uint32_t frameSize)
{
    CSndPositionRepository::SetTimeStamp();
    // A change of the remote filter reaches the voices updated in this
    // frame; a change made during it waits for the next.
    const bool remoteFilterChanged = CSndWiimoteMgr::m_bIIRDirty;
    // Motion data runs at 1/48 of the sample count: a frameSize of 96 gives 2 motion frames.
    const uint32_t motionStep = frameSize / 48;
    CSndVPLSrcCbxNode* prev = nullptr;
    for (CSndVPLSrcCbxNode* node = m_listSrcsNotConnected.First(); node;) {
        if (node->IsStopped()) {
            // Queued commands hold a plain pointer to the instance, so they are removed before its
            // pipeline is destroyed.
            if (CSndVPLSrcNode* src = node->Source(0))
                m_listCmd.RemoveAllOf(src->Context());
            CSndVPLSrcCbxNode* next = m_listSrcsNotConnected.Remove(prev, node);
            VPLDestroySource(node);
            node = next;
            continue;
        }
        if (CSndVPLSrcNode* src = node->Source(0)) {
            CSndPBI* ctx = src->Context();
            // A waiting pipeline renders nothing, but its time still passes: the start offset
            // shrinks by one frame, counted in motion frames for a motion source and in samples
            // otherwise.
            ctx->SetFrameOffset(ctx->FrameOffset() - int32_t(ctx->IsForFeedbackPipeline() ? motionStep : frameSize));
        }
        prev = node;
        node = node->pNext;
    }
    // Motion pipelines render every 8th frame, and only for devices.
    CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Get();
    const bool feedback = devices && devices->IsFeedbackEnabled() && m_uFeedbackSkip % 8 == 0;
    bool feedbackRan = false;
    if (m_listVPLSrcs.First()) {
        uint32_t budget = 0;
        const uint32_t maxCycles = AXGetMaxDspCycles();
        // The budget is half of the idle DSP share in percent: a load of 0.5 gives 50 / 2 = 25.
        // From kMaxDspLoad upwards it is 0, and a reported maximum of 0 cycles counts as no load,
        // which gives 50.
        const float load = maxCycles ? float(AXGetDspCycles()) / float(maxCycles) : 0.0f;
        if (load < kMaxDspLoad)
            budget = uint32_t(100.0f - 100.0f * load) / 2;
        for (CSndVPLSrcCbxNode* node = m_listVPLSrcs.First(); node; node = node->pNext) {
            SndAudioBufferCbx buffer;
            buffer.Clear();
            bool pause = false;
            CSndVPLSrcNode* src = node->Source(0);
            SNDRESULT r;
            if (src && src->Context()->IsForFeedbackPipeline()) {
                // On the frames in between, a motion pipeline is passed over entirely and its
                // source does not advance.
                if (!feedback || !node->IsPlaying() || !src->IsFeedbackSource())
                    continue;
                feedbackRan = true;
                r = RunFeedbackVPL(node, uint16_t(motionStep), pause);
            } else {
                buffer.channelMask = m_uChannelMask;
                buffer.maxFrames = uint16_t(frameSize);
                r = node->Update(buffer, budget, pause);
            }
            // The end of the data and a failure both stop the pipeline. This loop does not unlink
            // the node itself; RemoveVPLSources does that after the update.
            if (r == SND_NoMoreData || r == SND_Fail)
                node->Stop();
            else if (pause)
                node->Pause();
        }
    }
    for (uint32_t i = 0; i < m_uEnvSlots; ++i) {
        CSndVPLMixBusNode* bus = m_EnvBusArray[i];
        if (!bus)
            continue;
        // A bus goes when it expires or when the common gain has fallen to silence. Clearing the
        // slot lets GetEnvironmentalBus build a new one later.
        if (bus->IsExpired(frameSize / 32) || m_fNextEnvVolume < kEnvSilence) {
            DestroyEnvMixBus(bus);
            m_EnvBusArray[i] = nullptr;
            continue;
        }
        float v = 1.0f;
        if (CSndEnvironmentsMgr* envs = SND::SoundEngine::g_pEnvironmentMgr)
            v = envs->GetEnvironmentVolume(bus->EnvironmentID());
        // AX volumes are 16 bits wide with 32768 as unity: a gain of 0.5 gives 16384. A gain of 2
        // would give 65536 and wrap to 0 in the cast, so the level is limited first.
        float level = 32768.0f * v * m_fNextEnvVolume;
        if (level > 65535.0f)
            level = 65535.0f;
        // The slot number selects the aux bus: 0 is A, 1 is B and 2 is C. Under DPL2 there are
        // only slots 0 and 1, so the return volume of aux C is not touched here.
        static void (*const kReturn[kMaxEnvSlots])(u16) = {AXSetAuxAReturnVolume, AXSetAuxBReturnVolume,
                                                           AXSetAuxCReturnVolume};
        kReturn[i](uint16_t(level));
    }
    if (remoteFilterChanged)
        CSndWiimoteMgr::ClearIIRDirty();
    // feedbackRan can be set only when devices was found above, so the pointer needs no second
    // test.
    if (feedbackRan)
        devices->RenderData();
}

SNDRESULT CSndLEngine::RunFeedbackVPL(CSndVPLSrcCbxNode* node, uint16_t frames, bool& pause)
{
    CSndVPLSrcNode* src = node->Source(0);
    CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Get();
    SndRunningVPL vpl = {};
    vpl.pbi = src->Context();
    vpl.buffer = {CSndFeedbackSrcGen::s_fBuffer, 3, 0};
    SndAudioBufferCbx buffer;
    buffer.Clear();
    buffer.data = CSndFeedbackSrcGen::s_fBuffer;
    buffer.channelMask = 3;
    const uint16_t kStep = 2;
    SNDRESULT r = SND_DataReady;
    // The motion frames are rendered in steps of at most 2, so 5 frames run as 2, 2 and 1, and the
    // devices take in each step before the next one overwrites the shared buffer.
    for (uint16_t left = frames; left > 0;) {
        const uint16_t step = left < kStep ? left : kStep;
        buffer.maxFrames = step;
        uint32_t budget = 0;
        src->ClearVolumeCountdown();  // the volumes follow every step
        // The answer is dropped on purpose: it clears what an earlier step left, so the call after
        // Update speaks for this step alone.
        src->TakeMotionRendered();
        r = node->Update(buffer, budget, pause);
        // The end of the data, a failure or a virtual source ends the frame early; steps already
        // handed to the devices stay with them.
        if (r != SND_DataReady || src->IsVirtual())
            return r;
        // Samples only when the source rendered in this step (it may wait
        // for its start offset).
        vpl.ready = src->TakeMotionRendered();
        vpl.buffer.frames = src->MotionFrames();
        vpl.mix = buffer.dryNext;
        vpl.lastResult = r;
        if (devices)
            devices->ConsumeVPL(vpl);
        left = uint16_t(left - step);
    }
    return r;
}

void CSndLEngine::RemoveVPLSources()
{
    // The walk is made only after something has marked the pipelines dirty, so a stopped node
    // stays linked until that flag is set.
    if (!m_bIsPipelineDirty)
        return;
    m_bIsPipelineDirty = false;
    CSndVPLSrcCbxNode* prev = nullptr;
    for (CSndVPLSrcCbxNode* node = m_listVPLSrcs.First(); node;) {
        if (!node->IsStopped()) {
            prev = node;
            node = node->pNext;
            continue;
        }
        if (CSndVPLSrcNode* src = node->Source(0))
            m_listCmd.RemoveAllOf(src->Context());
        CSndVPLSrcCbxNode* next = m_listVPLSrcs.Remove(prev, node);
        VPLDestroySource(node);
        node = next;
    }
}

// ---- commands --------------------------------------------------------------------------------

SNDRESULT CSndLEngine::EnqueueAction(LEState state, CSndPBI* ctx)
{
    // Nothing is executed yet; the command waits for ExecuteCmds. The instance is stored as a
    // plain pointer, so it must be dequeued before it is destroyed.
    return m_listCmd.Append(ctx, state, m_ulPlayEventID) ? SND_Success : SND_Fail;
}

SNDRESULT CSndLEngine::EnqueueActionStop(CSndPBI* ctx)
{
    // Only the first command of this instance decides. If it is a play without a pipeline, all its
    // commands are dropped and the instance is destroyed, so ctx must not be used after that;
    // otherwise a normal stop is queued.
    for (SndLECmd* cmd = m_listCmd.First(); cmd; cmd = cmd->next) {
        if (cmd->ctx != ctx)
            continue;
        if (isPlayState(cmd->state) && !ctx->Pipeline()) {
            // Stopped before it ever played: no voice is taken.
            m_listCmd.RemoveAllOf(ctx);
            ctx->Destroy(eSndCtxDestroy_PlayFailed);
            return SND_Success;
        }
        break;
    }
    return EnqueueAction(eLEState_Stop, ctx);
}

void CSndLEngine::DequeuePBI(CSndPBI* ctx)
{
    m_listCmd.RemoveAllOf(ctx);
}

void CSndLEngine::ReleasePBI(CSndPBI* ctx)
{
    m_listCmd.RemoveAllOf(ctx);
    CSndVPLList* lists[2] = {&m_listVPLSrcs, &m_listSrcsNotConnected};
    for (CSndVPLList* list : lists) {
        CSndVPLSrcCbxNode* prev = nullptr;
        for (CSndVPLSrcCbxNode* node = list->First(); node; prev = node, node = node->pNext) {
            CSndVPLSrcNode* a = node->Source(0);
            CSndVPLSrcNode* b = node->Source(1);
            // A match in either source slot takes down the whole pipeline, and the walk ends there
            // because the node no longer exists.
            if ((a && a->Context() == ctx) || (b && b->Context() == ctx)) {
                list->Remove(prev, node);
                node->Stop();
                VPLDestroySource(node);
                return;
            }
        }
    }
}

void CSndLEngine::ExecuteCmds()
{
    SndLECmd* prev = nullptr;
    for (SndLECmd* cmd = m_listCmd.First(); cmd;) {
        // Only a play without a pipeline needs AddSound. Any answer but SND_Success removes the
        // command: either the play failed, or the instance joined a running pipeline and has
        // nothing left to start.
        if (isPlayState(cmd->state) && !cmd->ctx->Pipeline() && AddSound(*cmd) != SND_Success) {
            cmd = m_listCmd.Remove(prev, cmd);
            continue;
        }
        prev = cmd;
        cmd = cmd->next;
    }
    ProcessCommands();
}

SNDRESULT CSndLEngine::AddSound(SndLECmd& cmd)
{
    CSndPBI* ctx = cmd.ctx;
    // A sequence ID of 0 means that the sound belongs to no sample-accurate chain; the layer
    // container sets it when several children sound together.
    if (const uint32_t seq = ctx->SequenceID()) {
        for (CSndVPLSrcCbxNode* node = m_listVPLSrcs.First(); node; node = node->pNext) {
            CSndVPLSrcNode* first = node->Source(0);
            // A pipeline holds two sources, so only one with a free second slot and the same
            // sequence can take the continuation.
            if (first && !node->Source(1) && first->Context()->SequenceID() == seq) {
                // A sample-accurate continuation rides in the same pipeline.
                if (node->AddSrc(ctx, false) == SND_Success)
                    ctx->NotifAddedAsSA();
                return kAddedAsContinuation;
            }
        }
    }
    CSndVPLSrcCbxNode* node = nullptr;
    const SNDRESULT r = VPLCreateSource(ctx, &node);
    // The play stays queued with sourceConnected still false, so ProcessCommands tries the
    // connection again on each pass and holds back the whole group until it succeeds.
    if (r == SND_FormatNotReady) {
        m_listSrcsNotConnected.Append(node);
        return SND_Success;
    }
    // SND_NoDataReady is accepted like success: the pipeline joins the running list although its
    // data has yet to arrive.
    if (r == SND_Success || r == SND_NoDataReady) {
        m_listVPLSrcs.Append(node);
        cmd.sourceConnected = true;
        return SND_Success;
    }
    // The node is null if its allocation failed; in the other failures it exists and belongs to
    // this method.
    if (node)
        VPLDestroySource(node);
    return r;
}

// The node is handed back even when AddSrc fails, so the caller must either list it or destroy it
// according to the answer. Only a failed allocation leaves the result null, and then the instance
// has already been stopped and destroyed.
SNDRESULT CSndLEngine::VPLCreateSource(CSndPBI* ctx, CSndVPLSrcCbxNode** out)
{
    *out = nullptr;
    const bool mixing = ctx->GetBusContext() != nullptr;
    CSndVPLSrcCbxNode* node = new CSndVPLSrcCbxNode();
    if (!node) {
        ctx->Stop();
        ctx->Destroy(eSndCtxDestroy_PlayFailed);
        return SND_Fail;
    }
    node->Init(mixing);
    const SNDRESULT r = node->AddSrc(ctx, true);
    *out = node;
    return r;
}

SNDRESULT CSndLEngine::VPLTryConnectSource(CSndPBI* ctx, CSndVPLSrcCbxNode* node)
{
    // While the format is missing, the node stays in the waiting list. With any other answer it
    // leaves that list, for the running list on success and for destruction on failure, so after
    // SND_Fail the caller must not touch it.
    const SNDRESULT r = node->AddPipelineDeferred(ctx);
    if (r == SND_FormatNotReady)
        return r;
    m_listSrcsNotConnected.RemoveNode(node);
    if (r != SND_Success) {
        VPLDestroySource(node);
        return SND_Fail;
    }
    m_listVPLSrcs.Append(node);
    return SND_Success;
}

void CSndLEngine::VPLDestroySource(CSndVPLSrcCbxNode* node)
{
    node->Term();
    delete node;
}

CSndVPLSrcCbxNode* CSndLEngine::ResolveCommandVPL(SndLECmd& cmd)
{
    const bool stopLooping = cmd.state == eLEState_StopLooping;
    for (CSndVPLSrcCbxNode* node = m_listVPLSrcs.First(); node; node = node->pNext) {
        CSndVPLSrcNode* first = node->Source(0);
        CSndVPLSrcNode* second = node->Source(1);
        // The second slot counts only for StopLooping, which can be aimed at a continuation that
        // has not begun. The other commands act on the whole pipeline, so their instance must be
        // the one in the first slot.
        if ((first && first->Context() == cmd.ctx) || (stopLooping && second && second->Context() == cmd.ctx)) {
            if (node->GetState() != CSndVPLSrcCbxNode::eState_Created)
                cmd.sourceConnected = true;
            return node;
        }
    }
    // The running list had no match; the instance's own pipeline may still be waiting for its
    // format. sourceConnected is left as it was in that case.
    CSndVPLSrcCbxNode* own = cmd.ctx->Pipeline();
    if (own && ((own->Source(0) && own->Source(0)->Context() == cmd.ctx) || stopLooping))
        return own;
    return nullptr;
}

void CSndLEngine::ExecuteCmd(SndLECmd& cmd, CSndVPLSrcCbxNode* node)
{
    switch (cmd.state) {
    case eLEState_Play:
    case eLEState_PlayPaused:
        node->Start();
        break;
    case eLEState_Stop:
        node->Stop();
        break;
    case eLEState_Resume:
        node->Resume();
        break;
    case eLEState_StopLooping:
        node->StopLooping(cmd.ctx);
        break;
    case eLEState_Seek:
        node->SeekSource();
        break;
    case eLEState_Pause:
        break;  // UpdateVoices pauses a paused instance
    }
}

// Walks the queue by groups, each a run of neighbouring commands with one sequence number. A group
// is executed only when all its plays have a connected source, so that its sounds begin in the
// same frame. A group that has to wait does not hold up the ones behind it.
void CSndLEngine::ProcessCommands()
{
restart:
    SndLECmd* groupPrev = nullptr;
    SndLECmd* group = m_listCmd.First();
    while (group) {
        const uint32_t seq = group->sequence;
        // 1. Every play of the group must have its source connected.
        bool ready = true;
        for (SndLECmd *prev = groupPrev, *cmd = group; cmd && cmd->sequence == seq;) {
            CSndVPLSrcCbxNode* pipeline = cmd->ctx->Pipeline();
            if (!cmd->sourceConnected && isPlayState(cmd->state) && pipeline && !pipeline->IsStopped()) {
                const SNDRESULT r = VPLTryConnectSource(cmd->ctx, pipeline);
                if (r == SND_Fail) {
                    // The failed connection has destroyed the pipeline, and the removed command
                    // may be the one group points at, so the walk begins again. Each restart
                    // leaves one command fewer, so this comes to an end.
                    m_listCmd.Remove(prev, cmd);
                    goto restart;
                }
                if (r == SND_FormatNotReady) {
                    ready = false;
                    break;
                }
                // Remembered in the command, so a later pass does not connect the source twice
                // while the group waits for another sound.
                cmd->sourceConnected = true;
            }
            prev = cmd;
            cmd = cmd->next;
        }
        if (!ready) {
            // The group waits; skip to the next one.
            while (group && group->sequence == seq) {
                groupPrev = group;
                group = group->next;
            }
            continue;
        }
        // 2. The group starts together.
        SndLECmd* prev = groupPrev;
        SndLECmd* cmd = group;
        while (cmd && cmd->sequence == seq) {
            CSndVPLSrcCbxNode* node = nullptr;
            if (!cmd->sourceConnected) {
                // Commands such as stop and pause are queued with the flag still false, and this
                // lookup may set it. A command without any pipeline has no target and is dropped.
                node = ResolveCommandVPL(*cmd);
                if (!node) {
                    cmd = m_listCmd.Remove(prev, cmd);
                    continue;
                }
            } else {
                node = cmd->state == eLEState_StopLooping ? ResolveCommandVPL(*cmd) : cmd->ctx->Pipeline();
            }
            if (cmd->sourceConnected) {
                if (node)
                    ExecuteCmd(*cmd, node);
                cmd = m_listCmd.Remove(prev, cmd);
                continue;
            }
            // A stop also works on a pipeline that is not connected, which UpdateVoices then
            // clears from the waiting list. Other commands stay queued until the connection is
            // made.
            if (cmd->state == eLEState_Stop) {
                node->Stop();
                cmd = m_listCmd.Remove(prev, cmd);
                continue;
            }
            prev = cmd;
            cmd = cmd->next;
        }
        // prev is the last command that was kept, or the one before this group if all were
        // removed; either way it is the predecessor that the next group needs.
        groupPrev = prev;
        group = cmd;
    }
}

// ---- environmental buses and mixing buses -----------------------------------------------------

void CSndLEngine::SetBusVolume(uint32_t, float dB)
{
    // The value is an offset on the present gain: 20 dB multiplies it by 10 and -20 dB by 0.1, so
    // repeated calls add up. ForceBusVolume replaces the gain instead.
    m_fNextEnvVolume *= powf(10.0f, 0.05f * dB);
}

void CSndLEngine::ForceBusVolume(uint32_t, float dB)
{
    m_fNextEnvVolume = SndMath::dBToLin(dB);
}

void CSndLEngine::BypassEnvFx(uint32_t environmentID, bool bypass)
{
    for (uint32_t i = 0; i < m_uEnvSlots; ++i)
        if (m_EnvBusArray[i] && m_EnvBusArray[i]->EnvironmentID() == environmentID)
            m_EnvBusArray[i]->SetInsertFxByPass(bypass);
}

int32_t CSndLEngine::CreateEnvMixBus()
{
    // The lowest free slot is taken, which also settles the aux bus. With all slots in use the
    // answer is -1.
    uint32_t slot = 0;
    while (slot < m_uEnvSlots && m_EnvBusArray[slot])
        ++slot;
    if (slot == m_uEnvSlots)
        return -1;
    CSndVPLMixBusNode* bus = new CSndVPLMixBusNode();
    if (!bus)
        return -1;
    if (bus->Init(m_uChannelMask) != SND_Success) {
        delete bus;
        return -1;
    }
    m_EnvBusArray[slot] = bus;
    return int32_t(slot);
}

void CSndLEngine::DestroyEnvMixBus(CSndVPLMixBusNode* bus)
{
    bus->Term();
    delete bus;
}

int32_t CSndLEngine::GetEnvironmentalBus(uint32_t environmentID, CSndPBI* ctx)
{
    if (m_fNextEnvVolume < kEnvSilence)
        return -1;
    // Sounds that send to the same environment share one bus; only the first request for it goes
    // on to create one.
    for (uint32_t i = 0; i < m_uEnvSlots; ++i)
        if (m_EnvBusArray[i] && m_EnvBusArray[i]->EnvironmentID() == environmentID)
            return int32_t(i);
    const int32_t slot = CreateEnvMixBus();
    if (slot < 0)
        return -1;
    CSndVPLMixBusNode* bus = m_EnvBusArray[slot];
    bus->SetBusContext(ctx ? ctx->GetBusContext() : nullptr);
    // Without its effect the bus is given up. The slot must be cleared with it, or the next search
    // would read a deleted bus.
    if (bus->SetInsertFx(environmentID, uint32_t(slot)) != SND_Success) {
        DestroyEnvMixBus(bus);
        m_EnvBusArray[slot] = nullptr;
        return -1;
    }
    return slot;
}
