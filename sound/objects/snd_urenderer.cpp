// CSndURenderer (see snd_urenderer.h).
#include "sound/objects/snd_urenderer.h"

#include "engine/platform/ptrword.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_math.h"
#include "sound/snd_memory.h"
#include "sound/snd_registry.h"
#include "sound/snd_voice_systems.h"


// Decides whether a sound may start another playback instance, creates and starts it, and keeps it
// in one linked list until it is destroyed. Play checks memory and physical voices, takes a play
// count, resolves game-supplied media, and then creates, lists and starts the instance. Kick, the
// transport commands and bank unloading walk the same list, so an instance has to be unlinked
// before it is deleted. State changes wait in a separate queue, and a destroy notification
// performed from it removes its instance. Init prepares the queue and the low-level engine; Term
// empties the list first and then the queue.
CSndURenderer::SPBIList CSndURenderer::m_listCtxs = {nullptr, nullptr, 0};
// Counts the listed instances that are virtual. Physical voices are not stored anywhere: they are
// the list count minus this number, so both must stay in step.
uint32_t CSndURenderer::m_uNumVirtualizedSounds = 0;
CSndLimiter CSndURenderer::m_GlobalLimiter(CSndURenderer::kMaxPhysicalVoices, true, true);
// Heads of singly linked lists threaded through the limiters' own pNextLightItem. The lists do not
// own the limiters; removing one only unhooks it.
CSndLimiter* CSndURenderer::m_pBusLimiters = nullptr;
CSndLimiter* CSndURenderer::m_pAMLimiters = nullptr;

