// CSndAudioMgr (see snd_audio_mgr.h).
#include "sound/snd_audio_mgr.h"

#include "sound/snd_action.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_environments.h"
#include "sound/snd_event.h"
#include "sound/snd_hirc.h"
#include "sound/snd_index.h"
#include "sound/snd_node_base.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_state.h"
#include "sound/snd_voice_systems.h"

#include <cstring>

// Carries commands from game threads to the audio thread through a ring buffer, then runs the
// audio frame that acts on them. Writers append messages under m_lock, RenderAudio() closes a
// batch with a marker and wakes the audio thread, and Perform() drains finished batches before it
// processes the buffers that are due. Messages can hold references to events, external sources,
// sequences or banks, so each one has to be either carried out or passed to dropReferences().
// m_lock guards the ring and the batch counts, while g_csMain is held for a whole frame and is
// taken before m_lock. Init() comes before Start(), and Term() stops the thread before it drains
// what is left.
OSMutex g_csMain;

namespace {

// The constructor of the one static instance sets up g_csMain during static initialisation, so the
// mutex does not depend on CSndAudioMgr::Init() and outlives any Init/Term cycle.
struct SMainLockInit {
    SMainLockInit() { OSInitMutex(&g_csMain); }
} sMainLockInit;

// Runs after every message ProcessMsgQueue() steps over, batch markers included. The hook is
// optional.
void nextPlayEvent()
{
    if (gSndVoiceSystems.nextPlayEvent)
        gSndVoiceSystems.nextPlayEvent();
}

// The registered object with a reference, or null.
CSndRegisteredObj* objectOf(SndGameObjectID id)
{
    CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr;
    return registry ? registry->GetObjAndAddref(id) : nullptr;
}

// Counterpart of objectOf(). It accepts null, so callers can pass on a failed lookup without
// checking it.
void releaseObject(CSndRegisteredObj* object)
{
    if (object)
        object->Release();
}

}  // namespace

// Sets up the lock, the counters, the ring and the two lists. Each step runs only if the one
// before it succeeded, and the first failure is what the caller gets. The audio thread is not
// started here.
SNDRESULT CSndAudioMgr::Init()
{
    OSInitMutex(&m_lock);
    m_uRenderCount = m_uProcessedCount = 0;
    m_uBufferTick = 0;
    m_bQueueFull = false;
    memset(m_handled, 0, sizeof m_handled);
    SNDRESULT result = m_ring.Init(SND::SoundEngine::g_DefaultPoolId, SND::SoundEngine::g_settings.uCommandQueueSize);
    if (result == SND_Success)
        result = m_pendingList.Init();
    if (result == SND_Success)
        result = m_pausedList.Init();
    return result;
}

SNDRESULT CSndAudioMgr::Start()
{
    // The queue must be ready before the thread starts, because ProcessMsgQueue() on that thread
    // wakes whoever sleeps on it.
    OSInitThreadQueue(&m_writersQueue);
    m_bConsumed = false;
    const SndPlatformInitSettings& platform = SND::SoundEngine::g_platformSettings;
    return m_audioThread.Start(platform.threadLEngine_priority, platform.threadLEngine_stackSize);
}

void CSndAudioMgr::Stop()
{
    m_audioThread.Stop();
}

// The order matters. The thread is stopped first so that nothing else reads the ring while it is
// drained here, and the leftover messages give up their references before the ring itself is
// terminated.
void CSndAudioMgr::Term()
{
    Stop();
    RemoveAllPreallocAndReferences();
    flushAll();
    m_ring.Term();
    m_pausedList.Term();
    m_pendingList.Term();
}

