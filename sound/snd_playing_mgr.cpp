// CSndPlayingMgr (see snd_playing_mgr.h).
#include "sound/snd_playing_mgr.h"

#include "sound/snd_memory.h"
#include "sound/snd_voice_systems.h"

#include <cstring>

namespace {

// Mask for records posted without a callback. Flags 0x10005 become 0x10004: the end-of-event bit
// goes, while SndCallback_EnableGetSourcePlayPosition stays because checkRemove tests it even when
// there is nobody to call.
const uint32_t kKeptWithoutCallback = 0xFFFF0000u | SndCallback_Marker;
const float kOutputRate = 32000.0f;

SndMemPoolId pool()
{
    return SND::SoundEngine::g_DefaultPoolId;
}

// The words every callback record starts with.
void fill(SndCallbackInfo& info, const CSndPlayingMgr::PlayingMgrItem& item)
{
    info.pCookie = item.pCookie;
    info.gameObjID = item.gameObj;
    info.playingID = item.playingID;
}

void fill(SndEventCallbackInfo& info, const CSndPlayingMgr::PlayingMgrItem& item)
{
    // The cast picks the base overload; without it this function would call itself without end.
    fill(static_cast<SndCallbackInfo&>(info), item);
    info.eventID = item.eventID;
}

}  // namespace

// Must run before any other method, since they all rely on the mutex or the thread queue set up
// here. It takes no lock itself.
SNDRESULT CSndPlayingMgr::Init()
{
    OSInitMutex(&m_lock);
    OSInitThreadQueue(&m_callbackQueue);
    // Starts signalled, so a CancelCallbackCookie made before any callback has run does not sleep.
    m_bCallbackSignalled = true;
    memset(m_buckets, 0, sizeof m_buckets);
    m_count = 0;
    return SND_Success;
}

void CSndPlayingMgr::Term()
{
}

// Returns the link that points to the record, either the bucket head or the previous record's
// pNextItem, so that checkRemove can unlink without a second walk. For an unknown ID it is the
// chain's null end link, never null itself. IDs 2, 33 and 64 all share bucket 2. The caller must
// hold m_lock for as long as it uses the link.
CSndPlayingMgr::PlayingMgrItem** CSndPlayingMgr::find(SndPlayingID playingID)
{
    PlayingMgrItem** link = &m_buckets[playingID % kBuckets];
    while (*link && (*link)->playingID != playingID)
        link = &(*link)->pNextItem;
    return link;
}

// No search is made for an existing record, so the playing ID must be new: a second record would
// sit in front of the first and hide it from find.
SNDRESULT CSndPlayingMgr::AddPlayingID(SndPlayingID playingID, SndGameObjectID gameObject,
                                       const SndCustomParamType* custom, SndCallbackFunc callback, void* cookie,
                                       uint32_t flags, uint32_t eventID)
{
    OSLockMutex(&m_lock);
    PlayingMgrItem* item = static_cast<PlayingMgrItem*>(SND::MemoryMgr::Malloc(pool(), sizeof(PlayingMgrItem)));
    if (!item) {
        OSUnlockMutex(&m_lock);
        return SND_Fail;
    }
    item->cntInstances = 0;
    // The post's own count keeps the record alive before any instance has started; it is dropped
    // through RemoveItemActiveCount.
    item->cntActive = 1;
    item->eventID = eventID;
    item->gameObj = gameObject;
    // The copy shares the external sources with the caller, hence the extra reference taken below
    // and given back in checkRemove.
    item->userParam = custom ? *custom : SndCustomParamType{};
    if (item->userParam.externalSources)
        __atomic_add_fetch(&item->userParam.externalSources->refCount, 1, __ATOMIC_ACQ_REL);
    item->playingID = playingID;
    item->pfnCallback = callback;
    item->pCookie = cookie;
    item->uiRegisteredNotif = callback ? flags : (flags & kKeptWithoutCallback);
    PlayingMgrItem*& head = m_buckets[playingID % kBuckets];
    item->pNextItem = head;
    head = item;
    ++m_count;
    OSUnlockMutex(&m_lock);
    return SND_Success;
}