namespace {

// The result of a refused play request.
const SNDRESULT kRefused = 3;
// Plug-in IDs: the low 4 bits are the plug-in type; a codec's high 16 bits
// select it, and 8 stands for media the game supplies with the play.
const uint32_t kPluginTypeMask = 0xF;
const uint32_t kPluginTypeCodec = eSndPluginType_Codec;
const uint32_t kCodecShift = 16;
const uint32_t kExternalCodec = 8;
// Listeners a position reference can name.
const uint32_t kListeners = 8;
// The distance that stands for "no listener".
const float kFarAway = 1e10f;

// ---- the context notification queue ----------------------------------------------------------

struct SNotifEntry {
    // Links the entry in either the free list or the waiting queue. An entry is in one of them at
    // a time, so one link is enough.
    SNotifEntry* next;
    CSndURenderer::ContextNotif notif;
};

// Kept apart from the free list head because its address range tells the block's entries from
// single allocations, and because the block is freed as a whole.
SNotifEntry* sNotifBlock = nullptr;  // the entries made at Init
SNotifEntry* sNotifFree = nullptr;
SNotifEntry* sNotifHead = nullptr;
SNotifEntry* sNotifTail = nullptr;
uint32_t sNotifCount = 0;

// Tests whether the address lies inside the block, end excluded. With no block, no entry counts as
// preallocated.
bool isPreallocated(const SNotifEntry* entry)
{
    return sNotifBlock && entry >= sNotifBlock && entry < sNotifBlock + CSndURenderer::kPreallocatedNotifs;
}

// Block entries go back to the free list, since they cannot be freed one by one; an entry
// allocated on its own is returned to the bank memory.
void releaseEntry(SNotifEntry* entry)
{
    if (isPreallocated(entry)) {
        entry->next = sNotifFree;
        sNotifFree = entry;
    } else {
        sndBankFree(entry);
    }
}

// Uses up the free list before allocating. The result can be null when the allocation fails, and
// its fields are not set, so the caller fills in both next and notif.
SNotifEntry* takeEntry()
{
    if (SNotifEntry* entry = sNotifFree) {
        sNotifFree = entry->next;
        return entry;
    }
    return static_cast<SNotifEntry*>(sndBankAlloc(sizeof(SNotifEntry)));
}

// ---- the list of instances ------------------------------------------------------------------

void appendPBI(CSndPBI* pbi)
{
    CSndURenderer::SPBIList& list = CSndURenderer::m_listCtxs;
    // The new tail must end the chain, whatever link the instance carried before.
    pbi->pNextItem = nullptr;
    if (list.last)
        list.last->pNextItem = pbi;
    else
        list.first = pbi;
    list.last = pbi;
    ++list.count;
}

// Walks from the head because the list has no backward links. An instance that is not listed
// leaves the list and its count unchanged.
void unlinkPBI(CSndPBI* pbi)
{
    CSndURenderer::SPBIList& list = CSndURenderer::m_listCtxs;
    CSndPBI* prev = nullptr;
    for (CSndPBI* at = list.first; at; prev = at, at = at->pNextItem) {
        if (at != pbi)
            continue;
        (prev ? prev->pNextItem : list.first) = at->pNextItem;
        // Removing the tail moves it back to the predecessor. For a sole instance prev is null, so
        // first and last both end up null.
        if (list.last == at)
            list.last = prev;
        --list.count;
        at->pNextItem = nullptr;
        return;
    }
}

// The instance must be out of the list and have no waiting notifications by now, as both hold
// plain pointers to it.
void destroyPBI(CSndPBI* pbi)
{
    pbi->Term(false);
    delete pbi;
}

// ---- the limiter lists --------------------------------------------------------------------

void pushLimiter(CSndLimiter*& head, CSndLimiter* limiter)
{
    // The limiter must not already be in a list: its only link is overwritten here, which would
    // cut off whatever followed it.
    limiter->pNextLightItem = head;
    head = limiter;
}

void removeLimiter(CSndLimiter*& head, CSndLimiter* limiter)
{
    // Walks the links rather than the limiters, so the head is removed the same way as a middle
    // item. A limiter that is not found changes nothing.
    for (CSndLimiter** link = &head; *link; link = &(*link)->pNextLightItem)
        if (*link == limiter) {
            *link = limiter->pNextLightItem;
            limiter->pNextLightItem = nullptr;
            return;
        }
}

void updateLimiters(CSndLimiter* head)
{
    for (CSndLimiter* limiter = head; limiter;) {
        // The successor is read before UpdateFlags, so the walk does not depend on this limiter's
        // link afterwards.
        CSndLimiter* next = limiter->pNextLightItem;
        limiter->UpdateFlags();
        limiter = next;
    }
}

// ---- admission ------------------------------------------------------------------------------

// Whether the pool's used bytes over its size pass a threshold below 1.
bool poolAbove(SndMemPoolId pool, float threshold)
{
    // A threshold of 1 or more switches the check off, as does an invalid pool. Writing the test
    // as a negation makes a NaN threshold switch it off too.
    if (!(threshold < 1.0f) || pool == kSndInvalidPoolId)
        return false;
    SND::MemoryMgr::PoolMemInfo info = {};
    SND::MemoryMgr::GetPoolMemoryUsed(pool, info);
    // A pool of size zero is never above, which also avoids the division. With 900 of 1000 bytes
    // used the ratio is 0.9: above a threshold of 0.85, not above 0.95.
    return info.uReserved && float(info.uUsed) / float(info.uReserved) > threshold;
}

// The default pool's threshold, else the low-level engine's pool's.
bool memoryAboveThresholds()
{
    return poolAbove(SND::SoundEngine::g_DefaultPoolId, SND::SoundEngine::g_settings.fDefaultPoolRatioThreshold) ||
           poolAbove(g_LEngineDefaultPoolId, SND::SoundEngine::g_platformSettings.fLEngineDefaultPoolRatioThreshold);
}

// Clamped at 0 because the counts are unsigned: 300 listed and 44 virtual give 256, while 3 listed
// and 5 virtual would otherwise wrap to a huge number.
uint32_t physicalVoices()
{
    const uint32_t listed = CSndURenderer::m_listCtxs.count, virtuals = CSndURenderer::m_uNumVirtualizedSounds;
    return listed > virtuals ? listed - virtuals : 0;
}

// The memory step of Play: 1, or a refusal.
SNDRESULT checkMemory(float priority)
{
    if (!memoryAboveThresholds())
        return SND_Success;
    // Above a threshold, the request gets in only if a listed instance gives way. Virtual
    // behaviour is not considered, and a tie in priority goes against the new request.
    CSndAudioNode* kicked = nullptr;
    return CSndURenderer::Kick(priority, nullptr, 0, true, false, kicked, eSndKickFrom_OverMemoryLimit);
}

// The physical-voice step of Play: 1, 80 (start virtual) or 2.
SNDRESULT checkPhysicalVoices(float priority)
{
    // Counts the new instance as well: with 255 physical voices it still fits, with 256 something
    // has to give way.
    if (physicalVoices() + 1 <= CSndURenderer::kMaxPhysicalVoices)
        return SND_Success;
    CSndAudioNode* kicked = nullptr;
    return CSndURenderer::Kick(priority, nullptr, 0, true, true, kicked, eSndKickFrom_OverGlobalLimit);
}

// Gives back the play count a refused or failed request took.
void uncount(CSndSoundBase* sound, CSndRegisteredObj* object)
{
    // Only the count is undone here. Any source copy or instance made for the request is the
    // caller's to dispose of.
    CounterParameters counter = sndCounterParams(0.0f, object, true);
    sound->DecrementPlayCount(counter);
}

}  // namespace