// Call with m_lock held; it is held again on return. While the ring is full the lock is released,
// the audio thread is woken and the caller sleeps until a pass has consumed messages, then the
// write is tried again. Other writers can get in between, so messages of different threads may
// interleave here. Any result other than SND_InsufficientMemory ends the loop and is returned.
SNDRESULT CSndAudioMgr::writeWaiting(const void* data, uint32_t size)
{
    SNDRESULT result;
    while ((result = m_ring.Write(data, size)) == SND_InsufficientMemory) {
        BOOL level = OSDisableInterrupts();
        // Cleared while m_lock is still held, before the consumer can be told about the full
        // queue. A pass that ends between the unlock and the sleep below sets it to true again,
        // and the sleep is then skipped.
        m_bConsumed = false;
        OSRestoreInterrupts(level);
        // Lets ProcessMsgQueue() run although no batch may be complete. Without it a single batch
        // larger than the ring would wait forever for a marker that cannot be written.
        m_bQueueFull = true;
        OSUnlockMutex(&m_lock);
        m_audioThread.WakeupEventsConsumer();
        // The check and the sleep form one step with interrupts off; otherwise the wake-up could
        // fall between them and be lost.
        level = OSDisableInterrupts();
        if (!m_bConsumed)
            OSSleepThread(&m_writersQueue);
        OSRestoreInterrupts(level);
        OSLockMutex(&m_lock);
    }
    return result;
}

// Stamps the size into the message before copying it to the ring. The readers step from message to
// message by that field, so size has to fit in 16 bits and cover all that is written.
SNDRESULT CSndAudioMgr::Enqueue(SndQueuedMsg& msg, uint32_t size)
{
    OSLockMutex(&m_lock);
    msg.size = uint16_t(size);
    SNDRESULT result = writeWaiting(&msg, size);
    OSUnlockMutex(&m_lock);
    return result;
}

// Closes the current batch. With an empty ring there is nothing to close, so neither the count
// changes nor the audio thread is woken.
SNDRESULT CSndAudioMgr::RenderAudio()
{
    OSLockMutex(&m_lock);
    bool written = false;
    if (!m_ring.IsEmpty()) {
        SndQueuedMsg end;
        end.size = uint16_t(SndQueuedMsg::Sizeof_BatchEnd());
        end.type = SndQueuedMsgType_BatchEnd;
        end.pad = 0;
        writeWaiting(&end, end.size);
        // Raised under the same hold of m_lock that wrote the marker, so the consumer cannot meet
        // the marker before the count includes it.
        ++m_uRenderCount;
        written = true;
    }
    OSUnlockMutex(&m_lock);
    if (written)
        m_audioThread.WakeupEventsConsumer();
    return SND_Success;
}

// Handles messages up to the last closed batch. With m_uRenderCount 3 and m_uProcessedCount 2 it
// runs through the third marker and stops, leaving later messages for the next batch. When a
// writer has found the ring full, it goes on until the ring is empty, even into a batch that is
// still open.
SNDRESULT CSndAudioMgr::ProcessMsgQueue()
{
    OSLockMutex(&m_lock);
    if (!m_bQueueFull && m_uProcessedCount == m_uRenderCount) {
        OSUnlockMutex(&m_lock);
        return SND_Success;
    }
    bool done = false;
    while (!done && !m_ring.IsEmpty()) {
        uint32_t avail = 0;
        uint8_t* data = m_ring.BeginReadEx(avail);
        // Handlers run without m_lock, so game threads can keep posting meanwhile. The block stays
        // valid because its space is given back only by EndRead() below.
        OSUnlockMutex(&m_lock);
        uint32_t used = 0;
        while (used < avail && !done) {
            const SndQueuedMsg& msg = *reinterpret_cast<const SndQueuedMsg*>(data + used);
            if (msg.type == SndQueuedMsgType_BatchEnd) {
                OSLockMutex(&m_lock);
                ++m_uProcessedCount;
                // Both counts must agree and no writer may be waiting. A writer that fills the
                // ring during this pass sets m_bQueueFull and so keeps the loop going.
                done = m_uProcessedCount == m_uRenderCount && !m_bQueueFull;
                OSUnlockMutex(&m_lock);
            } else {
                handle(msg);
            }
            // Also steps over the marker that set done, so the next pass starts behind it.
            used += msg.size;
            nextPlayEvent();
        }
        OSLockMutex(&m_lock);
        // Gives back just the bytes stepped over, which can be fewer than avail when the pass
        // stopped at a marker.
        m_ring.EndRead(used);
    }
    m_bQueueFull = false;
    OSUnlockMutex(&m_lock);
    // Wakes the writers only after EndRead() has freed space. Interrupts are off to match the
    // check in writeWaiting(); a woken writer tries again and may find the ring full once more.
    BOOL level = OSDisableInterrupts();
    if (!m_bConsumed) {
        m_bConsumed = true;
        OSWakeupThread(&m_writersQueue);
    }
    OSRestoreInterrupts(level);
    return SND_Success;
}