// Succeeds for an unknown ID too, so the result does not tell whether an instance was counted.
SNDRESULT CSndPlayingMgr::SetPBI(SndPlayingID playingID, CSndTransportAware*, uint32_t* flags)
{
    OSLockMutex(&m_lock);
    if (PlayingMgrItem* item = *find(playingID)) {
        ++item->cntInstances;
        if (flags)
            *flags = item->uiRegisteredNotif;
    }
    OSUnlockMutex(&m_lock);
    return SND_Success;
}

void CSndPlayingMgr::Remove(SndPlayingID playingID, CSndTransportAware*)
{
    decrement(playingID, &PlayingMgrItem::cntInstances);
}

// Each call must match an earlier raise of the same count: the counts are unsigned, so lowering 0
// would wrap to 0xFFFFFFFF and the record would stay. When a record is found, checkRemove releases
// the mutex taken here.
void CSndPlayingMgr::decrement(SndPlayingID playingID, uint32_t PlayingMgrItem::*count)
{
    OSLockMutex(&m_lock);
    PlayingMgrItem** link = find(playingID);
    if (!*link) {
        OSUnlockMutex(&m_lock);
        return;
    }
    --((*link)->*count);
    checkRemove(link);
}

void CSndPlayingMgr::AddItemActiveCount(SndPlayingID playingID)
{
    if (playingID == 0)
        return;
    OSLockMutex(&m_lock);
    if (PlayingMgrItem* item = *find(playingID))
        ++item->cntActive;
    OSUnlockMutex(&m_lock);
}

void CSndPlayingMgr::RemoveItemActiveCount(SndPlayingID playingID)
{
    decrement(playingID, &PlayingMgrItem::cntActive);
}

void CSndPlayingMgr::checkRemove(PlayingMgrItem** link)
{
    PlayingMgrItem* item = *link;
    if (item->cntInstances != 0 || item->cntActive != 0) {
        OSUnlockMutex(&m_lock);
        return;
    }
    // Whatever is needed later is copied out first, because the record is freed before the
    // callback runs.
    SndEventCallbackInfo info = {};
    fill(info, *item);
    SndCallbackFunc callback = item->pfnCallback;
    uint32_t flags = item->uiRegisteredNotif;
    *link = item->pNextItem;
    --m_count;
    if (item->userParam.externalSources)
        item->userParam.externalSources->Release();
    SND::MemoryMgr::Free(pool(), item);
    // The play-position entry goes with the playing ID.
    if ((flags & SndCallback_EnableGetSourcePlayPosition) && gSndVoiceSystems.removePlayingID)
        gSndVoiceSystems.removePlayingID(info.playingID);
    // The pointer is tested as well as the flag, since CancelCallbackCookie clears the callback
    // but leaves the flags.
    if ((flags & SndCallback_EndOfEvent) && callback)
        callOutside(callback, SndCallback_EndOfEvent, &info);
    else
        OSUnlockMutex(&m_lock);
}

void CSndPlayingMgr::callOutside(SndCallbackFunc callback, uint32_t type, void* info)
{
    BOOL level = OSDisableInterrupts();
    // Lowered before the mutex is released: a CancelCallbackCookie that gets the mutex next then
    // sees that a callback is under way and waits for it.
    m_bCallbackSignalled = false;
    OSRestoreInterrupts(level);
    OSUnlockMutex(&m_lock);
    callback(type, info);
    // With interrupts off, raising the flag and waking the sleepers cannot fall between the
    // waiter's test and its sleep.
    level = OSDisableInterrupts();
    if (!m_bCallbackSignalled) {
        m_bCallbackSignalled = true;
        OSWakeupThread(&m_callbackQueue);
    }
    OSRestoreInterrupts(level);
}

// Every notification: find the record under the mutex, give up without it
// or without the flag or a callback, fill the record, call outside the
// mutex.
#define SND_NOTIFY_BEGIN(bitTest)                                \
    OSLockMutex(&m_lock);                                        \
    PlayingMgrItem* item = *find(playingID);                     \
    if (!item || !(bitTest) || !item->pfnCallback) {             \
        OSUnlockMutex(&m_lock);                                  \
        return;                                                  \
    }