// ---- life ---------------------------------------------------------------------------------------

SNDRESULT CSndURenderer::Init()
{
    m_listCtxs = {nullptr, nullptr, 0};
    m_uNumVirtualizedSounds = 0;
    m_pBusLimiters = m_pAMLimiters = nullptr;
    m_GlobalLimiter.SetMaxInstances(kMaxPhysicalVoices);
    sNotifHead = sNotifTail = nullptr;
    sNotifCount = 0;
    sNotifBlock = static_cast<SNotifEntry*>(sndBankAlloc(sizeof(SNotifEntry) * kPreallocatedNotifs));
    if (!sNotifBlock)
        return SND_InsufficientMemory;
    sNotifFree = nullptr;
    // Threads the block from its end, so that entry 0 becomes the head and entries are first
    // handed out in address order.
    for (uint32_t i = kPreallocatedNotifs; i-- > 0;) {
        sNotifBlock[i].next = sNotifFree;
        sNotifFree = &sNotifBlock[i];
    }
    return CSndLEngine::Init();
}

// Instances go first, while the low-level engine and the notification queue still exist for their
// stop and dequeue calls. The engine itself ends last.
void CSndURenderer::Term()
{
    while (CSndPBI* pbi = m_listCtxs.first) {
        // Unlinking first moves the list head on, which is what lets the loop finish.
        unlinkPBI(pbi);
        pbi->_Stop(eSndPBIStopMode_Normal, true);
        CSndLEngine::DequeuePBI(pbi);
        destroyPBI(pbi);
    }
    // Waiting notifications are discarded, not performed, because the instances they point to are
    // already deleted. The block must outlive this loop, since isPreallocated compares against it.
    while (SNotifEntry* entry = sNotifHead) {
        sNotifHead = entry->next;
        if (!isPreallocated(entry))
            sndBankFree(entry);
    }
    sNotifTail = nullptr;
    sNotifCount = 0;
    sndBankFree(sNotifBlock);
    sNotifBlock = sNotifFree = nullptr;
    m_GlobalLimiter.Term();
    m_pBusLimiters = m_pAMLimiters = nullptr;
    m_uNumVirtualizedSounds = 0;
    CSndLEngine::Term();
}

// ---- playing -----------------------------------------------------------------------------------