uint32_t CSndAudioMgr::GetRenderCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_uRenderCount;
    OSUnlockMutex(&m_lock);
    return n;
}

// The count rises when a marker is reached, after the messages before it were handled. If
// GetRenderCount() gave 5 after a RenderAudio(), that batch is done once this reaches 5.
uint32_t CSndAudioMgr::GetProcessedCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_uProcessedCount;
    OSUnlockMutex(&m_lock);
    return n;
}

uint32_t CSndAudioMgr::GetChunkCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_ring.ChunkCount();
    OSUnlockMutex(&m_lock);
    return n;
}

// Reads without m_lock; the acquire load pairs with the atomic add at the end of handle(). A code
// past SndQueuedMsgType_Last gives 0 instead of reading beyond the array. Batch markers do not
// pass through handle() and are not counted.
uint32_t CSndAudioMgr::GetHandledCount(uint32_t code) const
{
    return code <= SndQueuedMsgType_Last ? __atomic_load_n(&m_handled[code], __ATOMIC_ACQUIRE) : 0;
}

// Carries out one message on the thread that drains the ring. Managers and hooks are tested before
// use, so a message whose system is absent has no effect there but is still counted.
void CSndAudioMgr::handle(const SndQueuedMsg& msg)
{
    const auto& b = msg.body;
    switch (msg.type) {
    case SndQueuedMsgType_Event:
        handleEvent(msg);
        break;
    case SndQueuedMsgType_RegisterGameObj:
        if (SND::SoundEngine::g_pRegistryMgr)
            SND::SoundEngine::g_pRegistryMgr->RegisterObject(b.reg.gameObject);
        break;
    case SndQueuedMsgType_UnregisterGameObj:
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr) {
            // The invalid ID stands for all objects here.
            if (b.unreg.gameObject == kSndInvalidGameObject)
                registry->UnregisterAll();
            else
                registry->UnregisterObject(b.unreg.gameObject);
        }
        break;
    case SndQueuedMsgType_GameObjPosition:
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetPosition(b.position.gameObject, &b.position.position, 1, MultiPositionType_SingleSource,
                                  b.position.listenerIndex);
        break;
    case SndQueuedMsgType_GameObjActiveControllers:
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetActiveControllers(b.controllers.gameObject, b.controllers.mask);
        break;
    case SndQueuedMsgType_GameObjEnvValues:
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetGameObjectEnvironmentsValues(b.envValues.gameObject, b.envValues.values, b.envValues.count);
        break;
    case SndQueuedMsgType_GameObjDryLevel:
        if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
            registry->SetGameObjectDryLevelValue(b.dryLevel.gameObject, b.dryLevel.level);
        break;
    case SndQueuedMsgType_ListenerPosition:
        if (gSndVoiceSystems.setListenerPosition)
            gSndVoiceSystems.setListenerPosition(b.listener.listenerIndex, b.listener.position);
        break;
    case SndQueuedMsgType_RemoteSpeakerVolume:
        // Remotes 0 to 3 are passed on; a higher index is ignored.
        if (b.speakerVolume.remote < 4 && gSndVoiceSystems.setRemoteSpeakerGain)
            gSndVoiceSystems.setRemoteSpeakerGain(b.speakerVolume.remote, b.speakerVolume.gain);
        break;
    case SndQueuedMsgType_StopPlayingID:
        handleStopPlayingID(msg);
        break;
    case SndQueuedMsgType_StopAll:
        handleStopAll(msg);
        break;
    case SndQueuedMsgType_Seek:
        handleSeek(msg);
        break;
    // Dropping the references is the whole command: that case stops what uses the bank and
    // releases it.
    case SndQueuedMsgType_KillBank:
        dropReferences(msg);
        break;
    case SndQueuedMsgType_GameObjActiveListeners:
    case SndQueuedMsgType_GameObjObstruction:
    case SndQueuedMsgType_GameObjScalingFactor:
    case SndQueuedMsgType_GameObjMultiPosition:
        handleObjectValues(msg);
        break;
    case SndQueuedMsgType_EventAction:
        handleEventAction(msg);
        break;
    case SndQueuedMsgType_ListenerSpatialization:
    case SndQueuedMsgType_DynamicSequenceObject:
    case SndQueuedMsgType_DynamicSequenceCommand:
    case SndQueuedMsgType_ListenerPipeline:
    case SndQueuedMsgType_FeedbackPlayerListener:
    case SndQueuedMsgType_FeedbackPlayerDevice:
    case SndQueuedMsgType_FeedbackPlayerVolume:
    case SndQueuedMsgType_ListenerScalingFactor:
    case SndQueuedMsgType_SourcePluginAction:
    case SndQueuedMsgType_NodeEffect:
        // The library of those objects carries them out; without it the
        // message still lets go of what it holds.
        if (gSndObjectSystems.objectCommand)
            gSndObjectSystems.objectCommand(msg, true);
        else
            dropReferences(msg);
        break;
    case SndQueuedMsgType_Rtpc:
    case SndQueuedMsgType_RtpcWithTransition:
    case SndQueuedMsgType_ResetRtpc:
    case SndQueuedMsgType_ResetRtpcWithTransition:
    case SndQueuedMsgType_State:
    case SndQueuedMsgType_Switch:
    case SndQueuedMsgType_Trigger:
    case SndQueuedMsgType_EnvVolume:
    case SndQueuedMsgType_EnvBypass:
        handleGameSync(msg);
        break;
    default:
        // Unknown codes are skipped by their size.
        break;
    }
    // The bound keeps an unknown code from writing past m_handled. Counting comes after the
    // handler, so whoever sees the new count knows the message was carried out.
    if (msg.type <= SndQueuedMsgType_Last)
        __atomic_add_fetch(&m_handled[msg.type], 1, __ATOMIC_ACQ_REL);
}