// A null marker is still reported, with identifier and position 0 and a null label.
void CSndPlayingMgr::NotifyMarker(SndPlayingID playingID, const SndAudioMarker* marker)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & SndCallback_Marker)
    SndMarkerCallbackInfo info = {};
    fill(info, *item);
    if (marker) {
        info.uIdentifier = marker->dwIdentifier;
        info.uPosition = marker->dwPosition;
        info.strLabel = marker->strLabel;
    }
    callOutside(item->pfnCallback, SndCallback_Marker, &info);
}

void CSndPlayingMgr::NotifyDuration(SndPlayingID playingID, float duration, float estimated, uint32_t nodeID)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & SndCallback_Duration)
    SndDurationCallbackInfo info = {};
    fill(info, *item);
    info.fDuration = duration;
    info.fEstimatedDuration = estimated;
    info.audioNodeID = nodeID;
    callOutside(item->pfnCallback, SndCallback_Duration, &info);
}

void CSndPlayingMgr::NotifyMusicPlayStarted(SndPlayingID playingID)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & SndCallback_MusicPlayStarted)
    SndEventCallbackInfo info = {};
    fill(info, *item);
    callOutside(item->pfnCallback, SndCallback_MusicPlayStarted, &info);
}

// The type is both the flag tested and the type passed to the callback, so it should be a single
// bit.
void CSndPlayingMgr::NotifyMusic(SndPlayingID playingID, SndCallbackType type, const SndMusicGrid& grid)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & type)
    SndMusicSyncCallbackInfo info = {};
    fill(info, *item);
    info.musicSyncType = type;
    // Samples to seconds: a beat of 16000 samples gives 0.5, and a grid offset of -8000 gives
    // -0.25.
    info.fBeatDuration = float(grid.uBeatDuration) / kOutputRate;
    info.fBarDuration = float(grid.uBarDuration) / kOutputRate;
    info.fGridDuration = float(grid.uGridDuration) / kOutputRate;
    info.fGridOffset = float(grid.uGridOffset) / kOutputRate;
    callOutside(item->pfnCallback, type, &info);
}

// Only the leading words are filled in here; the caller sets the volumes beforehand and, as its
// own record is passed on, sees what the callback changed.
void CSndPlayingMgr::NotifySpeakerVolumeMatrix(SndPlayingID playingID, SndSpeakerVolumeMatrixCallbackInfo* info)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & SndCallback_SpeakerVolumeMatrix)
    fill(*info, *item);
    callOutside(item->pfnCallback, SndCallback_SpeakerVolumeMatrix, info);
}

void CSndPlayingMgr::NotifyEndOfDynamicSequenceItem(SndPlayingID playingID, uint32_t nodeID, void* customInfo)
{
    SND_NOTIFY_BEGIN(item->uiRegisteredNotif & SndCallback_EndOfDynamicSequenceItem)
    SndDynamicSequenceItemCallbackInfo info = {};
    fill(info, *item);
    info.audioNodeID = nodeID;
    info.pCustomInfo = customInfo;
    callOutside(item->pfnCallback, SndCallback_EndOfDynamicSequenceItem, &info);
}

#undef SND_NOTIFY_BEGIN

// The answer may be out of date once the mutex is released. During the end-of-event callback it is
// already false, as the record was unlinked first.
bool CSndPlayingMgr::IsActive(SndPlayingID playingID)
{
    OSLockMutex(&m_lock);
    bool active = *find(playingID) != nullptr;
    OSUnlockMutex(&m_lock);
    return active;
}

void CSndPlayingMgr::CancelCallbackCookie(void* cookie)
{
    // Null would match every record posted without a cookie and silence them all.
    if (!cookie)
        return;
    OSLockMutex(&m_lock);
    // Several records may share a cookie, so the whole table is walked. The records stay and end
    // through their counts as usual.
    for (PlayingMgrItem* bucket : m_buckets)
        for (PlayingMgrItem* item = bucket; item; item = item->pNextItem)
            if (item->pCookie == cookie)
                item->pfnCallback = nullptr;
    OSUnlockMutex(&m_lock);
    // A callback copied out before the records changed may be running.
    BOOL level = OSDisableInterrupts();
    // Tested again after each wake-up, because another callback may have started meanwhile.
    while (!m_bCallbackSignalled)
        OSSleepThread(&m_callbackQueue);
    OSRestoreInterrupts(level);
}

uint32_t CSndPlayingMgr::GetCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_count;
    OSUnlockMutex(&m_lock);
    return n;
}