float CSndURenderer::GetMinDistance(const SndSoundPositionRef& ref)
{
    static const SndSoundPosition kDefaultPosition = {};
    // Without positions, the distance is measured from one zeroed position instead.
    const SndSoundPosition* positions = ref.count ? ref.positions : &kDefaultPosition;
    const uint32_t count = ref.count ? ref.count : 1;
    float nearest = kFarAway;
    for (uint32_t listener = 0; listener < kListeners; ++listener) {
        if (!(ref.listenerMask >> listener & 1))
            continue;
        // Checked after the mask, so an attached listener gives 0 only if it is active. An index
        // of -1 matches no listener.
        if (ref.listenerIndex == int32_t(listener))
            return 0.0f;
        const SndListenerPosition at = CSndListener::GetListenerPosition(listener);
        const float scaling = CSndListener::GetScalingFactor(listener);
        const SndVector ear = {at.position[0], at.position[1], at.position[2]};
        for (uint32_t i = 0; i < count; ++i) {
            const SndVector from = {positions[i].position[0], positions[i].position[1], positions[i].position[2]};
            // Scaling shrinks the distance: 100 units at a scaling of 2 count as 50, which can
            // make a farther listener the nearest. If no listener is active, the result stays
            // kFarAway.
            const float d = SndMath::Distance(from, ear) / scaling;
            if (d < nearest)
                nearest = d;
        }
    }
    return nearest;
}

PriorityInfoCurrent CSndURenderer::_CalcInitialPriority(CSndSoundBase* sound, CSndRegisteredObj* object,
                                                        float& maxRadius)
{
    const SndPriorityParams priority = sound->GetPriority(object);
    // The current priority starts equal to the base priority and keeps that value when the sound
    // has no maximum radius or no distance offset.
    PriorityInfoCurrent info = {{priority.priority, priority.distanceOffset}, priority.priority};
    maxRadius = 0.0f;
    float radius = 0.0f;
    if (!sound->GetMaxRadius(radius))
        return info;
    maxRadius = radius * (object ? object->scalingFactor : 1.0f);
    if (priority.distanceOffset != 0.0f) {
        SndSoundPositionRef ref = {};
        if (object) {
            ref.positions = object->positions;
            ref.count = object->positionCount;
            ref.listenerMask = object->activeListeners;
            // The listener index is a 5-bit signed field: 31 is -1.
            ref.listenerIndex = int8_t(int8_t(object->multiPositionAndListener << 3) >> 3);
        } else {
            // With no object, only listener 0 is considered and no positions are given, so
            // GetMinDistance falls back on its default position.
            ref.listenerMask = 1;
            ref.listenerIndex = -1;
        }
        info.current = CSndParameterNode::PriorityAtDistance(priority, true, maxRadius, GetMinDistance(ref));
    }
    return info;
}

SNDRESULT CSndURenderer::ValidateLimits(float priority, uint32_t& reason)
{
    if (checkMemory(priority) != SND_Success) {
        reason = 0x22;
        return SND_Fail;
    }
    // Written before the check, so reason holds 0x21 even on success; it means something only when
    // the result is not SND_Success.
    reason = 0x21;
    return checkPhysicalVoices(priority);
}