void CSndAudioMgr::handleGameSync(const SndQueuedMsg& msg)
{
    using namespace SND::SoundEngine;
    const auto& b = msg.body;
    // Messages for one game object do nothing when it is not registered.
    auto withObject = [](SndGameObjectID id, auto apply) {
        // The invalid ID reaches the manager as a null object, meaning the call is not tied to one
        // game object. A real ID that is not registered never gets to apply.
        if (id == kSndInvalidGameObject) {
            apply(nullptr);
            return;
        }
        if (CSndRegisteredObj* object = objectOf(id)) {
            apply(object);
            releaseObject(object);
        }
    };
    switch (msg.type) {
    case SndQueuedMsgType_Rtpc:
    case SndQueuedMsgType_RtpcWithTransition:
        if (CSndRTPCMgr* rtpc = g_pRTPCMgr) {
            // A plain Rtpc message uses 0 ms and a linear curve; the transition fields of the body
            // are read only for the variant that carries them.
            TransParams t = {0, eSndCurve_Linear};
            if (msg.type == SndQueuedMsgType_RtpcWithTransition)
                t = {b.rtpc.transitionMs, b.rtpc.curve};
            withObject(b.rtpc.gameObject, [&](CSndRegisteredObj* object) {
                rtpc->SetRTPCInternal(b.rtpc.rtpcID, b.rtpc.value, object, t, SndValueMeaning_Independent);
            });
        }
        break;
    case SndQueuedMsgType_ResetRtpc:
    case SndQueuedMsgType_ResetRtpcWithTransition:
        if (CSndRTPCMgr* rtpc = g_pRTPCMgr) {
            TransParams t = {0, eSndCurve_Linear};
            if (msg.type == SndQueuedMsgType_ResetRtpcWithTransition)
                t = {b.resetRtpc.transitionMs, b.resetRtpc.curve};
            withObject(b.resetRtpc.gameObject,
                       [&](CSndRegisteredObj* object) { rtpc->ResetRTPCValue(b.resetRtpc.rtpcID, object, t); });
        }
        break;
    case SndQueuedMsgType_State:
        if (g_pStateMgr)
            g_pStateMgr->SetStateInternal(b.state.group, b.state.state, b.state.skipTransition != 0,
                                          b.state.skipExtension != 0);
        break;
    case SndQueuedMsgType_Switch:
        if (CSndRTPCMgr* rtpc = g_pRTPCMgr)
            withObject(b.sw.gameObject,
                       [&](CSndRegisteredObj* object) { rtpc->SetSwitchInternal(b.sw.group, b.sw.state, object); });
        break;
    case SndQueuedMsgType_Trigger:
        if (CSndStateMgr* states = g_pStateMgr)
            withObject(b.trigger.gameObject,
                       [&](CSndRegisteredObj* object) { states->Trigger(b.trigger.triggerID, object); });
        break;
    case SndQueuedMsgType_EnvVolume:
        if (g_pEnvironmentMgr)
            g_pEnvironmentMgr->SetEnvironmentVolume(b.envVolume.environmentID, b.envVolume.volume);
        break;
    case SndQueuedMsgType_EnvBypass:
        if (g_pEnvironmentMgr)
            g_pEnvironmentMgr->BypassEnvironment(b.envBypass.environmentID, b.envBypass.bypass != 0);
        break;
    default:
        break;
    }
}

