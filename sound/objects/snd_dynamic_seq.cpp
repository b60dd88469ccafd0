// CSndDynamicSequence (see snd_dynamic_seq.h).
#include "sound/objects/snd_dynamic_seq.h"

#include "sound/objects/snd_continuation.h"
#include "sound/objects/snd_continuous_pbi.h"
#include "sound/objects/snd_parameter_node.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <initializer_list>
#include <new>

namespace {

// Handed over together with a fade of 0 by Break, ResumeWaiting and AllExec, which get no curve
// from their callers.
const SndCurveInterpolation kLinearCurve = 4;
const int64_t kSamplesPerMs = 32;

// An item's delay as a start offset in samples; a negative delay starts at
// once rather than wrapping into a far future.
uint32_t delayToSamples(int32_t delayMs)
{
    // The product is taken in 64 bits because it leaves the signed 32-bit range from 67108864 ms
    // on. A delay of 250 ms gives 8000 samples, -10 ms gives 0, and 70000000 ms is capped at
    // 0x7FFFFFFF.
    const int64_t samples = int64_t(delayMs) * kSamplesPerMs;
    return samples <= 0 ? 0u : samples > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(samples);
}

// Gives null for ID 0 without a lookup. A node that is found carries a reference, which the caller
// has to release.
CSndAudioNode* loadedNode(uint32_t nodeID)
{
    return nodeID ? sndGetAudioNodeAndAddRef(nodeID) : nullptr;
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

CSndDynamicSequence::CSndDynamicSequence(uint32_t id, SndPlayingID playingID, uint32_t type)
    : CSndPBIAware(id), m_eType(type)
{
    // The lock has to exist before Create enters the sequence in the index, where other code can
    // reach it.
    OSInitMutex(&m_playlistLock);
    m_user.playingID = playingID;
}

CSndDynamicSequence* CSndDynamicSequence::Create(uint32_t id, SndPlayingID playingID, uint32_t type)
{
    // A failed nothrow new passes null on to sndEnterIndex, so the out-of-memory case is settled
    // there.
    return sndEnterIndex(new (std::nothrow) CSndDynamicSequence(id, playingID, type), eSndIndex_DynamicSequences);
}

CSndDynamicSequence::~CSndDynamicSequence()
{
    // The items are plain structs without a destructor, so the reference each one holds on its
    // external sources is given back by hand before the array goes.
    for (SndDynamicSequenceItem& item : m_playlist)
        SetSources(item.externalSources, nullptr);
    m_playlist.Term();
    SetSources(m_next.externalSources, nullptr);
    SetSources(m_user.externalSources, nullptr);
    if (m_pGameObj)
        m_pGameObj->Release();
}

// Makes the slot hold `sources` with a reference of its own; null just empties the slot. The new
// reference is counted before the old one is dropped, so storing the array already in the slot
// takes a count of 1 to 2 and back to 1 instead of freeing it.
void CSndDynamicSequence::SetSources(SndExternalSourceArray*& slot, SndExternalSourceArray* sources)
{
    if (sources)
        ++sources->refCount;
    if (slot)
        slot->Release();
    slot = sources;
}

bool CSndDynamicSequence::AddItem(const SndDynamicSequenceItem& item)
{
    OSLockMutex(&m_playlistLock);
    SndDynamicSequenceItem own = item;
    // The copied pointer is cleared first because SetSources releases whatever the slot holds, and
    // that reference belongs to the caller. The item's own reference is taken only once the entry
    // is stored, so a failed Add has nothing to undo.
    own.externalSources = nullptr;
    const bool added = m_playlist.Add(own);
    if (added)
        SetSources(m_playlist[m_playlist.Count() - 1].externalSources, item.externalSources);
    OSUnlockMutex(&m_playlistLock);
    return added;
}

void CSndDynamicSequence::SetGameObject(CSndRegisteredObj* object)
{
    if (!object)
        return;
    // Counted before the old object is released, so setting the same object again cannot drop its
    // last reference.
    object->AddRef();
    if (m_pGameObj)
        m_pGameObj->Release();
    m_pGameObj = object;
}

CSndPBI* CSndDynamicSequence::CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                                        const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                                        CSndLimiter* busLimiter)
{
    return sndCreatePlainPBI(sound, source, params, priority, nodeLimiter, busLimiter);
}

// ---- steps ---------------------------------------------------------------------------------

void CSndDynamicSequence::NotifyEnd(uint32_t nodeID, void* customInfo)
{
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->NotifyEndOfDynamicSequenceItem(m_user.playingID, nodeID, customInfo);
}

// Moves the first playable item from the playlist into m_next. With items 0, 7 and 9 queued, the 0
// is reported ended and erased, 7 moves to m_next and is returned, and 9 stays for the next call.
uint32_t CSndDynamicSequence::_GetNextToPlay(int32_t& delayMs, void*& customInfo)
{
    if (!m_pGameObj)
        return 0;
    m_next.nodeID = 0;
    OSLockMutex(&m_playlistLock);
    // A stopped sequence hands out nothing and keeps its queued items, so a later Play goes on
    // with them.
    if (m_eState != eState_Stopped) {
        while (m_playlist.Count()) {
            SndDynamicSequenceItem& first = m_playlist[0];
            customInfo = first.customInfo;
            if (first.nodeID == 0) {
                // `first` refers into the array, so its custom information is copied and its
                // sources are released before Erase takes the entry away.
                void* info = first.customInfo;
                SetSources(first.externalSources, nullptr);
                m_playlist.Erase(0);
                NotifyEnd(0, info);
                continue;
            }
            m_next.nodeID = first.nodeID;
            m_next.delayMs = first.delayMs;
            m_next.customInfo = first.customInfo;
            // m_next takes its reference before the playlist entry gives up its own, so the
            // sources survive the move. The sources of the item before are released here too.
            SetSources(m_next.externalSources, first.externalSources);
            delayMs = first.delayMs;
            SetSources(first.externalSources, nullptr);
            m_playlist.Erase(0);
            break;
        }
        // Reached without a node when the playlist was empty or held only node ID 0 items. The
        // waiting state is what lets ResumeWaiting start the sequence again.
        if (!m_next.nodeID)
            m_eState = eState_Waiting;
    }
    OSUnlockMutex(&m_playlistLock);
    return m_next.nodeID;
}

// Builds the play request on the stack and hands it to the node. The fade, history and
// continuation parameters are locals, so the pointers to them in the request hold only during
// node->Play. The references on the node and the continuation list cover the same span and are
// dropped whatever Play answers.
SNDRESULT CSndDynamicSequence::_PlayNode(uint32_t nodeID, int32_t delayMs, int32_t fadeMs,
                                         SndCurveInterpolation curve)
{
    if (!m_pGameObj)
        return SND_Fail;
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID);
    if (!node)
        return SND_IDNotFound;
    CSndContinuationList* list = CSndContinuationList::Create();
    if (!list) {
        node->Release();
        return SND_Fail;
    }
    const TransParams fadeIn = {fadeMs, curve};
    const SndPlayHistory history = {};
    ContParams cont = {};
    cont.pContinuationList = list;
    // The first play of a type 0 sequence draws an ID from the shared counter, and later plays
    // reuse it until Stop or Break sets it back to 0. As 0 stands for no ID, a counter that has
    // come round to 0 is drawn from twice and gives 1. Sequences of another type send 0.
    if (m_eType == 0 && m_ulSequenceID == 0)
        while ((m_ulSequenceID = CSndContinuousPBI::m_CalSeqID++) == 0) {
        }
    SndPBIParams request = {};
    request.gameObject = m_pGameObj;
    request.playingID = m_user.playingID;
    request.frameOffset = delayToSamples(delayMs);
    request.playKind = eSndPlayKind_DynamicSequence;
    request.instigator = this;
    request.history = &history;
    request.initialState = eSndPBIInitial_Play;
    request.firstPlay = true;
    request.fadeIn = &fadeIn;
    request.customParam = m_user.customParam;
    request.externalSources = m_user.externalSources;  // the instance takes its own reference
    request.sequenceID = m_ulSequenceID;
    request.pContinuationParams = &cont;
    const SNDRESULT result = node->Play(request);
    node->Release();
    list->Release();
    return result;
}