SNDRESULT CSndURenderer::Play(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params)
{
    CSndRegisteredObj* object = params.gameObject;
    float maxRadius = 0.0f;
    const PriorityInfoCurrent priority = _CalcInitialPriority(sound, object, maxRadius);
    // Both checks come before the play count is taken, so a refusal here has nothing to give back.
    if (checkMemory(priority.current) != SND_Success)
        return kRefused;
    const SNDRESULT limits = checkPhysicalVoices(priority.current);
    if (limits == SND_Fail)
        return kRefused;
    CounterParameters counter = sndCounterParams(priority.current, object, true);
    const SNDRESULT counted = sound->IncrementPlayCount(counter);
    // Either the count or the voice limit can demand a virtual start. A sound whose behaviour is
    // to kill the voice cannot start that way, so it is refused and its count returned.
    if (counted == SND_MustBeVirtual || limits == SND_MustBeVirtual) {
        SndVirtualQueueBehavior queue;
        if (sound->GetVirtualBehavior(queue) == eSndBelowThreshold_KillVoice) {
            uncount(sound, object);
            return kRefused;
        }
    } else if (counted != SND_Success) {
        uncount(sound, object);
        return kRefused;
    }
    bool ownsSource = false;
    // From here on, source may point to a fresh clone instead of the caller's source. The pointer
    // is a by-value parameter, so the caller's own is not changed.
    if (source && IsExternalCodec(source->PluginID())) {
        const SNDRESULT resolved = ResolveExternalSource(source, params);
        if (resolved != SND_Success) {
            uncount(sound, object);
            return resolved;
        }
        ownsSource = true;  // the instance owns it from its creation
    }
    // A request without an instigator lets the sound create its own instance. The limiters
    // gathered in counter while counting are passed along.
    CSndPBIAware* instigator = params.instigator ? params.instigator : sound;
    CSndPBI* pbi = instigator->CreatePBI(sound, source, params, priority, counter.pNodeLimiter, counter.pBusLimiter);
    if (!pbi) {
        if (ownsSource)
            CSndSource::Destroy(source);
        uncount(sound, object);
        return SND_Fail;
    }
    // A continuous request hands on its run's path.
    SndPathInfo* path = params.playKind == eSndPlayKind_Continuous && params.pContinuationParams
                            ? params.pContinuationParams->pPathInfo
                            : nullptr;
    // The instance is not listed yet, so a failed Init needs no unlinking before the delete.
    if (pbi->Init(path) != SND_Success) {
        pbi->Term(true);
        delete pbi;
        return SND_Fail;
    }
    pbi->SetMaxDistance(maxRadius);
    pbi->SetFrameOffset(int32_t(params.frameOffset));
    // Listed before it starts, so that the instance can already be found by list walks while
    // _InitPlay and _Play run.
    appendPBI(pbi);
    pbi->_InitPlay();
    static const TransParams kNoFade = {0, eSndCurve_Linear};
    pbi->_Play(params.fadeIn ? *params.fadeIn : kNoFade, params.initialState == eSndPBIInitial_Paused, false);
    return SND_Success;
}

bool CSndURenderer::IsExternalCodec(uint32_t pluginID)
{
    // Tests the type in the low 4 bits and the codec from bit 16 up; bits 4 to 15 are ignored. An
    // ID of (8 << 16) | kPluginTypeCodec passes.
    return (pluginID & kPluginTypeMask) == kPluginTypeCodec && (pluginID >> kCodecShift) == kExternalCodec;
}