// Gives up what a message holds without carrying it out. Handlers call it as their last step, and
// RemoveAllPreallocAndReferences() calls it for messages that never ran. A new message type that
// holds a reference needs a case here, or the reference leaks when the queue is drained.
void CSndAudioMgr::dropReferences(const SndQueuedMsg& msg)
{
    const auto& b = msg.body;
    switch (msg.type) {
    case SndQueuedMsgType_Event:
        // Each queued event counts as one active item of its playing ID; this takes that count
        // back.
        if (SND::SoundEngine::g_pPlayingMgr)
            SND::SoundEngine::g_pPlayingMgr->RemoveItemActiveCount(b.event.playingID);
        if (b.event.event)
            b.event.event->Release();
        if (b.event.custom.externalSources)
            b.event.custom.externalSources->Release();
        break;
    case SndQueuedMsgType_Seek:
        if (b.seek.event)
            b.seek.event->Release();
        break;
    case SndQueuedMsgType_EventAction:
        if (b.eventAction.event)
            b.eventAction.event->Release();
        break;
    case SndQueuedMsgType_DynamicSequenceObject:
    case SndQueuedMsgType_DynamicSequenceCommand:
        // The false marks a message to let go of, against the true that handle() passes for one to
        // carry out.
        if (gSndObjectSystems.objectCommand)
            gSndObjectSystems.objectCommand(msg, false);
        else if (msg.type == SndQueuedMsgType_DynamicSequenceObject && b.event.event)
            b.event.event->Release();
        else if (msg.type == SndQueuedMsgType_DynamicSequenceCommand && b.sequenceCommand.sequence)
            b.sequenceCommand.sequence->Release();
        break;
    case SndQueuedMsgType_KillBank:
        // What plays the bank's media stops, then the bank's own reference
        // goes: the last release frees the bank.
        if (b.killBank.slot) {
            if (gSndObjectSystems.stopAllPBIs)
                gSndObjectSystems.stopAllPBIs(b.killBank.slot);
            b.killBank.slot->Release(false);
        }
        break;
    default:
        break;
    }
}