// Tries items until one starts. If node 5 is not loaded and node 6 plays, 5 is reported ended, 6
// starts and the loop returns with the state still playing. If the items run out, _GetNextToPlay
// has already set the waiting state.
void CSndDynamicSequence::PlayLoop(int32_t fadeMs, SndCurveInterpolation curve)
{
    for (;;) {
        int32_t delayMs = 0;
        void* customInfo = nullptr;
        const uint32_t nodeID = _GetNextToPlay(delayMs, customInfo);
        // Must come before _PlayNode, which takes the request's external sources from m_user and
        // not from m_next.
        SetSources(m_user.externalSources, m_next.externalSources);
        if (!nodeID || _PlayNode(nodeID, delayMs, fadeMs, curve) == SND_Success)
            return;
        NotifyEnd(nodeID, customInfo);
    }
}

// Common part of Stop and Break. Both drop the pending items of the playing ID and clear the pause
// count, which would otherwise make the next Play do nothing. Stop also ends the next item's node
// and forgets it; Break leaves m_next alone and lets the current node play to its end, so the fade
// and curve count only for Stop.
SNDRESULT CSndDynamicSequence::_Stop(SndDynamicSequenceStopMode mode, int32_t fadeMs, SndCurveInterpolation curve)
{
    m_eState = eState_Stopped;
    m_uPauseCount = 0;
    if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
        mgr->ClearPendingItems(m_user.playingID);
    if (mode == eSndDynamicSequence_Stop && m_next.nodeID) {
        if (CSndAudioNode* next = loadedNode(m_next.nodeID)) {
            next->Stop(m_pGameObj, m_user.playingID, fadeMs, curve);
            next->Release();
        }
        m_next.nodeID = 0;
    }
    if (CSndAudioNode* current = loadedNode(m_ulCurrentNodeID)) {
        if (mode == eSndDynamicSequence_Break)
            current->PlayToEnd(m_pGameObj, m_ulCurrentNodeID, m_user.playingID);
        else
            current->Stop(m_pGameObj, m_user.playingID, fadeMs, curve);
        current->Release();
    }
    return SND_Success;
}