SNDRESULT CSndURenderer::ResolveExternalSource(CSndSource*& source, const SndPBIParams& params)
{
    const SndExternalSourceArray* sources = params.externalSources;
    if (!sources)
        return SND_Fail;
    // For these sources the file ID is not a file but the cookie that picks the game's entry. If
    // entries share a cookie, the first one wins.
    const uint32_t cookie = source->MediaInfo().fileID;
    const SndExternalSourceInfo* entry = nullptr;
    for (uint32_t i = 0; i < sources->count && !entry; ++i)
        if (sources->sources[i].words[0] == cookie)
            entry = &sources->sources[i];
    // An entry that names no media cannot play either.
    const uint32_t memory = entry ? entry->more[0] : 0, memorySize = entry ? entry->more[1] : 0;
    const uint32_t fileID = entry ? entry->more[2] : 0;
    if (!entry || (!entry->fileName && !(memory && memorySize) && !fileID))
        return SND_Fail;
    // Works on a clone, because the original keeps the cookie and codec that the next play needs
    // to resolve again. The caller's pointer is replaced only at the end, so failures leave it
    // alone.
    CSndSource* copy = source->Clone();
    if (!copy)
        return SND_InsufficientMemory;
    // The entry names the real codec: a value of 4 gives an ID with 4 in the high half, which
    // IsExternalCodec no longer matches.
    const uint32_t pluginID = (entry->words[1] << kCodecShift) | kPluginTypeCodec;
    SndMediaInformation info = copy->MediaInfo();
    // A file name takes precedence over memory, and memory over a file ID, when an entry supplies
    // more than one.
    if (entry->fileName) {
        copy->SetSource(info.sourceID, pluginID, entry->fileName, info.Has(SndMediaInformation::kLFE), true);
    } else {
        info.Set(SndMediaInformation::kExternal, true);
        info.Set(SndMediaInformation::kPrefetch, false);
        if (memory && memorySize) {
            info.SetSourceType(eSndSourceType_InMemory);
            info.inMemorySize = memorySize;
            copy->SetSource(pluginID, wordToPtr(memory), info);
        } else {
            info.SetSourceType(eSndSourceType_Streamed);
            // Replaces the cookie with the real file ID in the local copy of the media
            // information; SetSource then hands it to the clone.
            info.fileID = fileID;
            info.inMemorySize = 0;
            copy->SetSource(pluginID, info);
        }
    }
    source = copy;
    return SND_Success;
}

// ---- transport of listed instances ----------------------------------------------------------------

SNDRESULT CSndURenderer::Stop(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans,
                              uint32_t playingID)
{
    return ProcessCommand(eSndActionParam_Stop, sound, object, playingID, trans, false);
}

SNDRESULT CSndURenderer::Pause(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans,
                               uint32_t playingID)
{
    return ProcessCommand(eSndActionParam_Pause, sound, object, playingID, trans, false);
}

SNDRESULT CSndURenderer::Resume(CSndSoundBase* sound, CSndRegisteredObj* object, TransParams& trans,
                                bool isMasterResume, uint32_t playingID)
{
    return ProcessCommand(eSndActionParam_Resume, sound, object, playingID, trans, isMasterResume);
}

SNDRESULT CSndURenderer::ProcessCommand(ESndActionParamType type, CSndSoundBase* sound, CSndRegisteredObj* object,
                                        uint32_t playingID, TransParams& trans, bool isMasterResume)
{
    // The link is read after the command has run, so the commands must leave the instance alive
    // and listed. Matching nothing is not an error.
    for (CSndPBI* pbi = m_listCtxs.first; pbi; pbi = pbi->pNextItem) {
        if (pbi->GetSound() != sound || (object && pbi->GetGameObjectPtr() != object) ||
            (playingID && pbi->GetPlayingID() != playingID))
            continue;
        switch (type) {
        case eSndActionParam_Stop:
            pbi->_Stop(trans, true);
            break;
        case eSndActionParam_Pause:
            pbi->_Pause(trans);
            break;
        case eSndActionParam_Resume:
            pbi->_Resume(trans, isMasterResume);
            break;
        default:
            break;
        }
    }
    return SND_Success;
}

void CSndURenderer::EnqueueContext(CSndPBI* pbi)
{
    // Only lists the instance; no limit is checked and nothing is initialised or started here.
    appendPBI(pbi);
}

// ---- limits -------------------------------------------------------------------------------------