// Empties the ring without executing events or other commands, apart from the KillBank case, which
// still stops and releases its bank. It keeps m_lock throughout, unlike ProcessMsgQueue().
void CSndAudioMgr::RemoveAllPreallocAndReferences()
{
    OSLockMutex(&m_lock);
    while (!m_ring.IsEmpty()) {
        uint32_t avail = 0;
        uint8_t* data = m_ring.BeginReadEx(avail);
        uint32_t used = 0;
        while (used < avail) {
            const SndQueuedMsg& msg = *reinterpret_cast<const SndQueuedMsg*>(data + used);
            dropReferences(msg);
            used += msg.size;
        }
        m_ring.EndRead(used);
    }
    OSUnlockMutex(&m_lock);
}

// One pass of the audio frame. Messages are drained once, then the loop runs once for each buffer
// needed: with 2 buffers and a tick of 7, the steps run for ticks 7 and 8 and the tick ends at 9.
// With no buffer needed, messages are still handled.
void CSndAudioMgr::Perform()
{
    OSLockMutex(&g_csMain);
    ProcessMsgQueue();
    uint32_t buffers = gSndVoiceSystems.getNumBufferNeededAndSubmit ? gSndVoiceSystems.getNumBufferNeededAndSubmit() : 0;
    for (uint32_t i = 0; i < buffers; ++i) {
        // Due actions start first, so that transitions, paths, limiters and the mix of this same
        // buffer already take them in.
        launchDue();
        SND::SoundEngine::CallBehavioralExtensions(false);
        if (CSndTransitionManager* transitions = SND::SoundEngine::g_pTransitionManager)
            transitions->ProcessTransitionsList(m_uBufferTick);
        if (gSndVoiceSystems.processPaths)
            gSndVoiceSystems.processPaths(m_uBufferTick);
        if (gSndVoiceSystems.processLimiters)
            gSndVoiceSystems.processLimiters();
        if (gSndVoiceSystems.perform)
            gSndVoiceSystems.perform();
        if (gSndVoiceSystems.performContextNotif)
            gSndVoiceSystems.performContextNotif();
        // Raised last, so every step of one buffer works with the same tick.
        __atomic_add_fetch(&m_uBufferTick, 1, __ATOMIC_ACQ_REL);
    }
    OSUnlockMutex(&g_csMain);
}

void CSndAudioMgr::handleEvent(const SndQueuedMsg& msg)
{
    const auto& e = msg.body.event;
    CSndRegisteredObj* object = objectOf(e.gameObject);
    // The object may be null here; ExecuteEvent() then still runs the actions that need none.
    ExecuteEvent(static_cast<CSndEvent*>(e.event), object, e.playingID, e.custom);
    releaseObject(object);
    // Must come last: it releases the event whose action list was just walked and the external
    // sources the instances were copied from.
    dropReferences(msg);
}