void CSndDynamicSequence::ForItemNodes(SNDRESULT (CSndAudioNode::*command)(CSndRegisteredObj*, SndPlayingID, int32_t,
                                                                         SndCurveInterpolation),
                                       int32_t fadeMs, SndCurveInterpolation curve)
{
    // Each field is looked up on its own, so an ID of 0 or a node no longer loaded is passed over
    // and the other still gets the command.
    for (uint32_t nodeID : {m_ulCurrentNodeID, m_next.nodeID})
        if (CSndAudioNode* node = loadedNode(nodeID)) {
            (node->*command)(m_pGameObj, m_user.playingID, fadeMs, curve);
            node->Release();
        }
}

// ---- commands ------------------------------------------------------------------------------

SNDRESULT CSndDynamicSequence::Play(int32_t fadeMs, SndCurveInterpolation curve)
{
    // A paused sequence is left alone, since Resume runs the loop for one that is waiting. The
    // state changes before PlayLoop because _GetNextToPlay gives no item while the sequence is
    // stopped.
    if (m_eState != eState_Playing && m_uPauseCount == 0) {
        m_eState = eState_Playing;
        PlayLoop(fadeMs, curve);
    }
    return SND_Success;
}

SNDRESULT CSndDynamicSequence::Stop(int32_t fadeMs, SndCurveInterpolation curve)
{
    // The next play of a type 0 sequence then draws a new sequence ID.
    m_ulSequenceID = 0;
    return _Stop(eSndDynamicSequence_Stop, fadeMs, curve);
}