SNDRESULT CSndURenderer::Kick(float priority, CSndRegisteredObj* object, uint32_t nodeID, bool killNewest,
                              bool useVirtualBehavior, CSndAudioNode*& kickedNode, KickFrom reason)
{
    CSndPBI* chosen = nullptr;
    SndBelowThresholdBehavior chosenBehavior = eSndBelowThreshold_ContinueToPlay;
    float lowest = kSndPriorityAboveAll;
    for (CSndPBI* pbi = m_listCtxs.first; pbi; pbi = pbi->pNextItem) {
        if (object && pbi->GetGameObjectPtr() != object)
            continue;
        // A kicked instance, or one already asked to go virtual, can still be listed. Skipping it
        // keeps two requests from counting on the same voice.
        if (pbi->IsKicked() || pbi->IsForceVirtualRequested() || pbi->IsVirtual())
            continue;
        if (!pbi->IsInstanceCountCompatible(nodeID))
            continue;
        SndBelowThresholdBehavior behavior = eSndBelowThreshold_ContinueToPlay;
        if (useVirtualBehavior) {
            SndVirtualQueueBehavior queue;
            behavior = pbi->GetVirtualBehavior(queue);
            // An instance that plays on below the threshold would not free a physical voice, so it
            // cannot be chosen.
            if (behavior == eSndBelowThreshold_ContinueToPlay)
                continue;
        }
        const float current = pbi->CurrentPriority();
        // On a tie, killNewest picks the later instance and otherwise the earliest stays chosen.
        // With priorities 50, 30, 30 and a new request of 40, that is the second 30 or the first.
        if (current < lowest || (current == lowest && killNewest)) {
            chosen = pbi;
            chosenBehavior = behavior;
            lowest = current;
        }
    }
    const SNDRESULT lost = useVirtualBehavior ? SND_MustBeVirtual : SND_Fail;
    // The new request loses if it is lower than the chosen instance, and also on a tie when
    // killNewest is set, being the newest itself. Then kickedNode is left untouched.
    if (priority < lowest || (priority == lowest && killNewest) || !chosen)
        return lost;
    kickedNode = chosen->GetSound();
    // An instance whose behaviour is to go virtual is not killed here, yet the new request is
    // still admitted.
    if (!useVirtualBehavior || chosenBehavior == eSndBelowThreshold_KillVoice)
        chosen->Kick(reason);
    return SND_Success;
}

void CSndURenderer::DecrementVirtualCount(bool allowKick)
{
    if (m_uNumVirtualizedSounds)
        --m_uNumVirtualizedSounds;
    // Leaving the virtual state can raise the physical count: 300 listed with 44 virtual is 256,
    // and with 43 virtual it is 257, so one must give way. The top priority passed to Kick keeps
    // the search from being lost to a listed instance.
    if (allowKick && physicalVoices() > kMaxPhysicalVoices) {
        CSndAudioNode* kicked = nullptr;
        Kick(kSndPriorityAboveAll, nullptr, 0, true, true, kicked, eSndKickFrom_OverGlobalLimit);
    }
}

void CSndURenderer::AddBusLimiter(CSndLimiter* limiter)
{
    pushLimiter(m_pBusLimiters, limiter);
}

void CSndURenderer::RemoveBusLimiter(CSndLimiter* limiter)
{
    removeLimiter(m_pBusLimiters, limiter);
}

void CSndURenderer::AddAMLimiter(CSndLimiter* limiter)
{
    pushLimiter(m_pAMLimiters, limiter);
}

void CSndURenderer::RemoveAMLimiter(CSndLimiter* limiter)
{
    removeLimiter(m_pAMLimiters, limiter);
}

void CSndURenderer::ProcessLimiters()
{
    for (CSndPBI* pbi = m_listCtxs.first; pbi; pbi = pbi->pNextItem) {
        // Turns the requests gathered since the last call into the forced state, then clears them
        // before the limiters run. A request made after this pass takes effect at the next call.
        pbi->SetForcedVirtual(pbi->IsForceVirtualRequested());
        pbi->SetForceVirtualRequested(false);
    }
    m_GlobalLimiter.UpdateFlags();
    updateLimiters(m_pBusLimiters);
    updateLimiters(m_pAMLimiters);
}

// ---- context notifications --------------------------------------------------------------------