// Turns each action of the event into a pending instance of its own. A null event does nothing,
// and an action whose instance cannot be created is skipped while the rest go on.
void CSndAudioMgr::ExecuteEvent(CSndEvent* event, CSndRegisteredObj* object, SndPlayingID playingID,
                                const SndCustomParamType& custom)
{
    for (CSndAction* action = event ? event->FirstAction() : nullptr; action; action = action->pNextInEvent) {
        bool forObject = (action->ActionType() & kSndActionGameObjectBit) != 0;
        if (forObject && !object)
            continue;  // the action needs a registered object
        // An action that is not for an object gets null even when the event was posted on a
        // registered one.
        SndPendingAction* instance = SndPendingAction::Create(forObject ? object : nullptr);
        if (!instance)
            continue;
        instance->pAction = action;
        instance->PlayingID = playingID;
        instance->UserParam = custom;
        // Each instance holds its own reference, since the message's is dropped when handleEvent()
        // ends. Three instances raise refCount by 3.
        if (instance->UserParam.externalSources)
            __atomic_add_fetch(&instance->UserParam.externalSources->refCount, 1, __ATOMIC_ACQ_REL);
        // The instance is handed over here and may already have run when the call returns, so it
        // is not touched afterwards.
        EnqueueOrExecuteAction(instance);
    }
}

void CSndAudioMgr::handleStopAll(const SndQueuedMsg& msg)
{
    SndGameObjectID id = msg.body.stopAll.gameObject;
    bool all = id == kSndInvalidGameObject;
    CSndRegisteredObj* object = all ? nullptr : objectOf(id);
    // A named object that is not registered has nothing to stop, and no reference was taken that
    // would need releasing.
    if (!all && !object)
        return;
    CSndAction* stop = CSndAction::Create(SndActionClass_Stop | (all ? SndActionScope_All : SndActionScope_AllOfObject), 0);
    if (stop) {
        // The instance can live on the stack because the action is executed at once and never
        // queued. Its scope ends before the object is released below.
        SndPendingAction instance(object);
        instance.pAction = stop;
        stop->Execute(&instance);
        stop->Release();
    }
    releaseObject(object);
}

void CSndAudioMgr::handleStopPlayingID(const SndQueuedMsg& msg)
{
    const auto& b = msg.body.stopPlayingID;
    // Pending actions go first, so that none of them can start a sound for this playing ID after
    // the stop.
    ClearPendingItems(b.playingID);
    // The stop enters at the master bus with the playing ID as its filter, instead of looking up
    // the nodes that play it.
    if (CSndAudioNode* bus = sndGetMasterBusAndAddRef()) {
        ActionParams p = {};
        p.eType = eSndActionParam_Stop;
        p.playingID = b.playingID;
        p.transitionMs = b.transitionMs;
        p.curve = b.curve;
        bus->ExecuteAction(p);
        bus->Release();
    }
}

void CSndAudioMgr::handleSeek(const SndQueuedMsg& msg)
{
    const auto& b = msg.body.seek;
    bool all = b.gameObject == kSndInvalidGameObject;
    CSndRegisteredObj* object = all ? nullptr : objectOf(b.gameObject);
    CSndEvent* event = static_cast<CSndEvent*>(b.event);
    // With an unregistered object or no event nothing is sought, but the message's reference is
    // still dropped at the end.
    if ((all || object) && event) {
        for (CSndAction* action = event->FirstAction(); action; action = action->pNextInEvent) {
            // Only play actions that name an element lead to something that can be sought. The
            // seek goes to that element's node, and the action itself is not executed.
            if (action->ActionType() != SndActionType_Play || !action->ElementID())
                continue;
            if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(action->ElementID())) {
                SeekActionParams seek = {};
                seek.iSeekTime = b.positionMs;
                // The two flags are independent, so a relative seek that also snaps to a marker
                // carries both bits.
                seek.uSeekFlags = uint8_t((b.relativeToDuration ? SeekActionParams::kRelative : 0) |
                                          (b.snapToNearestMarker ? SeekActionParams::kSnapToMarker : 0));
                ActionParams p = {};
                p.eType = eSndActionParam_Seek;
                p.gameObject = object;
                p.curve = kSndCurveLinear;
                // Points at a local, so it is valid only during the ExecuteAction() call; a node
                // that needs the values later must copy them.
                p.seek = &seek;
                node->ExecuteAction(p);
                node->Release();
            }
        }
    }
    releaseObject(object);
    dropReferences(msg);
}