SNDRESULT CSndDynamicSequence::Break()
{
    m_ulSequenceID = 0;
    // On a stopped sequence only the sequence ID is reset, whereas Stop goes through _Stop in any
    // state.
    if (m_eState != eState_Stopped)
        _Stop(eSndDynamicSequence_Break, 0, kLinearCurve);
    return SND_Success;
}

SNDRESULT CSndDynamicSequence::Pause(int32_t fadeMs, SndCurveInterpolation curve)
{
    // A stopped sequence does not count pauses, so a pause count above 0 means that it is playing
    // or waiting.
    if (m_eState == eState_Stopped)
        return SND_Success;
    // Pauses nest: only the step from 0 to 1 reaches the pending items and the nodes, and two
    // calls to Pause need two calls to Resume.
    if (++m_uPauseCount == 1) {
        if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
            mgr->PausePendingItems(m_user.playingID);
        ForItemNodes(&CSndAudioNode::Pause, fadeMs, curve);
    }
    return SND_Success;
}

SNDRESULT CSndDynamicSequence::Resume(int32_t fadeMs, SndCurveInterpolation curve)
{
    if (m_uPauseCount == 0 || --m_uPauseCount != 0)
        return SND_Success;
    // With a pause count above 0 the state can only be playing or waiting, so this is the waiting
    // case. The loop runs first and may change m_next, so the resume below goes to the item just
    // started.
    if (m_eState != eState_Playing) {
        m_eState = eState_Playing;
        PlayLoop(fadeMs, curve);
    }
    if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
        mgr->ResumePausedPendingItems(m_user.playingID);
    ForItemNodes(&CSndAudioNode::Resume, fadeMs, curve);
    return SND_Success;
}

void CSndDynamicSequence::ResumeWaiting()
{
    // The lock covers just the count. It is given up before PlayLoop, which takes it again for
    // each item.
    OSLockMutex(&m_playlistLock);
    const bool items = m_playlist.Count() != 0;
    OSUnlockMutex(&m_playlistLock);
    if (m_eState == eState_Waiting && items && m_uPauseCount == 0) {
        m_eState = eState_Playing;
        PlayLoop(0, kLinearCurve);
    }
}

void CSndDynamicSequence::Close()
{
    m_bClosed = true;
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->RemoveItemActiveCount(m_user.playingID);
    // This may be the last reference, so no member may be touched after it.
    Release();
}

// Keeps the sequence's own state in step with an action on all objects. Unlike Pause and Resume it
// sends nothing to the nodes or the pending items; only a resume that brings the count to 0 on a
// waiting sequence starts something, namely the next item.
void CSndDynamicSequence::AllExec(ESndActionParamType kind, CSndRegisteredObj* object)
{
    if (object && object != m_pGameObj)
        return;
    switch (kind) {
    case eSndActionParam_Stop:
        // The action reaches the playing nodes itself through the master bus.
        m_eState = eState_Stopped;
        m_uPauseCount = 0;
        m_next.nodeID = 0;
        break;
    case eSndActionParam_Pause:
        if (m_eState != eState_Stopped)
            ++m_uPauseCount;
        break;
    case eSndActionParam_Resume:
        if (m_uPauseCount && --m_uPauseCount == 0 && m_eState != eState_Playing) {
            m_eState = eState_Playing;
            PlayLoop(0, kLinearCurve);
        }
        break;
    default:
        break;
    }
}

// The table lock is held throughout, including any play loop that a resume starts. The link to the
// next sequence is read after AllExec returns, so the current one has to stay in the table until
// then. The cast relies on this table holding only dynamic sequences.
void CSndDynamicSequence::AllExecAll(ESndActionParamType kind, CSndRegisteredObj* object)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!index)
        return;
    CSndIndexTable& table = index->tables[eSndIndex_DynamicSequences];
    OSLockMutex(&table.lock);
    for (CSndIndexable* bucket : table.buckets)
        for (CSndIndexable* item = bucket; item; item = item->nextItem)
            static_cast<CSndDynamicSequence*>(item)->AllExec(kind, object);
    OSUnlockMutex(&table.lock);
}