void CSndURenderer::EnqueueContextNotif(CSndPBI* pbi, SndCtxState state, SndCtxDestroyReason reason,
                                        float duration)
{
    SNotifEntry* entry = takeEntry();
    if (!entry) {
        // No room: what waits is performed now, which frees the entries
        // made at Init.
        PerformContextNotif();
        entry = takeEntry();
        if (!entry)
            return;
    }
    entry->next = nullptr;
    entry->notif = {pbi, state, reason, duration};
    if (sNotifTail)
        sNotifTail->next = entry;
    else
        sNotifHead = entry;
    // Appending at the tail keeps the notifications in the order they were queued.
    sNotifTail = entry;
    ++sNotifCount;
}

void CSndURenderer::PerformContextNotif()
{
    // Notifications queued while this runs are performed in the same call.
    while (SNotifEntry* entry = sNotifHead) {
        sNotifHead = entry->next;
        // The tail must be cleared with the last entry, or the next enqueue would link onto a
        // released one.
        if (!sNotifHead)
            sNotifTail = nullptr;
        --sNotifCount;
        // Copied out and released before the handler runs, because the handler may queue more and
        // reuse this very entry.
        const ContextNotif notif = entry->notif;
        releaseEntry(entry);
        notif.pbi->ProcessContextNotif(notif.state, notif.destroyReason, notif.duration);
        if (notif.state == eSndCtxState_Destroy) {
            // What else waits for the instance would reach a deleted one.
            DropContextNotifs(notif.pbi);
            // Unlinking and dequeuing come before destruction, so neither the list nor the
            // low-level engine keeps a pointer to the deleted instance.
            unlinkPBI(notif.pbi);
            CSndLEngine::DequeuePBI(notif.pbi);
            destroyPBI(notif.pbi);
        }
    }
}

void CSndURenderer::DropContextNotifs(const CSndPBI* pbi)
{
    SNotifEntry* prev = nullptr;
    for (SNotifEntry* entry = sNotifHead; entry;) {
        SNotifEntry* next = entry->next;
        if (entry->notif.pbi == pbi) {
            (prev ? prev->next : sNotifHead) = next;
            // If the tail is dropped, the last kept entry takes over: dropping B from A, B leaves
            // A as both head and tail. If nothing is kept, both become null.
            if (sNotifTail == entry)
                sNotifTail = prev;
            --sNotifCount;
            releaseEntry(entry);
        } else {
            prev = entry;
        }
        entry = next;
    }
}

uint32_t CSndURenderer::NotifCount()
{
    return sNotifCount;
}

// ---- bank unloading and motion ----------------------------------------------------------------

void CSndURenderer::StopAllPBIs(const CSndUsageSlot* slot)
{
    for (CSndPBI* pbi = m_listCtxs.first; pbi;) {
        // Read first, because the instance may be deleted before the step to the next one.
        CSndPBI* next = pbi->pNextItem;
        if (pbi->IsUsingThisSlot(slot)) {
            pbi->_Stop(eSndPBIStopMode_Normal, false);
            if (CSndAudioMgr* mgr = SND::SoundEngine::g_pAudioMgr)
                mgr->StopPendingAction(pbi->GetSoundID(), nullptr);
            // No voice may read a bank's media past its unload (whose
            // caller waits for the bank to go): the low-level engine ends
            // the instance's pipeline now, and the instance goes with it
            // rather than when its voice next sees the stop.
            CSndLEngine::ReleasePBI(pbi);
            DropContextNotifs(pbi);
            unlinkPBI(pbi);
            destroyPBI(pbi);
        }
        pbi = next;
    }
}

void CSndURenderer::InvalidateAllMotionPBIs()
{
    // Only instances with game-defined 3D positioning are touched; the others keep their feedback
    // parameters.
    for (CSndPBI* pbi = m_listCtxs.first; pbi; pbi = pbi->pNextItem)
        if (pbi->GetPositioningType() == eSndPositioning_3DGameDef)
            pbi->InvalidateFeedbackParameters();
}
